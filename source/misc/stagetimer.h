// Optional timing hooks of the mesh pipelines (namespace OrvikMesh). The pipeline marks the boundaries
// between its stages and where it enters the external kernels (TetGen, the 2-D triangulator); a program
// that wants the figures (a benchmark) installs an observer for the process. With no observer installed
// every hook is a single pointer test and does nothing: the hooks never change a result or an output.
#pragma once

#include <thread>

// The inline hooks below read the installed observer of the internal header.
#include "source/misc/internal/stagetimer.h"

namespace OrvikMesh {

enum class StageKernel { TetGen, Triangulator };

// Interface of an observer: stage(name) says that the work from now on belongs to the stage `name` (a
// string literal that lives for the whole program; nullptr: the pipeline has finished; a stage name may
// come again, its times add up), kernel_begin(kernel) / kernel_end(kernel) enclose a call into an
// external kernel (calls of one kind do not nest). The calls come from the thread that runs the
// pipeline. An observer must not throw.
class StageObserver {
public:
    virtual ~StageObserver() = default;
    virtual void stage(const char* name) = 0;
    virtual void kernel_begin(StageKernel kernel) = 0;
    virtual void kernel_end(StageKernel kernel) = 0;
};

// Makes `observer` (nullptr: none) receive the hooks of every later stage and kernel called on the
// installing thread, the one that runs the pipeline; hooks called on other threads (helpers that work
// beside it) do nothing. Returns the observer installed before. The caller keeps the observer alive
// while it is installed and restores the previous one when done.
inline StageObserver* install_stage_observer(StageObserver* observer) {
    detail::InstalledStageObserver& installed = detail::installed_stage_observer();
    StageObserver* const previous = installed.observer;
    installed = {observer, std::this_thread::get_id()};
    return previous;
}

// Passes stage(name) to the installed observer, if any (on its thread).
inline void mark_stage(const char* name) {
    if (StageObserver* const observer = detail::stage_observer_of_this_thread()) {
        observer->stage(name);
    }
}

// Reports kernel_begin at construction and kernel_end at destruction (an exception included) to the
// observer installed at construction, if any.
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
