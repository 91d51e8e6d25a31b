// Work of the native writers shared out over a few threads (internal to the writers).
#pragma once

#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace TRELNativeInterface::detail {

// Runs work(k) for every k of [first, last), each on one of up to `threads` threads (the calling thread
// among them); a thread that cannot be started leaves its share to the others. Returns once every k is
// done. work must not throw.
template <class Work>
void run_side_by_side(std::size_t first, std::size_t last, std::size_t threads, const Work& work) {
    std::atomic<std::size_t> next{first};
    const auto take = [&] {
        for (std::size_t k = next++; k < last; k = next++) {
            work(k);
        }
    };
    // Joined before the function returns.
    std::vector<std::jthread> helpers;
    for (std::size_t t = 1; t < threads && first + t < last; ++t) {
        try {
            helpers.emplace_back(take);
        } catch (const std::system_error&) {
            break;
        }
    }
    take();
}

} // namespace TRELNativeInterface::detail
