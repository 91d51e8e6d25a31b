// The tow files of the textile tow stage, written in tow order once the stages before it have succeeded
// (namespace OrvikMesh::detail; bodies in meshcreationtextile/towwrites.cpp).
//
//   write_tow_files(towMesh, baseName, params, progress)
//     The files of one finished tow, in the working directory: with writeVolumeVTK the line "  Writing
//     tow mesh to a VTK file." and "<baseName>.vtk" (partition ids and local material axes), with
//     writeTowTRELFiles "  Writing tow mesh to a TREL file." and the set "<baseName>", with
//     writeQuadraticTowTRELFiles the same line and a quadratic copy as the set "<baseName>" or, when the
//     linear set is written too, "<baseName>_Quadratic"; then an empty line. Renumbers the mesh and
//     changes nothing else in it. The writers' failures pass through.
//
//   TowWriteGate
//     Holds the tow stage's files back until the stages before it have succeeded, so that a run that
//     fails there leaves no file of the tow stage. The run calls open() once those stages are done, or
//     close() when one failed; until then the stage computes and queues its tows but writes nothing.
//     open(): creates (empties) "TowAreas.txt" in the working directory and lets the writes begin; when
//       the table cannot be created, its failure (ERR_COULDNT_OPEN_STREAM "Could not create file
//       TowAreas.txt") is kept for wait() and nothing is written. close(): nothing is ever written.
//       Only the first of the two counts.
//     wait() -> true once opened, false once closed; rethrows the table's failure.
//     closed() -> whether close() came first (does not wait).
//     table(): the table the tows' blocks are appended to; valid after wait() returned true.
//     close_table(): closes the table; throws ERR_GENERAL "Could not write file TowAreas.txt" when
//       a write to it failed.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <fstream>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>

#include "source/algorithms/meshcreationtextile/textilemeshparameters.h"
#include "source/topology/mesh.h"

namespace OrvikMesh::detail {

void write_tow_files(FMMesh& towMesh, const std::string& baseName, const TextileMeshParameters& params,
                     std::ostream& progress);

class TowWriteGate {
public:
    void open();
    void close();
    bool wait();
    bool closed();
    std::ofstream& table() { return m_table; }
    void close_table();

private:
    enum class State { waiting, opened, closed };
    std::mutex m_mutex;
    std::condition_variable m_changed;
    State m_state = State::waiting;
    std::exception_ptr m_tableFailure;
    std::ofstream m_table;
};

} // namespace OrvikMesh::detail
