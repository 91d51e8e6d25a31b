// The memory tactics the library keeps: each is kept because it was measured to save at least 3 % of
// the textile run's wall time or of its process tree's peak memory on the large cells (bench/HISTORY.md,
// "Memory tactics, one family at a time"); everything else takes memory from the ordinary allocator, at
// first touch, and gives it back with the objects that hold it.
//
// - release_free_heap after a tow's files are written on the tow's thread (stage_tow_files): the tow's
//   quadratic copy and the writers' buffers are freed into that thread's heap, which the rest of the run
//   never reuses, while the matrix fill's child runs beside it. Handed back, they do not count in the
//   tree's peak, which is set during the fill: without it that peak rose 7-13 % on large8 (median 11 %)
//   and 7-9 % on twill16 (nine paired rounds each, 18 December).
// - the quadratic conversion's replaced node lists and orientations freed by its calling thread once the
//   parts are done (RetiredLists in meshmanipulation_quadratic.cpp): freed on the parts' threads, each
//   free waited for the lock of the heap the list came from; the large cell's conversion took 0.94 s
//   against 0.23 s (textilepipeline_bench, 18 December), 3.7 % of its run.
#pragma once

namespace OrvikPlatform {

// Hands the free memory of every heap of the process back to the system where the C library can (glibc's
// malloc_trim); does nothing elsewhere. It walks every heap: for a point where much was just freed.
void release_free_heap() noexcept;

} // namespace OrvikPlatform
