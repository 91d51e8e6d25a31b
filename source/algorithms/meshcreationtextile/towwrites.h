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
//     push(towMesh, baseName, params, finish, tableBlock, volumeFailed): the same with the tow's block
//       of "TowAreas.txt", appended to the gate's table before the tow's files are written, unless the
//       finishing step failed with *volumeFailed set (the tow's volume was never made).
//     take_next(progress): waits for the oldest turn not taken yet, writes what it printed to
//       `progress` and rethrows its failure; false (nothing printed) when the gate was closed or its
//       table failed. Throws ERR_GENERAL when nothing is queued.
//     The destructor skips the steps and tows not begun and waits for those under way.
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

class TowFileQueue {
public:
    // gate: null writes at once and no table; else the writes wait for the gate and each tow's table
    // block is appended to the gate's table before the tow's files.
    explicit TowFileQueue(TowWriteGate* gate = nullptr);
    ~TowFileQueue();
    TowFileQueue(const TowFileQueue&) = delete;
    TowFileQueue& operator=(const TowFileQueue&) = delete;

    void push(FMMesh& towMesh, std::string baseName, const TextileMeshParameters& params);
    void push(FMMesh& towMesh, std::string baseName, const TextileMeshParameters& params,
              std::function<void()> finish, std::string tableBlock = {}, const bool* volumeFailed = nullptr);
    // false when the gate was closed (nothing of the turn was written or printed).
    bool take_next(std::ostream& progress);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace OrvikMesh::detail
