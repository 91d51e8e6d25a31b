// KD-tree adaptors: the nanoflann dataset adaptor over nodes, elements and faces, and the node tree
// over libkdtree++, each checked against brute force on random points.
#include "source/topology/kdtree.h"

#include "source/topology/meshforms.h"
#include "support/gridmeshes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>

namespace kdtree_test {

using namespace OrvikMesh;
using Coord = std::vector<double>;

// Builds `count` nodes with each coordinate drawn from [-1, 1). The fixed seed makes a failing run
// repeatable. The returned vector owns the nodes while the trees are handed raw pointers, so
// callers keep it alive for as long as the tree is used.
std::vector<std::unique_ptr<NodeTopology>> random_nodes(unsigned dim, int count, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<std::unique_ptr<NodeTopology>> nodes;
    for (int i = 0; i < count; ++i) {
        Coord c(dim);
        for (double& v : c) {
            v = unit(rng);
        }
        nodes.push_back(std::make_unique<NodeTopology>(c));
    }
    return nodes;
}

// Reference distance for the brute-force checks. A coordinate beyond a node's dimension counts as
// 0, so 2-D and 3-D nodes can be compared: (3, 4) lies 5 away from (0, 0, 0).
double distance3(const NodeTopology* a, const NodeTopology* b) {
    double sum = 0.0;
    for (unsigned k = 0; k < 3; ++k) {
        const double x = k < a->get_dimension() ? a->get_coord(k) : 0.0;
        const double y = k < b->get_dimension() ? b->get_coord(k) : 0.0;
        sum += (x - y) * (x - y);
    }
    return std::sqrt(sum);
}

// Reference for the range count. Each axis is tested on its own and both bounds are inclusive, so
// this is a box and not a sphere: with range 0.5 around the origin, (0.5, -0.5, 0.5) is inside
// although it is about 0.87 away.
bool in_closed_box(const NodeTopology* centre, const NodeTopology* n, double range) {
    for (unsigned k = 0; k < 3; ++k) {
        const double x = k < centre->get_dimension() ? centre->get_coord(k) : 0.0;
        const double y = k < n->get_dimension() ? n->get_coord(k) : 0.0;
        if (y < x - range || y > x + range) {
            return false;
        }
    }
    return true;
}

TEST(NodeKDTree, AgreesWithBruteForceOnRandomPoints) {
    for (const unsigned dim : {2u, 3u}) {
        for (const std::uint32_t seed : {1u, 2u, 3u}) {
            SCOPED_TRACE("dimension " + std::to_string(dim) + ", seed " + std::to_string(seed));
            const auto stored = random_nodes(dim, 300, seed);
            // The offset of 100 keeps query seeds (101 to 103) apart from stored seeds (1 to 3).
            // With equal seeds the queries would repeat stored points and each nearest distance
            // would trivially be 0.
            const auto queries = random_nodes(dim, 100, seed + 100);
            NodeKDTree tree;
            for (const auto& n : stored) {
                tree.insert(n.get());
            }
            ASSERT_EQ(tree.size(), stored.size());
            for (const auto& q : queries) {
                NodeTopology* nearest = tree.find_nearest_node(q.get());
                double best = std::numeric_limits<double>::max();
                for (const auto& n : stored) {
                    best = std::min(best, distance3(q.get(), n.get()));
                }
                // Distances are compared rather than pointers, because two stored nodes could be
                // equally near and either would be a correct answer.
                EXPECT_DOUBLE_EQ(distance3(q.get(), nearest), best);
                for (const double range : {0.05, 0.2, 0.7}) {
                    std::size_t expected = 0;
                    for (const auto& n : stored) {
                        expected += in_closed_box(q.get(), n.get(), range) ? 1 : 0;
                    }
                    EXPECT_EQ(tree.count_within_range(q.get(), range), expected) << "range " << range;
                }
            }
            // A stored node is its own nearest node and counts itself.
            EXPECT_EQ(tree.find_nearest_node(stored[7].get()), stored[7].get());
            // With range 0 the box shrinks to the point itself, which still counts because the
            // bounds are closed. At least 1 is asked for, not exactly 1, since a coinciding node
            // would count too.
            EXPECT_GE(tree.count_within_range(stored[7].get(), 0.0), 1u);
        }
    }
}

TEST(NodeKDTree, RangeIsAClosedBox) {
    // With the centre at the origin the bounds are exactly -0.5 and 0.5, so no rounding blurs the
    // edge cases, and 0.5 + 1e-12 is still distinct from 0.5 in double precision.
    NodeTopology centre(Coord{0, 0, 0});
    struct Case {
        const char* name;
        Coord at;
        bool counted;
    } cases[] = {
        {"exactly the range along x", {0.5, 0, 0}, true},
        {"just beyond the range", {0.5 + 1e-12, 0, 0}, false},
        {"the range on all three axes (outside the sphere)", {0.5, -0.5, 0.5}, true},
        {"2-D node, z taken as 0", {0.5, 0.5}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NodeTopology n(c.at);
        // A fresh tree for each case holds only that one node, so the count can only be 0 or 1.
        NodeKDTree tree;
        tree.insert(&n);
        EXPECT_EQ(tree.count_within_range(&centre, 0.5), c.counted ? 1u : 0u);
    }
}

TEST(NodeKDTree, PlanarNodesUsePlanarDistanceAndEmptyTreeThrows) {
    NodeTopology a(Coord{0, 0}), b(Coord{3, 4}), c(Coord{1, 1});
    NodeKDTree tree;
    // This has to run before the first insert, as it is the empty tree that must throw.
    EXPECT_THROW(tree.find_nearest_node(&a), OrvikException);
    // The farther node goes in first (distance 5, against about 1.41 for c), so a tree that merely
    // returned its first entry would fail.
    tree.insert(&b);
    tree.insert(&c);
    EXPECT_EQ(tree.find_nearest_node(&a), &c);
    std::size_t count = 0;
    for (auto it = tree.begin(); it != tree.end(); ++it) {
        ++count;
    }
    EXPECT_EQ(count, 2u);
}

TEST(KDTreeAdapter, ComponentsFollowTheDimension) {
    NodeTopology n(Coord{1, 2, 3});
    const std::vector<NodeTopology*> nodes{&n};
    KDTreeAdapter<std::vector<NodeTopology*>> adapter(&nodes);
    EXPECT_EQ(adapter.kdtree_get_point_count(), 1u);
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(adapter.kdtree_get_pt(0, axis), 0.0); // dimension never set
    }
    // The adapter's dimension, not the node's, decides which axes are read: at 2 the third axis
    // gives 0 although the node stores z = 3.
    adapter.set_dimension(2);
    EXPECT_EQ(adapter.kdtree_get_pt(0, 0), 1.0);
    EXPECT_EQ(adapter.kdtree_get_pt(0, 1), 2.0);
    EXPECT_EQ(adapter.kdtree_get_pt(0, 2), 0.0);
    const double same[3] = {1, 2, 0};
    // The distance is squared and takes the query first, then the point's index and the number of
    // axes. It is 0 here because the stored z = 3 is ignored.
    EXPECT_EQ(adapter.kdtree_distance(same, 0, 3), 0.0);
    const double other[3] = {0, 0, 1}; // the missing z counts as 0
    EXPECT_EQ(adapter.kdtree_distance(other, 0, 3), 1.0 + 4.0 + 1.0);
    adapter.set_dimension(3);
    // Now z takes part: (0-1)² + (0-2)² + (1-3)² = 9, where dimension 2 gave 6.
    EXPECT_EQ(adapter.kdtree_distance(other, 0, 3), 1.0 + 4.0 + 4.0);
}

// Nearest element centroid and nearest face centroid through nanoflann against brute force.
template <class MeshT>
class KDTreeAdapterOverMesh : public ::testing::Test {};
using MeshForms = ::testing::Types<StandardMesh, FMMesh>;
TYPED_TEST_SUITE(KDTreeAdapterOverMesh, MeshForms);

TYPED_TEST(KDTreeAdapterOverMesh, NearestCentroidAgreesWithBruteForce) {
    using ElementT = typename TypeParam::ElementType;
    TypeParam mesh;
    OrvikTest::make_random_mesh(mesh, 3, 200, 150, 11);
    // These vectors borrow from the mesh, and a position in them is the index that the searches
    // report. A face reached through two elements would be listed twice, which does no harm
    // because the brute force walks the same list.
    std::vector<ElementT*> elements;
    std::vector<FaceTopology*> faces;
    for (auto& e : mesh.get_elements()) {
        elements.push_back(e.get());
        for (auto& f : e->get_faces()) {
            faces.push_back(f.get());
        }
    }
    using ElementAdapter = KDTreeAdapter<std::vector<ElementT*>>;
    using FaceAdapter = KDTreeAdapter<std::vector<FaceTopology*>>;
    ElementAdapter elementAdapter(&elements);
    FaceAdapter faceAdapter(&faces);
    // Set before the indexes are made: an adapter without a dimension reports 0 on each axis,
    // which would collapse all centroids into one point.
    elementAdapter.set_dimension(3);
    faceAdapter.set_dimension(3);
    KDTreeIndex<ElementAdapter> elementIndex(3, elementAdapter,
                                             nanoflann::KDTreeSingleIndexAdaptorParams(10));
    KDTreeIndex<FaceAdapter> faceIndex(3, faceAdapter, nanoflann::KDTreeSingleIndexAdaptorParams(10));

    const auto queries = random_nodes(3, 50, 99);
    // Smallest plain (not squared) centroid distance over the same list the index was given. The
    // generic parameter lets it serve elements and faces alike.
    const auto brute = [](const auto& objects, const Coord& q) {
        double bestDistance = std::numeric_limits<double>::max();
        for (const auto* object : objects) {
            bestDistance = std::min(bestDistance, distance(object->get_centroid(), q));
        }
        return bestDistance;
    };
    for (const auto& q : queries) {
        const Coord& c = q->get_coords();
        KDTreeNearestResult nearestElement;
        // The 0 is nanoflann's eps, which asks for an exact search. An approximate one could miss
        // the brute-force minimum.
        elementIndex.findNeighbors(nearestElement.get_result_set(), c.data(),
                                   nanoflann::SearchParams(10, 0, true));
        EXPECT_DOUBLE_EQ(distance(elements[nearestElement.get_index()]->get_centroid(), c),
                         brute(elements, c));
        KDTreeNearestResult nearestFace;
        faceIndex.findNeighbors(nearestFace.get_result_set(), c.data(), nanoflann::SearchParams(10, 0, true));
        EXPECT_DOUBLE_EQ(distance(faces[nearestFace.get_index()]->get_centroid(), c), brute(faces, c));
        // The result set holds the squared distance, so the brute-force value is squared before
        // comparing.
        EXPECT_NEAR(nearestFace.get_distance(), std::pow(brute(faces, c), 2), 1e-12);

        // Radius search (squared radius) finds exactly the centroids strictly inside it.
        std::vector<std::pair<std::size_t, double>> found;
        // Being squared, this reaches centroids up to about 0.224 away.
        const double radius = 0.05;
        // Sorting is switched off because only the number of matches is compared.
        faceIndex.radiusSearch(c.data(), radius, found, nanoflann::SearchParams(32, 0, false));
        std::size_t expected = 0;
        for (const FaceTopology* f : faces) {
            const double d = distance(f->get_centroid(), c);
            expected += d * d < radius ? 1 : 0;
        }
        EXPECT_EQ(found.size(), expected);
    }
}

TEST(KDTreeAdapter, RadiusSearchOfNormalsIsStrict) {
    // Normals as positions through a custom getter: one at squared distance 0.9e-5 from the query, one
    // at 1.1e-5.
    const Coord query{0, 0, 1};
    std::vector<std::unique_ptr<NodeTopology>> owned;
    owned.push_back(std::make_unique<NodeTopology>(Coord{std::sqrt(0.9e-5), 0, 1}));
    owned.push_back(std::make_unique<NodeTopology>(Coord{std::sqrt(1.1e-5), 0, 1}));
    // The opposite direction, at squared distance 4, must stay out: the search tells n from -n.
    owned.push_back(std::make_unique<NodeTopology>(Coord{0, 0, -1}));
    const std::vector<NodeTopology*> points{owned[0].get(), owned[1].get(), owned[2].get()};
    using Adapter = KDTreeAdapter<std::vector<NodeTopology*>>;
    // The getter supplies the position the adapter indexes for each object, so anything with three
    // components, such as a normal, can be searched.
    Adapter adapter(&points, [](NodeTopology* const& n) { return n->get_coords(); });
    adapter.set_dimension(3);
    KDTreeIndex<Adapter> index(3, adapter, nanoflann::KDTreeSingleIndexAdaptorParams(10));
    std::vector<std::pair<std::size_t, double>> found;
    // The bound lies between 0.9e-5 and 1.1e-5, so only the first point qualifies. Read as a plain
    // distance, 1e-5 would match nothing, since that point is about 0.003 away.
    index.radiusSearch(query.data(), 1e-5, found, nanoflann::SearchParams(32, 0, false));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].first, 0u);
}

} // namespace kdtree_test
