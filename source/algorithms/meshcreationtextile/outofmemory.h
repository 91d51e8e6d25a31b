// How the textile run tells that memory ran out (namespace OrvikMesh; bodies in
// meshcreationtextile/outofmemory.cpp): the exception that names the stage it ran out in, the test that
// tells a library failure for lack of memory, and the stage guard that turns a stage's failure for lack of
// memory into that exception.
//
// Memory runs out in many forms: std::bad_alloc wherever the heap refuses, the 2-D triangulator's
// critical error (with the std::bad_alloc nested in it), TetGen's reports from its process ("TetGen
// ran out of memory.", its error 1 "out of memory"). The guard of a stage gives each of them one form,
// OutOfMemory, whose text "out of memory while <stage>" the program reports on one line.
#pragma once

#include <cstddef>
#include <exception>
#include <new>
#include <string>
#include <utility>

#include "common/utility/orvikexception.h"

namespace OrvikMesh {

// Memory ran out while the run was in `stage` (a phrase such as "meshing the matrix"). A std::bad_alloc,
// so that whatever handles a failed allocation handles it too.
class OutOfMemory : public std::bad_alloc {
public:
    // The longest text kept; a longer stage phrase is cut (no stage of the run comes near).
    static constexpr std::size_t kMaxText = 160;

    // `stage` is a string literal (it lives for the whole program). The text is built here, without
    // allocating: memory ran out.
    explicit OutOfMemory(const char* stage) noexcept;
    // "out of memory while <stage>".
    const char* what() const noexcept override { return m_text; }
    const char* stage() const noexcept { return m_stage; }

private:
    const char* m_stage;
    char m_text[kMaxText];
};

// Whether an exception of the library is a failure for lack of memory: one that carries a
// std::bad_alloc as its nested cause (std::nested_exception, at any depth; the triangulator reports its
// lack of memory so), or whose message holds TetGen's report of a lack of memory ("TetGen ran out of
// memory.", "TetGen failed with error 1: out of memory.").
bool failed_for_lack_of_memory(const OrvikException& failure) noexcept;

// Runs `work` as the run's stage `stage` (a string literal): returns what it returns and passes its
// failures on, except that a failure for lack of memory (a std::bad_alloc, or failed_for_lack_of_memory)
// becomes OutOfMemory(stage). An OutOfMemory of an inner stage passes unchanged: it names the stage
// nearest to where memory ran out.
template <class Work>
decltype(auto) in_stage(const char* stage, Work&& work) {
    try {
        return std::forward<Work>(work)();
    } catch (const OutOfMemory&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw OutOfMemory(stage);
    } catch (const OrvikException& failure) {
        if (failed_for_lack_of_memory(failure)) {
            throw OutOfMemory(stage);
        }
        throw;
    }
}

} // namespace OrvikMesh
