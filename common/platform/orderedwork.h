// Work done side by side on threads beside the caller, whose outcomes are committed and taken in the
// order the work was queued (bodies in orderedwork.cpp). Every stage of the textile run that runs per-tow
// work on threads uses it: the result, the printed lines, the files and the failure come in tow order, as
// when the tows are done one after the other. Its workers come from the thread budget of parallel.h. The
// TetGen fills run in their own pools (tetgenwrapper.h), not here.
//
// Each queued item has a compute step, run beside the other items' computes, and an optional commit
// step (the item's writes), run after its compute, the items' commits one at a time in queue order.
// Once an item has failed, no later item's compute or commit begins; the earlier items still commit.
// Work whose items read the library's node tolerance holds a NodeToleranceReaders beside it, declared
// before it (so that it outlives the workers).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace OrvikPlatform {

class HeldOutput;

class OrderedWork {
public:
    // What the items and the caller print on std::cout, std::cerr and std::clog while the work runs:
    // printed at once (direct), or held back in its order, with its flushes, and printed when the work
    // is finished or left (held).
    enum class Streams { direct, held };

    // Takes: the number of worker threads wanted (started as items are queued; at most
    // thread_budget() - 1, so none with a budget of 1; with none, or when none can be started, take_next
    // runs each item on the calling thread) and what happens to the standard streams.
    explicit OrderedWork(std::size_t threads, Streams streams = Streams::direct);

    // Begins no further commit; runs the computes queued (up to a failed item) and waits for them, as
    // if they had run in the caller's thread; with held streams, then prints what was held back.
    // Failures not taken are dropped (the caller is leaving by a failure of its own).
    ~OrderedWork();

    OrderedWork(const OrderedWork&) = delete;
    OrderedWork& operator=(const OrderedWork&) = delete;

    // Makes the first commit wait for open(), called once on the thread that commits: when it returns
    // false (or throws), no commit runs and every item is withheld. Call before the first push.
    void hold_commits(std::function<bool()> open);

    // Queues an item. compute(printed) runs beside the other items' computes, begun in queue order;
    // commit(printed), when given, runs after it, after the earlier items' commits. Both print the
    // item's text into `printed`. What either reads or writes must stay in place until the item is
    // taken or the work is left.
    void push(std::function<void(std::ostream&)> compute, std::function<void(std::ostream&)> commit = {});

    // Waits for the oldest item not taken yet, writes its text to `out` and rethrows its failure.
    // Returns false, writing nothing, when the item was withheld (see hold_commits) or skipped after an
    // earlier failure. Refuses with std::logic_error "No queued work is left to take." when every item
    // has been taken.
    bool take_next(std::ostream& out);

    // Waits for every item, stops the workers, prints what was held back (held streams), then takes
    // every item not taken yet as take_next(std::cout) does, rethrowing the first failure. Once only:
    // refuses a second call with std::logic_error "The ordered work has already been finished.".
    void finish();

private:
    struct Item;

    void work();
    bool run_next_step(std::unique_lock<std::mutex>& lock);
    static void run_step(std::unique_lock<std::mutex>& lock, const std::function<void(std::ostream&)>& step,
                         Item& item);
    void note_failure(std::size_t index, const Item& item);
    void stop();
    Item& item(std::size_t index) { return *m_items[index - m_first]; }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::unique_ptr<Item>> m_items; // queued and not taken, oldest first
    std::size_t m_first = 0;                   // the queue index of m_items.front()
    std::size_t m_end = 0;                     // the queue index of the next item pushed
    std::size_t m_nextCompute = 0;
    std::size_t m_nextCommit = 0;
    std::size_t m_failedAt = static_cast<std::size_t>(-1); // the first failed item
    bool m_committing = false;
    bool m_stopping = false;
    std::function<bool()> m_open; // empty: the commits do not wait
    bool m_opened = false;        // m_open has been called
    bool m_withheld = false;      // m_open said no: nothing is committed
    std::size_t m_threadLimit = 0;
    bool m_threadsFailed = false;
    bool m_finished = false;
    std::unique_ptr<HeldOutput> m_held;
    std::vector<std::thread> m_threads; // last: joined before the rest goes
};

} // namespace OrvikPlatform
