// Tows for the textile stage tests: a tow surface built from given nodes, triangles and medial points
// and read through the tow reader (as the stages get their tows), and the tow files of a unit cell
// written by scripts/weave_cell.py.
#pragma once

#include "source/misc/fileutils.h"
#include "source/misc/surfpolygeom.h"
#include "source/topology/geomtypes.h"

#include "support/python.h"
#include "support/testpaths.h"
#include "support/textfiles.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace OrvikTextileTest {

// A tow read from the text of a tow file named `name` of the given material that lists the nodes (each
// coordinate written with 17 digits, so read back exactly), the triangles (node positions from 0) and
// the medial points; its elements made T2D3N, as the tow surface stage makes them.
inline OrvikMesh::SurfPolyGeom tow_from_triangles(const std::string& name,
                                                  const std::vector<std::array<double, 3>>& nodes,
                                                  const std::vector<std::array<int, 3>>& triangles,
                                                  const std::vector<std::array<double, 3>>& medials,
                                                  int material = 1) {
    std::ostringstream text;
    text.precision(17);
    text << "tow geometry file\n" << material << "\nnodes " << nodes.size() << '\n';
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        text << i + 1 << ' ' << nodes[i][0] << ' ' << nodes[i][1] << ' ' << nodes[i][2] << '\n';
    }
    text << "polygons " << triangles.size() << '\n';
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        text << i + 1 << " 3 " << triangles[i][0] << ' ' << triangles[i][1] << ' ' << triangles[i][2] << '\n';
    }
    text << "*Medials: " << medials.size() << '\n';
    for (std::size_t i = 0; i < medials.size(); ++i) {
        text << i + 1 << ' ' << medials[i][0] << ' ' << medials[i][1] << ' ' << medials[i][2] << '\n';
    }
    OrvikMesh::SurfPolyGeom tow;
    std::istringstream in(text.str());
    tow.read_qyv_stream(in, name);
    for (auto& element : tow.get_mesh().get_elements()) {
        const std::vector<OrvikMesh::NodeTopology*> connectivity = element->get_connectivity();
        element->initialize(OrvikMesh::GeomType::T2D3N, connectivity, false, false);
    }
    tow.refresh_mesh();
    return tow;
}

// Writes a unit cell into dir (created) with the generator and returns its tow files in natural order,
// as full paths. A failure of the generator is a fatal failure of the running test (its log shown), and
// no file is returned.
inline std::vector<std::string> weave(const std::filesystem::path& dir, const std::string& arguments) {
    std::filesystem::create_directories(dir);
    const std::filesystem::path log = dir.parent_path() / (dir.filename().string() + ".log");
    const std::string command = OrvikTest::python3() + " '" + OrvikTest::source_dir() +
                                "/scripts/weave_cell.py' --output-dir '" + dir.string() + "' " + arguments +
                                " > '" + log.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        [&] { FAIL() << command << "\n" << OrvikTest::read_text(log); }();
        return {};
    }
    return get_files_with_extension(dir.string(), ".qyv", true);
}

} // namespace OrvikTextileTest
