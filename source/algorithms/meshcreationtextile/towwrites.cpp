// The tow files of the textile tow stage (see meshcreationtextile/towwrites.h).
#include "source/algorithms/meshcreationtextile/towwrites.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <ostream>
#include <sstream>
#include <thread>
#include <utility>

#include "common/platform/platform.h"
#include "common/utility/orvikexception.h"
#include "source/algorithms/meshcreationtextile/towdata.h"
#include "source/algorithms/meshio.h"
#include "source/algorithms/meshmanipulation.h"

namespace OrvikMesh::detail {

namespace {

// The file and lines the table's failures name (they began in the run's file).
constexpr const char* kRunFile = "source/algorithms/meshcreationtextile_run";
constexpr int kTableCreateLine = 94;
constexpr int kTableWriteLine = 188;

} // namespace

void TowWriteGate::open() {
    std::exception_ptr failure;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_state != State::waiting) {
            return;
        }
        OrvikPlatform::open_output(m_table, "TowAreas.txt", std::ios::out | std::ios::trunc);
        if (!m_table) {
            try {
                ORVIK_THROW(ERR_COULDNT_OPEN_STREAM, "Could not create file TowAreas.txt", .file = kRunFile,
                            .line = kTableCreateLine);
            } catch (...) {
                m_tableFailure = std::current_exception();
            }
        }
        m_state = State::opened;
    }
    m_changed.notify_all();
}

void TowWriteGate::close() {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_state != State::waiting) {
            return;
        }
        m_state = State::closed;
    }
    m_changed.notify_all();
}

bool TowWriteGate::wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_state != State::waiting; });
    if (m_tableFailure) {
        std::rethrow_exception(m_tableFailure);
    }
    return m_state == State::opened;
}

bool TowWriteGate::closed() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_state == State::closed;
}

void TowWriteGate::close_table() {
    m_table.close();
    if (!m_table) {
        ORVIK_THROW(ERR_GENERAL, "Could not write file TowAreas.txt", .file = kRunFile,
                    .line = kTableWriteLine);
    }
}

void write_tow_files(FMMesh& towMesh, const std::string& baseName, const TextileMeshParameters& params,
                     std::ostream& progress) {
    if (params.writeVolumeVTK) {
        progress << "  Writing tow mesh to a VTK file." << std::endl;
        write_VTK_mesh_file(towMesh, baseName + ".vtk", true, true);
    }
    if (params.writeTowTRELFiles) {
        progress << "  Writing tow mesh to a TREL file." << std::endl;
        write_textile_trel_files(towMesh, baseName);
    }
    if (params.writeQuadraticTowTRELFiles) {
        progress << "  Writing tow mesh to a TREL file." << std::endl;
        FMMesh quadraticMesh;
        quadraticMesh.append_mesh(towMesh);
        make_mesh_quadratic(quadraticMesh);
        write_textile_trel_files(quadraticMesh,
                                 params.writeTowTRELFiles ? baseName + "_Quadratic" : baseName);
    }
    progress << std::endl;
}

} // namespace OrvikMesh::detail
