// The tow files of the textile tow stage, written in tow order once the stages before it have succeeded
// (namespace OrvikMesh::detail; bodies in meshcreationtextile/towwrites.cpp).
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

// The files of one finished tow, in the working directory.
// Takes: the tow's volume mesh (renumbered here; nothing else in it changes), the base name of its files
// and the settings' output flags. Returns: nothing.
// Refuses: nothing of its own; the writers' failures pass through.
// Writes: with writeVolumeVTK the line "  Writing tow mesh to a VTK file." and "<baseName>.vtk" (partition
// ids and local material axes); with writeTowTRELFiles "  Writing tow mesh to a TREL file." and the set
// "<baseName>"; with writeQuadraticTowTRELFiles the same line and a quadratic copy as the set "<baseName>"
// or, when the linear set is written too, "<baseName>_Quadratic"; then an empty line. Lines go to
// `progress`.
void write_tow_files(FMMesh& towMesh, const std::string& baseName, const TextileMeshParameters& params,
                     std::ostream& progress);

// Holds the tow stage's table and files back until the stages before it have succeeded, so that a run
// that fails there leaves no file of the tow stage. The run calls open() once those stages are done, or
// close() when one failed; until then the stage computes and queues its tows but writes nothing. Only
// the first of open() and close() counts. Safe to call from any thread.
class TowWriteGate {
public:
    // Lets the writes begin. Writes: creates (empties) "TowAreas.txt" in the working directory. When the
    // table cannot be created, its failure (ERR_COULDNT_OPEN_STREAM "Could not create file TowAreas.txt")
    // is kept for wait() and nothing is written.
    void open();
    // Nothing is ever written; wait() returns false.
    void close();
    // Returns: true once opened, false once closed (waits for either). Refuses: rethrows the table's
    // failure kept by open().
    bool wait();
    // Returns: whether close() came first (does not wait).
    bool closed();
    // The table the tows' blocks are appended to; valid after wait() returned true.
    std::ofstream& table() { return m_table; }
    // Closes the table. Refuses: ERR_GENERAL "Could not write file TowAreas.txt" when a write to it
    // failed.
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
