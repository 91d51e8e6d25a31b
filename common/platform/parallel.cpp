/*
 * Shares loops out over threads: parallel_for_items takes a part count from parts_for, part_range
 * turns a part number into a slice of the items, and parallel_for deals the numbers out through
 * one atomic counter. Two process-wide atomics hold the budget and the part size, while a
 * thread-local count overrides the budget on its own thread. A helper thread starts with that
 * count at zero, so a loop begun inside a part on a helper sees the process budget.
 */
#include "common/platform/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace OrvikPlatform {

namespace {

// 0: not set (the processor count).
std::atomic<std::size_t> s_threadBudget{0};
// Stays above zero, because set_min_part_items turns 0 into the default; parts_for divides by it.
std::atomic<std::size_t> s_minPartItems{kDefaultMinPartItems};
// The ScopedThisThreadAlone objects the thread holds.
thread_local std::size_t t_aloneScopes = 0;

std::size_t processor_count() noexcept {
    // hardware_concurrency may return 0 when the count is unknown.
    return std::max<std::size_t>(1, std::thread::hardware_concurrency());
}

} // namespace

std::size_t thread_budget() noexcept {
    if (t_aloneScopes != 0) {
        return 1;
    }
    // Loaded once, so that the test and the result use the same value while another thread sets
    // the budget.
    const std::size_t set = s_threadBudget.load(std::memory_order_relaxed);
    return set != 0 ? set : processor_count();
}

void set_thread_budget(std::size_t threads) noexcept {
    s_threadBudget.store(threads, std::memory_order_relaxed);
}

std::size_t min_part_items() noexcept {
    return s_minPartItems.load(std::memory_order_relaxed);
}

void set_min_part_items(std::size_t items) noexcept {
    s_minPartItems.store(items != 0 ? items : kDefaultMinPartItems, std::memory_order_relaxed);
}

// Saves the raw budget, not thread_budget(): an unset 0 is then restored as 0 instead of being
// fixed at the processor count.
ScopedThreadBudget::ScopedThreadBudget(std::size_t threads, std::size_t minPartItems) noexcept
    : m_threads(s_threadBudget.load(std::memory_order_relaxed)), m_minPartItems(min_part_items()) {
    set_thread_budget(threads);
    if (minPartItems != 0) {
        set_min_part_items(minPartItems);
    }
}

ScopedThreadBudget::~ScopedThreadBudget() {
    s_threadBudget.store(m_threads, std::memory_order_relaxed);
    s_minPartItems.store(m_minPartItems, std::memory_order_relaxed);
}

std::size_t held_parts() noexcept {
    return std::min(thread_budget(), kMostHeldParts);
}

ScopedThisThreadAlone::ScopedThisThreadAlone() noexcept {
    ++t_aloneScopes;
}

ScopedThisThreadAlone::~ScopedThisThreadAlone() {
    --t_aloneScopes;
}

void parallel_for(std::size_t parts, const std::function<void(std::size_t)>& work) {
    // One slot per part, each written only by the thread that ran the part, so no lock is needed.
    std::vector<std::exception_ptr> failures(parts);
    const std::size_t threads = std::min(parts, thread_budget());
    std::atomic<std::size_t> next{0};
    const auto take_parts = [&work, &failures, &next, parts] {
        for (std::size_t part = next++; part < parts; part = next++) {
            try {
                work(part);
            } catch (...) {
                failures[part] = std::current_exception();
            }
        }
    };
    {
        // Declared after everything the helpers use: each is joined before that goes (and before the
        // failures are looked at). Without helpers the parts run in order on this thread.
        std::vector<std::jthread> helpers;
        try {
            // Inside the try because reserving can itself run out of memory; the calling thread
            // then takes all the parts.
            helpers.reserve(threads > 1 ? threads - 1 : 0);
            for (std::size_t t = 1; t < threads; ++t) {
                helpers.emplace_back(take_parts);
            }
        } catch (const std::system_error&) {
            // Fewer helpers: the parts are taken by those there are.
        } catch (const std::bad_alloc&) {
        }
        take_parts();
    }
    for (const std::exception_ptr& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
}

std::size_t parts_for(std::size_t items, std::size_t maxParts) noexcept {
    const std::size_t most = maxParts != 0 ? maxParts : thread_budget();
    if (thread_budget() <= 1 || most <= 1) {
        return 1;
    }
    // With 65,536 items to a part, 200,000 items fit 3 parts, cut to 2 by a budget of 2; 100,000
    // items give 1.
    const std::size_t fit = items / min_part_items();
    return std::clamp<std::size_t>(fit, 1, most);
}

PartRange part_range(std::size_t items, std::size_t parts, std::size_t part) noexcept {
    const std::size_t share = items / parts;
    const std::size_t longer = items % parts;
    // Each earlier part that is one item longer shifts the start by one: 10 items in 4 parts give
    // [0,3), [3,6), [6,8) and [8,10). parts must not be 0.
    const std::size_t begin = part * share + std::min(part, longer);
    return {begin, begin + share + (part < longer ? 1 : 0)};
}

void parallel_for_items(std::size_t items, const std::function<void(std::size_t, std::size_t)>& work,
                        std::size_t maxParts) {
    // No items still make one part, so work is then called once with (0, 0).
    const std::size_t parts = parts_for(items, maxParts);
    parallel_for(parts, [&](std::size_t part) {
        const PartRange range = part_range(items, parts, part);
        work(range.begin, range.end);
    });
}

} // namespace OrvikPlatform
