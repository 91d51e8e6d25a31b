// prefault_pages: memory backed by pages at once instead of page by page at first touch.
//
// Each first touch of a fresh page costs a page fault, and on a virtual machine a fault costs far more
// than the page itself (on the machines this code runs on, a range populated in one call takes about a
// twentieth of the time its page faults take). For memory that is about to be written in full anyway (a
// reserved pool, a buffer about to be filled) asking for its pages in one call is cheaper; it takes no
// memory that the writing would not take.
#pragma once

#include <cstddef>

namespace OrvikPlatform {

// Backs the whole pages inside [data, data + bytes) with memory ready for writing, now; the pages at
// the ends that the range covers only in part are left to their first touch. The content does not
// change, and pages backed already stay as they are. Advice only: where the system does not offer it,
// or refuses, nothing happens (the pages come at first touch as before). Several threads may call it
// at once, for any ranges.
void prefault_pages(void* data, std::size_t bytes) noexcept;

} // namespace OrvikPlatform
