#include "common/platform/sidetask.h"

#include <new>
#include <system_error>
#include <utility>

#include "common/platform/parallel.h"

namespace OrvikPlatform {

SideTask::SideTask(std::function<void()> task) : m_task(std::move(task)) {
    if (m_task && thread_budget() > 1) {
        try {
            m_thread = std::jthread([this] { run(); });
        } catch (const std::system_error&) {
            // Run by wait(), on the caller's thread.
        } catch (const std::bad_alloc&) {
        }
    }
}

SideTask::~SideTask() {
    try {
        wait();
    } catch (...) {
    }
}

std::exception_ptr SideTask::wait() {
    if (m_thread.joinable()) {
        m_thread.join();
    } else if (m_task && !m_ran) {
        run();
    }
    return m_failure;
}

void SideTask::run() {
    m_ran = true;
    try {
        m_task();
    } catch (...) {
        m_failure = std::current_exception();
    }
}

} // namespace OrvikPlatform
