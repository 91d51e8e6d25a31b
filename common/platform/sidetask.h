// One task run beside the caller's work, under the thread budget of parallel.h: on a thread of its own
// from construction when the budget allows more than one thread and one can be started; otherwise on
// the calling thread, there and then (in the constructor). Either way the task runs exactly once, and
// its outcome is the same.
#pragma once

#include <exception>
#include <functional>
#include <thread>

namespace OrvikPlatform {

class SideTask {
public:
    // Starts the task, or runs it (an empty one does nothing).
    explicit SideTask(std::function<void()> task);

    // Waits for the task; its failure is dropped (the caller is leaving by a failure of its own, or did
    // not need it).
    ~SideTask();

    SideTask(const SideTask&) = delete;
    SideTask& operator=(const SideTask&) = delete;

    // Waits for the task and returns its failure, if any.
    std::exception_ptr wait();

private:
    void run();

    std::function<void()> m_task;
    std::exception_ptr m_failure;
    std::jthread m_thread; // last: joined before the rest goes
};

} // namespace OrvikPlatform
