// Boundary topology and periodic node pairs: the refusals (non-periodic boxes, repeated node numbers),
// the pair set, the constraint records and the debug pair mesh.
#include "source/topology/boundarytopology.h"

#include "source/algorithms/meshio.h"
#include "source/algorithms/meshsearch.h"
#include "source/topology/topologyfixtures.h"
#include "support/exceptiontext.h"
#include "support/gridmeshes.h"
#include "support/scratchdir.h"
#include "support/textfiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace boundarytopology_checks_test {

using namespace OrvikMesh;
using Coord = std::vector<double>;
using OrvikTest::Periodic;
// Each TYPED_TEST of this suite runs once per mesh type in MeshForms, with TypeParam as that type.
TYPED_TEST_SUITE(Periodic, OrvikTest::MeshForms);

TYPED_TEST(Periodic, NonPeriodicBoxIsReported) {
    TypeParam mesh;
    OrvikTest::make_hex_grid(mesh, 1, 1, 1);
    // Moving only the nodes at z = 1 by 0.3 along x tilts the two x sides. Their centroids still
    // differ by (1, 0, 0), which no longer lies along their normals, and bottom and top now differ
    // by (0.3, 0, 1). Only the two y sides still face each other squarely.
    for (auto& n : mesh.get_nodes()) {
        if (n->get_coord(2) == 1.0) {
            n->get_coord(0) += 0.3; // top face shifted sideways
        }
    }
    BoundaryTopology<TypeParam> boundary(get_external_faces(mesh));
    try {
        boundary.get_periodic_node_pairs_for_partition(0);
        // The checks sit in the handler, so without this line a call that returns normally would
        // pass.
        ADD_FAILURE() << "nothing thrown";
    } catch (const OrvikException& e) {
        EXPECT_EQ(e.get_code(), OrvikErrorCode::ERR_GENERAL);
        const std::string text = e.what();
        const std::string head =
            "No other boundary face was found with an opposite normal vector.  The mesh may not "
            "be periodic.  A common reason is that the duplicate node removal was called with "
            "too loose or tight of tolerance to result in some duplicate node left in the mesh.  "
            "Check the face near the point: (";
        EXPECT_EQ(text.compare(0, head.size(), head), 0) << text;
        // The search text stops at "<" because the template argument that follows depends on the
        // mesh type.
        EXPECT_NE(
            text.find("get_periodic_node_pairs_for_partition method of class OrvikMesh::BoundaryTopology<"),
            std::string::npos)
            << text;
        // The point is the centroid of one of the four faces without a partner (bottom, top, and the two
        // sheared sides), written with 17 significant digits.
        const std::size_t open = text.find('(', head.size() - 1);
        const std::size_t close = text.find(").", open);
        ASSERT_NE(close, std::string::npos) << text;
        std::stringstream point(text.substr(open + 1, close - open - 1));
        double x = 0, y = 0, z = 0;
        char comma = 0;
        point >> x >> comma >> y >> comma >> z;
        // Any of the four is accepted, so the test does not depend on which face is visited first.
        // The x of 0.15 is the mean of 0, 0, 0.3 and 0.3 on the sheared low side.
        const std::vector<Coord> centroids = {
            {0.5, 0.5, 0}, {0.8, 0.5, 1}, {0.15, 0.5, 0.5}, {1.15, 0.5, 0.5}};
        bool known = false;
        for (const Coord& c : centroids) {
            known = known || (std::fabs(x - c[0]) < 1e-15 && std::fabs(y - c[1]) < 1e-15 &&
                              std::fabs(z - c[2]) < 1e-15);
        }
        EXPECT_TRUE(known) << text;
        // Writing the parsed numbers out again must reproduce the text, which proves that no
        // digits were lost. The length close - open + 2 takes in the closing bracket and the full
        // stop.
        EXPECT_EQ(text.substr(open, close - open + 2),
                  "(" + ::to_string(x) + ", " + ::to_string(y) + ", " + ::to_string(z) + ").");
    }
}

TYPED_TEST(Periodic, RepeatedNodeNumbersAreRefused) {
    TypeParam mesh;
    OrvikTest::make_hex_grid(mesh, 1, 1, 1);
    mesh.get_last_node()->set_number(0); // the node at (1, 1, 1) now shares the number of (0, 0, 0)
    BoundaryTopology<TypeParam> boundary(get_external_faces(mesh));
    OrvikTest::expect_orvik_error([&] { boundary.get_periodic_node_pairs_for_partition(0); },
                                  OrvikErrorCode::ERR_GENERAL, {"share the node number 0"});
    // The refusal must come before any face is marked as matched, so a failed call leaves the
    // boundary as it was.
    for (const auto& f : boundary.get_elements()) {
        EXPECT_FALSE(f->is_matched());
    }
}

TEST(PeriodicNodePairs, PairSetAndConstraintRecords) {
    NodeTopology seven(Coord{1, 2, 3});
    seven.set_number(7);
    seven.set_partition(2);
    NodeTopology three(Coord{0.5, 2, 4});
    three.set_number(3);
    NodeTopology planar(Coord{4, 5});
    BoundaryNode a(seven), b(three), c(planar);
    EXPECT_EQ(a.get_partition(), 2);
    // A node with two coordinates gets z = 0.
    EXPECT_EQ(c.get_coord(), Eigen::Vector3d(4, 5, 0));

    PeriodicNodePairSet pairs;
    // A pair has no direction: the same two nodes in reverse order count as a duplicate, so the
    // set keeps one entry.
    pairs.insert(PeriodicNodePair(&a, &b));
    pairs.insert(PeriodicNodePair(&b, &a));
    EXPECT_EQ(pairs.size(), 1u);

    // Whichever way round the pair is given, the record orders it by node number. The offset runs
    // from the smaller to the larger: (1, 2, 3) - (0.5, 2, 4) = (0.5, 0, -1).
    for (const PeriodicNodePair& p : {PeriodicNodePair(&a, &b), PeriodicNodePair(&b, &a)}) {
        const MultiPointConstraint m(p);
        EXPECT_EQ(m.get_larger_node_number(), 7u);
        EXPECT_EQ(m.get_smaller_node_number(), 3u);
        EXPECT_EQ(m.get_offset(), Eigen::Vector3d(0.5, 0, -1));
    }

    using Boundary = BoundaryTopology<StandardMesh>;
    const double t = NodeTopology::get_tolerance();
    const Eigen::Vector3d z(0, 0, 1);
    // Coinciding points have no direction between them, so they count as not aligned.
    EXPECT_FALSE(Boundary::is_aligned_with_normal(Eigen::Vector3d(1, 1, 1), Eigen::Vector3d(1, 1, 1), z));
    // Neither distance nor sense matters: the points are 2 apart, and either sign of the direction
    // gives |d . n| = 1.
    EXPECT_TRUE(Boundary::is_aligned_with_normal(Eigen::Vector3d(0, 0, -2), Eigen::Vector3d(0, 0, 0), z));
    // |d . n| = cos of the angle: 1 - cos(1e-7) = 5e-15 is within 1 - t; 1 - cos(1e-5) = 5e-11 is not.
    EXPECT_TRUE(Boundary::is_aligned_with_normal(Eigen::Vector3d(std::sin(1e-7), 0, std::cos(1e-7)),
                                                 Eigen::Vector3d(0, 0, 0), z));
    EXPECT_FALSE(Boundary::is_aligned_with_normal(Eigen::Vector3d(std::sin(1e-5), 0, std::cos(1e-5)),
                                                  Eigen::Vector3d(0, 0, 0), z));
    // Confirms the premise of the 1e-7 case, that the node tolerance is larger than about 5e-15.
    EXPECT_LT(1.0 - std::cos(1e-7), t);
}

TYPED_TEST(Periodic, DebugPairMeshFile) {
    TypeParam mesh;
    OrvikTest::make_hex_grid(mesh, 1, 1, 1);
    const OrvikTest::ScratchDir dir;
    BoundaryTopology<TypeParam> boundary(get_external_faces(mesh));
    // The callback receives the pair mesh while the constraints are being built, so the file
    // exists once this call returns.
    const auto path = dir.path() / "pairs.vtk";
    const auto mpcs = boundary.get_mpcs_for_partition(
        0, [&](auto& pairMesh) { write_VTK_mesh_file(pairMesh, path.string(), false, false); });
    // A unit cube of one hexahedron: 4 pairs per axis over all 8 corners.
    EXPECT_EQ(mpcs.size(), 12u);
    const std::string s = OrvikTest::read_text(path);
    EXPECT_NE(s.find("POINTS 8 double\n"), std::string::npos);
    // Each line cell takes three numbers, its node count and two node indices, so 12 cells need
    // 36.
    EXPECT_NE(s.find("CELLS 12 36\n"), std::string::npos);
    EXPECT_NE(s.find("CELL_TYPES 12\n3\n3\n"), std::string::npos);

    // A fresh boundary is needed, because the first one has its faces matched already and would
    // give no more pairs.
    BoundaryTopology<TypeParam> again(get_external_faces(mesh));
    const auto pairMesh = again.get_periodic_pair_mesh(again.get_periodic_node_pairs_for_partition(0));
    EXPECT_EQ(pairMesh.get_num_nodes(), 8u);
    EXPECT_EQ(pairMesh.get_num_elements(), 12u);
    EXPECT_EQ(pairMesh.get_first_element()->get_type(), GeomType::L1D2N);
}

} // namespace boundarytopology_checks_test
