// How the textile run tells that memory ran out (see meshcreationtextile/outofmemory.h).
#include "source/algorithms/meshcreationtextile/outofmemory.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <string_view>

namespace OrvikMesh {

namespace {

// TetGen's reports that it ran out of memory (run_in_tetgen_process): its process's std::bad_alloc, and
// TetGen's own error 1. A stage may put them behind words of its own ("The matrix volume could not be
// filled: ...").
constexpr std::string_view kTetGenOutOfMemory[] = {"TetGen ran out of memory.",
                                                   "TetGen failed with error 1: out of memory."};

// The heap's refusals counted by the watches' new handler. The runtime calls the handler without any
// context, so the count can only live here.
std::atomic<std::uint64_t>& shortage_count() noexcept {
    static std::atomic<std::uint64_t> count{0};
    return count;
}

[[noreturn]] void count_shortage_and_fail() {
    shortage_count().fetch_add(1, std::memory_order_relaxed);
    throw std::bad_alloc();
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

MemoryShortageWatch::MemoryShortageWatch() noexcept : m_previous(std::get_new_handler()) {
    if (m_previous == nullptr) {
        std::set_new_handler(&count_shortage_and_fail);
    }
}

MemoryShortageWatch::~MemoryShortageWatch() {
    if (m_previous == nullptr) {
        std::set_new_handler(nullptr);
    }
}

std::uint64_t memory_shortages() noexcept {
    return shortage_count().load(std::memory_order_relaxed);
}

bool failed_for_lack_of_memory(const OrvikException& failure, std::uint64_t shortagesDuringStage) noexcept {
    if (shortagesDuringStage > 0) {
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
