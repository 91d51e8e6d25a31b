#include "common/platform/sidetask.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <stdexcept>
#include <thread>

#include "common/platform/parallel.h"

namespace sidetask_test {

using OrvikPlatform::ScopedThreadBudget;
using OrvikPlatform::SideTask;

// The task runs once, on a thread of its own when the budget allows one and at once on the calling thread
// with a budget of 1; wait() returns its failure (every call), and the destructor waits for a task never
// waited for.
TEST(SideTask, RunsOnceBesideOrWhenWaitedFor) {
    for (const std::size_t budget : {1, 4}) {
        const ScopedThreadBudget scope(budget);
        for (const bool fails : {false, true}) {
            int runs = 0;
            std::thread::id ranOn;
            SideTask task([&] {
                ++runs;
                ranOn = std::this_thread::get_id();
                if (fails) {
                    throw std::runtime_error("task");
                }
            });
            if (budget == 1) {
                EXPECT_EQ(runs, 1) << "run at once";
            }
            const std::exception_ptr failure = task.wait();
            EXPECT_EQ(runs, 1) << "budget " << budget;
            EXPECT_EQ(ranOn == std::this_thread::get_id(), budget == 1) << "budget " << budget;
            EXPECT_EQ(failure != nullptr, fails) << "budget " << budget;
            EXPECT_EQ(task.wait() != nullptr, fails);
            EXPECT_EQ(runs, 1);
        }
        int runs = 0;
        {
            SideTask neverWaited([&runs] {
                ++runs;
                throw std::runtime_error("dropped");
            });
        }
        EXPECT_EQ(runs, 1) << "budget " << budget;
        SideTask empty{std::function<void()>()};
        EXPECT_EQ(empty.wait(), nullptr);
    }
}

} // namespace sidetask_test
