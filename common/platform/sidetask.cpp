/*
 * Runs one callable on its own thread or, without budget or when starting a thread fails, inside
 * the constructor; both paths go through run, which stores a thrown exception for wait to return.
 */
#include "common/platform/sidetask.h"

#include <new>
#include <system_error>
#include <utility>

#include "common/platform/parallel.h"

namespace OrvikPlatform {

SideTask::SideTask(std::function<void()> task) : m_task(std::move(task)) {
    if (!m_task) {
        return;
    }
    if (thread_budget() > 1) {
        try {
            m_thread = std::jthread([this] { run(); });
            return;
        } catch (const std::system_error&) {
            // Run here instead.
        } catch (const std::bad_alloc&) {
        }
    }
    run();
}

SideTask::~SideTask() {
    try {
        wait();
    } catch (...) {
    }
}

std::exception_ptr SideTask::wait() {
    // The join orders the read of m_failure after the thread's write; a repeated wait skips it.
    if (m_thread.joinable()) {
        m_thread.join();
    }
    return m_failure;
}

void SideTask::run() {
    try {
        m_task();
    } catch (...) {
        // An exception leaving a thread's function would end the process.
        m_failure = std::current_exception();
    }
}

} // namespace OrvikPlatform
