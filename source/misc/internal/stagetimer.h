// Internals of the timing hooks (stagetimer.h): the observer installed for the process and the thread
// that installed it. Included by stagetimer.h, whose inline hooks read it.
#pragma once

#include <thread>

namespace OrvikMesh {

class StageObserver;

namespace detail {
struct InstalledStageObserver {
    StageObserver* observer = nullptr;
    std::thread::id thread; // the thread that installed it
};

inline InstalledStageObserver& installed_stage_observer() {
    static InstalledStageObserver installed;
    return installed;
}

// The installed observer when called on the thread that installed it, else nullptr.
inline StageObserver* stage_observer_of_this_thread() {
    const InstalledStageObserver& installed = installed_stage_observer();
    return installed.observer != nullptr && installed.thread == std::this_thread::get_id()
               ? installed.observer
               : nullptr;
}
} // namespace detail

} // namespace OrvikMesh
