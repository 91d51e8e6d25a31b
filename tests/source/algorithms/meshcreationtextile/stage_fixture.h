// The example cell in a scratch working directory, for the in-process tests of the tow stage and of the
// run (towvolume_test.cpp, towwrites_test.cpp, run_test.cpp, linearwrites_test.cpp): the example tows through
// the tow surface stage, the run's settings with every optional output off, standard output captured, the
// process-wide node tolerance restored, and the listings the cases compare.
#pragma once

#include "source/algorithms/meshcreation.h"
#include "source/algorithms/meshcreationtextile.h"
#include "source/algorithms/meshcreationtextile/run.h"

#include "source/algorithms/meshio_trel.h"
#include "support/scratchdir.h"
#include "support/testpaths.h"
#include "support/textfiles.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace textile_stage_fixture {

namespace fs = std::filesystem;
using OrvikMesh::FMMesh;
using OrvikMesh::GeomType;
using OrvikMesh::StandardMesh;
using OrvikMesh::SurfPolyGeom;
using OrvikMesh::TextileMeshParameters;
using OrvikTest::files_in;

inline const fs::path kExampleDir = fs::path(OrvikTest::source_dir()) / "examples";

// Captures standard output for its lifetime.
class CaptureStdout {
public:
    CaptureStdout() : m_previous(std::cout.rdbuf(m_buffer.rdbuf())) {}
    ~CaptureStdout() { std::cout.rdbuf(m_previous); }
    CaptureStdout(const CaptureStdout&) = delete;
    CaptureStdout& operator=(const CaptureStdout&) = delete;
    std::string text() const { return m_buffer.str(); }

private:
    std::ostringstream m_buffer;
    std::streambuf* m_previous;
};

// Puts back the node tolerance the case found, whatever the stages set meanwhile (never throws).
class ToleranceGuard : public OrvikMesh::ScopedNodeTolerance {
public:
    ToleranceGuard() : ScopedNodeTolerance(OrvikMesh::NodeTopology::get_tolerance()) {}
};

inline TextileMeshParameters quiet_run_parameters() {
    TextileMeshParameters params = OrvikMesh::textile_run_parameters();
    params.writeIntermediateFiles = false;
    params.writeSurfaceVTK = false;
    params.writeVolumeVTK = false;
    params.writeTowTRELFiles = false;
    params.writeQuadraticTowTRELFiles = false;
    return params;
}

inline std::size_t count_lines(const fs::path& path) {
    std::ifstream in(path);
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line);) {
        ++lines;
    }
    return lines;
}

inline GeomType first_type_of_set(const fs::path& meta) {
    StandardMesh mesh;
    OrvikMesh::read_trel_partition(mesh, meta.string(), 0, 0);
    return mesh.get_elements().front()->get_type();
}

// What stands at a name a stage writes, put there by a case before the stage runs.
enum class Obstacle { none, emptyFolder, fullFolder, danglingLink, privateFile };

inline void put_obstacle(const fs::path& at, Obstacle obstacle) {
    switch (obstacle) {
    case Obstacle::none:
        return;
    case Obstacle::emptyFolder:
        fs::create_directory(at);
        return;
    case Obstacle::fullFolder:
        fs::create_directory(at);
        std::ofstream(at / "kept") << "kept";
        return;
    case Obstacle::danglingLink:
        fs::create_symlink("nowhere", at);
        return;
    case Obstacle::privateFile:
        std::ofstream(at) << "earlier";
        fs::permissions(at, fs::perms::owner_read | fs::perms::owner_write);
        return;
    }
}

// Everything in the folder but the cell's tow files (the folder "cell"): per path, its kind, permissions
// and bytes.
inline std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path relative = fs::relative(it->path(), dir);
        if (*relative.begin() == "cell") {
            continue;
        }
        const fs::file_status status = it->symlink_status();
        std::string entry = std::to_string(static_cast<int>(status.permissions())) + " ";
        if (fs::is_symlink(status)) {
            entry += "link to " + fs::read_symlink(it->path()).string();
        } else if (fs::is_directory(status)) {
            entry += "folder";
        } else {
            std::ifstream in(it->path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            entry += bytes.str();
        }
        entries[relative.string()] = entry;
    }
    return entries;
}

// The example tows, copied into `cell` under the working directory and read from there (the tow file
// names hold the folder), through the tow surface stage.
inline std::vector<SurfPolyGeom> example_tow_surfaces(const fs::path& work, TextileMeshParameters& params) {
    fs::create_directories(work / "cell");
    std::vector<std::string> files;
    for (const char* tow : {"tow1.qyv", "tow2.qyv", "tow3.qyv", "tow4.qyv"}) {
        fs::copy_file(kExampleDir / tow, work / "cell" / tow);
        files.push_back(std::string("cell/") + tow);
    }
    CaptureStdout quiet;
    return OrvikMesh::create_tow_surface_meshes(files, params);
}

// The example tows through the tow surface stage in a scratch working directory, with the node
// tolerance restored afterwards: the start of every tow stage case.
struct ExampleTowStage {
    ToleranceGuard tolerance;
    OrvikTest::ScratchDir scratch;
    OrvikTest::WorkingDirGuard cwd{scratch.path()};
    TextileMeshParameters params = quiet_run_parameters();
    std::vector<SurfPolyGeom> tows = example_tow_surfaces(scratch.path(), params);

    // The tows' meshes made by the stage with its progress lines kept off the test's output.
    std::vector<FMMesh> quiet_tow_meshes() {
        CaptureStdout quiet;
        return OrvikMesh::create_tow_volume_meshes(tows, params);
    }
};

// The first two lines the stage prints for tow t of the example cell.
inline std::string tow_start_lines(int t) {
    return "Processing tow file: cell/tow" + std::to_string(t) +
           ".qyv\n"
           "  Creating volume mesh for the tow.\n";
}

} // namespace textile_stage_fixture
