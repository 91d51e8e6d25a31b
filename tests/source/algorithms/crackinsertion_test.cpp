// Crack insertion between element pairs: crack tips of 2-D polylines and 3-D surfaces, single pairs
// (nothing opens), a polyline crack in a triangle mesh and a plane crack through a tetrahedral block
// (each inner node duplicated once, the two sides separated, every element still positive), the
// single-pair operation on its own, tips matched by position, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "source/algorithms/crackinsertion.h"
#include "source/algorithms/meshsearch.h"
#include "tests/support/elementmeasures.h"
#include "tests/support/exceptiontext.h"
#include "tests/support/gridmeshes.h"

using namespace OrvikMesh;

namespace crackinsertion_test {

using Coords = std::vector<double>;
const char* const kFile = "source/algorithms/crackinsertion";

template <class MeshT>
using PairSet = std::set<std::pair<typename MeshT::ElementType*, typename MeshT::ElementType*>>;

// An nx x ny grid of unit squares over [0, nx] x [0, ny], each cut into two counter-clockwise triangles
// along the diagonal from its lower left to its upper right corner.
template <class MeshT>
void make_triangle_grid(MeshT& mesh, int nx, int ny) {
    std::vector<NodeTopology*> nodes;
    for (int j = 0; j <= ny; ++j) {
        for (int i = 0; i <= nx; ++i) {
            nodes.push_back(mesh.add_node(Coords{double(i), double(j)}));
        }
    }
    const auto at = [&](int i, int j) { return nodes[static_cast<std::size_t>(j * (nx + 1) + i)]; };
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            mesh.add_element()->initialize(T2D3N, {at(i, j), at(i + 1, j), at(i + 1, j + 1)}, false, false);
            mesh.add_element()->initialize(T2D3N, {at(i, j), at(i + 1, j + 1), at(i, j + 1)}, false, false);
        }
    }
    mesh.renumber();
}

// The pairs of elements holding the element faces whose centroid lies on the coordinate plane
// (direction, value) within the box [lo, hi] (first element below, as the grids number them).
template <class MeshT>
PairSet<MeshT> pairs_on_plane(MeshT& mesh, int direction, double value, const Coords& lo, const Coords& hi) {
    std::vector<FaceTopology*> faces;
    for (FaceTopology* f : get_faces_on_plane(mesh, direction, value, 1e-9)) {
        const Coords c = f->get_centroid();
        bool inside = true;
        for (std::size_t i = 0; i < c.size(); ++i) {
            inside = inside && c[i] > lo[i] && c[i] < hi[i];
        }
        if (inside) {
            faces.push_back(f);
        }
    }
    return get_element_pairs_for_faces(mesh, faces);
}

template <class MeshT>
std::vector<std::vector<NodeTopology*>> connectivities(const MeshT& mesh) {
    std::vector<std::vector<NodeTopology*>> result;
    for (const auto& e : mesh.get_elements()) {
        result.push_back(e->get_connectivity());
    }
    return result;
}

template <class MeshT>
double measure(const typename MeshT::ElementType& e) {
    return e.get_dimension() == 2 ? OrvikTest::signed_area(e) : OrvikTest::signed_volume(e);
}

// Every element keeps its type and node count, has distinct nodes and a positive measure.
template <class MeshT>
void expect_valid_elements(const MeshT& mesh) {
    for (const auto& e : mesh.get_elements()) {
        EXPECT_EQ(e->get_num_nodes(), static_cast<unsigned>(get_num_nodes(e->get_type())));
        const std::set<NodeTopology*> distinct(e->get_connectivity().begin(), e->get_connectivity().end());
        EXPECT_EQ(distinct.size(), e->get_connectivity().size());
        EXPECT_GT(measure<MeshT>(*e), 1e-12);
    }
}

template <class MeshT>
class CrackInsertion : public ::testing::Test {};
using MeshForms = ::testing::Types<StandardMesh, FMMesh>;
TYPED_TEST_SUITE(CrackInsertion, MeshForms);

TYPED_TEST(CrackInsertion, ASinglePairHasOnlyTipsAndChangesNothing) {
    // Two triangles of a unit square (2-D) and two tetrahedra of a unit cube's lattice cell (3-D).
    for (const int dim : {2, 3}) {
        SCOPED_TRACE(dim);
        TypeParam mesh;
        if (dim == 2) {
            make_triangle_grid(mesh, 1, 1);
        } else {
            OrvikTest::make_tet_grid(mesh, 1, 1, 1);
        }
        auto* first = mesh.get_first_element();
        typename TypeParam::ElementType* second = nullptr;
        for (auto& e : mesh.get_elements()) {
            if (e.get() != first && !first->get_shared_face(e.get()).empty()) {
                second = e.get();
                break;
            }
        }
        ASSERT_NE(second, nullptr);
        const PairSet<TypeParam> pairs = {{first, second}};
        const CrackTipSet tips = get_perimeter_nodes(pairs);
        EXPECT_EQ(tips.size(), static_cast<std::size_t>(dim));
        const std::size_t nodesBefore = mesh.get_num_nodes();
        const auto before = connectivities(mesh);
        EXPECT_TRUE(insert_cracks(mesh, pairs).empty());
        EXPECT_EQ(mesh.get_num_nodes(), nodesBefore);
        EXPECT_EQ(connectivities(mesh), before);
    }
}

TYPED_TEST(CrackInsertion, EmptyPairsDoNothing) {
    TypeParam mesh;
    make_triangle_grid(mesh, 2, 2);
    const PairSet<TypeParam> none;
    EXPECT_TRUE(get_perimeter_nodes(none).empty());
    EXPECT_TRUE(insert_cracks(mesh, none).empty());
    EXPECT_EQ(mesh.get_num_nodes(), 9u);
}

TYPED_TEST(CrackInsertion, PolylineCrackOpensAtItsInnerNodeOnly) {
    // 4 x 2 squares over [0, 4] x [0, 2]; the crack runs along y = 1 from x = 1 to x = 3 (two lines).
    TypeParam mesh;
    make_triangle_grid(mesh, 4, 2);
    const PairSet<TypeParam> pairs = pairs_on_plane(mesh, 1, 1.0, {1.0, 0.5}, {3.0, 1.5});
    ASSERT_EQ(pairs.size(), 2u);

    const CrackTipSet tips = get_perimeter_nodes(pairs);
    std::set<Coords> tipCoords;
    for (const NodeTopology* n : tips) {
        tipCoords.insert(n->get_coords());
    }
    EXPECT_EQ(tipCoords, (std::set<Coords>{{1.0, 1.0}, {3.0, 1.0}}));

    NodeTopology* middle = get_node_nearest_coord(mesh, Coords{2.0, 1.0});
    const std::set<NodeTopology*> added = insert_cracks(mesh, pairs);
    ASSERT_EQ(added.size(), 1u);
    NodeTopology* copy = *added.begin();
    EXPECT_EQ(copy->get_coords(), (Coords{2.0, 1.0}));
    EXPECT_EQ(mesh.get_num_nodes(), 16u);
    EXPECT_EQ(mesh.get_last_node(), copy);

    // Below the crack the original node, above it the copy; the tips stay shared by both sides.
    for (const auto& e : mesh.get_elements()) {
        const double cy = e->get_centroid()[1];
        if (e->has_node(middle) || e->has_node(copy)) {
            EXPECT_EQ(e->has_node(middle), cy < 1.0);
            EXPECT_EQ(e->has_node(copy), cy > 1.0);
        }
    }
    for (const auto& pair : pairs) {
        EXPECT_TRUE(pair.first->get_shared_face(pair.second).empty());
    }
    expect_valid_elements(mesh);
    // The opened crack: its two lines now bound the mesh from both sides.
    EXPECT_EQ(get_external_faces(mesh).size(), 12u + 4u);
}

TYPED_TEST(CrackInsertion, PlaneCrackThroughATetBlockDuplicatesItsInnerNode) {
    using ElementT = typename TypeParam::ElementType;
    // 2 x 2 x 2 cells of six tetrahedra over [0, 2]^3; the crack is the whole section z = 1. Its
    // perimeter is the section's outline, so only the centre node (1, 1, 1) is inside the crack.
    // Two of the section's eight triangles have only perimeter nodes: they stay closed.
    TypeParam mesh;
    OrvikTest::make_tet_grid(mesh, 2, 2, 2, 2.0, 2.0, 2.0);
    const PairSet<TypeParam> pairs = pairs_on_plane(mesh, 2, 1.0, {-1.0, -1.0, 0.5}, {3.0, 3.0, 1.5});
    ASSERT_EQ(pairs.size(), 8u);
    EXPECT_EQ(get_perimeter_nodes(pairs).size(), 8u);

    NodeTopology* centre = get_node_nearest_coord(mesh, Coords{1.0, 1.0, 1.0});
    std::set<std::pair<ElementT*, ElementT*>> opening;
    for (const auto& pair : pairs) {
        if (pair.first->has_node(centre)) {
            opening.insert(pair);
        }
    }
    EXPECT_EQ(opening.size(), 6u);
    double volumeBefore = 0.0;
    for (const auto& e : mesh.get_elements()) {
        volumeBefore += OrvikTest::signed_volume(*e);
    }
    const std::set<NodeTopology*> added = insert_cracks(mesh, pairs);
    ASSERT_EQ(added.size(), 1u);
    NodeTopology* copy = *added.begin();
    EXPECT_EQ(copy->get_coords(), (Coords{1.0, 1.0, 1.0}));
    double volumeAfter = 0.0;
    for (const auto& e : mesh.get_elements()) {
        volumeAfter += OrvikTest::signed_volume(*e);
        if (e->has_node(centre) || e->has_node(copy)) {
            const double cz = e->get_centroid()[2];
            EXPECT_EQ(e->has_node(centre), cz < 1.0);
            EXPECT_EQ(e->has_node(copy), cz > 1.0);
        }
    }
    EXPECT_NEAR(volumeAfter, volumeBefore, 1e-12);
    for (const auto& pair : pairs) {
        EXPECT_EQ(pair.first->get_shared_face(pair.second).empty(), opening.count(pair) != 0);
    }
    expect_valid_elements(mesh);
}

TYPED_TEST(CrackInsertion, SinglePairOperationDuplicatesExactlyTheSharedFaceNodes) {
    // Without crack tips, the pair's shared edge gets two new nodes; the second element and its
    // neighbours holding those nodes (other than the first) take them, the first keeps the old ones.
    TypeParam mesh;
    make_triangle_grid(mesh, 2, 2);
    const PairSet<TypeParam> pairs = pairs_on_plane(mesh, 1, 1.0, {0.0, 0.5}, {1.0, 1.5});
    ASSERT_EQ(pairs.size(), 1u);
    auto* first = pairs.begin()->first;
    auto* second = pairs.begin()->second;
    const std::vector<FaceTopology*> shared = first->get_shared_face(second);
    ASSERT_EQ(shared.size(), 2u);
    const std::vector<NodeTopology*> faceNodes = shared[0]->get_connectivity();
    const std::vector<NodeTopology*> firstBefore = first->get_connectivity();

    std::set<NodeTopology*> added;
    insert_crack_between_element_pair(mesh, first, second, added, CrackTipSet());
    ASSERT_EQ(added.size(), 2u);
    std::set<Coords> addedCoords;
    std::set<Coords> faceCoords;
    for (const NodeTopology* n : added) {
        addedCoords.insert(n->get_coords());
    }
    for (const NodeTopology* n : faceNodes) {
        faceCoords.insert(n->get_coords());
    }
    EXPECT_EQ(addedCoords, faceCoords);
    EXPECT_EQ(first->get_connectivity(), firstBefore);
    for (NodeTopology* n : faceNodes) {
        EXPECT_FALSE(second->has_node(n));
    }
    EXPECT_TRUE(first->get_shared_face(second).empty());
    expect_valid_elements(mesh);
}

TYPED_TEST(CrackInsertion, TipsAreMatchedByPosition) {
    // A tip set holding another node object at the place of one shared node keeps that node.
    TypeParam mesh;
    make_triangle_grid(mesh, 2, 2);
    const PairSet<TypeParam> pairs = pairs_on_plane(mesh, 1, 1.0, {0.0, 0.5}, {1.0, 1.5});
    ASSERT_EQ(pairs.size(), 1u);
    auto* first = pairs.begin()->first;
    auto* second = pairs.begin()->second;
    NodeTopology stranger(Coords{1.0, 1.0});
    CrackTipSet tips;
    tips.insert(&stranger);
    std::set<NodeTopology*> added;
    insert_crack_between_element_pair(mesh, first, second, added, tips);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ((*added.begin())->get_coords(), (Coords{0.0, 1.0}));
    EXPECT_TRUE(second->has_node(get_node_nearest_coord(mesh, Coords{1.0, 1.0})));
}

// Three tips at different places whose tolerant coordinate order runs in a circle (a before b by x,
// b before c and c before a by y, x within the tolerance): every tip and every node at a tip's place is
// found, in every order of insertion (a set ordered by the tolerant comparison is no strict weak order
// here and could miss them); a node beside every tip is none.
TEST(CrackTipSet, FindsEveryTipInEveryOrderOfInsertion) {
    const double t = NodeTopology::get_tolerance();
    NodeTopology a(Coords{0.0, 2.0}), b(Coords{1.2 * t, 0.0}), c(Coords{0.6 * t, 1.0});
    NodeTopology atA(Coords{0.5 * t, 2.0 + 0.5 * t}), atB(Coords{1.2 * t, -0.9 * t}),
        beside(Coords{0.6 * t, 1.5});
    std::vector<NodeTopology*> order{&a, &b, &c};
    std::sort(order.begin(), order.end());
    do {
        CrackTipSet tips;
        for (NodeTopology* n : order) {
            EXPECT_TRUE(tips.insert(n));
        }
        EXPECT_FALSE(tips.insert(&atA));
        EXPECT_EQ(tips.size(), 3u);
        for (const NodeTopology* n : {&a, &b, &c, &atA, &atB}) {
            EXPECT_EQ(tips.count(n), 1u) << n->get_coords()[0] << " " << n->get_coords()[1];
        }
        EXPECT_EQ(tips.count(&beside), 0u);
        // In exact coordinate order.
        EXPECT_EQ(std::vector<NodeTopology*>(tips.begin(), tips.end()),
                  (std::vector<NodeTopology*>{&a, &c, &b}));
    } while (std::next_permutation(order.begin(), order.end()));
}

TYPED_TEST(CrackInsertion, PairsWithoutASharedFaceAreRefused) {
    TypeParam mesh;
    make_triangle_grid(mesh, 2, 2);
    auto* first = mesh.get_first_element();
    auto* far = mesh.get_last_element();
    ASSERT_TRUE(first->get_shared_face(far).empty());
    const auto before = connectivities(mesh);
    const PairSet<TypeParam> pairs = {{first, far}};
    EXPECT_TRUE(OrvikTest::throws_orvik([&] { insert_cracks(mesh, pairs); }, OrvikErrorCode::ERR_GENERAL,
                                        "One of the provided element pairs did not share a face.", kFile,
                                        "get_perimeter_nodes"));
    std::set<NodeTopology*> added;
    EXPECT_TRUE(OrvikTest::throws_orvik(
        [&] { insert_crack_between_element_pair(mesh, first, far, added, CrackTipSet()); },
        OrvikErrorCode::ERR_LOGIC_GENERAL, "There appears to be a problem - no adjacent faces were found.",
        kFile, "insert_crack_between_element_pair"));
    EXPECT_EQ(connectivities(mesh), before);
    EXPECT_EQ(mesh.get_num_nodes(), 9u);
    EXPECT_TRUE(added.empty());
}

} // namespace crackinsertion_test
