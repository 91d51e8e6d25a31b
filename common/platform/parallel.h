// Work side by side on threads, in one place: one thread budget for the process, one loop with one
// failure rule, and one policy for how many items make a part worth a thread of its own. Every loop of
// the library that runs on threads goes through parallel_for; the ordered work of orderedwork.h takes
// its workers from the same budget, and a task run beside the caller's work is a SideTask (sidetask.h).
// (The TetGen fills run in child processes of their own pool.)
//
// - thread_budget:   how many threads one loop may use at once, the calling thread included: the
//                    processor count unless set; 1 runs every loop on the calling thread, in order.
// - min_part_items:  the fewest items a part holds when a loop over items is cut into parts
//                    (parts_for): a loop over fewer than twice as many runs on the calling thread.
// - held_parts:      how many parts that each hold memory of their own a loop runs at once.
// - parallel_for:    runs work(part) for every part; the calling thread takes parts too.
//
// Every result of the library is the same whatever the budget and the part size: they decide only
// how the work is shared out. Tests set both (ScopedThreadBudget) to run the threaded paths on small
// meshes and to compare them with the sequential run.
#pragma once

#include <cstddef>
#include <functional>

namespace OrvikPlatform {

// The threads one loop may use at once, the calling thread included (at least 1; 1 on a thread that
// holds a ScopedThisThreadAlone).
std::size_t thread_budget() noexcept;

// Sets the budget; 0 restores the default, the processor count.
void set_thread_budget(std::size_t threads) noexcept;

// The fewest items in a part of a loop over items (at least 1). Its default is set so that a part's
// work outweighs starting a thread many times over for the cheapest items cut this way (points
// formatted as text, nodes looked up in a hash table), and so that loops over the textile run's per-tow
// meshes (tens of thousands of elements), worked on beside the matrix fill's TetGen process, stay on
// their thread instead of taking processors from the fill: loops thread from 131,072 items, about
// where each loop threaded before it came here (100,000 to 262,144; the VTK sections from 32,768).
inline constexpr std::size_t kDefaultMinPartItems = 65536;
std::size_t min_part_items() noexcept;

// Sets the part size; 0 restores kDefaultMinPartItems.
void set_min_part_items(std::size_t items) noexcept;

// The most parts a loop runs at once when each part holds memory of its own while it runs (a buffer of
// text or records kept until it is written in order, or the objects a part makes): such a loop takes its
// parts in windows of held_parts(), the thread budget up to kMostHeldParts, so that its memory does not
// grow with the processor count (beyond four parts at once such loops, bound by memory traffic, gain
// little).
inline constexpr std::size_t kMostHeldParts = 4;
std::size_t held_parts() noexcept;

// Sets the budget and the part size for its lifetime and restores the values it found on exit.
// For tests and for callers that want one stretch of work sequential. Not for use while another
// thread changes the budget.
class ScopedThreadBudget {
public:
    explicit ScopedThreadBudget(std::size_t threads, std::size_t minPartItems = 0) noexcept;
    ~ScopedThreadBudget();
    ScopedThreadBudget(const ScopedThreadBudget&) = delete;
    ScopedThreadBudget& operator=(const ScopedThreadBudget&) = delete;

private:
    std::size_t m_threads;
    std::size_t m_minPartItems;
};

// While it lives, thread_budget() is 1 on the thread that made it (the loops it begins run on it alone,
// in order); other threads keep the budget. For work that runs beside another's on purpose and must
// not take further processors from it. Made and destroyed on the same thread; may be nested.
class ScopedThisThreadAlone {
public:
    ScopedThisThreadAlone() noexcept;
    ~ScopedThisThreadAlone();
    ScopedThisThreadAlone(const ScopedThisThreadAlone&) = delete;
    ScopedThisThreadAlone& operator=(const ScopedThisThreadAlone&) = delete;
};

// Runs work(part) for part = 0, 1, ..., parts - 1: on the calling thread and on up to
// thread_budget() - 1 helper threads, each taking the next part no thread has taken yet (with a
// budget of 1, or one part, in order on the calling thread). A helper that cannot be started leaves
// its parts to the others. Returns once every part is done; then, when parts failed, rethrows the
// failure of the lowest part that failed (every other part still ran). Parts must not wait for one
// another.
void parallel_for(std::size_t parts, const std::function<void(std::size_t)>& work);

// How many parts a loop over `items` items is cut into: 1 with a budget of 1 or fewer than
// 2 x min_part_items() items; otherwise as many parts of at least min_part_items() items as there
// are, at most maxParts (0: the thread budget).
std::size_t parts_for(std::size_t items, std::size_t maxParts = 0) noexcept;

// The items [begin, end) of part `part` when `items` items are cut into `parts` nearly equal parts
// in order (the first items % parts parts one item longer).
struct PartRange {
    std::size_t begin;
    std::size_t end;
};
PartRange part_range(std::size_t items, std::size_t parts, std::size_t part) noexcept;

// Runs work(begin, end) for the parts_for(items, maxParts) parts of the items through parallel_for
// (the same failure rule).
void parallel_for_items(std::size_t items, const std::function<void(std::size_t, std::size_t)>& work,
                        std::size_t maxParts = 0);

} // namespace OrvikPlatform
