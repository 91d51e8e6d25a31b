// Checks of a finished textile run for the end-to-end tests: runs the program in a directory, builds
// the progress lines and the file list a run over given tow files must give, and checks the three
// native file sets through the project's own readers (element types, positive volumes, no coincident
// or unattached nodes, a conforming mesh whose single faces lie on the box, volumes summing to the box,
// domains 0..k, tow elements inside their tow's surface, midside nodes at edge midpoints, orientations
// along the tow path, the seven element arrays and the fibre volume fractions).
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "source/topology/geomtypes.h"
#include "source/topology/mesh.h"

#include "support/testpaths.h"
#include "support/textfiles.h"

namespace TextileRunCheck {

// The command prefix that runs a program without the right to write where its user may not: root
// writes anywhere, so it runs the program as "nobody"; other users need no prefix. Nothing when root
// cannot drop the right (no setpriv), and the caller skips.
inline std::optional<std::string> unprivileged_prefix() {
    if (::geteuid() != 0) {
        return std::string();
    }
    if (!std::filesystem::exists("/usr/bin/setpriv")) {
        return std::nullopt;
    }
    return std::string("/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups");
}

namespace fs = std::filesystem;
using Coord = std::vector<double>;
using OrvikMesh::GeomType;
using OrvikMesh::NodeTopology;
using OrvikMesh::StandardMesh;

using OrvikTest::files_in;
using OrvikTest::read_text;

// The example cell of the repository (examples/) and its tow files.
inline const fs::path kExampleDir = fs::path(OrvikTest::source_dir()) / "examples";
inline const std::vector<std::string> kExampleTows = {"tow1.qyv", "tow2.qyv", "tow3.qyv", "tow4.qyv"};

// Copies the example cell's tow files into dir.
inline void copy_example_cell(const fs::path& dir) {
    for (const auto& tow : kExampleTows) {
        fs::copy_file(kExampleDir / tow, dir / tow);
    }
}

inline std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the textile program with `dir` as working directory (prefix: e.g. a command that changes the
// user); standard output and error are kept in `logDir`, outside the run's directory.
inline RunResult run_program(const fs::path& dir, const fs::path& logDir, const std::string& arguments = "",
                             const std::string& prefix = "") {
    const fs::path out = logDir / "stdout.txt";
    const fs::path err = logDir / "stderr.txt";
    const std::string command = "cd " + quoted(dir.string()) + " && " + prefix + " " +
                                quoted(OrvikTest::textile_mesh_program()) + " " + arguments + " > " +
                                quoted(out.string()) + " 2> " + quoted(err.string());
    const int raw = std::system(command.c_str());
    RunResult result;
    result.status = (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
    result.out = read_text(out);
    result.err = read_text(err);
    return result;
}

// The progress lines of a run over the tow files (bare names, in natural order).
inline std::string expected_stdout(const std::vector<std::string>& towFiles) {
    std::string text;
    for (const auto& tow : towFiles) {
        text += "Adjusting nodes on boundary for tow file: " + tow + "\n";
    }
    for (const auto& tow : towFiles) {
        text += "Processing tow file: " + tow + "\n  Creating surface mesh for the tow.\n";
    }
    text += "Extracting surface meshes of tows.\n"
            "Building compatible surface meshes for unit cell boundaries.\n"
            "Creating surface mesh for the matrix part of the unit cell.\n"
            "Creating volume mesh for matrix.\n"
            "Writing tow cross section area to: TowAreas.txt\n";
    for (const auto& tow : towFiles) {
        text += "Processing tow file: " + tow +
                "\n"
                "  Creating volume mesh for the tow.\n"
                "  Determining a fit for the tow path and local fiber volume fraction.\n"
                "  Assigning orientation and fiber volume fraction data.\n"
                "  Writing tow mesh to a VTK file.\n"
                "  Writing tow mesh to a TREL file.\n"
                "  Writing tow mesh to a TREL file.\n"
                "\n";
    }
    text += "Finished making linear textile mesh.\n"
            "Finished making quadratic textile mesh.\n"
            "Finished partitioning textile mesh.\n";
    return text;
}

inline std::string stem_of(const std::string& file) {
    return file.substr(0, file.size() - 4);
}

// Every file a run leaves beside the tow files: the debug files of the stages, the per-tow surface,
// medial, volume and native sets, the cross-section table and the three sets with the boundary file.
// "PolygonTri_Before.vtk" and "PolygonTri_After.vtk" appear when some tow polygon had more than 20 nodes.
inline std::set<std::string> expected_files(const std::vector<std::string>& towFiles, bool bigPolygons) {
    std::set<std::string> files = {"BeforeSubMesh.vtk",
                                   "BoundaryMesh.vtk",
                                   "TowSurfaces.vtk",
                                   "MatrixBoundary.vtk",
                                   "TowSurfacesWithoutEndCaps.vtk",
                                   "SurfaceMeshBeforeDuplicateRemoval.vtk",
                                   "MatrixSurfaceMesh.vtk",
                                   "TowAreas.txt",
                                   "TextileMesh_Boundary"};
    if (bigPolygons) {
        files.insert({"PolygonTri_Before.vtk", "PolygonTri_After.vtk"});
    }
    const char* companions[] = {".trelx", ".trelm", ".trelo", ".treld"};
    for (const std::string set : {"TextileMesh_Linear", "TextileMesh_Quadratic", "TextileMesh"}) {
        for (const char* c : companions) {
            files.insert(set + c);
        }
    }
    for (const auto& tow : towFiles) {
        const std::string stem = stem_of(tow);
        files.insert(tow);
        files.insert(stem + "_Surface.vtk");
        files.insert(stem + "_Surface_Medials.txt");
        files.insert(stem + ".vtk");
        for (const char* c : companions) {
            files.insert(stem + c);
            files.insert(stem + "_Quadratic" + c);
        }
    }
    return files;
}

// ---------------------------------------------------------------------------------------------------
// Checks of one native file set (bodies in textile_run_checks.cpp, compiled once for the programs that
// use them).

// Reads the set and checks the mesh invariants; returns the mesh (empty after a fatal failure).
StandardMesh check_mesh_set(const fs::path& metaPath, bool quadratic, std::uint16_t towCount);

// Orientations along the tow path, the seven arrays in their ranges, tow elements inside their tow and
// the fibre volume fractions of every tow against the tow's volume and path length.
void check_tow_data(const fs::path& dir, const fs::path& metaPath, const StandardMesh& mesh,
                    const std::vector<std::string>& towFiles, double fiberVolumeFraction);

} // namespace TextileRunCheck
