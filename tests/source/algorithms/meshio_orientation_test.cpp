// Element orientation files: records against committed files, round trips of per-node, single and
// missing orientations over the small meshes, composition onto stored orientations, gimbal lock, the
// contour listing, and a table of malformed files.
#include "source/algorithms/meshio_orientation.h"

#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include <Eigen/Core>

#include "meshio_text_fixtures.h"
#include "support/exceptiontext.h"
#include "support/scratchdir.h"

using namespace OrvikMesh;
using namespace MeshIoTest;

extern template void OrvikMesh::write_orientation_file(StandardMesh&, const std::string&);
extern template void OrvikMesh::write_orientation_file(FMMesh&, const std::string&);
extern template void OrvikMesh::read_orientation_file(StandardMesh&, const std::string&);
extern template void OrvikMesh::read_orientation_file(FMMesh&, const std::string&);
extern template void OrvikMesh::read_orientation_records(StandardMesh&, std::istream&, const std::string&);
extern template void OrvikMesh::read_orientation_records(FMMesh&, std::istream&, const std::string&);
extern template void OrvikMesh::write_orientation_contour_file(const StandardMesh&, const std::string&);
extern template void OrvikMesh::write_orientation_contour_file(const FMMesh&, const std::string&);

namespace meshio_orientation_test {

Rotation about(CoordinateAxis axis, double degrees) {
    return Rotation(axis, degrees);
}

// Four elements on the unit tetrahedron's nodes:
//   0: tetrahedron, per node +30 degrees about z (3-2-1 angles -30, 0, 0);
//   1: tetrahedron without orientations;
//   2: tetrahedron with one orientation, +20 degrees about y (angles 0, -20, 0), standing for all nodes;
//   3: triangle, per node +10 about x (angles 0, 0, -10), the identity, -45 about z (angles 45, 0, 0).
template <class MeshT>
MeshT oriented_mesh(bool withOrientations = true) {
    MeshT mesh;
    std::vector<NodeTopology*> n;
    for (const auto& x : std::vector<std::vector<double>>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}) {
        n.push_back(mesh.add_node(x));
    }
    for (int k = 0; k < 3; ++k) {
        mesh.add_element()->initialize(GeomType::T3D4N, n, false, false);
    }
    mesh.add_element()->initialize(GeomType::T2D3N, {n[0], n[1], n[2]}, false, false);
    mesh.renumber();
    if (withOrientations) {
        auto it = mesh.elements_begin();
        (*it)->get_orientations().assign(4, about(CoordinateAxis::Z, 30));
        ++it;
        ++it;
        (*it)->get_orientations().assign(1, about(CoordinateAxis::Y, 20));
        ++it;
        (*it)->get_orientations() = {about(CoordinateAxis::X, 10), Rotation(), about(CoordinateAxis::Z, -45)};
    }
    return mesh;
}

// Largest entry difference of the two direction-cosine matrices (q and -q agree).
double dcm_difference(const Rotation& a, const Rotation& b) {
    return (a.get_DCM() - b.get_DCM()).cwiseAbs().maxCoeff();
}

// Every node of every element of `read` has the orientation of the same node in `written`.
template <class MeshT>
void expect_same_orientations(MeshT& written, MeshT& read, double tolerance) {
    ASSERT_EQ(written.get_num_elements(), read.get_num_elements());
    auto r = read.elements_begin();
    std::size_t position = 0;
    for (auto w = written.elements_begin(); w != written.elements_end(); ++w, ++r, ++position) {
        SCOPED_TRACE("element " + std::to_string(position));
        if ((*w)->get_orientations().empty()) {
            for (const Rotation& q : (*r)->get_orientations()) {
                EXPECT_TRUE(q.is_identity());
            }
            continue;
        }
        for (unsigned int i = 0; i < (*w)->get_num_nodes(); ++i) {
            EXPECT_LE(dcm_difference((*w)->get_orientation(i), (*r)->get_orientation(i)), tolerance)
                << "node " << i;
        }
    }
}

template <class MeshT>
class OrientationFile : public ::testing::Test {};
TYPED_TEST_SUITE(OrientationFile, MeshForms);

TYPED_TEST(OrientationFile, RecordsMatchTheCommittedFileAndReadBack) {
    OrvikTest::ScratchDir dir;
    TypeParam mesh = oriented_mesh<TypeParam>();
    const std::string path = (dir.path() / "o.txt").string();
    write_orientation_file(mesh, path);
    EXPECT_EQ(read_text(path), read_text(golden_path("orientations.txt")));

    // Read into the same mesh without orientations: the same rotations come back; the element without
    // orientations gets one identity per node.
    TypeParam back = oriented_mesh<TypeParam>(false);
    read_orientation_file(back, path);
    expect_same_orientations(mesh, back, 1e-12);
    auto it = back.elements_begin();
    EXPECT_EQ((*it)->get_orientations().size(), 4u);
    ++it;
    EXPECT_EQ((*it)->get_orientations().size(), 4u);
}

TYPED_TEST(OrientationFile, ContourListingMatchesTheCommittedFile) {
    OrvikTest::ScratchDir dir;
    const TypeParam mesh = oriented_mesh<TypeParam>();
    const std::string path = (dir.path() / "c.txt").string();
    write_orientation_contour_file(mesh, path);
    EXPECT_EQ(read_text(path), read_text(golden_path("orientation_contours.txt")));
}

// Random per-node and single orientations (fixed seed, pitch kept away from +-90 degrees) on every
// small mesh, written and read back into the mesh without orientations, give the same rotations to
// the six digits written.
TYPED_TEST(OrientationFile, RoundTripOverElementTypes) {
    const unsigned int seed = 20240611;
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> angle(-179.0, 179.0);
    std::uniform_real_distribution<double> pitch(-80.0, 80.0);
    const auto random_rotation = [&] {
        Rotation q = about(CoordinateAxis::Z, angle(random));
        q.post_multiply(about(CoordinateAxis::Y, pitch(random)));
        q.post_multiply(about(CoordinateAxis::X, angle(random)));
        return q;
    };
    for (const MeshCase& c : mesh_cases()) {
        SCOPED_TRACE(c.name + ", seed " + std::to_string(seed));
        TypeParam mesh = build_mesh<TypeParam>(c);
        std::size_t k = 0;
        for (auto it = mesh.elements_begin(); it != mesh.elements_end(); ++it, ++k) {
            auto& orientations = (*it)->get_orientations();
            if (k % 2 == 0) {
                for (unsigned int i = 0; i < (*it)->get_num_nodes(); ++i) {
                    orientations.push_back(random_rotation());
                }
            } else {
                orientations.push_back(random_rotation());
            }
        }
        std::stringstream text;
        for (auto it = mesh.elements_begin(); it != mesh.elements_end(); ++it) {
            write_element_orientation_data(text, **it);
        }
        TypeParam back = build_mesh<TypeParam>(c);
        read_orientation_records(back, text, c.name);
        // Six significant digits of angles up to 180 degrees: within 1e-3 degrees, 2e-5 radians.
        expect_same_orientations(mesh, back, 5e-5);
    }
}

TEST(OrientationWriter, SingleAxisRecords) {
    StandardMesh mesh = oriented_mesh<StandardMesh>(false);
    auto& element = **mesh.elements_begin();
    element.set_number(7);
    std::ostringstream none;
    write_element_orientation_data(none, element);
    EXPECT_EQ(none.str(), "7 0\n");

    element.get_orientations().assign(4, about(CoordinateAxis::Y, -15));
    std::ostringstream y;
    write_element_orientation_data(y, element);
    EXPECT_EQ(y.str(), "7 1\n  2\n  15\n  15\n  15\n  15\n");

    // Identity orientations use no axis.
    element.get_orientations().assign(4, Rotation());
    std::ostringstream identity;
    write_element_orientation_data(identity, element);
    EXPECT_EQ(identity.str(), "7 0\n");
}

// An angle just above 1e-8 degrees marks its axis used; one just below does not.
TEST(OrientationWriter, UsedAxisThreshold) {
    StandardMesh mesh = oriented_mesh<StandardMesh>(false);
    auto& element = **mesh.elements_begin();
    element.get_orientations().assign(1, about(CoordinateAxis::Z, -2e-8));
    std::ostringstream above;
    write_element_orientation_data(above, element);
    EXPECT_EQ(above.str(), "0 1\n  3\n  2e-08\n  2e-08\n  2e-08\n  2e-08\n");
    element.get_orientations().assign(1, about(CoordinateAxis::Z, -0.5e-8));
    std::ostringstream below;
    write_element_orientation_data(below, element);
    EXPECT_EQ(below.str(), "0 0\n");
}

TEST(OrientationWriter, GimbalLockStopsTheFileAfterTheRecordsBefore) {
    OrvikTest::ScratchDir dir;
    StandardMesh mesh = oriented_mesh<StandardMesh>();
    (*std::next(mesh.elements_begin(), 2))->get_orientations().assign(1, about(CoordinateAxis::Y, 90));
    const std::string path = (dir.path() / "g.txt").string();
    EXPECT_TRUE(OrvikTest::throws_orvik([&] { write_orientation_file(mesh, path); },
                                        OrvikErrorCode::ERR_GENERAL,
                                        "3-2-1 Euler angles could not describe one of the orientations.",
                                        "source/algorithms/meshio", "write_element_orientation_data"));
    EXPECT_EQ(read_text(path), "0 1\n  3\n  -30\n  -30\n  -30\n  -30\n1 0\n");
}

TEST(OrientationWriter, AnOrientationCountThatFitsNoNodeCountIsRefused) {
    StandardMesh mesh = oriented_mesh<StandardMesh>(false);
    auto& element = **mesh.elements_begin();
    element.get_orientations().assign(2, Rotation());
    std::ostringstream out;
    EXPECT_THROW(write_element_orientation_data(out, element), OrvikException);
    EXPECT_EQ(out.str(), "");
}

// Reading turns what is stored: the row's rotation is applied from the left.
TEST(OrientationReader, ComposesOntoStoredOrientations) {
    StandardMesh mesh = oriented_mesh<StandardMesh>(false);
    for (auto it = mesh.elements_begin(); it != mesh.elements_end(); ++it) {
        (*it)->get_orientations().assign((*it)->get_num_nodes(), about(CoordinateAxis::X, 10));
    }
    std::istringstream in("0 1\n  3\n  -30\n  -30\n  -30\n  -30\n1 0\n2 0\n3 0\n");
    read_orientation_records(mesh, in, "c.txt");
    Rotation expected = about(CoordinateAxis::X, 10);
    expected.pre_multiply(about(CoordinateAxis::Z, 30));
    const auto& first = **mesh.elements_begin();
    for (const Rotation& q : first.get_orientations()) {
        EXPECT_LE(dcm_difference(q, expected), 1e-12);
    }
    // U = 0 leaves stored orientations alone.
    EXPECT_LE(
        dcm_difference((*std::next(mesh.elements_begin()))->get_orientation(0), about(CoordinateAxis::X, 10)),
        0.0);
}

// One orientation standing for all nodes stays one when every row agrees and becomes one per node
// when they differ.
TEST(OrientationReader, ASingleStoredOrientation) {
    StandardMesh mesh = oriented_mesh<StandardMesh>(false);
    auto& first = **mesh.elements_begin();
    auto& second = **std::next(mesh.elements_begin());
    first.get_orientations().assign(1, Rotation());
    second.get_orientations().assign(1, Rotation());
    std::istringstream in("0 1\n  3\n  -30\n  -30\n  -30\n  -30\n"
                          "1 1\n  1\n  10\n  20\n  30\n  40\n"
                          "2 0\n3 0\n");
    read_orientation_records(mesh, in, "s.txt");
    ASSERT_EQ(first.get_orientations().size(), 1u);
    EXPECT_LE(dcm_difference(first.get_orientation(0), about(CoordinateAxis::Z, 30)), 1e-12);
    ASSERT_EQ(second.get_orientations().size(), 4u);
    for (unsigned int i = 0; i < 4; ++i) {
        EXPECT_LE(dcm_difference(second.get_orientation(i), about(CoordinateAxis::X, -10.0 * (i + 1))),
                  1e-12);
    }
}

TEST(OrientationReader, MalformedFilesAreRefusedNamingTheFile) {
    const auto problem = OrvikErrorCode::ERR_GENERAL_PROBLEM_IN_FILE;
    const std::string rest = "1 0\n2 0\n3 0\n";
    const struct {
        const char* name;
        std::string text;
        OrvikErrorCode code;
    } cases[] = {
        {"empty", "", problem},
        {"fewer_records_than_elements", "0 0\n1 0\n", problem},
        {"number_not_a_number", "zero 0\n" + rest, problem},
        {"four_used_axes", "0 4\n  3  2  1  1\n" + rest, problem},
        {"axis_code_four", "0 1\n  4\n  1\n  1\n  1\n  1\n" + rest, OrvikErrorCode::ERR_GENERAL},
        {"axis_code_zero", "0 1\n  0\n  1\n  1\n  1\n  1\n" + rest, OrvikErrorCode::ERR_GENERAL},
        {"angle_not_a_number", "0 1\n  3\n  1\n  one\n  1\n  1\n" + rest, problem},
        {"angle_not_finite", "0 1\n  3\n  1\n  nan\n  1\n  1\n" + rest, problem},
        {"fewer_rows_than_nodes", "0 1\n  3\n  1\n  1\n  1\n", problem},
        {"truncated_axis_line", "0 2\n  3", problem},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandardMesh mesh = oriented_mesh<StandardMesh>(false);
        std::istringstream in(c.text);
        const std::string name = std::string(c.name) + ".txt";
        OrvikTest::expect_orvik_error([&] { read_orientation_records(mesh, in, name); }, c.code, {name});
        // Every case fails in the first record, which leaves its element untouched; except when the
        // records run out after the first two.
        if (std::string(c.name) != "fewer_records_than_elements") {
            EXPECT_TRUE((*mesh.elements_begin())->get_orientations().empty());
        }
    }
}

TEST(OrientationFiles, TheFileHoldsExactlyOneRecordPerElement) {
    OrvikTest::ScratchDir dir;
    StandardMesh mesh = oriented_mesh<StandardMesh>(false);
    const std::string path = dir.write_file("extra.txt", "0 0\n1 0\n2 0\n3 0\n4 0\n").string();
    try {
        read_orientation_file(mesh, path);
        ADD_FAILURE() << "nothing thrown";
    } catch (const OrvikException& e) {
        EXPECT_EQ(e.get_code(), OrvikErrorCode::ERR_GENERAL_PROBLEM_IN_FILE) << e.what();
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
    // The records kept in a longer stream are left for the caller.
    std::istringstream in("0 0\n1 0\n2 0\n3 0\nnext");
    read_orientation_records(mesh, in, "s");
    std::string next;
    in >> next;
    EXPECT_EQ(next, "next");
}

TEST(OrientationFiles, OpeningFailures) {
    OrvikTest::ScratchDir dir;
    const std::string missing = (dir.path() / "no" / "o.txt").string();
    StandardMesh mesh = oriented_mesh<StandardMesh>();
    EXPECT_TRUE(OrvikTest::throws_orvik(
        [&] { write_orientation_file(mesh, missing); }, OrvikErrorCode::ERR_COULDNT_OPEN_STREAM,
        "Could not create file " + missing, "source/algorithms/meshio", "write_orientation_file"));
    EXPECT_TRUE(OrvikTest::throws_orvik(
        [&] { write_orientation_contour_file(mesh, missing); }, OrvikErrorCode::ERR_COULDNT_OPEN_STREAM,
        "Could not create file " + missing, "source/algorithms/meshio", "write_orientation_contour_file"));
    EXPECT_TRUE(OrvikTest::throws_orvik(
        [&] { read_orientation_file(mesh, missing); }, OrvikErrorCode::ERR_COULDNT_OPEN_STREAM,
        "Could not open file " + missing, "source/algorithms/meshio", "read_orientation_file"));
}

} // namespace meshio_orientation_test
