// Optional timing hooks of the mesh pipelines (namespace OrvikMesh). The pipeline marks the boundaries
// between its stages and where it enters the external kernels (TetGen, the 2-D triangulator); a program
// that wants the figures (a benchmark) installs an observer for the process. With no observer installed
// every hook is a single pointer test and does nothing: the hooks never change a result or an output.
//
//   StageObserver
//     Interface of an observer: stage(name) says that the work from now on belongs to the stage `name`
//     (a string literal that lives for the whole program; nullptr: the pipeline has finished; a stage
//     name may come again, its times add up), kernel_begin(kernel) / kernel_end(kernel) enclose a call
//     into an external kernel (calls of one kind do not nest). The calls come from the thread that runs
//     the pipeline. An observer must not throw.
//
//   install_stage_observer(observer) -> the observer installed before
//     Makes `observer` (nullptr: none) receive the hooks of every later stage and kernel called on the
//     installing thread, the one that runs the pipeline; hooks called on other threads (helpers that
//     work beside it) do nothing. The caller keeps the observer alive while it is installed and
//     restores the previous one when done.
//
//   mark_stage(name)
//     Passes stage(name) to the installed observer, if any.
//
//   ScopedKernel(kernel)
//     Reports kernel_begin at construction and kernel_end at destruction (an exception included) to the
//     observer installed at construction, if any.
#pragma once

#include <thread>

namespace OrvikMesh {

enum class StageKernel { TetGen, Triangulator };

class StageObserver {
public:
    virtual ~StageObserver() = default;
    virtual void stage(const char* name) = 0;
    virtual void kernel_begin(StageKernel kernel) = 0;
    virtual void kernel_end(StageKernel kernel) = 0;
};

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

inline StageObserver* install_stage_observer(StageObserver* observer) {
    detail::InstalledStageObserver& installed = detail::installed_stage_observer();
    StageObserver* const previous = installed.observer;
    installed = {observer, std::this_thread::get_id()};
    return previous;
}

inline void mark_stage(const char* name) {
    if (StageObserver* const observer = detail::stage_observer_of_this_thread()) {
        observer->stage(name);
    }
}

class ScopedKernel {
public:
    explicit ScopedKernel(StageKernel kernel)
        : m_kernel(kernel), m_observer(detail::stage_observer_of_this_thread()) {
        if (m_observer != nullptr) {
            m_observer->kernel_begin(m_kernel);
        }
    }
    ~ScopedKernel() {
        if (m_observer != nullptr) {
            m_observer->kernel_end(m_kernel);
        }
    }
    ScopedKernel(const ScopedKernel&) = delete;
    ScopedKernel& operator=(const ScopedKernel&) = delete;

private:
    StageKernel m_kernel;
    StageObserver* m_observer;
};

} // namespace OrvikMesh
