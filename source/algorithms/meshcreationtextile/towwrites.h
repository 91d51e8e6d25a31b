// The tow files of the textile tow stage, written on a thread beside the stage (namespace
// OrvikMesh::detail; bodies in meshcreationtextile/towwrites.cpp).
//
//   write_tow_files(towMesh, baseName, params, progress)
//     The files of one finished tow, in the working directory: with writeVolumeVTK the line "  Writing
//     tow mesh to a VTK file." and "<baseName>.vtk" (partition ids and local material axes), with
//     writeTowTRELFiles "  Writing tow mesh to a TREL file." and the set "<baseName>", with
//     writeQuadraticTowTRELFiles the same line and a quadratic copy as the set "<baseName>" or, when the
//     linear set is written too, "<baseName>_Quadratic"; then an empty line. Renumbers the mesh and
//     changes nothing else in it. The writers' failures pass through.
//
//   TowFileQueue
//     Runs write_tow_files for one tow after another, in the order pushed, on a thread of its own, so
//     that the tow stage goes on with the next tow meanwhile; the tows' finishing steps run in that
//     order on a second thread, ahead of the writes. What a tow's writes print is kept until its turn
//     is taken. After a failure no further step is begun and no later tow's files are written.
//     push(towMesh, baseName, params): queues the tow (the flags are read now). The mesh must stay in
//       place and untouched by others until its turn has been taken or the queue is gone.
//     push(towMesh, baseName, params, finish): the same for a mesh whose last step, finish(), runs on
//       the queue's step thread, after the earlier tows' steps and before the tow's writes (possibly
//       while an earlier tow is being written); its failure is the turn's, as a write's is.
//     take_next(progress): waits for the oldest turn not taken yet, writes what it printed to
//       `progress` and rethrows its failure. Throws ERR_GENERAL when nothing is queued.
//     The destructor skips the steps and tows not begun and waits for those under way.
#pragma once

#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "source/algorithms/meshcreationtextile/textilemeshparameters.h"
#include "source/topology/mesh.h"

namespace OrvikMesh::detail {

void write_tow_files(FMMesh& towMesh, const std::string& baseName, const TextileMeshParameters& params,
                     std::ostream& progress);

class TowFileQueue {
public:
    TowFileQueue();
    ~TowFileQueue();
    TowFileQueue(const TowFileQueue&) = delete;
    TowFileQueue& operator=(const TowFileQueue&) = delete;

    void push(FMMesh& towMesh, std::string baseName, const TextileMeshParameters& params);
    void push(FMMesh& towMesh, std::string baseName, const TextileMeshParameters& params,
              std::function<void()> finish);
    void take_next(std::ostream& progress);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace OrvikMesh::detail
