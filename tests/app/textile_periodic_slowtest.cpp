// Periodicity of the textile run on plain-weave cells from scripts/weave_cell.py (label "slow"): the
// joined linear mesh has opposite box faces that match node for node along both in-plane axes and
// across the thickness (every node of one face has a node of the other at the same position plus the
// cell length, within the run's node tolerance), and BoundaryTopology pairs every node on the six faces
// with its partner across the cell.
// The run's output files are the same from one run to the next.

#include "textile_run_checks.h"

#include "source/algorithms/meshcreationtextile/run.h"
#include "source/algorithms/meshio_trel.h"
#include "source/algorithms/meshsearch.h"
#include "source/topology/boundarytopology.h"
#include "support/python.h"
#include "support/scratchdir.h"
#include "support/testpaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace textile_periodic_slowtest {

namespace fs = std::filesystem;
using namespace TextileRunCheck;
using Point = std::array<double, 3>;

// The node tolerance of the run's final merge.
constexpr double kRunNodeTolerance = OrvikMesh::kTextileJoinNodeTolerance;

struct Box {
    Point lower{};
    Point upper{};
    double size = 0.0; // largest side
};

Box box_of(const StandardMesh& mesh) {
    Box box;
    bool first = true;
    for (const auto& node : mesh.get_nodes()) {
        const auto& c = node->get_coords();
        for (int k = 0; k < 3; ++k) {
            box.lower[k] = first ? c[k] : std::min(box.lower[k], c[k]);
            box.upper[k] = first ? c[k] : std::max(box.upper[k], c[k]);
        }
        first = false;
    }
    for (int k = 0; k < 3; ++k) {
        box.size = std::max(box.size, box.upper[k] - box.lower[k]);
    }
    return box;
}

// Whether the point lies on the lower (side 0) or upper (side 1) box face normal to the axis.
bool on_face(const Point& p, const Box& box, int axis, int side) {
    const double value = side == 0 ? box.lower[axis] : box.upper[axis];
    return std::fabs(p[axis] - value) <= 1e-9 * box.size;
}

// How many points of `from` have no point of `to` at the same position moved by `shift` along `axis`
// (within kRunNodeTolerance in every coordinate); `to` is sorted.
std::size_t count_without_partner(const std::vector<Point>& from, const std::vector<Point>& to, int axis,
                                  double shift) {
    std::size_t missing = 0;
    for (const Point& p : from) {
        Point target = p;
        target[axis] += shift;
        Point low = target;
        low[0] -= kRunNodeTolerance;
        auto it = std::lower_bound(to.begin(), to.end(), low);
        bool found = false;
        for (; it != to.end() && (*it)[0] <= target[0] + kRunNodeTolerance && !found; ++it) {
            found = std::fabs((*it)[1] - target[1]) <= kRunNodeTolerance &&
                    std::fabs((*it)[2] - target[2]) <= kRunNodeTolerance;
        }
        if (!found && missing++ < 3) {
            ADD_FAILURE() << "node (" << p[0] << ", " << p[1] << ", " << p[2] << ") has no partner across "
                          << "xyz"[axis];
        }
    }
    return missing;
}

// Opposite faces normal to x, to y and to z carry the same nodes, moved by the cell length.
void expect_faces_match_node_for_node(const StandardMesh& mesh, const Box& box) {
    for (int axis = 0; axis < 3; ++axis) {
        SCOPED_TRACE(std::string("faces normal to ") + "xyz"[axis]);
        std::vector<Point> lower;
        std::vector<Point> upper;
        for (const auto& node : mesh.get_nodes()) {
            const auto& c = node->get_coords();
            const Point p{c[0], c[1], c[2]};
            if (on_face(p, box, axis, 0)) {
                lower.push_back(p);
            }
            if (on_face(p, box, axis, 1)) {
                upper.push_back(p);
            }
        }
        EXPECT_GT(lower.size(), 4u);
        EXPECT_EQ(lower.size(), upper.size());
        std::sort(lower.begin(), lower.end());
        std::sort(upper.begin(), upper.end());
        const double length = box.upper[axis] - box.lower[axis];
        EXPECT_EQ(count_without_partner(lower, upper, axis, length), 0u);
        EXPECT_EQ(count_without_partner(upper, lower, axis, -length), 0u);
    }
}

// BoundaryTopology finds a periodic pair for every node on the faces normal to x, y and z, across the
// face it lies on.
void expect_periodic_pairs_for_every_face_node(const StandardMesh& mesh, const Box& box) {
    const OrvikMesh::ScopedNodeTolerance tolerance(kRunNodeTolerance);
    OrvikMesh::BoundaryTopology<StandardMesh> boundary(OrvikMesh::get_external_faces(mesh));
    std::set<OrvikMesh::PeriodicNodePair, ConnHashComparison<OrvikMesh::PeriodicNodePair>> pairs;
    try {
        pairs = boundary.get_periodic_node_pairs_for_partition(0);
    } catch (const OrvikMesh::OrvikException& e) {
        FAIL() << e.what();
    }
    // The axes across which each node number is paired.
    std::map<std::int64_t, std::set<int>> pairedAcross;
    std::size_t odd = 0;
    for (const auto& pair : pairs) {
        const Eigen::Vector3d d = pair.get_second_node()->get_coord() - pair.get_first_node()->get_coord();
        int across = -1;
        int moved = 0;
        for (int k = 0; k < 3; ++k) {
            if (std::fabs(d[k]) > 1e-9 * box.size) {
                ++moved;
                across = k;
            }
        }
        if (moved != 1 ||
            std::fabs(std::fabs(d[across]) - (box.upper[across] - box.lower[across])) > 1e-9 * box.size) {
            if (odd++ < 3) {
                ADD_FAILURE() << "pair of nodes " << pair.get_first_node()->get_number() << " and "
                              << pair.get_second_node()->get_number() << " does not cross the cell";
            }
            continue;
        }
        pairedAcross[pair.get_first_node()->get_number()].insert(across);
        pairedAcross[pair.get_second_node()->get_number()].insert(across);
    }
    EXPECT_EQ(odd, 0u);
    std::size_t unpaired = 0;
    std::size_t faceNodes = 0;
    for (const auto& node : mesh.get_nodes()) {
        const auto& c = node->get_coords();
        const Point p{c[0], c[1], c[2]};
        for (int axis = 0; axis < 3; ++axis) {
            if (!on_face(p, box, axis, 0) && !on_face(p, box, axis, 1)) {
                continue;
            }
            ++faceNodes;
            const auto found = pairedAcross.find(node->get_number());
            if ((found == pairedAcross.end() || found->second.count(axis) == 0) && unpaired++ < 3) {
                ADD_FAILURE() << "node " << node->get_number() << " at (" << p[0] << ", " << p[1] << ", "
                              << p[2] << ") has no periodic pair across "
                              << "xyz"[axis];
            }
        }
    }
    EXPECT_GT(faceNodes, 0u);
    EXPECT_EQ(unpaired, 0u);
}

struct Cell {
    const char* name;
    const char* arguments;
    bool runTwice; // and compare every output file
};

// Test names show the cell, not the bytes of the parameter.
void PrintTo(const Cell& cell, std::ostream* os) {
    *os << cell.name;
}

class PeriodicCell : public testing::TestWithParam<Cell> {};

TEST_P(PeriodicCell, OppositeFacesMatchNodeForNode) {
    const Cell& cell = GetParam();
    OrvikTest::ScratchDir scratch;
    const fs::path run = scratch.make_dir("run");
    const fs::path logs = scratch.make_dir("logs");
    const std::string generate = OrvikTest::python3() + " " +
                                 quoted(OrvikTest::source_dir() + "/scripts/weave_cell.py") +
                                 " --output-dir " + quoted(run.string()) + " " + cell.arguments + " > " +
                                 quoted((logs / "generator.txt").string()) + " 2>&1";
    ASSERT_EQ(std::system(generate.c_str()), 0) << read_text(logs / "generator.txt");
    fs::path again;
    if (cell.runTwice) {
        again = scratch.make_dir("again");
        for (const auto& entry : fs::directory_iterator(run)) {
            fs::copy_file(entry.path(), again / entry.path().filename());
        }
    }

    const RunResult result = run_program(run, logs);
    ASSERT_EQ(result.status, 0) << result.err;

    StandardMesh mesh;
    OrvikMesh::read_trel_partition(mesh, (run / "TextileMesh_Linear.trelx").string(), 0, 0);
    ASSERT_GT(mesh.get_num_elements(), 0u);
    const Box box = box_of(mesh);
    expect_faces_match_node_for_node(mesh, box);
    expect_periodic_pairs_for_every_face_node(mesh, box);

    if (cell.runTwice) {
        const RunResult second = run_program(again, logs);
        ASSERT_EQ(second.status, 0) << second.err;
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(run)) {
            names.insert(entry.path().filename().string());
        }
        std::set<std::string> namesAgain;
        for (const auto& entry : fs::directory_iterator(again)) {
            namesAgain.insert(entry.path().filename().string());
        }
        EXPECT_EQ(names, namesAgain);
        for (const std::string& name : names) {
            EXPECT_TRUE(read_text(run / name) == read_text(again / name)) << name << " differs between runs";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    TextileRun, PeriodicCell,
    testing::Values(
        Cell{"TwoTowsPerDirectionEllipse", "", true},
        Cell{"TwoTowsPerDirectionLens", "--section lens --points-around 14 --points-along 15", false},
        Cell{"FourTowsPerDirectionEllipse", "--tows-per-direction 4 --cell-size 8", false},
        Cell{"StraightRunsBetweenCrimps", "--straight-fraction 0.4 --points-along 41", false},
        // TetGen leaves a flat tetrahedron in the fill that measures the fourth tow's volume.
        Cell{"FineAlongThePath", "--points-along 121", false},
        Cell{"FourTowsPerDirectionLens",
             "--tows-per-direction 4 --cell-size 8 --section lens --points-around 20 --points-along 31",
             false}),
    [](const testing::TestParamInfo<Cell>& info) { return std::string(info.param.name); });

} // namespace textile_periodic_slowtest
