// Steps of the textile run done on a thread beside the caller (namespace OrvikMesh::detail; bodies in
// meshcreationtextile/sidework.cpp). The run writes the boundary file and the linear set of the joined
// mesh this way while it prepares the quadratic conversion, which only reads the mesh until the side
// work is finished.
//
//   SideWork(steps)
//     Starts a thread that runs the steps one after another and stops at the first that throws. Until
//     finish(), what is printed on std::cout, std::cerr and std::clog (by the steps, or by the caller,
//     which should print nothing meanwhile) is held back in its order, with the flushes in between.
//     The caller must not change what the steps read until finish() has returned.
//
//   finish()
//     Waits for the thread, gives the streams back, prints what was held back (same streams, same order,
//     flushed where it was flushed) and rethrows the exception of the step that failed, if one did, so
//     that output and failure are those of the steps run in the caller's thread. Once only: ERR_GENERAL
//     "The side work has already been finished." when called again.
//
//   ~SideWork()
//     Without finish(): waits for the thread, gives the streams back and prints what was held back; a
//     failure of the steps is dropped (the caller is leaving by a failure of its own).
//
//   write_linear_and_make_quadratic(mesh, baseName, writeBoundary)
//     The run's steps after the merge, as one after the other: with writeBoundary the external faces
//     of the mesh to "<baseName>_Boundary" (legacy VTK, no extension, no partitions or orientations),
//     "Finished making linear textile mesh." on std::cout, the native set "<baseName>_Linear"
//     (write_textile_trel_files), make_mesh_quadratic. The first three are SideWork beside
//     plan_mesh_quadratic; apply_mesh_quadratic follows once they are done. Their failure is thrown
//     before the plan's; after either, the mesh is still linear.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "source/topology/mesh.h"

namespace OrvikMesh::detail {

class HeldOutput;

class SideWork {
public:
    explicit SideWork(std::vector<std::function<void()>> steps);
    ~SideWork();
    SideWork(const SideWork&) = delete;
    SideWork& operator=(const SideWork&) = delete;

    void finish();

private:
    void stop();

    std::unique_ptr<HeldOutput> m_output;
    std::vector<std::function<void()>> m_steps;
    std::exception_ptr m_failure;
    std::thread m_thread;
    bool m_finished = false;
};

void write_linear_and_make_quadratic(FMMesh& mesh, const std::string& baseName, bool writeBoundary);

} // namespace OrvikMesh::detail
