// Nodes, edges, faces and elements: numbering, tolerance, hashing, caches, adjacency, linearization and
// the orientation correction.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "source/topology/elementtopology.h"

using namespace OrvikMesh;

namespace {

// Builds small sets of nodes by hand, forms edges, faces and elements over them, and compares the
// results with values worked out beforehand. Nodes owns the nodes and hands out raw pointers, so
// the objects built over them are usable only while it lives. Expected errors go through
// message_of, which turns a thrown OrvikException into its text. The node tolerance is a single
// value reached through static functions and shared by the tests, so those that change it use
// scoped guards and check that the starting value is back.
struct Nodes {
    std::vector<std::unique_ptr<NodeTopology>> owned;
    NodeTopology* add(std::vector<double> c) {
        // Each node is its own heap allocation, so pointers handed out earlier stay valid when the
        // vector grows. Hashes and sorted lists depend on these addresses.
        owned.push_back(std::make_unique<NodeTopology>(c));
        return owned.back().get();
    }
};

// Returns an empty string when nothing is thrown, so a search for the expected text then finds
// nothing and the check fails. An exception of another type is not caught here and reaches Google
// Test as a failure.
std::string message_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const OrvikException& e) {
        return e.what();
    }
    return "";
}

TEST(NodeTopology, ToleranceOrderAndArithmetic) {
    EXPECT_EQ(NodeTopology::get_tolerance(), 1e-12);
    // With a tolerance of 1e-12, b lies 5e-13 from a, so neither is less than the other and they
    // count as equivalent. c lies 2e-12 away and is ordered after a.
    NodeTopology a({0, 0, 0}), b({5e-13, 0, 0}), c({2e-12, 0, 0});
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_TRUE(a < c);

    NodeTopology n({1, 2, 3});
    // The coordinates come back in the order of the requested indices: index 2 gives 3, then index
    // 0 gives 1.
    EXPECT_EQ(n.get_coords_at({2, 0}), (std::vector<double>{3, 1}));
    const std::string text = message_of([&] { n += std::vector<double>{1, 1}; });
    EXPECT_NE(text.find("Vector size mismatch."), std::string::npos);
    EXPECT_NE(text.find("ERR_PARAMETER_WRONG_SIZE"), std::string::npos);
    EXPECT_NE(text.find(" function operator +="), std::string::npos);
    // The refused addition must leave all three coordinates as they were, so the size has to be
    // checked before the first sum is stored.
    EXPECT_EQ(n.get_coords(), (std::vector<double>{1, 2, 3}));
    n += std::vector<double>{1, 1, 1};
    EXPECT_EQ(n.get_coords(), (std::vector<double>{2, 3, 4}));
}

TEST(NodeTopology, ScopedToleranceIsRestoredOnThrow) {
    const double before = NodeTopology::get_tolerance();
    try {
        // The guard lives inside the try block, so unwinding destroys it before the handler runs,
        // and the check after the handler sees the restored value.
        const ScopedNodeTolerance guard(1e-3);
        EXPECT_EQ(NodeTopology::get_tolerance(), 1e-3);
        throw std::runtime_error("x");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(NodeTopology::get_tolerance(), before);
}

// A guard that ends while a reader guard that began within its lifetime is still alive (the work's rule
// broken) neither throws nor ends the process, whether it ends in order or while an exception unwinds: the
// value it found is back.
TEST(NodeTopology, ScopedToleranceEndingBesideReadersRestoresWithoutThrowing) {
    // A destructor that lets an exception out ends the process, so this property is fixed at
    // compile time rather than left to the run below.
    static_assert(std::is_nothrow_destructible_v<ScopedNodeTolerance>);
    const double before = NodeTopology::get_tolerance();
    for (const bool unwinding : {false, true}) {
        // Declared outside the try block so that the readers outlive the guard in both rounds.
        // They are destroyed at the end of each round, which lets the next round's guard change
        // the tolerance again.
        std::optional<NodeToleranceReaders> readers;
        try {
            const ScopedNodeTolerance guard(1e-3);
            // The readers must start after the guard: with readers already alive, a guard asking
            // for 1e-3 would be refused and there would be nothing to restore.
            readers.emplace();
            if (unwinding) {
                throw std::runtime_error("x");
            }
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(NodeTopology::get_tolerance(), before) << unwinding;
        // The readers still refuse a change.
        EXPECT_NE(message_of([] { NodeTopology::set_tolerance(1e-3); }).find("worker threads read it"),
                  std::string::npos);
        EXPECT_EQ(NodeTopology::get_tolerance(), before);
    }
}

// While readers are alive a guard may set only the value in force (and then restores nothing); another
// value is refused before the guard exists. Nested guards give back their values in reverse order.
TEST(NodeTopology, ScopedToleranceBesideReadersAndNested) {
    const double before = NodeTopology::get_tolerance();
    {
        // The inner braces limit the readers' lifetime. They must be gone before the nested guards
        // further down, which change the value.
        const NodeToleranceReaders readers;
        {
            const ScopedNodeTolerance same(before);
            EXPECT_EQ(NodeTopology::get_tolerance(), before);
        }
        EXPECT_EQ(NodeTopology::get_tolerance(), before);
        // The constructor throws, so no guard object exists, no destructor runs, and the tolerance
        // must still be the one found at the start.
        const std::string refused = message_of([] { const ScopedNodeTolerance other(1e-3); });
        EXPECT_NE(refused.find("The node tolerance cannot change while worker threads read it."),
                  std::string::npos);
        EXPECT_EQ(NodeTopology::get_tolerance(), before);
    }
    {
        const ScopedNodeTolerance outer(1e-3);
        {
            // The inner guard remembers 1e-3, not the original value. Leaving its block gives back
            // 1e-3, and only the end of the outer guard brings back the starting tolerance.
            const ScopedNodeTolerance inner(1e-6);
            EXPECT_EQ(NodeTopology::get_tolerance(), 1e-6);
        }
        EXPECT_EQ(NodeTopology::get_tolerance(), 1e-3);
    }
    EXPECT_EQ(NodeTopology::get_tolerance(), before);
}

TEST(EdgeTopology, HashLengthAndCentroid) {
    Nodes ns;
    auto* a = ns.add({0, 0, 0});
    auto* b = ns.add({5, 5, 0});
    auto* c = ns.add({2, 0, 0});
    // A second object at the same coordinates as a. It separates the two notions of equality: the
    // hash follows node addresses, while the ordering sees no difference between the edges.
    auto* a2 = ns.add({0, 0, 0});
    EdgeTopology ab(EdgeGeomType::EDGE_2N, {a, c}), ba(EdgeGeomType::EDGE_2N, {c, a}),
        other(EdgeGeomType::EDGE_2N, {a2, c});
    // Listing the nodes the other way round gives the same hash, because the addresses are sorted
    // before hashing.
    EXPECT_EQ(ab.get_conn_hash(), ba.get_conn_hash());
    EXPECT_NE(ab.get_conn_hash(), other.get_conn_hash());
    EXPECT_FALSE(ab < other);
    EXPECT_FALSE(other < ab);
    // The middle node b lies off the line at (5, 5, 0) and does not count: the length is the
    // straight distance from the first node to the last, from (0, 0, 0) to (2, 0, 0).
    EXPECT_DOUBLE_EQ(EdgeTopology(EdgeGeomType::EDGE_3N, {a, b, c}).get_length(), 2.0);
    EXPECT_NE(message_of([&] {
                  EdgeTopology(static_cast<EdgeGeomType>(0), {a, b}).get_length();
              }).find("Unsupported edge type."),
              std::string::npos);
    // An edge without nodes has no mean position, so the centroid comes back as an empty vector
    // instead of a division by zero.
    EXPECT_TRUE(EdgeTopology(EdgeGeomType::EDGE_2N, {}).get_centroid().empty());
}

// The stack-sorted hash equals hash_vector of the address-sorted list, for every length up to past the
// inline limit, with repeated nodes, in any order.
TEST(ConnectivityHash, EqualsHashOfTheAddressSortedList) {
    Nodes ns;
    std::vector<NodeTopology*> pool;
    for (int i = 0; i < 40; ++i) {
        pool.push_back(ns.add({double(i), 0, 0}));
    }
    for (std::size_t n = 0; n <= 40; ++n) {
        std::vector<NodeTopology*> list;
        for (std::size_t k = 0; k < n; ++k) {
            // The step 7 shares no factor with the pool size 40, so up to 40 picks are all
            // different before the repeat is planted. For n = 3 the indices are 3, 10 and 17.
            list.push_back(pool[(k * 7 + n) % pool.size()]);
        }
        // Position 3 exists only from four nodes on, so shorter lists stay without a repeat.
        if (n > 3) {
            list[1] = list[3]; // a repeated node
        }
        // The expected value comes from a plain std::sort of a copy, leaving the list handed to
        // connectivity_hash in its scrambled order.
        std::vector<NodeTopology*> sorted = list;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(OrvikMesh::detail::connectivity_hash(list), hash_vector(sorted)) << n << " nodes";
        std::reverse(list.begin(), list.end());
        EXPECT_EQ(OrvikMesh::detail::connectivity_hash(list), hash_vector(sorted)) << n << " nodes reversed";
    }
}

// The lengths sorted by a network (4 and 10 nodes): every list of two distinct nodes in every
// arrangement (a network that sorts all lists of two values sorts every list), and the values of
// shuffled lists of distinct nodes, equal hash_vector of the address-sorted list.
TEST(ConnectivityHash, SortsEveryArrangementOfTheNetworkLengths) {
    Nodes ns;
    std::vector<NodeTopology*> pool;
    for (int i = 0; i < 10; ++i) {
        pool.push_back(ns.add({double(i), 0, 0}));
    }
    // Sorting the pool by address makes pool[0] the smaller of the two values used below, and
    // makes the first n entries an already sorted list for the shuffle rounds.
    std::sort(pool.begin(), pool.end());
    for (const std::size_t n : {std::size_t{4}, std::size_t{10}}) {
        // Each bit chooses pool[0] or pool[1] for one position, so there are 16 lists for four
        // nodes and 1024 for ten. With n = 4, bits = 5 gives pool[1], pool[0], pool[1], pool[0].
        for (std::uint32_t bits = 0; bits < (1u << n); ++bits) {
            std::vector<NodeTopology*> list;
            for (std::size_t k = 0; k < n; ++k) {
                list.push_back(pool[(bits >> k) & 1u]);
            }
            std::vector<NodeTopology*> sorted = list;
            std::sort(sorted.begin(), sorted.end());
            // An assertion that stops the test is used because one wrong exchange in the network
            // would otherwise be reported for a great many lists.
            ASSERT_EQ(OrvikMesh::detail::connectivity_hash(list), hash_vector(sorted)) << n << " " << bits;
        }
        std::vector<NodeTopology*> list(pool.begin(), pool.begin() + static_cast<std::ptrdiff_t>(n));
        const std::vector<NodeTopology*> sorted = list;
        // A fixed seed gives the same shuffles on every run, so the round printed with a failure
        // can be reproduced.
        std::uint64_t state = 12345;
        for (int round = 0; round < 2000; ++round) {
            // A Fisher-Yates shuffle, going on from the previous round's order. It only swaps
            // entries, so the sorted list taken before the loop stays the right reference.
            for (std::size_t k = n - 1; k > 0; --k) {
                state = state * 6364136223846793005ULL + 1442695040888963407ULL;
                // The upper bits of the state are used because the low bits of a generator that
                // wraps at 2^64 repeat after short periods.
                std::swap(list[k], list[(state >> 33) % (k + 1)]);
            }
            ASSERT_EQ(OrvikMesh::detail::connectivity_hash(list), hash_vector(sorted)) << n << " " << round;
        }
    }
}

TEST(FaceTopology, GeometryContainmentAndCoincidence) {
    Nodes ns;
    auto* p0 = ns.add({0, 0, 0});
    auto* p1 = ns.add({1, 0, 0});
    auto* p2 = ns.add({0, 1, 0});
    FaceTopology tri(FaceGeomType::FACE_TRI_3N, {p0, p1, p2});
    // The normal follows the node order: p0 to p1 is +x and p0 to p2 is +y, so their cross product
    // is +z. Points above the plane therefore have a positive distance and points below a negative
    // one.
    const auto n = tri.get_normal();
    EXPECT_NEAR(n[0], 0, 1e-15);
    EXPECT_NEAR(n[1], 0, 1e-15);
    EXPECT_NEAR(n[2], 1, 1e-15);
    EXPECT_NEAR(tri.get_signed_distance({0, 0, 2}), 2, 1e-15);
    EXPECT_NEAR(tri.get_signed_distance({0, 0, -1}), -1, 1e-15);

    FaceTopology edgeFace(FaceGeomType::FACE_LINE_2N, {p0, p1});
    EXPECT_TRUE(tri.contains_nodes_of(&tri));
    EXPECT_TRUE(tri.contains_nodes_of(&edgeFace));
    // Same coordinates as p2 but another object. Containment and common nodes go by pointer, so
    // this face is not contained in tri and shares only p0 and p1 with it.
    auto* foreign = ns.add({0, 1, 0});
    FaceTopology withForeign(FaceGeomType::FACE_TRI_3N, {p0, p1, foreign});
    EXPECT_FALSE(tri.contains_nodes_of(&withForeign));
    EXPECT_EQ(tri.get_common_nodes(&withForeign).size(), 2u);

    auto* near = ns.add({1e-16, 0, 0});
    // At 1e-14 this node is well inside the general tolerance of 1e-12, yet it must not match p0,
    // while the one at 1e-16 must. Coincidence is thus judged more strictly than node ordering,
    // and without changing the general tolerance.
    auto* far = ns.add({1e-14, 0, 0});
    const double before = NodeTopology::get_tolerance();
    FaceTopology a(FaceGeomType::FACE_LINE_2N, {p0, p1});
    FaceTopology b(FaceGeomType::FACE_LINE_2N, {near, ns.add({5, 5, 5})});
    FaceTopology c(FaceGeomType::FACE_LINE_2N, {far, ns.add({5, 5, 5})});
    const auto mapB = a.get_coincident_node_map(&b);
    ASSERT_EQ(mapB.size(), 1u);
    EXPECT_EQ(mapB.at(p0), near);
    EXPECT_TRUE(a.get_coincident_node_map(&c).empty());
    EXPECT_EQ(NodeTopology::get_tolerance(), before);
}

// Two nodes of the other face 0.6e-15 apart: each node of this face maps to the nearer one, whatever the
// other face's node order (a set ordered by the tolerant comparison kept only the first of the two, so
// a node maps to the other or to none depending on that order).
TEST(FaceTopology, CoincidentNodeMapDoesNotDependOnTheNodeOrder) {
    Nodes ns;
    auto* p = ns.add({0, 0, 0});
    // From p, a is 0 away and b 0.6e-15. From q, a is 1.2e-15 away and b only 0.6e-15. The nearest
    // choice therefore pairs p with a and q with b.
    auto* q = ns.add({1.2e-15, 0, 0});
    auto* far = ns.add({1, 0, 0});
    auto* a = ns.add({0, 0, 0});
    auto* b = ns.add({0.6e-15, 0, 0});
    const FaceTopology mine(FaceGeomType::FACE_TRI_3N, {p, q, far});
    for (const bool swapped : {false, true}) {
        const FaceTopology other(FaceGeomType::FACE_TRI_3N,
                                 swapped ? std::vector<NodeTopology*>{b, a, ns.add({5, 5, 5})}
                                         : std::vector<NodeTopology*>{a, b, ns.add({5, 5, 5})});
        const auto map = mine.get_coincident_node_map(&other);
        // Comparing the whole map also checks that far, which has no counterpart in the other
        // face, gets no entry.
        EXPECT_EQ(map, (std::map<NodeTopology*, NodeTopology*>{{p, a}, {q, b}})) << swapped;
    }
}

TEST(FaceTopology, LinearizeKeepsCornersAndRefusesLinearFaces) {
    Nodes ns;
    std::vector<NodeTopology*> six;
    for (int i = 0; i < 6; ++i) {
        six.push_back(ns.add({double(i), 0, 0}));
    }
    // Despite its name this is a quadratic triangle: corners sit at positions 0, 2 and 4, with the
    // midside nodes between them.
    FaceTopology quad(FaceGeomType::FACE_TRI_6N, six);
    quad.linearize();
    EXPECT_EQ(quad.get_type(), FaceGeomType::FACE_TRI_3N);
    EXPECT_EQ(quad.get_connectivity(), (std::vector<NodeTopology*>{six[0], six[2], six[4]}));
    // Linearizing has to refresh the hash as well as the node list. The reference face lists the
    // same corners from another starting node, which the address sorting makes irrelevant.
    EXPECT_EQ(quad.get_conn_hash(),
              FaceTopology(FaceGeomType::FACE_TRI_3N, {six[4], six[0], six[2]}).get_conn_hash());
    FaceTopology lin(FaceGeomType::FACE_TRI_3N, {six[0], six[1], six[2]});
    // A face that is already linear is refused with an exception, and its type and three nodes
    // must be unchanged afterwards.
    EXPECT_THROW(lin.linearize(), OrvikException);
    EXPECT_EQ(lin.get_type(), FaceGeomType::FACE_TRI_3N);
    EXPECT_EQ(lin.get_connectivity().size(), 3u);
}

TEST(ElementTopology, InitializeAndOrientations) {
    Nodes ns;
    std::vector<NodeTopology*> four, ten;
    for (int i = 0; i < 10; ++i) {
        ten.push_back(ns.add({double(i), 0, 0}));
    }
    four.assign(ten.begin(), ten.begin() + 4);

    ElementTopology e;
    e.initialize(GeomType::T3D4N, four, false, false);
    EXPECT_EQ(e.get_num_nodes(), 4u);
    // The size check throws after the new data is stored: the element, which had four nodes, is
    // left as T3D4N with three. Code that catches this error must not count on the previous
    // connectivity.
    const std::string text = message_of([&] {
        e.initialize(GeomType::T3D4N, std::vector<NodeTopology*>(four.begin(), four.begin() + 3), false,
                     false);
    });
    EXPECT_NE(text.find("Connectivity size does not match expected size for type."), std::string::npos);
    EXPECT_EQ(e.get_type(), GeomType::T3D4N);
    EXPECT_EQ(e.get_num_nodes(), 3u);
    // A polygon has no fixed node count, so ten nodes pass the size check.
    EXPECT_NO_THROW(e.initialize(GeomType::POLYGON, ten, false, false));

    ElementTopology q;
    EXPECT_NE(message_of([&] { q.get_orientation(0); }).find("Orientaitons have not been allocated yet."),
              std::string::npos);
    q.initialize(GeomType::T3D10N, ten, true, false);
    EXPECT_EQ(q.get_orientations().size(), 10u);
    std::vector<NodeTopology*> reversed(ten.rbegin(), ten.rend());
    // The element already holds ten orientations. Initializing it again with the last flag set
    // does not reduce them, unlike the fresh element below.
    q.initialize(GeomType::T3D10N, reversed, true, true);
    EXPECT_EQ(q.get_orientations().size(), 10u);

    ElementTopology single;
    single.initialize(GeomType::T3D4N, four, true, true);
    // With both flags set on a fresh element one orientation serves every node, so index 5 answers
    // with the first entry even though the element has four nodes.
    EXPECT_EQ(&single.get_orientation(5), &single.get_orientations()[0]);

    std::vector<NodeTopology*> locals = {ten[0], ten[1], ten[2]};
    ten[0]->set_local_number(7);
    ten[1]->set_local_number(3);
    ten[2]->set_local_number(9);
    ElementTopology t;
    t.initialize(GeomType::T2D3N, locals, false, false);
    // Local numbers are read from the nodes and returned in connectivity order, neither sorted nor
    // made consecutive.
    EXPECT_EQ(t.get_local_connectivity(), (std::vector<unsigned int>{7, 3, 9}));
}

TEST(ElementTopology, FaceCacheSharedFacesAndAdjacency) {
    Nodes ns;
    auto* a = ns.add({0, 0, 0});
    auto* b = ns.add({1, 0, 0});
    auto* c = ns.add({0, 1, 0});
    auto* d = ns.add({0, 0, 1});
    auto* e = ns.add({0, 0, -1});
    ElementTopology t1, t2;
    t1.initialize(GeomType::T3D4N, {a, b, c, d}, false, false);
    // The common face a, b, c is listed here as a, c, b, so the two tetrahedra see it with
    // opposite windings. Matching must not depend on the node order.
    t2.initialize(GeomType::T3D4N, {a, c, b, e}, false, false);
    auto& faces = t1.get_faces();
    ASSERT_EQ(faces.size(), 4u);
    for (const auto& f : faces) {
        EXPECT_EQ(f->get_connectivity().size(), 3u);
    }
    const FaceTopology* first = faces[0].get();
    // The same address on the second call shows that the faces are kept by the element and not
    // rebuilt on each request.
    EXPECT_EQ(t1.get_faces()[0].get(), first);
    const auto shared = t1.get_shared_face(&t2);
    // The result holds one face from each element: equal hashes because the nodes are the same,
    // different objects because each element owns its faces.
    ASSERT_EQ(shared.size(), 2u);
    EXPECT_EQ(shared[0]->get_conn_hash(), shared[1]->get_conn_hash());
    EXPECT_NE(shared[0], shared[1]);
    EXPECT_TRUE(t1.is_adjacent_to(&t2));
    EXPECT_TRUE(t2.is_adjacent_to(&t1));
    EXPECT_FALSE(t1.is_adjacent_to(&t1));
    // Replacing a node changes three of the four faces, so the list must be usable again after the
    // faces were already requested.
    t1.replace_node(d, ns.add({1, 1, 1}));
    EXPECT_EQ(t1.get_faces().size(), 4u);

    // Triangles sharing an edge: adjacent in 2-D coordinates, not in 3-D ones.
    auto* p = ns.add({0, 0});
    auto* q = ns.add({1, 0});
    auto* r = ns.add({0, 1});
    auto* s = ns.add({1, 1});
    ElementTopology u1, u2;
    u1.initialize(GeomType::T2D3N, {p, q, r}, false, false);
    u2.initialize(GeomType::T2D3N, {q, s, r}, false, false);
    EXPECT_TRUE(u1.is_adjacent_to(&u2));
    // The same arrangement with a third coordinate of zero. Two shared nodes were enough with two
    // coordinates but are not with three, where a common face is needed.
    ElementTopology v1, v2;
    v1.initialize(GeomType::T2D3N, {a, b, c}, false, false);
    v2.initialize(GeomType::T2D3N, {b, ns.add({1, 1, 0}), c}, false, false);
    EXPECT_FALSE(v1.is_adjacent_to(&v2));
}

TEST(ElementTopology, QuadraticAdjacencyAndLinearize) {
    Nodes ns;
    std::vector<NodeTopology*> n;
    for (int i = 0; i < 14; ++i) {
        n.push_back(ns.add({double(i), double(i * i % 7), double(i % 3)}));
    }
    ElementTopology q1, q2;
    q1.initialize(GeomType::T3D10N, {n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], n[8], n[9]}, false,
                  false);
    // Shares face 0-1-2 with its three midside nodes 4, 5, 6.
    q2.initialize(GeomType::T3D10N, {n[0], n[2], n[1], n[10], n[6], n[5], n[4], n[11], n[12], n[13]}, false,
                  false);
    // The midside nodes follow the reversed corner order 0, 2, 1: node 6 lies between 0 and 2,
    // node 5 between 2 and 1, and node 4 between 1 and 0.
    EXPECT_TRUE(q1.is_adjacent_to(&q2));
    // Sharing only the three corner nodes of that face is not enough for quadratic elements.
    ElementTopology q4;
    q4.initialize(GeomType::T3D10N,
                  {n[0], n[2], n[1], n[10], n[11], n[12], n[13], ns.add({0, 0, 9}), ns.add({1, 0, 9}),
                   ns.add({2, 0, 9})},
                  false, false);
    EXPECT_FALSE(q1.is_adjacent_to(&q4));

    ElementTopology t6;
    std::vector<NodeTopology*> six(n.begin(), n.begin() + 6);
    t6.initialize(GeomType::T2D6N, six, true, false);
    for (int i = 0; i < 6; ++i) {
        // A different second argument for each node makes the rotations distinguishable, so the
        // check below can tell whose orientation was kept.
        t6.get_orientations()[i] = Rotation(std::vector<double>{0, 0, 1}, 10.0 * i);
    }
    // Copied before linearizing, because the orientation list is then cut from six entries to
    // three and entry 2 no longer belongs to the same node.
    const Rotation r2 = t6.get_orientations()[2];
    t6.linearize();
    EXPECT_EQ(t6.get_type(), GeomType::T2D3N);
    EXPECT_EQ(t6.get_connectivity(), (std::vector<NodeTopology*>{n[0], n[2], n[4]}));
    ASSERT_EQ(t6.get_orientations().size(), 3u);
    // Corners 0, 2 and 4 move to positions 0, 1 and 2, and their orientations must move with them.
    EXPECT_EQ(t6.get_orientations()[1].get_quaternion(), r2.get_quaternion());
}

struct OrderCase {
    const char* name;
    GeomType type;
    std::vector<std::vector<double>> coords;
    // Whether the correction is expected to change the connectivity; false covers both
    // well-ordered and degenerate shapes.
    bool reorders;
};

TEST(ElementTopology, ConnectivityOrderCorrection) {
    const std::vector<std::vector<double>> hexCorners = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                                         {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    // H3D20N: ring 0-7 bottom (corners at even positions), 8-11 verticals, 12-19 top.
    const auto hex20 = [&](bool mirrored) {
        std::vector<std::vector<double>> c(20);
        const int bottom[4] = {0, 1, 2, 3};
        for (int k = 0; k < 4; ++k) {
            // For k = 1, a is (1, 0, 0) and b is (1, 1, 0): position 2 gets the corner, 3 the
            // midside (1, 0.5, 0), 9 the vertical (1, 0, 0.5), and 14 and 15 the same two points
            // at z = 1.
            const auto& a = hexCorners[bottom[k]];
            const auto& b = hexCorners[bottom[(k + 1) % 4]];
            c[2 * k] = a;
            c[2 * k + 1] = {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, 0};
            c[8 + k] = {a[0], a[1], 0.5};
            c[12 + 2 * k] = {a[0], a[1], 1};
            c[12 + 2 * k + 1] = {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, 1};
        }
        // Negating x keeps the shape and the node numbering but turns the handedness, which is
        // what the correction has to detect.
        if (mirrored) {
            for (auto& p : c) {
                p[0] = -p[0];
            }
        }
        return c;
    };
    const auto wedge15 = [](bool upsideDown) {
        const std::vector<std::vector<double>> tri = {{0, 0}, {1, 0}, {0, 1}};
        std::vector<std::vector<double>> c(15);
        // Exchanging the two heights puts the first ring on top, so the wedge is turned inside out
        // without touching its x and y values.
        const double z0 = upsideDown ? 1 : 0, z1 = upsideDown ? 0 : 1;
        for (int k = 0; k < 3; ++k) {
            const auto& a = tri[k];
            const auto& b = tri[(k + 1) % 3];
            c[2 * k] = {a[0], a[1], z0};
            c[2 * k + 1] = {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, z0};
            c[6 + k] = {a[0], a[1], 0.5};
            c[9 + 2 * k] = {a[0], a[1], z1};
            c[9 + 2 * k + 1] = {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, z1};
        }
        return c;
    };
    // For triangles the sign of the cross product in x and y decides. The clockwise one gives 0*0
    // - 1*1 = -1 and is reordered, the one in space gives +1 whatever its z values, and the
    // collinear one gives 0 and stays as it is.
    const OrderCase cases[] = {
        {"clockwise triangle", GeomType::T2D3N, {{0, 0}, {0, 1}, {1, 0}}, true},
        {"anticlockwise triangle in space", GeomType::T2D3N, {{0, 0, 5}, {1, 0, -3}, {0, 1, 7}}, false},
        {"collinear triangle", GeomType::T2D3N, {{0, 0}, {1, 0}, {2, 0}}, false},
        {"clockwise quad", GeomType::Q2D4N, {{0, 0}, {0, 1}, {1, 1}, {1, 0}}, true},
        {"clockwise Q2D8N",
         GeomType::Q2D8N,
         {{0, 0}, {0, 0.5}, {0, 1}, {0.5, 1}, {1, 1}, {1, 0.5}, {1, 0}, {0.5, 0}},
         true},
        {"clockwise T2D6N", GeomType::T2D6N, {{0, 0}, {0, 0.5}, {0, 1}, {0.5, 0.5}, {1, 0}, {0.5, 0}}, true},
        {"upright wedge", GeomType::W3D15N, wedge15(false), false},
        {"upside-down wedge", GeomType::W3D15N, wedge15(true), true},
        {"positive hexahedron", GeomType::H3D20N, hex20(false), false},
        {"mirrored hexahedron", GeomType::H3D20N, hex20(true), true},
    };
    for (const auto& c : cases) {
        Nodes ns;
        std::vector<NodeTopology*> conn;
        for (const auto& x : c.coords) {
            conn.push_back(ns.add(x));
        }
        ElementTopology e;
        e.initialize(c.type, conn, false, false);
        e.correct_element_connectivity_order();
        EXPECT_EQ(e.get_connectivity() != conn, c.reorders) << c.name;
        if (c.reorders) {
            // The first node is kept in place and the rest reversed around it. The second call
            // below must then find a positive orientation, or the order would flip back and forth.
            EXPECT_EQ(e.get_connectivity()[0], conn[0]) << c.name;
            const auto once = e.get_connectivity();
            e.correct_element_connectivity_order();
            EXPECT_EQ(e.get_connectivity(), once) << c.name << ": a second call changes nothing";
        }
        // Reversing a ring of eight around its first node sends position 1 to position 7.
        if (c.type == GeomType::Q2D8N && c.reorders) {
            EXPECT_EQ(e.get_connectivity()[7], conn[1]) << c.name;
        }
        // Reversing both rings swaps the second and third corners, so the vertical midside nodes
        // at 7 and 8 must swap with them, while 6 stays under the unmoved first corner.
        if (c.type == GeomType::W3D15N && c.reorders) {
            EXPECT_EQ(e.get_connectivity()[6], conn[6]);
            EXPECT_EQ(e.get_connectivity()[7], conn[8]);
            EXPECT_EQ(e.get_connectivity()[8], conn[7]);
        }
    }

    Nodes ns;
    // This tetrahedron is left-handed: (0, 1, 0) x (1, 0, 0) is (0, 0, -1), and its product with
    // (0, 0, 1) is -1. The type is not handled all the same, so the call throws and changes
    // nothing.
    ElementTopology tet;
    tet.initialize(GeomType::T3D4N,
                   {ns.add({0, 0, 0}), ns.add({0, 1, 0}), ns.add({1, 0, 0}), ns.add({0, 0, 1})}, false,
                   false);
    const auto before = tet.get_connectivity();
    EXPECT_NE(message_of([&] { tet.correct_element_connectivity_order(); }).find("Unsupported geom type."),
              std::string::npos);
    EXPECT_EQ(tet.get_connectivity(), before);
}

TEST(ElementTopology, HexWithCollapsedCornerIsJudgedByTheSecondTest) {
    // Position 12 is the same node object as position 0: only the second test decides.
    Nodes ns;
    std::vector<NodeTopology*> c(20);
    for (int i = 0; i < 20; ++i) {
        c[i] = ns.add({double(i % 3), double(i % 5), double(i / 8)});
    }
    c[12] = c[0];
    // Make ((P6 - P4) x (P2 - P4)) . (P16 - P4) negative.
    c[4]->set_coords({0, 0, 0});
    c[6]->set_coords({0, 1, 0});
    c[2]->set_coords({1, 0, 0});
    // With P4 at the origin the product is ((0, 1, 0) x (1, 0, 0)) . (0, 0, 1) = -1, so the order
    // must be corrected.
    c[16]->set_coords({0, 0, 1});
    ElementTopology e;
    e.initialize(GeomType::H3D20N, c, false, false);
    e.correct_element_connectivity_order();
    EXPECT_NE(e.get_connectivity(), c);
}

TEST(FMElementTopology, TowValuesStartAtZeroAndCopy) {
    FMElementTopology e;
    EXPECT_EQ(e.get_fiber_vf(), 0.0);
    EXPECT_EQ(e.get_min_boundary_angle(), 0.0);
    e.set_area(2.5);
    e.set_parametric_tow_coord(0.25);
    const FMElementTopology copy(e);
    EXPECT_EQ(copy.get_area(), 2.5);
    EXPECT_EQ(copy.get_parametric_tow_coord(), 0.25);
    try {
        // No orientations were allocated, so this throws, and the message must name the derived
        // class rather than ElementTopology alone.
        e.get_orientation(0);
        FAIL();
    } catch (const OrvikException& ex) {
        EXPECT_NE(std::string(ex.what()).find("FMElementTopology"), std::string::npos);
    }
}

} // namespace
