// Node merging (whole mesh, node sets, between groups, watching), removal of unattached nodes and the
// quadratic and linear conversions, over both mesh forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/platform/parallel.h"
#include "source/algorithms/internal/meshmanipulation.h"
#include "source/algorithms/internal/meshmanipulation_quadratic.h"
#include "source/algorithms/meshmanipulation.h"
#include "support/exceptiontext.h"
#include "support/gridmeshes.h"
#include "support/meshlistings.h"

using namespace OrvikMesh;

// Every template of the header, for both mesh forms.
namespace meshmanipulation_test {

using Coords = std::vector<double>;
using OrvikTest::node_list;

using OrvikTest::add_element;

// Every element refers only to nodes of the mesh (no dangling pointer after a removal).
template <class MeshT>
void expect_connectivity_in_mesh(const MeshT& mesh) {
    const auto nodes = node_list(mesh);
    const std::set<NodeTopology*> live(nodes.begin(), nodes.end());
    for (const auto& e : mesh.get_elements()) {
        for (NodeTopology* n : e->get_connectivity()) {
            ASSERT_EQ(live.count(n), 1u) << "element " << e->get_number() << " refers to a removed node";
        }
    }
}

// A block of (n x n x n) cubes of edge h from `origin`, each cut into six tetrahedra around the main
// diagonal. Nodes in x-fastest order, all its own. Returns the mesh's nodes on the face z = origin z
// (bottom) and on the face z = origin z + n h (top) through the out lists.
template <class MeshT>
void add_tet_block(MeshT& mesh, const Coords& origin, int n, double h,
                   std::vector<NodeTopology*>* bottom = nullptr, std::vector<NodeTopology*>* top = nullptr) {
    const int m = n + 1;
    std::vector<NodeTopology*> grid;
    for (int k = 0; k < m; ++k) {
        for (int j = 0; j < m; ++j) {
            for (int i = 0; i < m; ++i) {
                auto* node = mesh.add_node(Coords{origin[0] + i * h, origin[1] + j * h, origin[2] + k * h});
                grid.push_back(node);
                if (k == 0 && bottom != nullptr) {
                    bottom->push_back(node);
                }
                if (k == n && top != nullptr) {
                    top->push_back(node);
                }
            }
        }
    }
    const auto at = [&](int i, int j, int k) { return grid[static_cast<std::size_t>((k * m + j) * m + i)]; };
    // Kuhn subdivision: the paths from corner 0 to corner 7 through the cube's edges.
    const int paths[6][2] = {{1, 3}, {1, 5}, {2, 3}, {2, 6}, {4, 5}, {4, 6}};
    for (int k = 0; k < n; ++k) {
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i) {
                const auto corner = [&](int c) {
                    return at(i + (c & 1), j + ((c >> 1) & 1), k + ((c >> 2) & 1));
                };
                for (const auto& p : paths) {
                    add_element(mesh, GeomType::T3D4N, {corner(0), corner(p[0]), corner(p[1]), corner(7)});
                }
            }
        }
    }
}

template <class MeshT>
class MeshManipulation : public ::testing::Test {};
using MeshForms = ::testing::Types<StandardMesh, FMMesh>;
TYPED_TEST_SUITE(MeshManipulation, MeshForms);

// ---- merging -------------------------------------------------------------------------------------

// Nodes a, b, c at one position and d elsewhere; one triangle on each of a, b, c.
TYPED_TEST(MeshManipulation, MergeKeepsFirstAndRedirectsElements) {
    TypeParam mesh;
    auto* a = mesh.add_node(Coords{0, 0});
    auto* d = mesh.add_node(Coords{5, 5});
    auto* b = mesh.add_node(Coords{0, 0});
    auto* p = mesh.add_node(Coords{1, 0});
    auto* q = mesh.add_node(Coords{0, 1});
    auto* c = mesh.add_node(Coords{0, 0});
    mesh.renumber();
    auto* ea = add_element(mesh, GeomType::T2D3N, {a, p, q});
    auto* eb = add_element(mesh, GeomType::T2D3N, {p, q, b});
    auto* ec = add_element(mesh, GeomType::T2D3N, {q, c, p});
    mesh.add_node_group("corner");
    mesh.add_node_to_group("corner", c);
    mesh.add_node_to_group("corner", d);

    EXPECT_EQ(merge_duplicate_nodes(mesh), 2u);
    EXPECT_EQ(node_list(mesh), (std::vector<NodeTopology*>{a, d, p, q}));
    EXPECT_EQ(ea->get_connectivity(), (std::vector<NodeTopology*>{a, p, q}));
    EXPECT_EQ(eb->get_connectivity(), (std::vector<NodeTopology*>{p, q, a}));
    EXPECT_EQ(ec->get_connectivity(), (std::vector<NodeTopology*>{q, a, p}));
    // Survivors keep their numbers; the group lists the survivor instead of the removed node.
    EXPECT_EQ(a->get_number(), 0u);
    EXPECT_EQ(q->get_number(), 4u);
    EXPECT_EQ(mesh.get_node_group("corner"), (typename TypeParam::NodeGroup{a, d}));
    EXPECT_FALSE(mesh.parents_updated());
    EXPECT_EQ(merge_duplicate_nodes(mesh), 0u);
}

// The node tolerance decides, tested from both sides in the first and the last component.
TYPED_TEST(MeshManipulation, MergeToleranceFromBothSides) {
    const ScopedNodeTolerance tolerance(1e-13);
    struct Case {
        const char* name;
        Coords offset;
        std::uint32_t merged;
    };
    const Case cases[] = {
        {"half the tolerance in x", {0.5e-13, 0, 0}, 1},
        {"half the tolerance in every component", {0.5e-13, -0.5e-13, 0.5e-13}, 1},
        {"twice the tolerance in x", {2e-13, 0, 0}, 0},
        {"twice the tolerance in z", {0, 0, -2e-13}, 0},
    };
    for (const auto& cs : cases) {
        TypeParam mesh;
        auto* a = mesh.add_node(Coords{0.25, 0.5, 0.75});
        mesh.add_node(add_vec(Coords{0.25, 0.5, 0.75}, cs.offset));
        EXPECT_EQ(merge_duplicate_nodes(mesh), cs.merged) << cs.name;
        EXPECT_EQ(mesh.get_first_node(), a) << cs.name;
    }
}

// The survivor of every node by the merge's rule, by brute force: nodes in list order; a node within
// the tolerance (every component) of an earlier survivor goes to the earliest such survivor.
std::map<NodeTopology*, NodeTopology*> survivors_by_rule(const std::vector<NodeTopology*>& nodes, double t) {
    std::vector<NodeTopology*> kept;
    std::map<NodeTopology*, NodeTopology*> survivorOf;
    for (NodeTopology* n : nodes) {
        NodeTopology* found = nullptr;
        for (NodeTopology* k : kept) {
            bool within = true;
            for (std::size_t c = 0; c < n->get_coords().size(); ++c) {
                const double a = n->get_coords()[c];
                const double b = k->get_coords()[c];
                within = within && a - t <= b && b <= a + t;
            }
            if (within) {
                found = k;
                break;
            }
        }
        if (found == nullptr) {
            kept.push_back(n);
            found = n;
        }
        survivorOf[n] = found;
    }
    return survivorOf;
}

// Merges the mesh and checks every element against the rule's survivors and the node list against the
// survivors in list order.
template <class MeshT>
void expect_merge_by_rule(MeshT& mesh, const std::string& name) {
    const std::vector<NodeTopology*> nodes = node_list(mesh);
    std::map<NodeTopology*, NodeTopology*> survivorOf =
        survivors_by_rule(nodes, NodeTopology::get_tolerance());
    std::vector<std::vector<NodeTopology*>> expected;
    for (const auto& e : mesh.get_elements()) {
        std::vector<NodeTopology*> conn;
        for (NodeTopology* n : e->get_connectivity()) {
            conn.push_back(survivorOf[n]);
        }
        expected.push_back(conn);
    }
    std::vector<NodeTopology*> kept;
    for (NodeTopology* n : nodes) {
        if (survivorOf[n] == n) {
            kept.push_back(n);
        }
    }
    EXPECT_EQ(merge_duplicate_nodes(mesh), nodes.size() - kept.size()) << name;
    EXPECT_EQ(node_list(mesh), kept) << name;
    std::size_t i = 0;
    for (const auto& e : mesh.get_elements()) {
        EXPECT_EQ(e->get_connectivity(), expected[i++]) << name << ", element " << i - 1;
    }
}

// Points spanning a few tolerances in x and far more in y, where the tolerant lexicographic order has
// cycles: an ordered set over it misses a twin stored earlier. Each fixture ends with an exact copy of
// an earlier point, which must merge into it.
TYPED_TEST(MeshManipulation, MergeFindsTwinsWhereTheTolerantOrderHasCycles) {
    const ScopedNodeTolerance tolerance(1e-12);
    struct Case {
        const char* name;
        double step; // x of point k is step * k, y is -k
        int count;
        int copied;
    };
    const Case cases[] = {
        {"step 0.6 tolerance, eight points, copy of p1", 0.6e-12, 8, 1},
        {"step 0.4 tolerance, eleven points, copy of p3", 0.4e-12, 11, 3},
    };
    for (const auto& cs : cases) {
        TypeParam mesh;
        std::vector<NodeTopology*> points;
        for (int k = 0; k < cs.count; ++k) {
            points.push_back(mesh.add_node(Coords{cs.step * k, -double(k), 0.0}));
        }
        auto* copy = mesh.add_node(points[static_cast<std::size_t>(cs.copied)]->get_coords());
        auto* other = mesh.add_node(Coords{5.0, 5.0, 5.0});
        auto* line = add_element(mesh, GeomType::L1D2N, {copy, other});
        EXPECT_EQ(merge_duplicate_nodes(mesh), 1u) << cs.name;
        EXPECT_EQ(line->get_connectivity(),
                  (std::vector<NodeTopology*>{points[static_cast<std::size_t>(cs.copied)], other}))
            << cs.name;
        points.push_back(other);
        EXPECT_EQ(node_list(mesh), points) << cs.name;
    }
}

// The merge against the rule by brute force, on points whose components step by fractions of the
// tolerance (chains in which neighbours coincide but the ends do not), in one, two and three
// dimensions, and on points that differ by whole tolerances along one axis and stray within it along
// the others.
// Each fixture is merged in one pass and on threads (parts of a single item).
TYPED_TEST(MeshManipulation, MergeFollowsTheEarliestSurvivorRule) {
    const ScopedNodeTolerance tolerance(1e-13);
    const double step = 0.6e-13;
    for (const std::size_t threads : {1, 4}) {
        SCOPED_TRACE(threads == 1 ? "in one pass" : "on threads");
        const OrvikPlatform::ScopedThreadBudget budget(threads, 1);
        for (unsigned int dim = 1; dim <= 3; ++dim) {
            TypeParam mesh;
            std::vector<NodeTopology*> nodes;
            for (std::uint32_t i = 0; i < 300; ++i) {
                Coords x(dim);
                for (unsigned int c = 0; c < dim; ++c) {
                    x[c] = 0.5 + step * double((i * (7 + 5 * c) + c) % 5) + (i % (11 + c) == 0 ? 1e-3 : 0.0);
                }
                nodes.push_back(mesh.add_node(x));
            }
            for (std::size_t i = 0; i + 1 < nodes.size(); i += 2) {
                add_element(mesh, GeomType::L1D2N, {nodes[i], nodes[i + 1]});
            }
            expect_merge_by_rule(mesh, "chains in " + std::to_string(dim) + " dimensions");
        }
        {
            // A station plane tilted from x = const: x drifts by 0.35 tolerances per point while y and z
            // run around a loop; every point is there twice, bit for bit, the twin later in the list.
            TypeParam mesh;
            std::vector<NodeTopology*> first;
            std::vector<NodeTopology*> second;
            for (int k = 0; k < 64; ++k) {
                const double a = 2.0 * M_PI * k / 64.0;
                const Coords x{0.25 + 0.35e-13 * std::sin(a) * 40.0, 1e-3 * std::cos(a), 2e-4 * std::sin(a)};
                first.push_back(mesh.add_node(x));
            }
            for (int k = 0; k < 64; ++k) {
                second.push_back(mesh.add_node(first[static_cast<std::size_t>((k * 37) % 64)]->get_coords()));
            }
            for (std::size_t k = 0; k < 64; ++k) {
                add_element(mesh, GeomType::L1D2N, {second[k], second[(k + 1) % 64]});
            }
            expect_merge_by_rule(mesh, "tilted loop");
            EXPECT_EQ(mesh.get_num_nodes(), 64u);
        }
    }

    // Nodes of different dimensions are refused before anything changes.
    TypeParam mixed;
    mixed.add_node(Coords{0, 0});
    mixed.add_node(Coords{0, 0, 0});
    mixed.add_node(Coords{0, 0});
    EXPECT_THROW(merge_duplicate_nodes(mixed), OrvikException);
    EXPECT_EQ(mixed.get_num_nodes(), 3u);
}

// Tolerances at the edges of the grid's range: zero and the smallest positive value (exact
// comparison), a negative one (nothing coincides), and points far apart against a tiny tolerance.
TYPED_TEST(MeshManipulation, MergeWithExtremeTolerances) {
    struct Case {
        const char* name;
        double tolerance;
        std::uint32_t removed;
    };
    const Case cases[] = {
        {"zero", 0.0, 2},
        {"smallest positive", std::numeric_limits<double>::denorm_min(), 2},
        {"negative", -1.0, 0},
        {"ten: the three points near x = 1e6 and the two at -1e6 join", 10.0, 3},
    };
    for (const auto& cs : cases) {
        const ScopedNodeTolerance tolerance(cs.tolerance);
        TypeParam mesh;
        mesh.add_node(Coords{1e6, -1e-300, 0.1});
        mesh.add_node(Coords{-1e6, 0.0, 0.3});
        mesh.add_node(Coords{1e6, -1e-300, 0.1});
        mesh.add_node(Coords{std::nextafter(1e6, 2e6), -1e-300, 0.1});
        mesh.add_node(Coords{-1e6, 0.0, 0.3});
        EXPECT_EQ(merge_duplicate_nodes(mesh), cs.removed) << cs.name;
    }
}

// The textile join: a tow block and a matrix block that share the nodes of their interface plane. The
// merge finds the removed nodes' elements in the parent lists when they are up to date and by a pass
// over the elements otherwise: the same result either way, and the lists marked out of date after it.
TYPED_TEST(MeshManipulation, MergeTowAndMatrixRemovesExactlyTheSharedNodes) {
    const ScopedNodeTolerance tolerance(1e-13);
    const int n = 4;
    const double h = 0.1 / 3.0; // coordinates with infinite expansions
    std::vector<std::vector<Coords>> connectivityByCase;
    for (const bool parentsFirst : {false, true}) {
        SCOPED_TRACE(parentsFirst ? "parent lists up to date" : "parent lists not built");
        TypeParam tow;
        TypeParam matrix;
        std::vector<NodeTopology*> towTop;
        std::vector<NodeTopology*> matrixBottom;
        add_tet_block(tow, {0.0, 0.0, 0.0}, n, h, nullptr, &towTop);
        add_tet_block(matrix, {0.0, 0.0, n * h}, n, h, &matrixBottom, nullptr);
        // A node that is close to, but outside the tolerance of, an interface node must stay.
        auto* nearMiss = matrix.add_node(add_vec(towTop[5]->get_coords(), Coords{0, 0, 3e-13}));
        TypeParam joined;
        joined.absorb_mesh(tow);
        joined.absorb_mesh(matrix);
        joined.add_node_group("interface");
        for (NodeTopology* node : matrixBottom) {
            joined.add_node_to_group("interface", node);
        }
        if (parentsFirst) {
            joined.update_parents();
        }
        const std::size_t before = joined.get_num_nodes();

        EXPECT_EQ(merge_duplicate_nodes(joined), towTop.size());
        EXPECT_EQ(joined.get_num_nodes(), before - towTop.size());
        EXPECT_FALSE(joined.parents_updated());
        expect_connectivity_in_mesh(joined);
        // The tow's nodes come first and survive; the group now lists them.
        const auto nodes = node_list(joined);
        const std::set<NodeTopology*> live(nodes.begin(), nodes.end());
        for (NodeTopology* node : towTop) {
            EXPECT_EQ(live.count(node), 1u);
        }
        EXPECT_EQ(live.count(nearMiss), 1u);
        const auto& group = joined.get_node_group("interface");
        EXPECT_EQ(group.size(), towTop.size());
        for (NodeTopology* node : group) {
            EXPECT_EQ(live.count(node), 1u);
        }
        // Rebuilt, every element is in the list of each of its nodes.
        joined.update_parents();
        std::vector<Coords> connectivity;
        for (const auto& e : joined.get_elements()) {
            Coords corners;
            for (NodeTopology* node : e->get_connectivity()) {
                const auto& parents = joined.get_parent_elements_of_node(node);
                EXPECT_NE(std::find(parents.begin(), parents.end(), e.get()), parents.end());
                corners.insert(corners.end(), node->get_coords().begin(), node->get_coords().end());
            }
            connectivity.push_back(corners);
        }
        connectivityByCase.push_back(connectivity);
        EXPECT_EQ(merge_duplicate_nodes(joined), 0u);
    }
    EXPECT_EQ(connectivityByCase[0], connectivityByCase[1]);
}

// The textile join with chains of nearly coincident nodes and a node group, merged in one pass and on
// threads (parts of a single item, and parts of a size that the nodes fill twice and the elements do
// not): the same survivors, node order, numbers, connectivity and group.
TYPED_TEST(MeshManipulation, MergeOnThreadsAsInOnePass) {
    const ScopedNodeTolerance tolerance(1e-13);
    // The mesh as node positions in list order with their numbers, the connectivity as positions in the
    // node list, and the group as positions.
    struct Result {
        std::uint32_t removed = 0;
        std::vector<Coords> coords;
        std::vector<std::uint32_t> numbers;
        std::vector<std::vector<std::size_t>> connectivity;
        std::vector<std::size_t> group;
        bool operator==(const Result&) const = default;
    };
    const auto merged = []() {
        TypeParam tow;
        TypeParam matrix;
        std::vector<NodeTopology*> towTop;
        add_tet_block(tow, {0.0, 0.0, 0.0}, 4, 0.1 / 3.0, nullptr, &towTop);
        add_tet_block(matrix, {0.0, 0.0, 4 * 0.1 / 3.0}, 4, 0.1 / 3.0);
        TypeParam mesh;
        mesh.absorb_mesh(tow);
        mesh.absorb_mesh(matrix);
        // Chains along x in steps of 0.6 tolerances from some interface nodes (each near its
        // neighbours, not its chain's start), in an order that puts later chain members first.
        std::vector<NodeTopology*> chain;
        for (int k : {3, 1, 4, 2, 0, 5}) {
            for (std::size_t i = 0; i < towTop.size(); i += 7) {
                chain.push_back(mesh.add_node(add_vec(towTop[i]->get_coords(), Coords{0.6e-13 * k, 0, 0})));
            }
        }
        for (std::size_t i = 0; i + 2 < chain.size(); i += 3) {
            add_element(mesh, GeomType::T2D3N, {chain[i], chain[i + 1], chain[i + 2]});
        }
        mesh.add_node_group("interface");
        for (std::size_t i = 0; i < towTop.size(); i += 2) {
            mesh.add_node_to_group("interface", towTop[i]);
        }
        for (std::size_t i = 0; i < chain.size(); i += 5) {
            mesh.add_node_to_group("interface", chain[i]);
        }
        Result result;
        result.removed = merge_duplicate_nodes(mesh);
        std::map<NodeTopology*, std::size_t> position;
        for (const auto& node : mesh.get_nodes()) {
            position[node.get()] = result.coords.size();
            result.coords.push_back(node->get_coords());
            result.numbers.push_back(node->get_number());
        }
        for (const auto& e : mesh.get_elements()) {
            std::vector<std::size_t> corners;
            for (NodeTopology* node : e->get_connectivity()) {
                corners.push_back(position.at(node));
            }
            result.connectivity.push_back(corners);
        }
        for (NodeTopology* node : mesh.get_node_group("interface")) {
            result.group.push_back(position.at(node));
        }
        return result;
    };
    const Result serial = [&] {
        const OrvikPlatform::ScopedThreadBudget oneThread(1);
        return merged();
    }();
    EXPECT_GT(serial.removed, 25u);
    for (const std::size_t minPartItems : {1, 100}) {
        const OrvikPlatform::ScopedThreadBudget budget(4, minPartItems);
        const Result threaded = merged();
        EXPECT_EQ(threaded.removed, serial.removed) << minPartItems;
        EXPECT_EQ(threaded.coords, serial.coords) << minPartItems;
        EXPECT_EQ(threaded.numbers, serial.numbers) << minPartItems;
        EXPECT_EQ(threaded.connectivity, serial.connectivity) << minPartItems;
        EXPECT_EQ(threaded.group, serial.group) << minPartItems;
    }
}

// While the lookup vectors exist, a merge that would remove nodes is refused before any change; one
// that finds nothing to remove succeeds.
TYPED_TEST(MeshManipulation, MergeRefusedWhileVectorsBuilt) {
    TypeParam mesh;
    auto* a = mesh.add_node(Coords{0, 0});
    auto* b = mesh.add_node(Coords{0, 0});
    auto* c = mesh.add_node(Coords{1, 0});
    auto* e = add_element(mesh, GeomType::L1D2N, {b, c});
    mesh.renumber();
    mesh.build_vectors();
    OrvikTest::expect_orvik_error([&] { merge_duplicate_nodes(mesh); }, OrvikErrorCode::ERR_LOGIC_GENERAL,
                                  {"Cannot remove an object when storing vectors."});
    EXPECT_EQ(node_list(mesh), (std::vector<NodeTopology*>{a, b, c}));
    EXPECT_EQ(e->get_connectivity(), (std::vector<NodeTopology*>{b, c}));

    TypeParam distinct;
    distinct.add_node(Coords{0, 0});
    distinct.add_node(Coords{1, 0});
    distinct.renumber();
    distinct.build_vectors();
    EXPECT_EQ(merge_duplicate_nodes(distinct), 0u);
}

TYPED_TEST(MeshManipulation, MergeEmptyMesh) {
    TypeParam mesh;
    EXPECT_EQ(merge_duplicate_nodes(mesh), 0u);
    EXPECT_EQ(merge_duplicate_nodes_watching(mesh, {}), 0u);
    EXPECT_EQ(remove_unattached_nodes(mesh, 0), 0u);
}

// The node-set forms: only members merge, and only into members.
TYPED_TEST(MeshManipulation, MergeWithinNodeSet) {
    using NodeGroup = typename TypeParam::NodeGroup;
    // Nodes 0..4: 0, 1, 2 at (0, 0); 3 at (1, 0); 4 at (0, 0) (after 3).
    struct Case {
        const char* name;
        std::vector<int> members;
        std::uint32_t removed;
        std::vector<int> remaining;
    };
    const Case cases[] = {
        {"three members at one position", {0, 1, 2}, 2, {0, 3, 4}},
        {"only one of two coincident nodes", {1, 3}, 0, {0, 1, 2, 3, 4}},
        {"consecutive duplicates and one after another node", {0, 1, 2, 4}, 3, {0, 3}},
        {"later members merge into the first member", {1, 4}, 1, {0, 1, 2, 3}},
        {"empty set", {}, 0, {0, 1, 2, 3, 4}},
    };
    for (const bool asGroup : {false, true}) {
        for (const auto& cs : cases) {
            TypeParam mesh;
            std::vector<NodeTopology*> nodes;
            for (const Coords& x : {Coords{0, 0}, Coords{0, 0}, Coords{0, 0}, Coords{1, 0}, Coords{0, 0}}) {
                nodes.push_back(mesh.add_node(x));
            }
            mesh.renumber();
            for (std::size_t i = 0; i + 1 < nodes.size(); ++i) {
                add_element(mesh, GeomType::L1D2N, {nodes[i], nodes[i + 1]});
            }
            std::set<NodeTopology*> pointerSet;
            NodeGroup group;
            for (int m : cs.members) {
                pointerSet.insert(nodes[static_cast<std::size_t>(m)]);
                group.insert(nodes[static_cast<std::size_t>(m)]);
            }
            const std::uint32_t removed =
                asGroup ? merge_duplicate_nodes(mesh, group) : merge_duplicate_nodes(mesh, pointerSet);
            EXPECT_EQ(removed, cs.removed) << cs.name << (asGroup ? " (group)" : " (pointer set)");
            std::vector<NodeTopology*> expected;
            for (int r : cs.remaining) {
                expected.push_back(nodes[static_cast<std::size_t>(r)]);
            }
            EXPECT_EQ(node_list(mesh), expected) << cs.name;
            expect_connectivity_in_mesh(mesh);
        }
    }
}

// In the node-group form a node outside the group that shares position and local number with a
// member counts as a member.
TYPED_TEST(MeshManipulation, NodeGroupMembershipByPositionAndLocalNumber) {
    TypeParam mesh;
    auto* a = mesh.add_node(Coords{0, 0});
    auto* b = mesh.add_node(Coords{0, 0});
    auto* twin = mesh.add_node(Coords{0, 0}); // local number of b, not in the group
    mesh.renumber();
    twin->set_local_number(b->get_local_number());
    typename TypeParam::NodeGroup group{a, b};
    EXPECT_EQ(merge_duplicate_nodes(mesh, group), 2u);
    EXPECT_EQ(node_list(mesh), (std::vector<NodeTopology*>{a}));
}

// The group passed may be one of the mesh's own groups; it ends up listing the survivor.
TYPED_TEST(MeshManipulation, MergeWithinOwnGroupUpdatesIt) {
    TypeParam mesh;
    auto* a = mesh.add_node(Coords{0, 0});
    auto* b = mesh.add_node(Coords{0, 0});
    mesh.renumber();
    add_element(mesh, GeomType::L1D2N, {a, b});
    mesh.add_node_group("g");
    mesh.add_node_to_group("g", a);
    mesh.add_node_to_group("g", b);
    EXPECT_EQ(merge_duplicate_nodes(mesh, mesh.get_node_group("g")), 1u);
    EXPECT_EQ(mesh.get_node_group("g"), (typename TypeParam::NodeGroup{a}));
    EXPECT_EQ(mesh.get_first_element()->get_connectivity(), (std::vector<NodeTopology*>{a, a}));
}

TYPED_TEST(MeshManipulation, MergeBetweenGroups) {
    TypeParam mesh;
    // g1: a (0,0), a2 (0,0), e (2,0); g2: b (0,0), c (1,0), both (2,0)... see below.
    auto* a = mesh.add_node(Coords{0, 0});
    auto* a2 = mesh.add_node(Coords{0, 0});
    auto* b = mesh.add_node(Coords{0, 0});
    auto* c = mesh.add_node(Coords{1, 0});
    auto* e = mesh.add_node(Coords{2, 0});
    auto* f = mesh.add_node(Coords{2, 0});
    mesh.renumber();
    auto* eb = add_element(mesh, GeomType::L1D2N, {b, c});
    auto* ef = add_element(mesh, GeomType::L1D2N, {c, f});
    auto* ea = add_element(mesh, GeomType::L1D2N, {a, a2});
    mesh.add_node_group("one");
    mesh.add_node_group("two");
    for (auto* n : {a, a2, e}) {
        mesh.add_node_to_group("one", n);
    }
    for (auto* n : {b, c, e, f}) {
        mesh.add_node_to_group("two", n);
    }
    merge_duplicate_nodes_between_groups(mesh, "one", "two");
    // b merges into a, f into e; c coincides with no group-1 node; e is in both groups and stays;
    // the coincident group-1 nodes a and a2 are not merged.
    EXPECT_EQ(node_list(mesh), (std::vector<NodeTopology*>{a, a2, c, e}));
    EXPECT_EQ(eb->get_connectivity(), (std::vector<NodeTopology*>{a, c}));
    EXPECT_EQ(ef->get_connectivity(), (std::vector<NodeTopology*>{c, e}));
    EXPECT_EQ(ea->get_connectivity(), (std::vector<NodeTopology*>{a, a2}));
    EXPECT_EQ(mesh.get_node_group("two"), (typename TypeParam::NodeGroup{a, c, e}));
    EXPECT_EQ(mesh.get_node_group("one"), (typename TypeParam::NodeGroup{a, a2, e}));
    expect_connectivity_in_mesh(mesh);

    // An unknown group is created empty and nothing merges.
    merge_duplicate_nodes_between_groups(mesh, "none", "two");
    EXPECT_EQ(mesh.get_num_nodes(), 4u);
    EXPECT_TRUE(mesh.get_node_group("none").empty());
}

TYPED_TEST(MeshManipulation, MergeWatchingPrintsForWatchedNodes) {
    TypeParam mesh;
    auto* a = mesh.add_node(Coords{0, 0});
    auto* b = mesh.add_node(Coords{0, 0});
    auto* c = mesh.add_node(Coords{1, 0});
    add_element(mesh, GeomType::L1D2N, {b, c});

    testing::internal::CaptureStdout();
    EXPECT_EQ(merge_duplicate_nodes_watching(mesh, {b, c}), 1u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "A node watch.\nA node watch.\n");
    EXPECT_EQ(node_list(mesh), (std::vector<NodeTopology*>{a, c}));

    mesh.add_node(Coords{1, 0});
    testing::internal::CaptureStdout();
    EXPECT_EQ(merge_duplicate_nodes_watching(mesh, {}), 1u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TYPED_TEST(MeshManipulation, RemoveUnattachedNodesKeepsTheFirstFew) {
    TypeParam mesh;
    std::vector<NodeTopology*> loose;
    auto* p = mesh.add_node(Coords{0, 0});
    for (int i = 0; i < 5; ++i) {
        loose.push_back(mesh.add_node(Coords{double(i), 1.0}));
    }
    auto* q = mesh.add_node(Coords{1, 0});
    add_element(mesh, GeomType::L1D2N, {p, q});
    mesh.renumber();
    mesh.add_node_group("all");
    for (const auto& n : mesh.get_nodes()) {
        mesh.add_node_to_group("all", n.get());
    }
    EXPECT_EQ(remove_unattached_nodes(mesh, 2), 3u);
    EXPECT_EQ(node_list(mesh), (std::vector<NodeTopology*>{p, loose[0], loose[1], q}));
    EXPECT_EQ(mesh.get_node_group("all"), (typename TypeParam::NodeGroup{p, loose[0], loose[1], q}));
    EXPECT_EQ(remove_unattached_nodes(mesh, -1), 2u);
    EXPECT_EQ(node_list(mesh), (std::vector<NodeTopology*>{p, q}));

    mesh.add_node(Coords{3, 3});
    mesh.renumber();
    mesh.build_vectors();
    EXPECT_THROW(remove_unattached_nodes(mesh, 0), OrvikException);
    EXPECT_EQ(mesh.get_num_nodes(), 3u);
}

// ---- quadratic and linear conversion ------------------------------------------------------------

// Every element's quadratic connectivity: corners where the tables put them and each midside node at
// the exact midpoint of its two corners.
template <class MeshT>
void expect_exact_midsides(const MeshT& mesh) {
    for (const auto& e : mesh.get_elements()) {
        const GeomType linear = get_linearized_type(e->get_type());
        std::vector<unsigned int> mids;
        std::vector<std::pair<unsigned int, unsigned int>> pairs;
        get_quadratic_indices_of_midside_nodes(linear, mids, pairs);
        const auto& conn = e->get_connectivity();
        for (std::size_t m = 0; m < mids.size(); ++m) {
            const auto& a = conn[pairs[m].first]->get_coords();
            const auto& b = conn[pairs[m].second]->get_coords();
            const auto& x = conn[mids[m]]->get_coords();
            for (std::size_t i = 0; i < x.size(); ++i) {
                ASSERT_EQ(x[i], (a[i] + b[i]) * 0.5)
                    << "element " << e->get_number() << " midside " << mids[m];
            }
        }
    }
}

// Number of distinct element edges (by their two end nodes), counted from the midside tables.
template <class MeshT>
std::size_t count_distinct_edges(const MeshT& mesh) {
    std::set<std::pair<NodeTopology*, NodeTopology*>> edges;
    for (const auto& e : mesh.get_elements()) {
        const auto lin = get_quadratic_indices_of_linear_nodes(e->get_type());
        std::vector<unsigned int> mids;
        std::vector<std::pair<unsigned int, unsigned int>> pairs;
        get_quadratic_indices_of_midside_nodes(e->get_type(), mids, pairs);
        std::vector<NodeTopology*> atQuadratic(
            static_cast<std::size_t>(get_num_nodes(get_quadratic_type(e->get_type()))));
        for (std::size_t i = 0; i < lin.size(); ++i) {
            atQuadratic[lin[i]] = e->get_connectivity()[i];
        }
        for (const auto& [p, q] : pairs) {
            edges.insert(std::minmax(atQuadratic[p], atQuadratic[q]));
        }
    }
    return edges.size();
}

// The linear mesh as numbers: coordinates in node order, then each element's type and node numbers.
template <class MeshT>
std::pair<std::vector<Coords>, std::vector<std::vector<std::uint32_t>>> snapshot(const MeshT& mesh) {
    std::vector<Coords> coords;
    for (const auto& n : mesh.get_nodes()) {
        coords.push_back(n->get_coords());
    }
    std::vector<std::vector<std::uint32_t>> elements;
    for (const auto& e : mesh.get_elements()) {
        std::vector<std::uint32_t> row{static_cast<std::uint32_t>(e->get_type())};
        for (NodeTopology* n : e->get_connectivity()) {
            row.push_back(n->get_number());
        }
        elements.push_back(row);
    }
    return {coords, elements};
}

// One element of each convertible type (two-sided ones included), then a block of tetrahedra.
TYPED_TEST(MeshManipulation, QuadraticAddsOneExactMidpointPerEdgeAndLinearRestores) {
    struct Case {
        const char* name;
        GeomType type;
        std::vector<Coords> nodes;
        std::size_t edges;
    };
    const double t = 1.0 / 3.0;
    const std::vector<Case> cases = {
        {"T2D3N", T2D3N, {{0, 0}, {1, t}, {t, 1}}, 3},
        {"Q2D4N", Q2D4N, {{0, 0}, {1, 0}, {1, 1}, {0, t}}, 4},
        {"C2D4N", C2D4N, {{0, 0}, {1, 0}, {1, t}, {0, t}}, 2},
        {"T3D4N", T3D4N, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, t}}, 6},
        {"P3D5N", P3D5N, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {t, t, 1}}, 8},
        {"W3D6N", W3D6N, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, t}}, 9},
        {"H3D8N",
         H3D8N,
         {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, t}},
         12},
        {"C3D8N",
         C3D8N,
         {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, t}, {1, 0, t}, {1, 1, t}, {0, 1, t}},
         8},
    };
    for (const auto& cs : cases) {
        TypeParam mesh;
        std::vector<NodeTopology*> nodes;
        for (const auto& x : cs.nodes) {
            nodes.push_back(mesh.add_node(x));
        }
        add_element(mesh, cs.type, nodes);
        mesh.renumber();
        const auto original = snapshot(mesh);
        make_mesh_quadratic(mesh);
        EXPECT_EQ(mesh.get_num_nodes(), cs.nodes.size() + cs.edges) << cs.name;
        EXPECT_EQ(mesh.get_first_element()->get_type(), get_quadratic_type(cs.type)) << cs.name;
        expect_exact_midsides(mesh);
        make_mesh_linear(mesh);
        EXPECT_EQ(snapshot(mesh), original) << cs.name;
    }

    TypeParam block;
    add_tet_block(block, {0, 0, 0}, 3, t);
    block.renumber();
    const auto original = snapshot(block);
    const std::size_t edges = count_distinct_edges(block);
    const std::size_t numNodes = block.get_num_nodes();
    make_mesh_quadratic(block);
    EXPECT_EQ(block.get_num_nodes(), numNodes + edges);
    expect_exact_midsides(block);
    // Midside nodes are shared: every element's midside node is one of the added nodes, once per edge.
    expect_connectivity_in_mesh(block);
    make_mesh_linear(block);
    EXPECT_EQ(snapshot(block), original);
}

// The conversion numbers every node and element by its list position, the added nodes after the mesh's
// own, whether the mesh came numbered in list order (the added nodes then made with their numbers) or
// with a number or local number off; lookup vectors built before are built again after.
TYPED_TEST(MeshManipulation, QuadraticNumbersTheMeshInListOrder) {
    const struct Case {
        const char* name;
        void (*disturb)(TypeParam&);
        bool vectors;
    } cases[] = {
        {"in list order", [](TypeParam&) {}, false},
        {"in list order, vectors built", [](TypeParam&) {}, true},
        {"a node's number", [](TypeParam& m) { node_list(m)[5]->set_number(900); }, false},
        {"a node's local number", [](TypeParam& m) { node_list(m)[0]->set_local_number(3); }, false},
        {"an element's number", [](TypeParam& m) { m.get_last_element()->set_number(0); }, false},
        {"an element's local number", [](TypeParam& m) { m.get_first_element()->set_local_number(2); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TypeParam mesh;
        OrvikTest::make_tet_grid(mesh, 3, 2, 2);
        mesh.renumber();
        c.disturb(mesh);
        if (c.vectors) {
            mesh.build_vectors();
        }
        const std::size_t numNodes = mesh.get_num_nodes();
        make_mesh_quadratic(mesh);
        ASSERT_GT(mesh.get_num_nodes(), numNodes);
        EXPECT_TRUE(mesh.numbered_in_list_order());
        EXPECT_EQ(mesh.vectors_built(), c.vectors);
        if (c.vectors) {
            EXPECT_EQ(mesh.get_node(static_cast<std::uint32_t>(mesh.get_num_nodes() - 1)),
                      mesh.get_last_node());
        }
    }
}

// The conversion against a plain one (an ordered map of edges filled by a first pass over all elements)
// on a mixed mesh of tetrahedra, wedges, hexahedra, a pyramid and two-sided elements that share nodes,
// and a fan of 24 tetrahedra around an axis whose lower end is numbered below its 25 neighbours, with
// the elements in a scrambled order: same new nodes in the same order, same connectivity. The midside
// nodes of edges between numbered nodes are kept by node number: one table row per way the nodes can be
// numbered (a node without a number of its own is kept by address, and so is an edge of a node with
// more neighbours than its bucket holds).
TYPED_TEST(MeshManipulation, QuadraticMatchesThePlainConversion) {
    struct Case {
        const char* name;
        // The number given to the node at list position k of n (after a renumbering).
        std::uint32_t (*number)(std::uint32_t k, std::uint32_t n);
        // Whether one element also names a node of another mesh with the number of the mesh's first.
        bool nodeOutside;
    };
    const std::vector<Case> cases = {
        {"numbered in list order", [](std::uint32_t k, std::uint32_t) { return k; }, false},
        {"unnumbered", [](std::uint32_t, std::uint32_t) { return 0u; }, false},
        {"numbered backwards", [](std::uint32_t k, std::uint32_t n) { return n - 1 - k; }, false},
        {"numbers with gaps", [](std::uint32_t k, std::uint32_t) { return 2 * k + 1; }, false},
        {"numbers shared by two nodes", [](std::uint32_t k, std::uint32_t) { return k / 2; }, false},
        {"numbers far above the count", [](std::uint32_t k, std::uint32_t) { return k + 1000000u; }, false},
        {"largest numbers", [](std::uint32_t k, std::uint32_t) { return 0xFFFFFFFFu - k; }, false},
        {"a node outside the mesh", [](std::uint32_t k, std::uint32_t) { return k; }, true},
    };
    // Each case with the node pass in one piece (on one thread) and in two halves side by side (parts of
    // one element on four threads).
    std::vector<std::pair<Case, std::size_t>> runs;
    for (const Case& cs : cases) {
        runs.emplace_back(cs, 1);
        runs.emplace_back(cs, 4);
    }
    for (const auto& run : runs) {
        const Case& cs = run.first;
        const std::size_t threads = run.second;
        SCOPED_TRACE(threads);
        TypeParam outside;
        TypeParam mesh;
        add_tet_block(mesh, {0, 0, 0}, 2, 0.5);
        const std::vector<NodeTopology*> nodes = node_list(mesh);
        add_element(mesh, W3D6N, {nodes[0], nodes[1], nodes[3], nodes[9], nodes[10], nodes[12]});
        add_element(mesh, H3D8N,
                    {nodes[1], nodes[2], nodes[5], nodes[4], nodes[10], nodes[11], nodes[14], nodes[13]});
        add_element(mesh, C3D8N,
                    {nodes[3], nodes[4], nodes[7], nodes[6], nodes[12], nodes[13], nodes[16], nodes[15]});
        add_element(mesh, P3D5N, {nodes[18], nodes[19], nodes[22], nodes[21], nodes[13]});
        NodeTopology* axisLow = mesh.add_node(Coords{3, 0, 0});
        NodeTopology* axisHigh = mesh.add_node(Coords{3, 0, 1});
        std::vector<NodeTopology*> rim;
        for (int i = 0; i < 24; ++i) {
            const double angle = 2.0 * M_PI * i / 24.0;
            rim.push_back(mesh.add_node(Coords{3 + std::cos(angle), std::sin(angle), 0.5}));
        }
        for (std::size_t i = 0; i < rim.size(); ++i) {
            add_element(mesh, T3D4N, {axisLow, rim[i], rim[(i + 1) % rim.size()], axisHigh});
        }
        if (cs.nodeOutside) {
            NodeTopology* stranger = outside.add_node(Coords{-1, -1, -1});
            stranger->set_number(0);
            add_element(mesh, T3D4N, {stranger, nodes[1], nodes[3], nodes[9]});
        }
        mesh.renumber();
        mesh.get_elements().sort([](const auto& a, const auto& b) {
            return (a->get_number() * 7919u + 13u) % 61u < (b->get_number() * 7919u + 13u) % 61u;
        });
        mesh.renumber();
        const auto numOld = static_cast<std::uint32_t>(mesh.get_num_nodes());
        std::map<const NodeTopology*, std::uint32_t> position;
        for (NodeTopology* node : node_list(mesh)) {
            const auto k = static_cast<std::uint32_t>(position.size());
            position[node] = k;
            node->set_number(cs.number(k, numOld));
        }
        // The number a corner has after the conversion: its list position, or its own outside the mesh.
        const auto corner_number = [&](NodeTopology* node) {
            const auto found = position.find(node);
            return found != position.end() ? found->second : node->get_number();
        };

        // The plain conversion's new nodes (as end-node pairs) and element node lists (as node numbers).
        std::map<std::pair<NodeTopology*, NodeTopology*>, std::uint32_t> edgeNumbers;
        std::vector<std::pair<NodeTopology*, NodeTopology*>> newEdges;
        const auto number_of = [&](NodeTopology* a, NodeTopology* b) {
            const auto key = std::minmax(a, b);
            const auto [it, added] =
                edgeNumbers.emplace(std::pair{key.first, key.second}, numOld + newEdges.size());
            if (added) {
                newEdges.emplace_back(key.first, key.second);
            }
            return it->second;
        };
        // First every element's edges (edge table, then the midside positions, as for C3D8N), then the
        // node lists.
        const auto quadratic_numbers = [&](const ElementTopology& e) {
            const GeomType type = e.get_type();
            if (type != C3D8N) {
                std::vector<EdgeGeomType> edgeTypes;
                std::vector<std::vector<unsigned int>> edges;
                get_edge_info(type, 0, edgeTypes, edges);
                for (const auto& edge : edges) {
                    number_of(e.get_connectivity()[edge.front()], e.get_connectivity()[edge.back()]);
                }
            }
            const std::vector<unsigned int> corners = get_quadratic_indices_of_linear_nodes(type);
            std::vector<unsigned int> midsides;
            std::vector<std::pair<unsigned int, unsigned int>> pairs;
            get_quadratic_indices_of_midside_nodes(type, midsides, pairs);
            std::vector<NodeTopology*> at(static_cast<std::size_t>(get_num_nodes(get_quadratic_type(type))));
            std::vector<std::uint32_t> numbers(at.size());
            for (std::size_t i = 0; i < corners.size(); ++i) {
                at[corners[i]] = e.get_connectivity()[i];
                numbers[corners[i]] = corner_number(e.get_connectivity()[i]);
            }
            for (std::size_t m = 0; m < midsides.size(); ++m) {
                numbers[midsides[m]] = number_of(at[pairs[m].first], at[pairs[m].second]);
            }
            return numbers;
        };
        for (const auto& e : mesh.get_elements()) {
            quadratic_numbers(*e);
        }
        std::vector<std::vector<std::uint32_t>> expected;
        for (const auto& e : mesh.get_elements()) {
            expected.push_back(quadratic_numbers(*e));
        }

        {
            const OrvikPlatform::ScopedThreadBudget budget(threads, 1);
            make_mesh_quadratic(mesh);
        }
        ASSERT_EQ(mesh.get_num_nodes(), numOld + newEdges.size()) << cs.name;
        const std::vector<NodeTopology*> after = node_list(mesh);
        for (std::size_t k = 0; k < newEdges.size(); ++k) {
            EXPECT_EQ(after[numOld + k]->get_coords(),
                      midpoint(newEdges[k].first->get_coords(), newEdges[k].second->get_coords()))
                << cs.name << ": new node " << k;
        }
        std::size_t i = 0;
        for (const auto& e : mesh.get_elements()) {
            std::vector<std::uint32_t> numbers;
            for (NodeTopology* n : e->get_connectivity()) {
                numbers.push_back(n->get_number());
            }
            EXPECT_EQ(numbers, expected[i]) << cs.name << ": element " << i;
            EXPECT_EQ(e->get_conn_hash(), OrvikMesh::detail::connectivity_hash(e->get_connectivity()));
            ++i;
        }
    }
}

// A plane mesh of triangles, its list shuffled: the node pass in two halves side by side (parts of one
// element on four threads) plans what one pass on one thread plans.
TYPED_TEST(MeshManipulation, QuadraticPlanInHalvesOfAPlaneMesh) {
    TypeParam mesh;
    constexpr int n = 9;
    std::vector<NodeTopology*> grid;
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            grid.push_back(mesh.add_node(Coords{0.1 * i, 0.3 * j}));
        }
    }
    for (int j = 0; j + 1 < n; ++j) {
        for (int i = 0; i + 1 < n; ++i) {
            NodeTopology* a = grid[j * n + i];
            NodeTopology* b = grid[j * n + i + 1];
            NodeTopology* c = grid[(j + 1) * n + i];
            NodeTopology* d = grid[(j + 1) * n + i + 1];
            add_element(mesh, T2D3N, {a, b, c});
            add_element(mesh, T2D3N, {b, d, c});
        }
    }
    mesh.renumber();
    mesh.get_elements().sort([](const auto& x, const auto& y) {
        return (x->get_number() * 7919u + 5u) % 127u < (y->get_number() * 7919u + 5u) % 127u;
    });
    mesh.renumber();
    const auto plan_with = [&mesh](std::size_t threads) {
        const OrvikPlatform::ScopedThreadBudget budget(threads, 1);
        return OrvikMesh::detail::plan_mesh_quadratic(mesh);
    };
    const auto one = plan_with(1);
    const auto halves = plan_with(4);
    ASSERT_EQ(halves.midsideNodes.size(), one.midsideNodes.size());
    for (std::size_t k = 0; k < one.midsideNodes.size(); ++k) {
        EXPECT_EQ(halves.midsideNodes.node(k)->get_coords(), one.midsideNodes.node(k)->get_coords()) << k;
    }
    EXPECT_TRUE(
        std::equal(one.midsides.begin(), one.midsides.end(), halves.midsides.begin(), halves.midsides.end()));
    EXPECT_TRUE(std::equal(one.types.begin(), one.types.end(), halves.types.begin(), halves.types.end()));
}

// A mesh without elements keeps its nodes and gets none.
TYPED_TEST(MeshManipulation, QuadraticOfAMeshWithoutElements) {
    TypeParam mesh;
    mesh.add_node(Coords{0, 0});
    mesh.renumber();
    make_mesh_quadratic(mesh);
    EXPECT_EQ(mesh.get_num_nodes(), 1u);
    EXPECT_EQ(mesh.get_num_elements(), 0u);
}

// Two triangles sharing an edge: 5 new nodes numbered 4..8 in the order first met.
TYPED_TEST(MeshManipulation, QuadraticTwoTrianglesShareTheirEdgeNode) {
    TypeParam mesh;
    auto* a = mesh.add_node(Coords{0, 0});
    auto* b = mesh.add_node(Coords{1, 0});
    auto* c = mesh.add_node(Coords{0, 1});
    auto* d = mesh.add_node(Coords{1, 1});
    auto* e0 = add_element(mesh, T2D3N, {a, b, c});
    auto* e1 = add_element(mesh, T2D3N, {b, d, c});
    mesh.renumber();
    make_mesh_quadratic(mesh);
    ASSERT_EQ(mesh.get_num_nodes(), 9u);
    const auto numbers = [](const auto* e) {
        std::vector<std::uint32_t> result;
        for (NodeTopology* n : e->get_connectivity()) {
            result.push_back(n->get_number());
        }
        return result;
    };
    // e0 edges (a,b) (b,c) (c,a) -> 4, 5, 6; e1 edges (b,d) (d,c) -> 7, 8 and (c,b) -> 5.
    EXPECT_EQ(numbers(e0), (std::vector<std::uint32_t>{0, 4, 1, 5, 2, 6}));
    EXPECT_EQ(numbers(e1), (std::vector<std::uint32_t>{1, 7, 3, 8, 2, 5}));
    EXPECT_EQ(e0->get_type(), T2D6N);
}

TYPED_TEST(MeshManipulation, QuadraticExtendsOrientations) {
    TypeParam mesh;
    std::vector<NodeTopology*> nodes;
    for (const Coords& x : {Coords{0, 0, 0}, Coords{1, 0, 0}, Coords{0, 1, 0}, Coords{0, 0, 1}}) {
        nodes.push_back(mesh.add_node(x));
    }
    auto* perNode = add_element(mesh, T3D4N, nodes);
    const std::vector<Rotation> corners = {Rotation(CoordinateAxis::Z, 10.0),
                                           Rotation(CoordinateAxis::X, 40.0),
                                           Rotation(-1.0, 0.0, 0.0, 0.0), // -identity: must be sign-aligned
                                           Rotation(CoordinateAxis::Y, -30.0)};
    perNode->get_orientations() = corners;
    auto* single = add_element(mesh, T3D4N, {nodes[0], nodes[1], nodes[2], mesh.add_node(Coords{0, 0, -1})});
    single->get_orientations() = {Rotation(CoordinateAxis::Z, 25.0)};
    auto* none = add_element(mesh, T3D4N, {nodes[0], nodes[1], nodes[3], mesh.add_node(Coords{1, 1, 1})});
    mesh.renumber();
    make_mesh_quadratic(mesh);

    ASSERT_EQ(perNode->get_orientations().size(), 10u);
    const std::pair<int, int> midsideCorners[] = {{0, 1}, {1, 2}, {2, 0}, {0, 3}, {1, 3}, {2, 3}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(perNode->get_orientations()[i].get_quaternion(), corners[i].get_quaternion());
    }
    for (int m = 0; m < 6; ++m) {
        const auto [p, q] = midsideCorners[m];
        Rotation expected;
        expected.set_average(corners[p], corners[q]);
        const auto got = perNode->get_orientations()[4 + m].get_quaternion();
        const auto want = expected.get_quaternion();
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(got[k], want[k], 1e-15) << "midside " << 4 + m;
        }
        EXPECT_GT(want[0] * corners[p].get_quaternion()[0] + want[3] * corners[p].get_quaternion()[3] +
                      want[1] * corners[p].get_quaternion()[1] + want[2] * corners[p].get_quaternion()[2],
                  0.0);
    }
    ASSERT_EQ(single->get_orientations().size(), 1u);
    EXPECT_EQ(single->get_orientations()[0].get_quaternion(),
              Rotation(CoordinateAxis::Z, 25.0).get_quaternion());
    EXPECT_TRUE(none->get_orientations().empty());

    make_mesh_linear(mesh);
    ASSERT_EQ(perNode->get_orientations().size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(perNode->get_orientations()[i].get_quaternion(), corners[i].get_quaternion());
    }
}

// The conversion's two halves: planning reads the mesh and changes nothing in it (the textile run writes
// the linear mesh on another thread meanwhile), not even its node count; applying the plan then gives
// what make_mesh_quadratic gives (nodes, node lists, orientations, parent state). A tetrahedron block
// with per-node orientations on some elements and parents up to date.
TYPED_TEST(MeshManipulation, QuadraticPlanChangesNothingAndApplyingItIsTheConversion) {
    TypeParam planned;
    TypeParam converted;
    const auto orientations = [](TypeParam& mesh) {
        std::vector<std::vector<std::array<double, 4>>> all;
        for (const auto& e : mesh.get_elements()) {
            all.emplace_back();
            for (const Rotation& r : e->get_orientations()) {
                all.back().push_back(r.get_quaternion());
            }
        }
        return all;
    };
    for (TypeParam* mesh : {&planned, &converted}) {
        add_tet_block(*mesh, {0, 0, 0}, 2, 0.5);
        double angle = 0.0;
        for (auto& e : mesh->get_elements()) {
            angle += 7.0;
            if (static_cast<int>(angle) % 3 != 0) {
                e->get_orientations().assign(4, Rotation(CoordinateAxis::Z, angle));
                e->get_orientations()[2] = Rotation(CoordinateAxis::X, -angle);
            }
        }
        mesh->renumber();
        mesh->update_parents();
    }
    const auto before = snapshot(planned);
    const auto orientationsBefore = orientations(planned);
    auto plan = OrvikMesh::detail::plan_mesh_quadratic(planned);
    EXPECT_EQ(snapshot(planned), before);
    EXPECT_EQ(orientations(planned), orientationsBefore);
    EXPECT_TRUE(planned.parents_updated());
    EXPECT_EQ(plan.midsideNodes.size(), count_distinct_edges(planned));

    OrvikMesh::detail::apply_mesh_quadratic(planned, std::move(plan));
    make_mesh_quadratic(converted);
    EXPECT_EQ(snapshot(planned), snapshot(converted));
    EXPECT_EQ(orientations(planned), orientations(converted));
    EXPECT_TRUE(planned.parents_updated());
    EXPECT_TRUE(converted.parents_updated());
    expect_exact_midsides(planned);
}

// A mesh of three chunks (24576 tetrahedra) converted on one thread, with the default budget and part
// size, and on four threads in parts as small as they come (the plan's passes in two halves, the elements
// rebuilt in three parts side by side): every element's midside orientations are the averages of its
// corners', its corners' stay, and elements with one orientation or none keep theirs.
TYPED_TEST(MeshManipulation, QuadraticExtendsOrientationsOfALargeMesh) {
    for (const auto& [threads, minPartItems] : {std::pair<std::size_t, std::size_t>{1, 0}, {0, 0}, {4, 1}}) {
        SCOPED_TRACE(threads);
        TypeParam mesh;
        OrvikTest::make_tet_grid(mesh, 16, 16, 16);
        ASSERT_GE(mesh.get_num_elements(), 20000u);
        std::vector<std::vector<Rotation>> corners;
        double angle = 0.0;
        for (auto& e : mesh.get_elements()) {
            angle += 0.37;
            const int kind = static_cast<int>(corners.size() % 4);
            std::vector<Rotation> rotations;
            if (kind == 1) {
                rotations = {Rotation(CoordinateAxis::Z, angle)};
            } else if (kind >= 2) {
                rotations = {Rotation(CoordinateAxis::Z, angle), Rotation(CoordinateAxis::X, -angle),
                             Rotation(CoordinateAxis::Y, 2.0 * angle), Rotation(-1.0, 0.0, 0.0, 0.0)};
            }
            e->get_orientations() = rotations;
            corners.push_back(rotations);
        }
        mesh.renumber();
        {
            const OrvikPlatform::ScopedThreadBudget budget(threads, minPartItems);
            make_mesh_quadratic(mesh);
        }
        const std::pair<int, int> midsideCorners[] = {{0, 1}, {1, 2}, {2, 0}, {0, 3}, {1, 3}, {2, 3}};
        std::size_t k = 0;
        for (const auto& e : mesh.get_elements()) {
            const std::vector<Rotation>& got = e->get_orientations();
            const std::vector<Rotation>& linear = corners[k++];
            if (linear.size() < 2) {
                ASSERT_EQ(got.size(), linear.size()) << k;
                continue;
            }
            ASSERT_EQ(got.size(), 10u) << k;
            for (int i = 0; i < 4; ++i) {
                ASSERT_EQ(got[i].get_quaternion(), linear[i].get_quaternion()) << k;
            }
            for (int m = 0; m < 6; ++m) {
                Rotation expected;
                expected.set_average(linear[midsideCorners[m].first], linear[midsideCorners[m].second]);
                ASSERT_EQ(got[4 + m].get_quaternion(), expected.get_quaternion()) << k << " midside " << m;
            }
        }
    }
}

// A mesh large enough for the elements to be rebuilt in parts on four threads with the default part size
// (66 000 tetrahedra and a few hundred triangles with fewer midside positions, scattered through the list;
// per-node orientations, one orientation or none in an irregular pattern): every element gets what one pass
// in list order over the plan gives it (type, corners, the plan's midside nodes, its per-node orientations
// extended, hash), the mesh's nodes are its old ones then the plan's. Then the refusal: two elements in
// different parts of the list given a type of the wrong node count; the conversion throws initialize's
// refusal, the first of them holds the type it refused, every element before it is rebuilt and every node an
// element names is in the mesh.
TYPED_TEST(MeshManipulation, QuadraticOfALargeMeshIsOnePassOverThePlan) {
    const OrvikPlatform::ScopedThreadBudget budget(4);
    const auto make = [](TypeParam& mesh) {
        OrvikTest::make_tet_grid(mesh, 22, 25, 20);
        const std::vector<NodeTopology*> nodes = node_list(mesh);
        for (std::size_t k = 0; k + 2 < nodes.size(); k += 37) {
            add_element(mesh, T2D3N, {nodes[k], nodes[k + 1], nodes[k + 2]});
        }
        mesh.renumber();
        mesh.get_elements().sort([](const auto& a, const auto& b) {
            return (a->get_number() * 2654435761u) % 1000003u < (b->get_number() * 2654435761u) % 1000003u;
        });
        mesh.renumber();
        std::uint32_t state = 7;
        for (auto& e : mesh.get_elements()) {
            state = state * 1103515245u + 12345u;
            const std::uint32_t kind = (state >> 16) % 5;
            const double angle = static_cast<double>(e->get_number() % 360);
            if (kind == 1) {
                e->get_orientations() = {Rotation(CoordinateAxis::Z, angle)};
            } else if (kind >= 2) {
                e->get_orientations().assign(e->get_num_nodes(), Rotation(CoordinateAxis::X, angle));
                e->get_orientations()[1] = Rotation(CoordinateAxis::Y, -angle);
            }
        }
    };
    struct Expected {
        std::vector<NodeTopology*> nodes;
        std::vector<GeomType> types;
        std::vector<std::vector<NodeTopology*>> connectivities;
        std::vector<std::vector<std::array<double, 4>>> orientations;
    };
    const auto expect_from_plan = [](TypeParam& mesh, const auto& plan) {
        Expected expected;
        expected.nodes = node_list(mesh);
        for (std::size_t k = 0; k < plan.midsideNodes.size(); ++k) {
            expected.nodes.push_back(plan.midsideNodes.node(k));
        }
        std::size_t midside = 0;
        std::size_t k = 0;
        for (const auto& e : mesh.get_elements()) {
            const GeomType quadratic = get_quadratic_type(e->get_type());
            EXPECT_EQ(plan.types[k++], quadratic);
            expected.types.push_back(quadratic);
            std::vector<NodeTopology*> conn(static_cast<std::size_t>(get_num_nodes(quadratic)));
            const auto corners = get_quadratic_indices_of_linear_nodes(e->get_type());
            for (std::size_t i = 0; i < corners.size(); ++i) {
                conn[corners[i]] = e->get_connectivity()[i];
            }
            std::vector<unsigned int> midsides;
            std::vector<std::pair<unsigned int, unsigned int>> pairs;
            get_quadratic_indices_of_midside_nodes(e->get_type(), midsides, pairs);
            for (const unsigned int position : midsides) {
                conn[position] = plan.midsideNodes.node(plan.midsides[midside++]);
            }
            expected.connectivities.push_back(conn);
            // Per-node orientations extended: the corners keep theirs, each midside node gets the
            // average of its edge's ends'.
            std::vector<Rotation> source = e->get_orientations();
            if (source.size() >= 2) {
                std::vector<Rotation> extended(conn.size());
                for (std::size_t i = 0; i < corners.size(); ++i) {
                    extended[corners[i]] = source[i];
                }
                for (std::size_t m = 0; m < midsides.size(); ++m) {
                    extended[midsides[m]].set_average(extended[pairs[m].first], extended[pairs[m].second]);
                }
                source = extended;
            }
            std::vector<std::array<double, 4>> rotations;
            for (const Rotation& r : source) {
                rotations.push_back(r.get_quaternion());
            }
            expected.orientations.push_back(rotations);
        }
        EXPECT_EQ(midside, plan.midsides.size());
        return expected;
    };

    {
        TypeParam mesh;
        make(mesh);
        ASSERT_GE(mesh.get_num_elements(), 60000u);
        auto plan = OrvikMesh::detail::plan_mesh_quadratic(mesh);
        const Expected expected = expect_from_plan(mesh, plan);
        OrvikMesh::detail::apply_mesh_quadratic(mesh, std::move(plan));
        ASSERT_EQ(node_list(mesh), expected.nodes);
        std::uint32_t number = 0;
        for (const auto& n : mesh.get_nodes()) {
            ASSERT_EQ(n->get_number(), number++);
        }
        std::size_t k = 0;
        for (const auto& e : mesh.get_elements()) {
            ASSERT_EQ(e->get_type(), expected.types[k]) << k;
            ASSERT_EQ(e->get_connectivity(), expected.connectivities[k]) << k;
            ASSERT_EQ(e->get_conn_hash(), OrvikMesh::detail::connectivity_hash(e->get_connectivity())) << k;
            std::vector<std::array<double, 4>> rotations;
            for (const Rotation& r : e->get_orientations()) {
                rotations.push_back(r.get_quaternion());
            }
            ASSERT_EQ(rotations, expected.orientations[k]) << k;
            ++k;
        }
    }
    {
        TypeParam mesh;
        make(mesh);
        auto plan = OrvikMesh::detail::plan_mesh_quadratic(mesh);
        const std::size_t firstRefused = 30011;
        const std::size_t secondRefused = 55007;
        ASSERT_EQ(plan.types[firstRefused], T3D10N);
        ASSERT_EQ(plan.types[secondRefused], T3D10N);
        plan.types[firstRefused] = T3D4N;
        plan.types[secondRefused] = H3D20N;
        const std::size_t numNodes = mesh.get_num_nodes() + plan.midsideNodes.size();
        OrvikTest::expect_orvik_error([&] { OrvikMesh::detail::apply_mesh_quadratic(mesh, std::move(plan)); },
                                      OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                                      {"Connectivity size does not match expected size for type."});
        EXPECT_EQ(mesh.get_num_nodes(), numNodes);
        std::size_t k = 0;
        for (const auto& e : mesh.get_elements()) {
            if (k < firstRefused) {
                ASSERT_FALSE(e->is_linear()) << k;
            } else if (k == firstRefused) {
                EXPECT_EQ(e->get_type(), T3D4N);
                EXPECT_EQ(e->get_num_nodes(), 10u);
            }
            ++k;
        }
        expect_connectivity_in_mesh(mesh);
    }
}

// An element with three orientations for four (eight) nodes, refused by either conversion before any
// change: the refusal names the family's source file and the line each conversion has always reported.
TYPED_TEST(MeshManipulation, ConversionLayoutRefusalsKeepTheirPlaces) {
    struct Case {
        const char* function;
        int line;
        bool toQuadratic;
    };
    for (const Case& c : {Case{"make_mesh_quadratic", 1050, true}, Case{"make_mesh_linear", 1691, false}}) {
        SCOPED_TRACE(c.function);
        TypeParam mesh;
        std::vector<NodeTopology*> nodes;
        for (const Coords& x : {Coords{0, 0}, Coords{1, 0}, Coords{1, 1}, Coords{0, 1}}) {
            nodes.push_back(mesh.add_node(x));
        }
        add_element(mesh, Q2D4N, nodes);
        mesh.renumber();
        if (!c.toQuadratic) {
            make_mesh_quadratic(mesh);
        }
        mesh.get_first_element()->get_orientations().resize(3);
        const std::size_t numNodes = mesh.get_num_nodes();
        const std::size_t elementNodes = mesh.get_first_element()->get_num_nodes();
        try {
            if (c.toQuadratic) {
                make_mesh_quadratic(mesh);
            } else {
                make_mesh_linear(mesh);
            }
            FAIL() << "no exception";
        } catch (const OrvikException& ex) {
            EXPECT_EQ(std::string(ex.what()),
                      "Element 0 has 3 orientations for " + std::to_string(elementNodes) +
                          " nodes.\n\t\tOrvikErrorCode::ERR_PARAMETER_INVALID_VALUE occured in \n\t\t"
                          "source/algorithms/meshmanipulation:" +
                          std::to_string(c.line) + " in\n\t\t function " + c.function);
        }
        EXPECT_EQ(mesh.get_num_nodes(), numNodes);
        EXPECT_EQ(mesh.get_first_element()->get_num_nodes(), elementNodes);
    }
}

// Conversions refuse before any change.
TYPED_TEST(MeshManipulation, QuadraticRefusals) {
    {
        TypeParam mesh;
        auto* a = mesh.add_node(Coords{0, 0});
        auto* b = mesh.add_node(Coords{1, 0});
        auto* c = mesh.add_node(Coords{0, 1});
        add_element(mesh, T2D3N, {a, b, c});
        add_element(mesh, L1D3N, {a, mesh.add_node(Coords{0.5, 0}), b});
        mesh.renumber();
        try {
            make_mesh_quadratic(mesh);
            FAIL() << "no exception";
        } catch (const OrvikException& ex) {
            EXPECT_EQ(ex.get_code(), OrvikErrorCode::ERR_GENERAL);
            EXPECT_EQ(
                std::string(ex.what()),
                "A linear edge is expected to have 2 nodes, but one had more.  Make sure all elements are "
                "linear before the method call.\n\t\tOrvikErrorCode::ERR_GENERAL occured in \n\t\t"
                "source/algorithms/meshmanipulation:100 in\n\t\t function make_mesh_quadratic");
        }
        EXPECT_EQ(mesh.get_num_nodes(), 4u);
        EXPECT_EQ(mesh.get_first_element()->get_type(), T2D3N);
    }
    {
        TypeParam mesh;
        auto* a = mesh.add_node(Coords{0, 0});
        auto* b = mesh.add_node(Coords{1, 0});
        add_element(mesh, L1D2N, {a, b});
        OrvikTest::expect_orvik_error([&] { make_mesh_quadratic(mesh); }, OrvikErrorCode::ERR_NOT_IMPLEMENTED,
                                      {"Quadratic mapping not implemented for type 12"});
        EXPECT_EQ(mesh.get_num_nodes(), 2u);
    }
    {
        // Three orientations on a three-node... four-node element: neither one nor one per node.
        TypeParam mesh;
        std::vector<NodeTopology*> nodes;
        for (const Coords& x : {Coords{0, 0}, Coords{1, 0}, Coords{1, 1}, Coords{0, 1}}) {
            nodes.push_back(mesh.add_node(x));
        }
        add_element(mesh, Q2D4N, nodes)->get_orientations().resize(3);
        EXPECT_THROW(make_mesh_quadratic(mesh), OrvikException);
        EXPECT_EQ(mesh.get_num_nodes(), 4u);
    }
    // An element with a null corner, after elements whose midside nodes are made first: refused before
    // any midpoint of its edges is taken, the mesh as it was. Every other element holds one orientation
    // per node.
    // With the node pass in two halves side by side (parts of one element on four threads), the first
    // refusal in list order is still the one thrown, in either half and with refusals in both.
    struct NullCornerCase {
        const char* name;
        int cells;                 // of the tetrahedron lattice, along each axis
        std::size_t refused;       // the element given the null corner
        unsigned int nullPosition; // its position in the element
        bool inHalves = false;
        std::size_t alsoRefused = 0; // a later element given a null first corner too (0: none)
    };
    for (const NullCornerCase& c :
         {NullCornerCase{"small mesh, first corner", 1, 3, 0},
          NullCornerCase{"small mesh, last corner", 1, 5, 3}, NullCornerCase{"large mesh", 16, 12345, 2},
          NullCornerCase{"halves, in the first", 2, 20, 1, true},
          NullCornerCase{"halves, in the second", 2, 30, 2, true},
          NullCornerCase{"halves, in both", 2, 7, 3, true, 40},
          NullCornerCase{"halves, twice in the second", 2, 25, 0, true, 44}}) {
        SCOPED_TRACE(c.name);
        TypeParam mesh;
        OrvikTest::make_tet_grid(mesh, c.cells, c.cells, c.cells);
        std::size_t k = 0;
        for (auto& e : mesh.get_elements()) {
            if (k % 2 == 0) {
                e->get_orientations().assign(4, Rotation(CoordinateAxis::Z, 0.01 * static_cast<double>(k)));
            }
            if (k == c.refused || (c.alsoRefused != 0 && k == c.alsoRefused)) {
                std::vector<NodeTopology*> conn = e->get_connectivity();
                conn[k == c.refused ? c.nullPosition : 0] = nullptr;
                e->initialize(T3D4N, conn, false, false);
            }
            ++k;
        }
        ASSERT_GT(k, std::max(c.refused, c.alsoRefused));
        const std::vector<NodeTopology*> nodes = node_list(mesh);
        std::vector<std::vector<NodeTopology*>> connectivities;
        for (const auto& e : mesh.get_elements()) {
            connectivities.push_back(e->get_connectivity());
        }
        try {
            const OrvikPlatform::ScopedThreadBudget budget(c.inHalves ? 4 : 0, c.inHalves ? 1 : 0);
            make_mesh_quadratic(mesh);
            FAIL() << "no exception";
        } catch (const OrvikException& ex) {
            EXPECT_EQ(ex.get_code(), OrvikErrorCode::ERR_GENERAL);
            EXPECT_EQ(std::string(ex.what()),
                      "A null value was not set for the quadratic connectivity for element " +
                          std::to_string(c.refused) +
                          "\n\t\tOrvikErrorCode::ERR_GENERAL occured in \n\t\t"
                          "source/algorithms/meshmanipulation:150 in\n\t\t function make_mesh_quadratic");
        }
        EXPECT_EQ(node_list(mesh), nodes);
        k = 0;
        for (const auto& e : mesh.get_elements()) {
            ASSERT_EQ(e->get_type(), T3D4N) << k;
            ASSERT_EQ(e->get_connectivity(), connectivities[k]) << k;
            ASSERT_EQ(e->get_orientations().size(), k % 2 == 0 ? 4u : 0u) << k;
            ++k;
        }
    }
}

// Lookup vectors and parent lists are valid (or cleared) after a conversion, never stale.
TYPED_TEST(MeshManipulation, ConversionLeavesDerivedDataValid) {
    TypeParam mesh;
    add_tet_block(mesh, {0, 0, 0}, 1, 1.0);
    mesh.renumber();
    mesh.build_vectors();
    mesh.update_parents();
    mesh.add_node_group("corners");
    for (const auto& n : mesh.get_nodes()) {
        mesh.add_node_to_group("corners", n.get());
    }
    make_mesh_quadratic(mesh);
    ASSERT_TRUE(mesh.vectors_built());
    std::uint32_t i = 0;
    for (const auto& n : mesh.get_nodes()) {
        EXPECT_EQ(mesh.get_node(i++), n.get());
    }
    ASSERT_TRUE(mesh.parents_updated());
    for (const auto& e : mesh.get_elements()) {
        for (NodeTopology* n : e->get_connectivity()) {
            const auto& parents = mesh.get_parent_elements_of_node(n);
            EXPECT_NE(std::find(parents.begin(), parents.end(), e.get()), parents.end());
        }
    }
    EXPECT_EQ(mesh.get_node_group("corners").size(), 8u);

    // Linear conversion works with the vectors built, rebuilds them and prunes the groups.
    mesh.add_node_group("everything");
    for (const auto& n : mesh.get_nodes()) {
        mesh.add_node_to_group("everything", n.get());
    }
    make_mesh_linear(mesh);
    ASSERT_EQ(mesh.get_num_nodes(), 8u);
    ASSERT_TRUE(mesh.vectors_built());
    i = 0;
    for (const auto& n : mesh.get_nodes()) {
        EXPECT_EQ(mesh.get_node(i++), n.get());
    }
    EXPECT_EQ(mesh.get_node_group("everything").size(), 8u);
    EXPECT_EQ(mesh.get_node_group("corners").size(), 8u);
}

// Classes of coincident points depend on the values only: three values 0.6 tolerances apart give the
// same classes in every order (a set ordered by the tolerant comparison kept one or two of them), and
// points whose first coordinates differ by rounding noise come in the order of their second ones.
TEST(CoincidentPointClasses, DependOnTheValuesOnly) {
    const double t = 1e-12;
    const std::vector<Coords> chain = {{0.0, 5.0}, {0.6 * t, 5.0}, {1.2 * t, 5.0}};
    std::vector<std::size_t> order{0, 1, 2};
    do {
        std::vector<Coords> points;
        for (const std::size_t i : order) {
            points.push_back(chain[i]);
        }
        const OrvikMesh::detail::PointClasses classes =
            OrvikMesh::detail::coincident_point_classes(points, t);
        std::vector<Coords> firsts;
        for (const std::uint32_t k : classes.first) {
            firsts.push_back(points[k]);
        }
        EXPECT_EQ(firsts, (std::vector<Coords>{chain[0], chain[2]})) << order[0] << order[1] << order[2];
        std::vector<std::uint32_t> classOf(3);
        for (std::size_t k = 0; k < 3; ++k) {
            classOf[order[k]] = classes.classOf[k];
        }
        EXPECT_EQ(classOf, (std::vector<std::uint32_t>{0, 0, 1})) << order[0] << order[1] << order[2];
    } while (std::next_permutation(order.begin(), order.end()));

    // Rounding noise in x: ordered by y; far apart in x: ordered by x; a point that is not a number last,
    // in a class of its own, as is every exact twin of another point.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Coords> points = {{1e-19, 2.0}, {3.0, 0.0},    {nan, 0.0},
                                        {0.0, 1.0},   {-1e-19, 3.0}, {0.0, 1.0}};
    const OrvikMesh::detail::PointClasses classes = OrvikMesh::detail::coincident_point_classes(points, t);
    EXPECT_EQ(classes.first, (std::vector<std::uint32_t>{3, 0, 4, 1, 2}));
    EXPECT_EQ(classes.classOf, (std::vector<std::uint32_t>{1, 3, 4, 0, 2, 0}));
    EXPECT_EQ(classes.order, (std::vector<std::uint32_t>{3, 5, 0, 4, 1, 2}));

    EXPECT_TRUE(OrvikMesh::detail::coincident_point_classes({}, t).first.empty());
    EXPECT_TRUE(OrvikTest::throws_orvik(
        [] {
            OrvikMesh::detail::coincident_point_classes({{0.0, 0.0}, {0.0}}, 1e-12);
        },
        OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, "Coord sizes do not match.",
        "source/algorithms/meshmanipulation", "coincident_point_classes"));
    EXPECT_TRUE(OrvikTest::throws_orvik(
        [] {
            OrvikMesh::detail::coincident_point_classes({{0, 0, 0, 0}}, 1e-12);
        },
        OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, "Coord must be of size 1-3",
        "source/algorithms/meshmanipulation", "coincident_point_classes"));
}

// The merge's decisions on point sets that exercise its order rule, in one pass and on threads (parts
// of one point and of half the points), both checked against the rule by brute force: a point within the
// tolerance of earlier survivors goes to the earliest of them.
TEST(CoincidentSurvivors, OnThreadsAsInOnePass) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::string name;
        unsigned int dim;
        double tolerance;
        std::vector<double> coords; // dim values per point
    };
    std::vector<Case> cases;
    {
        // Chains: neighbours 0.6 tolerances apart coincide, their ends do not; points in a scrambled
        // order, so that a point's earliest partner is often merged itself. The extent is small, so the
        // cells are four tolerances wide and windows cross cell boundaries.
        for (unsigned int dim = 1; dim <= 3; ++dim) {
            Case c{"chains in " + std::to_string(dim) + " dimensions", dim, 1e-13, {}};
            for (std::uint32_t i = 0; i < 400; ++i) {
                for (unsigned int a = 0; a < dim; ++a) {
                    c.coords.push_back(0.5 + 0.6e-13 * double((i * (7 + 5 * a) + a) % 9) +
                                       (i % (13 + a) == 0 ? 1e-9 : 0.0));
                }
            }
            cases.push_back(c);
        }
    }
    {
        // Clusters: points scattered within +-0.9 tolerances of a few centres (several candidates per
        // point, some of them merged), and exact twins.
        std::mt19937 random(7);
        std::uniform_real_distribution<double> offset(-0.9, 0.9);
        Case c{"clusters with several candidates", 3, 1e-6, {}};
        for (int i = 0; i < 600; ++i) {
            const int centre = static_cast<int>(random() % 12);
            for (unsigned int a = 0; a < 3; ++a) {
                c.coords.push_back(0.01 * (centre + a) + (i % 5 == 0 ? 0.0 : 1e-6 * offset(random)));
            }
        }
        cases.push_back(c);
    }
    {
        // At the tolerance's edge: a tolerance and coordinates exact in binary, so that a point exactly
        // one tolerance away coincides and the next double beyond does not.
        Case c{"at the tolerance's edge", 2, 0.25, {}};
        const double beyond = std::nextafter(0.25, 1.0);
        for (const double x :
             {0.0, 0.25, 0.5, 0.75, beyond, 0.5 + beyond, 1.0 + beyond, 1.0, -0.25, -beyond, 0.125}) {
            c.coords.insert(c.coords.end(), {x, 3.0});
            c.coords.insert(c.coords.end(), {3.0, x});
        }
        cases.push_back(c);
    }
    {
        // Values that are not numbers never coincide; infinities coincide with their twins.
        Case c{"not numbers and infinities", 3, 1e-12, {}};
        for (int i = 0; i < 40; ++i) {
            const double special[] = {nan, inf, -inf, 1.0, 0.0};
            c.coords.insert(c.coords.end(), {special[i % 5], special[(i / 5) % 5], 2.0});
        }
        cases.push_back(c);
    }
    for (const double tolerance : {0.0, -1.0}) {
        Case c{"tolerance " + std::to_string(tolerance), 1, tolerance, {}};
        for (int i = 0; i < 50; ++i) {
            c.coords.push_back(double(i % 7) * 1e-300);
        }
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        const std::size_t count = c.coords.size() / c.dim;
        std::vector<std::uint32_t> expected(count);
        for (std::uint32_t k = 0; k < count; ++k) {
            expected[k] = k;
            for (std::uint32_t j = 0; j < k; ++j) {
                bool within = expected[j] == j;
                for (unsigned int a = 0; a < c.dim && within; ++a) {
                    const double x = c.coords[k * c.dim + a];
                    const double y = c.coords[j * c.dim + a];
                    within = x - c.tolerance <= y && y <= x + c.tolerance;
                }
                if (within) {
                    expected[k] = j;
                    break;
                }
            }
        }
        std::set<std::uint32_t> survivors(expected.begin(), expected.end());
        // In one pass, on threads in parts of one point, and in two parts.
        for (const auto& [threads, minPartItems] :
             {std::pair<std::size_t, std::size_t>{1, 0}, {4, 1}, {4, std::max<std::size_t>(count / 2, 1)}}) {
            const OrvikPlatform::ScopedThreadBudget budget(threads, minPartItems);
            EXPECT_EQ(detail::coincident_survivors(c.coords.data(), count, c.dim, c.tolerance), expected)
                << c.name << ", " << threads << " threads, parts of " << minPartItems;
        }
        // Every fixture but the negative tolerance merges some points.
        EXPECT_EQ(survivors.size() < count, c.tolerance >= 0.0) << c.name;
    }
}

} // namespace meshmanipulation_test
