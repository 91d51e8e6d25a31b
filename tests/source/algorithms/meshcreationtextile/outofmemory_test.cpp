// Tests of how the textile run tells that memory ran out: the stage guard turns each form a lack of memory
// takes (std::bad_alloc, TetGen's report, a library failure whose nested cause is a std::bad_alloc, as
// the triangulator's is) into one OutOfMemory naming the stage nearest to it, and passes every other
// failure unchanged.

#include "source/algorithms/meshcreationtextile/outofmemory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

namespace textile_outofmemory_test {

using OrvikMesh::in_stage;
using OrvikMesh::OrvikErrorCode;
using OrvikMesh::OrvikException;
using OrvikMesh::OutOfMemory;

// A request no heap grants: the heap refuses it instead of the size check.
void refused_allocation() {
    void* volatile memory = ::operator new (std::size_t{1} << 60);
    ::operator delete(memory);
}

// What the stage "outer" (around the stage "inner" running `work`) lets out: the text of an OutOfMemory
// prefixed "OutOfMemory: ", of another exception its type's name and what(), or "nothing".
std::string outcome(const std::function<void()>& work) {
    try {
        in_stage("outer", [&] { in_stage("inner", work); });
    } catch (const OutOfMemory& e) {
        return std::string("OutOfMemory: ") + e.what();
    } catch (const std::bad_alloc&) {
        return "bad_alloc";
    } catch (const OrvikException& e) {
        return std::string("OrvikException: ") +
               std::string(e.what()).substr(0, std::string(e.what()).find('\n'));
    } catch (const std::exception& e) {
        return std::string("exception: ") + e.what();
    }
    return "nothing";
}

[[noreturn]] void throw_orvik(const char* message) {
    ORVIK_THROW(ERR_GENERAL, message);
}

TEST(TextileOutOfMemory, EachFormOfALackOfMemoryBecomesOneNamingTheNearestStage) {
    const struct {
        const char* name;
        std::function<void()> work;
        std::string expected;
    } cases[] = {
        {"nothing fails", [] {}, "nothing"},
        {"a bad_alloc", [] { throw std::bad_alloc(); }, "OutOfMemory: out of memory while inner"},
        {"a refused allocation", [] { refused_allocation(); }, "OutOfMemory: out of memory while inner"},
        {"a bad_array_new_length", [] { throw std::bad_array_new_length(); },
         "OutOfMemory: out of memory while inner"},
        {"TetGen's report", [] { throw_orvik("TetGen ran out of memory."); },
         "OutOfMemory: out of memory while inner"},
        {"TetGen's error 1 behind a stage's words",
         [] {
             throw_orvik("The matrix volume could not be filled: TetGen failed with error 1: out of memory.");
         },
         "OutOfMemory: out of memory while inner"},
        {"TetGen's other errors",
         [] { throw_orvik("TetGen failed with error 3: a self-intersection was detected."); },
         "OrvikException: TetGen failed with error 3: a self-intersection was detected."},
        // The triangulator reports its lack of memory as its critical error, with the heap's refusal
        // nested in it.
        {"a failure caused by a refused allocation",
         [] {
             try {
                 refused_allocation();
             } catch (const std::bad_alloc&) {
                 std::throw_with_nested(std::runtime_error("wrapped"));
             }
         },
         "exception: wrapped"},
        {"a library failure caused by a refused allocation, nested while it was handled",
         [] {
             try {
                 refused_allocation();
             } catch (const std::bad_alloc&) {
                 std::optional<OrvikException> failure;
                 try {
                     throw_orvik("A critical error occurred in Triangle.");
                 } catch (const OrvikException& e) {
                     failure.emplace(e);
                 }
                 std::throw_with_nested(*failure);
             }
         },
         "OutOfMemory: out of memory while inner"},
        {"a library failure after a refused allocation it recovered from",
         [] {
             try {
                 refused_allocation();
             } catch (const std::bad_alloc&) {
             }
             throw_orvik("A critical error occurred in Triangle.");
         },
         "OrvikException: A critical error occurred in Triangle."},
        {"another failure of the library", [] { throw_orvik("The surface intersects itself."); },
         "OrvikException: The surface intersects itself."},
        {"another exception", [] { throw std::runtime_error("no"); }, "exception: no"},
        {"an inner stage's report passes unchanged", [] { throw OutOfMemory("innermost"); },
         "OutOfMemory: out of memory while innermost"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(c.work), c.expected) << c.name;
    }
}

TEST(TextileOutOfMemory, TextIsBuiltWithoutAllocatingAndCutWhenTooLong) {
    const std::string longStage(300, 's');
    const OutOfMemory cut(longStage.c_str());
    EXPECT_EQ(std::string(cut.what()), "out of memory while " + std::string(OutOfMemory::kMaxText - 21, 's'));
    EXPECT_EQ(std::string(OutOfMemory("meshing the matrix").what()),
              "out of memory while meshing the matrix");
    EXPECT_STREQ(OutOfMemory("x").stage(), "x");
}

} // namespace textile_outofmemory_test
