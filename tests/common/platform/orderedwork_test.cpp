// Tests of the ordered work (OrderedWork): items computed side by side, committed and taken in queue
// order, on workers the thread budget allows or on the calling thread; with held streams, steps on a
// thread beside the caller, their printing held back and replayed, their failure rethrown, as if they had
// run in the caller's thread. Fixtures: small step lists printing on the three standard streams.
#include "common/platform/orderedwork.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeinfo>
#include <utility>
#include <vector>

#include "common/platform/parallel.h"
#include "support/taggedstreams.h"

namespace orderedwork_test {

using OrvikPlatform::OrderedWork;
using OrvikTest::TaggedStreams;

// A failure of a type of its own, not derived from std::exception, with a code.
struct CodedFailure {
    int code;
};

// The steps as the one item of held work on a thread beside this one.
std::unique_ptr<OrderedWork> held_work(std::vector<std::function<void()>> steps) {
    auto work = std::make_unique<OrderedWork>(1, OrderedWork::Streams::held);
    work->push([steps = std::move(steps)](std::ostream&) {
        for (const std::function<void()>& step : steps) {
            step();
        }
    });
    return work;
}

// The failure of a call as "<type>|<text>" (empty without one).
template <class F>
std::string failure_of(F&& f) {
    try {
        f();
    } catch (const CodedFailure& e) {
        return "CodedFailure|" + std::to_string(e.code);
    } catch (const std::logic_error& e) {
        return std::string("logic_error|") + e.what();
    } catch (const std::exception& e) {
        return std::string(typeid(e).name()) + "|" + e.what();
    } catch (int code) {
        return "int|" + std::to_string(code);
    }
    return {};
}

// Five items whose computes end in reverse queue order (the earlier, the longer they take) come out in
// queue order: each item's text (its compute's, then its commit's) is taken in order, the commits run in
// order, a failed compute or commit ends the items taken there and leaves the earlier ones committed
// and no later one, and a hold that says no withholds every item. With 0 threads the calling thread
// runs the steps.
TEST(OrderedWork, ItemsAreCommittedAndTakenInQueueOrder) {
    const struct {
        const char* name;
        std::size_t threads;
        int failingCompute; // -1: none
        int failingCommit;  // -1: none
        bool open;
        std::string taken;     // '!': a failure taken, '-': a withheld item
        std::string committed; // the items whose commit ran
    } cases[] = {
        {"three threads", 3, -1, -1, true, "c0w0c1w1c2w2c3w3c4w4", "01234"},
        {"one thread", 1, -1, -1, true, "c0w0c1w1c2w2c3w3c4w4", "01234"},
        {"no thread", 0, -1, -1, true, "c0w0c1w1c2w2c3w3c4w4", "01234"},
        {"third compute fails", 3, 2, -1, true, "c0w0c1w1c2!", "01"},
        {"first compute fails", 3, 0, -1, true, "c0!", ""},
        {"second commit fails", 3, -1, 1, true, "c0w0c1w1!", "01"},
        {"last commit fails, no thread", 0, -1, 4, true, "c0w0c1w1c2w2c3w3c4w4!", "01234"},
        {"hold says no", 3, -1, -1, false, "-----", ""},
        {"hold says no, no thread", 0, -1, -1, false, "-----", ""},
    };
    for (const auto& c : cases) {
        std::mutex mutex;
        std::string committed;
        std::ostringstream taken;
        {
            OrderedWork work(c.threads);
            work.hold_commits([&c] { return c.open; });
            for (int i = 0; i < 5; ++i) {
                work.push(
                    [i, &c](std::ostream& printed) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(4 * (5 - i)));
                        printed << 'c' << i;
                        if (i == c.failingCompute) {
                            throw std::runtime_error("compute failed");
                        }
                    },
                    [i, &c, &mutex, &committed](std::ostream& printed) {
                        {
                            const std::lock_guard<std::mutex> lock(mutex);
                            committed += std::to_string(i);
                        }
                        printed << 'w' << i;
                        if (i == c.failingCommit) {
                            throw std::runtime_error("commit failed");
                        }
                    });
            }
            try {
                for (int i = 0; i < 5; ++i) {
                    if (!work.take_next(taken)) {
                        taken << '-';
                    }
                }
            } catch (const std::runtime_error&) {
                taken << '!';
            }
        }
        EXPECT_EQ(taken.str(), c.taken) << c.name;
        EXPECT_EQ(committed, c.committed) << c.name;
    }
}

// Taking more items than were queued is refused; an item without a commit is done after its compute.
TEST(OrderedWork, TakingPastTheLastItemIsRefused) {
    OrderedWork work(2);
    work.push([](std::ostream& printed) { printed << "only"; });
    std::ostringstream taken;
    EXPECT_TRUE(work.take_next(taken));
    EXPECT_EQ(taken.str(), "only");
    EXPECT_EQ(failure_of([&] { work.take_next(taken); }), "logic_error|No queued work is left to take.");
}

// Steps that print on every stream with and without flushes, then fail in the way named (or not at all);
// a step after the failing one prints what must never appear.
std::vector<std::function<void()>> printing_steps(const std::string& failure) {
    return {
        [] {
            std::cout << "linear " << 1 << std::endl;
            std::cerr << "warning: a\n";
            std::clog << "log" << '!';
            std::cout << "no flush";
        },
        [failure] {
            std::cerr << "error: closing failed" << std::flush;
            std::cout << 'x';
            if (failure == "coded") {
                throw CodedFailure{12};
            } else if (failure == "logic") {
                throw std::logic_error("Could not create ./Cell_Linear.trelm (Is a directory)");
            } else if (failure == "int") {
                throw 3;
            } else if (failure == "std") {
                throw std::runtime_error("disk full");
            } else if (failure == "memory") {
                throw std::bad_alloc();
            }
        },
        [] { std::cout << "after" << std::endl; },
    };
}

// Printing and failure through held work are those of the same steps run in turn in this thread, and
// nothing is printed before finish(). Also when this thread prints while the steps run: its lines come
// after the steps' (it should print nothing, but nothing is lost).
TEST(OrderedWorkHeld, PrintingAndFailureAreThoseOfTheStepsInTurn) {
    for (const std::string failure : {"none", "coded", "logic", "int", "std", "memory"}) {
        std::string direct;
        std::string directFailure;
        {
            TaggedStreams streams;
            directFailure = failure_of([&] {
                for (const auto& step : printing_steps(failure)) {
                    step();
                }
            });
            direct = streams.text();
        }
        TaggedStreams streams;
        std::promise<void> stepsRan;
        std::vector<std::function<void()>> steps = printing_steps(failure);
        steps.insert(steps.begin() + 2, [&stepsRan] { stepsRan.set_value(); });
        const auto work = held_work(steps);
        if (failure == "none") {
            stepsRan.get_future().wait();
            EXPECT_EQ(streams.text(), "") << failure;
        }
        EXPECT_EQ(failure_of([&] { work->finish(); }), directFailure) << failure;
        EXPECT_EQ(streams.text(), direct) << failure;
        EXPECT_EQ(direct.find("after") == std::string::npos, failure != "none") << failure;
        EXPECT_NE(direct.find("[err]error: closing failed#"), std::string::npos) << direct;
    }
}

// finish() once only; a side work left without finish() still waits for its steps and prints what they
// printed (their failure is dropped), and the streams have their buffers back either way.
TEST(OrderedWorkHeld, FinishOnceAndLeavingWithoutFinish) {
    TaggedStreams streams;
    std::streambuf* const out = std::cout.rdbuf();
    std::streambuf* const err = std::cerr.rdbuf();
    {
        const auto work = held_work({[] { std::cout << "done" << std::endl; }});
        work->finish();
        EXPECT_EQ(std::cout.rdbuf(), out);
        EXPECT_EQ(std::cerr.rdbuf(), err);
        EXPECT_EQ(failure_of([&] { work->finish(); }),
                  "logic_error|The ordered work has already been finished.");
    }
    EXPECT_EQ(streams.text(), "[out]done\n#");
    {
        const auto work = held_work({[] {
            std::cout << "left" << std::flush;
            throw 7;
        }});
    }
    EXPECT_EQ(streams.text(), "[out]done\n#left#");
    EXPECT_EQ(std::cout.rdbuf(), out);
    EXPECT_EQ(std::cerr.rdbuf(), err);
}

} // namespace orderedwork_test
