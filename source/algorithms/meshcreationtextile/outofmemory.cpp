// How the textile run tells that memory ran out (see meshcreationtextile/outofmemory.h).
#include "source/algorithms/meshcreationtextile/outofmemory.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <iterator>
#include <new>
#include <string_view>

namespace OrvikMesh {

namespace {

// TetGen's reports that it ran out of memory (run_in_tetgen_process): its process's std::bad_alloc, and
// TetGen's own error 1. A stage may put them behind words of its own ("The matrix volume could not be
// filled: ...").
constexpr std::string_view kTetGenOutOfMemory[] = {"TetGen ran out of memory.",
                                                   "TetGen failed with error 1: out of memory."};

// Whether `failure` carries a std::bad_alloc as its nested cause, at any depth.
bool has_nested_bad_alloc(const std::exception& failure) noexcept {
    const auto* nested = dynamic_cast<const std::nested_exception*>(&failure);
    if (nested == nullptr || nested->nested_ptr() == nullptr) {
        return false;
    }
    try {
        nested->rethrow_nested();
    } catch (const std::bad_alloc&) {
        return true;
    } catch (const std::exception& cause) {
        return has_nested_bad_alloc(cause);
    } catch (...) {
    }
    return false;
}

} // namespace

OutOfMemory::OutOfMemory(const char* stage) noexcept : m_stage(stage) {
    constexpr std::string_view prefix = "out of memory while ";
    std::size_t length = prefix.copy(m_text, kMaxText - 1);
    const std::size_t stageLength = stage == nullptr ? 0 : std::strlen(stage);
    const std::size_t kept = std::min(stageLength, kMaxText - 1 - length);
    if (kept > 0) {
        std::memcpy(m_text + length, stage, kept);
    }
    length += kept;
    m_text[length] = '\0';
}

bool failed_for_lack_of_memory(const OrvikException& failure) noexcept {
    if (has_nested_bad_alloc(failure)) {
        return true;
    }
    // The message is the text's first line.
    std::string_view message(failure.what());
    message = message.substr(0, message.find('\n'));
    return std::any_of(
        std::begin(kTetGenOutOfMemory), std::end(kTetGenOutOfMemory),
        [message](std::string_view report) { return message.find(report) != std::string_view::npos; });
}

} // namespace OrvikMesh
