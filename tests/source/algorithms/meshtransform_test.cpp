// Rigid transforms of meshes with their orientations: rotation, scaling, translation, mirroring, and
// rotation of element orientations alone, over both mesh forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "source/algorithms/internal/meshtransform.h"
#include "source/algorithms/meshmanipulation.h"
#include "source/algorithms/meshtransform.h"
#include "support/elementmeasures.h"
#include "support/exceptiontext.h"
#include "support/gridmeshes.h"

using namespace OrvikMesh;
using OrvikTest::expect_orvik_error;

namespace OrvikMesh {
// Checks the in-place mesh transforms against hand-worked images, round trips and refusals, with
// each typed test run once for StandardMesh and once for FMMesh. The usual path is to build a
// small patch, copy its coordinates, connectivity and orientations with the snapshot helpers, call
// a transform, and compare fresh snapshots with the old ones or with expected values. The refusal
// tests compare snapshots with exact equality, so a transform has to finish its checks before it
// writes to the mesh. The explicit instantiations cover the element lists of both mesh forms,
// which RotateElementOrientations passes in directly.
template void rotate_element_orientations(StandardMesh::ElementList&, const std::vector<double>&,
                                          const double&);
template void rotate_element_orientations(FMMesh::ElementList&, const std::vector<double>&, const double&);
} // namespace OrvikMesh

namespace meshtransform_test {

using Coords = std::vector<double>;

// Copies the coordinates in the order of get_nodes(), so the snapshot keeps its values when the
// mesh is transformed later and entry i belongs to the i-th node.
template <class MeshT>
std::vector<Coords> all_coords(const MeshT& mesh) {
    std::vector<Coords> result;
    for (const auto& n : mesh.get_nodes()) {
        result.push_back(n->get_coords());
    }
    return result;
}

// The entries are node pointers, so comparing two snapshots of one mesh tests that the elements
// hold the same nodes in the same order, not merely nodes at equal places.
template <class MeshT>
std::vector<std::vector<NodeTopology*>> all_connectivity(const MeshT& mesh) {
    std::vector<std::vector<NodeTopology*>> result;
    for (const auto& e : mesh.get_elements()) {
        result.push_back(e->get_connectivity());
    }
    return result;
}

// Flattens the orientations in element order without marking where an element ends. An element
// with no orientations adds nothing, and those of the first element lead the list, which
// MirrorTwiceIsTheIdentity needs to index them by node.
template <class MeshT>
std::vector<std::array<double, 4>> all_orientations(const MeshT& mesh) {
    std::vector<std::array<double, 4>> result;
    for (const auto& e : mesh.get_elements()) {
        for (const Rotation& r : e->get_orientations()) {
            result.push_back(r.get_quaternion());
        }
    }
    return result;
}

// A size mismatch makes ASSERT_EQ leave this helper, which keeps the indexing below in range, but
// the calling test carries on after the recorded failure. A tol of 0.0 demands exact equality.
void expect_coords_near(const std::vector<Coords>& got, const std::vector<Coords>& want, double tol,
                        const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].size(), want[i].size()) << what << " node " << i;
        for (std::size_t k = 0; k < got[i].size(); ++k) {
            EXPECT_NEAR(got[i][k], want[i][k], tol) << what << " node " << i << " component " << k;
        }
    }
}

// Same rotations up to the sign of the quaternion.
void expect_rotations_near(const std::vector<std::array<double, 4>>& got,
                           const std::vector<std::array<double, 4>>& want, double tol,
                           const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i) {
        // A quaternion q and its negative describe the same rotation. For got (1, 0, 0, 0) and
        // want (-1, 0, 0, 0) the dot product is -1, so want is negated and the components then
        // agree.
        const double dot =
            got[i][0] * want[i][0] + got[i][1] * want[i][1] + got[i][2] * want[i][2] + got[i][3] * want[i][3];
        const double sign = dot < 0.0 ? -1.0 : 1.0;
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(got[i][k], sign * want[i][k], tol)
                << what << " orientation " << i << " component " << k;
        }
    }
}

using OrvikTest::add_element;

// A 2-D patch: a counter-clockwise triangle with one orientation per node and a quadrilateral with one
// element orientation; coordinates with infinite expansions.
template <class MeshT>
void make_planar_patch(MeshT& mesh) {
    // One third has no exact double, so the coordinates built from it expose rounding that whole
    // numbers would hide.
    const double t = 1.0 / 3.0;
    auto* a = mesh.add_node(Coords{0.1, t});
    auto* b = mesh.add_node(Coords{1.0 + t, 0.2});
    auto* c = mesh.add_node(Coords{1.1, 1.0 + t});
    auto* d = mesh.add_node(Coords{-t, 1.0});
    auto* tri = add_element(mesh, T2D3N, {a, b, c});
    // Three orientations for three nodes is the per-node form, while the quadrilateral below
    // carries one for the whole element, so a transform meets both forms in one mesh.
    tri->get_orientations() = {Rotation(CoordinateAxis::Z, 10.0), Rotation(CoordinateAxis::X, 20.0),
                               Rotation(std::vector<double>{1, 2, 3}, 35.0)};
    // Shares the diagonal from a to c with the triangle and is also counter-clockwise. Both
    // elements thus start with a positive signed area, which MirrorKeepsElementsPositive needs.
    auto* quad = add_element(mesh, Q2D4N, {a, c, d, mesh.add_node(Coords{-t, 0.0})});
    quad->get_orientations() = {Rotation(CoordinateAxis::Y, 50.0)};
    mesh.renumber();
}

// A 3-D patch: a quadratic hexahedron (made from a linear one) with per-node orientations, and a
// quadratic triangle on its bottom face.
template <class MeshT>
void make_solid_patch(MeshT& mesh) {
    const double t = 1.0 / 3.0;
    std::vector<NodeTopology*> n;
    for (const Coords& x : {Coords{0, 0, 0}, Coords{1, 0, 0}, Coords{1, 1, t}, Coords{0, 1, 0},
                            Coords{0, 0, 1}, Coords{1, 0, 1}, Coords{1, 1, 1}, Coords{0, 1, 1 + t}}) {
        n.push_back(mesh.add_node(x));
    }
    add_element(mesh, H3D8N, n);
    // Uses n[0], n[1] and n[3], which lie on z = 0. The remaining bottom corner n[2] is raised to
    // z = 1/3, so the bottom face of the hexahedron is not flat.
    add_element(mesh, T2D3N, {n[0], n[1], n[3]});
    make_mesh_quadratic(mesh);
    // The hexahedron was added first, so it is the first element. Its node count is read after the
    // conversion to quadratic, which gives the midside nodes an orientation as well as the
    // corners.
    auto* hex = mesh.get_first_element();
    for (unsigned i = 0; i < hex->get_num_nodes(); ++i) {
        // Axis and angle both vary with i, for example 7 degrees about (1, 1, 0.5) for node 1 and
        // 14 degrees about (1, 2, 0.5) for node 2, so an orientation that ends up at the wrong
        // node shows in a comparison.
        hex->get_orientations().push_back(Rotation(std::vector<double>{1.0, double(i), 0.5}, 7.0 * i));
    }
}

// The solid patch when solid is set, else the planar one.
template <class MeshT>
void make_patch(MeshT& mesh, bool solid) {
    if (solid) {
        make_solid_patch(mesh);
    } else {
        make_planar_patch(mesh);
    }
}

using OrvikTest::signed_area;

template <class MeshT>
class MeshTransform : public ::testing::Test {};
using MeshForms = ::testing::Types<StandardMesh, FMMesh>;
TYPED_TEST_SUITE(MeshTransform, MeshForms);

// ---- rotation ------------------------------------------------------------------------------------

TYPED_TEST(MeshTransform, RotateMovesNodesAndOrientations) {
    TypeParam mesh;
    auto* a = mesh.add_node(Coords{1, 0, 0});
    auto* b = mesh.add_node(Coords{0, 0, 1});
    add_element(mesh, L1D2N, {a, b})->get_orientations() = {Rotation()};
    // The axis has length 2 to show that its length does not scale the result: (1, 0, 0) goes to
    // (0, 1, 0), and (0, 0, 1) lies on the axis and stays.
    rotate_mesh(mesh, Coords{0, 0, 2}, 90.0);
    expect_coords_near(all_coords(mesh), {{0, 1, 0}, {0, 0, 1}}, 1e-15, "90 degrees about z");
    // The orientation is post-multiplied by the rotation of -90 degrees about the axis.
    expect_rotations_near(all_orientations(mesh), {Rotation(CoordinateAxis::Z, -90.0).get_quaternion()},
                          1e-15, "orientation");

    // 2-D: counter-clockwise in the plane.
    TypeParam flat;
    flat.add_node(Coords{2, 0});
    rotate_mesh(flat, Coords{0, 0, 1}, 30.0);
    expect_coords_near(all_coords(flat), {{2 * std::cos(M_PI / 6), 2 * std::sin(M_PI / 6)}}, 1e-15, "2-D");
    // Turning by 30 degrees about -z undoes 30 degrees about +z, so the node returns to (2, 0)
    // from about (1.732, 1).
    rotate_mesh(flat, Coords{0, 0, -1}, 30.0);
    expect_coords_near(all_coords(flat), {{2, 0}}, 1e-15, "2-D back about -z");

    // 1-D: coordinates stay, orientations turn.
    TypeParam line;
    auto* p = line.add_node(Coords{3});
    auto* q = line.add_node(Coords{4});
    // The comparison below expects a single orientation, so this call has to give the two-node
    // element one shared identity rotation rather than one per node.
    add_element(line, L1D2N, {p, q})->allocate_orientations(true);
    rotate_mesh(line, Coords{1, 0, 0}, 45.0);
    expect_coords_near(all_coords(line), {{3}, {4}}, 0.0, "1-D");
    expect_rotations_near(all_orientations(line), {Rotation(CoordinateAxis::X, -45.0).get_quaternion()},
                          1e-15, "1-D orientation");
}

TYPED_TEST(MeshTransform, RotateThereAndBackIsTheIdentity) {
    for (const bool solid : {false, true}) {
        TypeParam mesh;
        make_patch(mesh, solid);
        const auto coords = all_coords(mesh);
        const auto conn = all_connectivity(mesh);
        const auto orientations = all_orientations(mesh);
        // The planar patch accepts just the z direction, here with length 5, while the solid one
        // is turned about a slanted axis that changes all three coordinates.
        const Coords axis = solid ? Coords{0.3, -1.0, 2.0} : Coords{0, 0, 5};
        rotate_mesh(mesh, axis, 37.5);
        rotate_mesh(mesh, axis, -37.5);
        const std::string what = solid ? "solid" : "planar";
        expect_coords_near(all_coords(mesh), coords, 1e-14, what);
        // Rotation keeps handedness, so unlike mirroring it has no reason to reorder nodes, and
        // the pointers must match exactly.
        EXPECT_EQ(all_connectivity(mesh), conn) << what;
        expect_rotations_near(all_orientations(mesh), orientations, 1e-14, what);
    }
}

TYPED_TEST(MeshTransform, RotateRefusalsChangeNothing) {
    TypeParam empty;
    expect_orvik_error(
        [&] {
            rotate_mesh(empty, Coords{0, 0, 1}, 10.0);
        },
        OrvikErrorCode::ERR_LOGIC_GENERAL, {"The mesh is empty."});

    TypeParam flat;
    make_planar_patch(flat);
    // Taken before the first refused call and compared once at the end, so a change left behind by
    // one of the four calls on this mesh would show.
    const auto coords = all_coords(flat);
    const auto orientations = all_orientations(flat);
    expect_orvik_error(
        [&] {
            rotate_mesh(flat, Coords{0, 1}, 10.0);
        },
        OrvikErrorCode::ERR_PARAMETER_WRONG_SIZE,
        {"Must input a 3-component axis for rotations. For 2D meshes, input <0,0,1>."});
    expect_orvik_error(
        [&] {
            rotate_mesh(flat, Coords{0, 0, 0}, 10.0);
        },
        OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, {"Input rotation axis has zero length."});
    // An axis off z would flatten a 2-D mesh: refused.
    expect_orvik_error(
        [&] {
            rotate_mesh(flat, Coords{1, 0, 0}, 90.0);
        },
        OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, {"A 2D mesh can only be rotated about the z-axis"});
    // The odd node comes after four valid 2-D nodes. A transform that checked sizes while moving
    // would already have turned those four when it met this one.
    flat.add_node(Coords{1, 2, 3});
    expect_orvik_error(
        [&] {
            rotate_mesh(flat, Coords{0, 0, 1}, 10.0);
        },
        OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, {"Coord sizes must match."});
    auto after = all_coords(flat);
    // Drops the 3-component node added above, which the earlier snapshot does not contain.
    after.pop_back();
    EXPECT_EQ(after, coords);
    EXPECT_EQ(all_orientations(flat), orientations);
}

TYPED_TEST(MeshTransform, RotateElementOrientations) {
    TypeParam mesh;
    make_planar_patch(mesh);
    // Starts without orientations and is added last, so the two it receives, one per node, stand
    // at the end of the flattened list.
    auto* bare = add_element(mesh, L1D2N, {mesh.get_first_node(), mesh.get_last_node()});
    const auto coords = all_coords(mesh);
    auto before = all_orientations(mesh);

    const Coords axis{1, 1, 0};
    rotate_element_orientations(mesh.get_elements(), axis, 30.0);
    ASSERT_EQ(bare->get_orientations().size(), 2u);
    // The angle is negated because turning an element by +30 degrees post-multiplies its
    // orientation by the rotation of -30 degrees, the same convention as in rotate_mesh.
    const Rotation turn(axis, -30.0);
    for (const Rotation& r : bare->get_orientations()) {
        expect_rotations_near({r.get_quaternion()}, {turn.get_quaternion()}, 1e-15, "new orientation");
    }
    // Rebuilds the expected values from the old quaternions. The bare element added nothing to
    // this list, so its two new orientations are appended after the loop, each equal to the turn
    // applied to an identity.
    for (auto& q : before) {
        Rotation r(q[0], q[1], q[2], q[3]);
        r.post_multiply(turn);
        q = r.get_quaternion();
    }
    before.push_back(turn.get_quaternion());
    before.push_back(turn.get_quaternion());
    expect_rotations_near(all_orientations(mesh), before, 1e-15, "turned");
    // Exact equality, since this function must leave the nodes alone and turn just the
    // orientations.
    EXPECT_EQ(all_coords(mesh), coords);

    // A zero axis is refused before any element gets orientations.
    TypeParam other;
    add_element(other, L1D2N, {other.add_node(Coords{0}), other.add_node(Coords{1})});
    EXPECT_THROW(rotate_element_orientations(other.get_elements(), Coords{0, 0, 0}, 30.0), OrvikException);
    // The earlier call showed that an element without orientations is given some, so an empty list
    // here proves that the axis was checked before that allocation.
    EXPECT_TRUE(other.get_first_element()->get_orientations().empty());
}

// ---- scaling and translation ---------------------------------------------------------------------

TYPED_TEST(MeshTransform, ScaleForms) {
    struct Case {
        const char* name;
        std::function<void(TypeParam&)> scale;
        Coords expected; // the image of (2, 2, 2)
    };
    // Scaling maps a coordinate x to c + factor * (x - c). The index form gives y = 1 + 3 * (2 -
    // 1) = 4, and the word starting with z gives z = 1 + 0.5 * (2 - 1) = 1.5.
    const std::vector<Case> cases = {
        {"index form", [](TypeParam& m) { scale_mesh(m, 3.0, 1, 1.0); }, {2, 4, 2}},
        {"factor 0 puts nodes on the plane", [](TypeParam& m) { scale_mesh(m, 0.0, 0, 0.5); }, {0.5, 2, 2}},
        {"letter Y", [](TypeParam& m) { scale_mesh(m, 2.0, std::string("Y"), 0.0); }, {2, 4, 2}},
        {"word starting with z",
         [](TypeParam& m) { scale_mesh(m, 0.5, std::string("zed"), 1.0); },
         {2, 2, 1.5}},
        {"centre point",
         [](TypeParam& m) {
             // Scales every axis about its own component of the point: x = 1 + 2 * 1 = 3, y = 2 +
             // 2 * 0 = 2, z = 3 + 2 * (-1) = 1.
             scale_mesh(m, 2.0, Coords{1, 2, 3});
         },
         {3, 2, 1}},
        {"empty centre point", [](TypeParam& m) { scale_mesh(m, 2.0, Coords{}); }, {2, 2, 2}},
    };
    for (const auto& cs : cases) {
        TypeParam mesh;
        mesh.add_node(Coords{2, 2, 2});
        cs.scale(mesh);
        expect_coords_near(all_coords(mesh), {cs.expected}, 1e-15, cs.name);
    }
}

TYPED_TEST(MeshTransform, ScaleStretchesOrientations) {
    TypeParam mesh;
    auto* a = mesh.add_node(Coords{0, 0, 0});
    auto* b = mesh.add_node(Coords{1, 1, 0});
    const Rotation diagonal(CoordinateAxis::Z, 45.0);
    add_element(mesh, L1D2N, {a, b})->get_orientations() = {diagonal};
    scale_mesh(mesh, 2.0, 0, 0.0);
    Rotation expected = diagonal;
    // The expected value comes from Rotation::stretch itself, so this test shows that scale_mesh
    // passes on the right axis and factor, not that stretch is correct.
    expected.stretch(0, 2.0);
    expect_rotations_near(all_orientations(mesh), {expected.get_quaternion()}, 1e-15, "stretched");
    EXPECT_EQ(b->get_coords(), (Coords{2, 1, 0}));
}

TYPED_TEST(MeshTransform, ScaleRefusalsChangeNothing) {
    const std::string dims =
        "Direction exceeds dimensionality (for example, you cannot scale by z-axis for a 2D mesh.";
    struct Case {
        const char* name;
        std::function<void(TypeParam&)> scale;
        OrvikErrorCode code;
        std::string text;
    };
    // The text is compared as well as the code because these cases share one error code, and the
    // code alone could not tell which check refused the call.
    const std::vector<Case> cases = {
        {"negative factor", [](TypeParam& m) { scale_mesh(m, -1.0, 0, 0.0); },
         OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
         "Factor must be positive.  Consider mirror_mesh instead."},
        {"z on a 2-D mesh", [](TypeParam& m) { scale_mesh(m, 2.0, std::string("z"), 0.0); },
         OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, dims},
        {"index 2 on a 2-D mesh", [](TypeParam& m) { scale_mesh(m, 2.0, 2, 0.0); },
         OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, dims},
        {"negative index", [](TypeParam& m) { scale_mesh(m, 2.0, -1, 0.0); },
         OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, dims},
        {"bad letter", [](TypeParam& m) { scale_mesh(m, 2.0, std::string("w"), 0.0); },
         OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, "Invalid direction, choose x, y, or z."},
        {"empty letter", [](TypeParam& m) { scale_mesh(m, 2.0, std::string(), 0.0); },
         OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, "Invalid direction, choose x, y, or z."},
        {"centre point longer than the dimension",
         [](TypeParam& m) {
             scale_mesh(m, 2.0, Coords{1, 1, 1});
         },
         OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, dims},
        {"factor 0 collapsing an orientation", [](TypeParam& m) { scale_mesh(m, 0.0, 0, 0.0); },
         OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, "collapses the local x axis"},
    };
    for (const auto& cs : cases) {
        TypeParam mesh;
        make_planar_patch(mesh);
        // Stretching x by 0 would turn this local x axis, (1, 0, 0), into a zero vector, which the
        // last case needs. It is set before the snapshots, so they already contain it.
        mesh.get_first_element()->get_orientations()[0] = Rotation(); // local x along global x
        const auto coords = all_coords(mesh);
        const auto orientations = all_orientations(mesh);
        SCOPED_TRACE(cs.name);
        expect_orvik_error([&] { cs.scale(mesh); }, cs.code, {cs.text});
        // No tolerance here: a transform that moved the nodes and then moved them back could
        // differ by rounding and would fail.
        EXPECT_EQ(all_coords(mesh), coords);
        EXPECT_EQ(all_orientations(mesh), orientations);
    }
    TypeParam empty;
    expect_orvik_error([&] { scale_mesh(empty, 2.0, 0, 0.0); }, OrvikErrorCode::ERR_LOGIC_GENERAL,
                       {"The mesh is empty."});
}

TYPED_TEST(MeshTransform, Translate) {
    TypeParam mesh;
    make_solid_patch(mesh);
    auto coords = all_coords(mesh);
    translate_mesh(mesh, Coords{1, -2, 0.5});
    for (auto& x : coords) {
        // Repeats the shift with one addition per component, so the moved mesh can be compared
        // exactly, even for the coordinates built from 1/3.
        x = add_vec(x, Coords{1, -2, 0.5});
    }
    EXPECT_EQ(all_coords(mesh), coords);

    // A shift of the wrong size, or one node of another size anywhere, is refused before any move.
    expect_orvik_error(
        [&] {
            translate_mesh(mesh, Coords{1, 2});
        },
        OrvikErrorCode::ERR_PARAMETER_WRONG_SIZE, {"Vector size mismatch."});
    mesh.add_node(Coords{5, 5});
    // The snapshot gets the 2-component node too, so the final comparison covers the whole mesh
    // after both refused shifts.
    coords.push_back({5, 5});
    expect_orvik_error(
        [&] {
            translate_mesh(mesh, Coords{1, 2, 3});
        },
        OrvikErrorCode::ERR_PARAMETER_WRONG_SIZE, {"Vector size mismatch."});
    EXPECT_EQ(all_coords(mesh), coords);

    TypeParam empty;
    // An empty mesh is accepted here, whereas rotate_mesh, scale_mesh and mirror_mesh report it as
    // an error.
    EXPECT_NO_THROW(translate_mesh(empty, Coords{1, 2, 3}));
}

// ---- mirroring -----------------------------------------------------------------------------------

TYPED_TEST(MeshTransform, MirrorKeepsElementsPositive) {
    TypeParam mesh;
    make_planar_patch(mesh);
    const auto coords = all_coords(mesh);
    mirror_mesh(mesh, "x", 1.0);
    const auto mirrored = all_coords(mesh);
    for (std::size_t i = 0; i < coords.size(); ++i) {
        // Mirroring about x = 1 maps x to 2 * 1 - x, so the node at 0.1 goes to 1.9. The y values
        // are not touched and must match exactly.
        EXPECT_DOUBLE_EQ(mirrored[i][0], 2.0 - coords[i][0]);
        EXPECT_EQ(mirrored[i][1], coords[i][1]);
    }
    for (const auto& e : mesh.get_elements()) {
        // A reflection reverses the winding, so the areas would turn negative if mirror_mesh did
        // not also reorder the nodes of the elements.
        EXPECT_GT(signed_area(*e), 0.0) << "element " << e->get_number();
    }
    // A mesh with a node but no elements can be mirrored too. The capital letter is accepted, and
    // x becomes 2 * 1 - 3 = -1.
    TypeParam point;
    point.add_node(Coords{3.0, 0.0});
    mirror_mesh(point, "X", 1.0);
    EXPECT_EQ(all_coords(point), (std::vector<Coords>{{-1.0, 0.0}}));
}

TYPED_TEST(MeshTransform, MirrorTwiceIsTheIdentity) {
    struct Case {
        const char* name;
        bool solid;
        std::string direction;
        double value;
    };
    const Case cases[] = {
        {"planar in x", false, "x", 0.0}, {"planar in y about 0.7", false, "y", 0.7},
        {"solid in z", true, "z", 0.0},   {"solid in x about -1/3", true, "x", -1.0 / 3.0},
        {"solid in y", true, "Y", 0.25},
    };
    for (const auto& cs : cases) {
        TypeParam mesh;
        make_patch(mesh, cs.solid);
        const auto coords = all_coords(mesh);
        const auto conn = all_connectivity(mesh);
        const auto orientations = all_orientations(mesh);
        mirror_mesh(mesh, cs.direction, cs.value);
        // The hexahedron was turned inside out and has been repaired: its node order changed, and its
        // per-node orientations moved with their nodes.
        if (cs.solid) {
            auto* hex = mesh.get_first_element();
            EXPECT_NE(hex->get_connectivity(), conn[0]) << cs.name;
            for (std::size_t i = 0; i < conn[0].size(); ++i) {
                // Finds where original node i now stands in the repaired hexahedron. The node must
                // still be in the connectivity, otherwise j would equal the node count and lie
                // past the last orientation.
                const auto j = static_cast<std::size_t>(
                    std::find(hex->get_connectivity().begin(), hex->get_connectivity().end(), conn[0][i]) -
                    hex->get_connectivity().begin());
                // Index i is valid in the flattened list because the hexahedron is the first
                // element and has one orientation per node.
                Rotation expected(orientations[i][0], orientations[i][1], orientations[i][2],
                                  orientations[i][3]);
                expected.mirror(OrvikMesh::detail::direction_from_letter(cs.direction));
                expect_rotations_near({hex->get_orientations()[j].get_quaternion()},
                                      {expected.get_quaternion()}, 1e-14, cs.name);
            }
        }
        // The second mirroring must also undo the reordering, so repairing an element twice has to
        // bring back its original node order.
        mirror_mesh(mesh, cs.direction, cs.value);
        expect_coords_near(all_coords(mesh), coords, 1e-15, cs.name);
        EXPECT_EQ(all_connectivity(mesh), conn) << cs.name;
        expect_rotations_near(all_orientations(mesh), orientations, 1e-14, cs.name);
    }
}

TYPED_TEST(MeshTransform, MirrorRefusalsChangeNothing) {
    struct Case {
        const char* name;
        GeomType type;
        int numNodes;
        std::string direction;
        std::string text;
    };
    // The first three types are refused for their geometry. The last case uses a supported
    // triangle, which leaves the direction letter as the reason for the refusal.
    const Case cases[] = {
        {"tetrahedra", T3D4N, 4, "x", "Unsupported geom type."},
        {"linear hexahedra", H3D8N, 8, "x", "Unsupported geom type."},
        {"line elements", L1D2N, 2, "x", "Unsupported geom type."},
        {"bad letter", T2D3N, 3, "q", "Invalid direction, choose x, y, or z."},
    };
    for (const auto& cs : cases) {
        TypeParam mesh;
        make_planar_patch(mesh); // triangles and quadrilaterals come first: the check must see them all
        std::vector<NodeTopology*> nodes;
        for (int i = 0; i < cs.numNodes; ++i) {
            // The points (0, 0), (1, 1), (2, 4) and so on lie on a parabola, so they are distinct
            // and no three are in line.
            nodes.push_back(mesh.add_node(Coords{double(i), double(i * i)}));
        }
        add_element(mesh, cs.type, nodes);
        const auto coords = all_coords(mesh);
        const auto conn = all_connectivity(mesh);
        SCOPED_TRACE(cs.name);
        expect_orvik_error([&] { mirror_mesh(mesh, cs.direction, 0.5); },
                           OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, {cs.text});
        EXPECT_EQ(all_coords(mesh), coords);
        EXPECT_EQ(all_connectivity(mesh), conn);
    }
    TypeParam flat;
    make_planar_patch(flat);
    expect_orvik_error([&] { mirror_mesh(flat, "z", 0.0); }, OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                       {"Direction exceeds dimensionality"});
    TypeParam empty;
    expect_orvik_error([&] { mirror_mesh(empty, "x", 0.0); }, OrvikErrorCode::ERR_LOGIC_GENERAL,
                       {"The mesh is empty."});
}

} // namespace meshtransform_test
