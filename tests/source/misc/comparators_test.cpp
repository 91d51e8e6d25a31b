/*
 * Exercises the comparators through std::set and std::map, where a refused insert shows that two
 * keys count as equivalent and a successful one that they differ. Small local types supply hashes,
 * node lists, coordinates and local numbers, so a test can set up a collision or a
 * near-coincidence directly. Ordering by hash and node set is tested first, then the tolerant
 * order by position, then the exact order with local numbers as tie-breaker. The last test checks
 * that errors raised while comparing coordinates reach the caller of insert.
 */
#include "source/misc/comparators.h"

#include "support/exceptiontext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

using Coord = std::vector<double>;

// Stand-ins with just the members the comparators use, shaped like the mesh types: modifiable
// reference getters (non-const) and a const tolerant operator<.
struct Node {
    explicit Node(Coord c, unsigned localNumber = 0) : coords(std::move(c)), local(localNumber) {}
    static double tolerance;
    Coord coords;
    unsigned local;
    unsigned& get_local_number() { return local; }
    Coord& get_coords() { return coords; }
    bool operator<(const Node& other) const { return compare_coords(coords, other.coords, tolerance); }
};
double Node::tolerance = 1e-12;

// Takes the list by value, so sorting by address leaves the caller's order alone. The sort makes
// {a, b} and {b, a} hash alike.
std::size_t node_list_hash(std::vector<Node*> nodes) {
    std::sort(nodes.begin(), nodes.end());
    return hash_vector(nodes);
}

struct Edge {
    explicit Edge(std::vector<Node*> nodes)
        : connectivity(std::move(nodes)), hash(node_list_hash(connectivity)) {}
    // Must stay declared before hash: members are initialised in declaration order, and hash is
    // computed from connectivity after nodes has been moved from.
    std::vector<Node*> connectivity;
    std::size_t hash;
    std::vector<Node*>& get_connectivity() { return connectivity; }
    // The modifiable reference lets a test overwrite the hash and so force a collision.
    std::size_t& get_conn_hash() { return hash; }
    // Averages the node coordinates; the list must not be empty because front() sets the
    // dimension. Nodes {0, 0} and {2, 0} sum to {2, 0}, and scaling by 1/2 gives {1, 0}.
    Coord get_centroid() const {
        Coord c(connectivity.front()->coords.size(), 0.0);
        for (const Node* n : connectivity) {
            c = add_vec(c, n->coords);
        }
        return scale_vec(c, 1.0 / static_cast<double>(connectivity.size()));
    }
    // Compares centroids, so the direction of an edge has no influence, and two edges over
    // different nodes tie when their midpoints coincide.
    bool operator<(const Edge& other) const {
        return compare_coords(get_centroid(), other.get_centroid(), Node::tolerance);
    }
};

// Hashes the sorted local numbers while first and second keep the order given: (7, 3) and (3, 7)
// both hash the list {3, 7}.
struct Pair {
    Pair(Node* a, Node* b) : first(a), second(b) {
        std::vector<unsigned> numbers = {a->local, b->local};
        std::sort(numbers.begin(), numbers.end());
        hash = hash_vector(numbers);
    }
    Node* first;
    Node* second;
    std::size_t hash;
    std::size_t get_hash() const { return hash; }
    Node* get_first_node() const { return first; }
    Node* get_second_node() const { return second; }
};

// A type that lists its nodes through get_nodes().
struct Polygon {
    std::vector<Node*> nodes;
    std::size_t hash = 0;
    const std::vector<Node*>& get_nodes() const { return nodes; }
    std::size_t get_conn_hash() const { return hash; }
};

TEST(Comparators, ConnHashKeepsOneEdgePerNodeSet) {
    Node a({0, 0, 0}), b({1, 0, 0}), c({1, 0, 0}); // c lies at b's place but is another node
    Edge ab({&a, &b}), ba({&b, &a}), ac({&a, &c});
    EXPECT_EQ(ab.get_conn_hash(), ba.get_conn_hash());
    std::set<Edge*, ConnHashComparison<Edge>> edges;
    EXPECT_TRUE(edges.insert(&ab).second);
    EXPECT_FALSE(edges.insert(&ba).second) << "same nodes in another order";
    EXPECT_TRUE(edges.insert(&ac).second) << "other node objects at the same place";
    EXPECT_EQ(edges.size(), 2u);
    // The set keeps the pointer inserted first, so a lookup with the reversed edge returns ab.
    EXPECT_EQ(*edges.find(&ba), &ab);
}

TEST(Comparators, ConnHashTiesAreBrokenByTheNodeSets) {
    Node a({0}), b({1}), c({2}), d({3});
    Edge ab({&a, &b}), cd({&c, &d}), dc({&d, &c}), abc({&a, &b, &c});
    // Force a collision: equal hashes must not merge different node sets.
    ab.get_conn_hash() = cd.get_conn_hash() = dc.get_conn_hash() = abc.get_conn_hash() = 42;
    std::set<Edge*, ConnHashComparison<Edge>> edges;
    EXPECT_TRUE(edges.insert(&ab).second);
    EXPECT_TRUE(edges.insert(&cd).second);
    EXPECT_TRUE(edges.insert(&abc).second);
    EXPECT_FALSE(edges.insert(&dc).second) << "same node set as cd";
    EXPECT_EQ(edges.size(), 3u);
    EXPECT_EQ(*edges.find(&dc), &cd);

    // Called directly, the comparator must say false both ways for equal node sets and true in
    // exactly one direction for different ones. Which direction wins is left open.
    const ConnHashComparison<Edge> less;
    EXPECT_FALSE(less(&cd, &dc));
    EXPECT_FALSE(less(&dc, &cd));
    EXPECT_NE(less(&ab, &cd), less(&cd, &ab));

    // More nodes than the inline buffer holds.
    std::vector<Node> many;
    many.reserve(40);
    for (int i = 0; i < 40; ++i) {
        many.emplace_back(Coord{static_cast<double>(i)});
    }
    // Pointers into many are taken after it is filled, because a reallocation would leave earlier
    // ones dangling.
    std::vector<Node*> forward, backward, other;
    for (int i = 0; i < 40; ++i) {
        forward.push_back(&many[static_cast<std::size_t>(i)]);
        backward.push_back(&many[static_cast<std::size_t>(39 - i)]);
    }
    other = forward;
    // Now other shares 39 nodes with forward and differs in the last one.
    other.back() = &a;
    Edge f(forward), r(backward), o(other);
    // Without equal hashes the comparison could be settled by the hash and would not show that the
    // long node lists are compared.
    o.get_conn_hash() = f.get_conn_hash();
    EXPECT_FALSE(less(&f, &r));
    EXPECT_FALSE(less(&r, &f));
    EXPECT_NE(less(&f, &o), less(&o, &f));
}

TEST(Comparators, ConnHashOverPairsAndNodeLists) {
    Node n3({0, 0, 0}, 3), n7({1, 0, 0}, 7), n9({2, 0, 0}, 9);
    std::set<Pair, ConnHashComparison<Pair>> pairs;
    EXPECT_TRUE(pairs.insert(Pair(&n7, &n3)).second);
    EXPECT_FALSE(pairs.insert(Pair(&n3, &n7)).second) << "the same pair in the other order";
    // Nodes 3 and 9 get the hash of {3, 7}, so the nodes themselves have to tell the pairs apart.
    Pair collided(&n3, &n9);
    collided.hash = Pair(&n7, &n3).hash;
    EXPECT_TRUE(pairs.insert(collided).second) << "equal hash, other nodes";
    EXPECT_EQ(pairs.size(), 2u);

    // With one hash for the three, p1 and p2 merge as the same set in another order, while p3
    // stays because it lacks n9.
    Polygon p1{{&n3, &n7, &n9}, 5}, p2{{&n9, &n3, &n7}, 5}, p3{{&n3, &n7}, 5};
    std::set<const Polygon*, ConnHashComparison<Polygon>> polygons = {&p1, &p2, &p3};
    EXPECT_EQ(polygons.size(), 2u);
}

TEST(Comparators, ObjectComparisonMergesCoincidentNodes) {
    // With a tolerance of 1e-12, near is 5e-13 from origin and coincides with it. far is 2e-12
    // from origin and 1.5e-12 from near, so it coincides with neither and the insertion order
    // cannot change the count. The local numbers run against the x order to show that they play no
    // part.
    Node origin({0, 0, 0}, 4), near({5e-13, 0, 0}, 2), far({2e-12, 0, 0}, 1);
    std::set<Node*, ObjectComparison<Node>> nodes;
    EXPECT_TRUE(nodes.insert(&origin).second);
    EXPECT_FALSE(nodes.insert(&near).second);
    EXPECT_TRUE(nodes.insert(&far).second);
    EXPECT_EQ(*nodes.find(&near), &origin) << "the first inserted node is found for a coincident one";
    EXPECT_EQ(*nodes.begin(), &origin);

    // const pointers work as well.
    std::set<const Node*, ObjectComparison<Node>> constNodes = {&far, &origin, &near};
    EXPECT_EQ(constNodes.size(), 2u);
}

// Nodes at one place are ordered by their local numbers, nodes elsewhere by their exact coordinates, even
// within the node tolerance (the tolerant order is no strict weak order).
TEST(Comparators, ObjectComparisonWithNumberKeepsCoincidentNodesApart) {
    // kept is the expected size of the group, and firstComesFirst tells whether it begins with the
    // node built from first.
    struct Case {
        const char* name;
        Coord first;
        unsigned firstLocal;
        Coord second;
        unsigned secondLocal;
        std::size_t kept;
        bool firstComesFirst;
    };
    // In the last row 0x80000000u would be negative as a signed 32-bit number and come first;
    // compared unsigned it is larger than 1, so the second node leads.
    const Case cases[] = {
        {"one place, different numbers", {0, 0, 0}, 9, {0, 0, 0}, 4, 2, false},
        {"one place, smaller number first", {0, 0, 0}, 1, {0, 0, 0}, 4, 2, true},
        {"one place, equal numbers", {0, 0, 0}, 4, {0, 0, 0}, 4, 1, true},
        {"-0 and +0 are one place", {-0.0, 0, 0}, 9, {0, 0, 0}, 4, 2, false},
        {"within the tolerance: x decides over numbers", {0, 0, 0}, 9, {5e-13, 0, 0}, 4, 2, true},
        {"within the tolerance the other way", {5e-13, 0, 0}, 1, {0, 0, 0}, 4, 2, false},
        {"apart: x decides over numbers", {0, 0, 0}, 5, {1, 0, 0}, 1, 2, true},
        {"apart the other way", {1, 0, 0}, 1, {0, 0, 0}, 5, 2, false},
        {"numbers compare unsigned", {0, 0, 0}, 0x80000000u, {0, 0, 0}, 1, 2, false},
    };
    for (const auto& c : cases) {
        Node a(c.first, c.firstLocal), b(c.second, c.secondLocal);
        // Inserts a before b, so when the two are equivalent a is the one that remains; hence
        // firstComesFirst is true for equal numbers.
        std::set<Node*, ObjectComparisonWithNumber<Node>> group = {&a, &b};
        EXPECT_EQ(group.size(), c.kept) << c.name;
        EXPECT_EQ(*group.begin() == &a, c.firstComesFirst) << c.name;

        std::set<Node*, ObjectComparison<Node>> plain = {&a, &b};
        // The plain comparator should merge exactly when neither node is less under the tolerance.
        // For x of 0 and 5e-13 the group above keeps two nodes and this set one.
        const bool coincident = !(a < b) && !(b < a);
        EXPECT_EQ(plain.size(), coincident ? 1u : 2u) << c.name;
    }
}

// Three nodes whose tolerant order runs in a circle (a before b by x; b before c and c before a by y,
// x within the tolerance): a group finds each of them in every order of insertion and lists them in
// exact coordinate order.
TEST(Comparators, ObjectComparisonWithNumberIsAStrictOrder) {
    const double t = Node::tolerance;
    // In units of t the x values are 0, 1.2 and 0.6. Just a and b differ by more than the
    // tolerance; the other two pairs fall through to y, which closes the circle. Exact x order is
    // a, c, b.
    Node a({0, 2}), b({1.2 * t, 0}), c({0.6 * t, 1});
    std::vector<Node*> order = {&a, &b, &c};
    // next_permutation stops after the last arrangement in sorted order, so starting from the
    // sorted one visits all six.
    std::sort(order.begin(), order.end());
    do {
        std::set<Node*, ObjectComparisonWithNumber<Node>> group;
        for (Node* n : order) {
            EXPECT_TRUE(group.insert(n).second);
        }
        for (Node* n : {&a, &b, &c}) {
            // Lookup walks the tree by the comparator; under a circular order it could take the
            // wrong branch and miss a node that is present.
            EXPECT_EQ(group.count(n), 1u);
        }
        EXPECT_EQ(std::vector<Node*>(group.begin(), group.end()), (std::vector<Node*>{&a, &c, &b}));
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(Comparators, ObjectComparisonOverSharedEdgesAndFaceMaps) {
    Node a({0, 0}), b({2, 0}), c({0, 2}), d({2, 2});
    std::set<std::shared_ptr<Edge>, ObjectComparison<Edge>> edges;
    EXPECT_TRUE(edges.insert(std::make_shared<Edge>(std::vector<Node*>{&a, &b})).second);
    EXPECT_FALSE(edges.insert(std::make_shared<Edge>(std::vector<Node*>{&b, &a})).second) << "same centroid";
    EXPECT_TRUE(edges.insert(std::make_shared<Edge>(std::vector<Node*>{&c, &d})).second);
    EXPECT_EQ(edges.size(), 2u);
    // The centroids are {1, 0} and {1, 2}; x ties and the smaller y comes first.
    EXPECT_EQ((*edges.begin())->get_centroid(), (Coord{1, 0}));

    Edge ab({&a, &b}), ba({&b, &a});
    std::map<Edge*, int, ObjectComparison<Edge>> sides;
    ++sides[&ab];
    // Finds the entry made for ab, since both edges have the centroid {1, 0}, and raises its count
    // to 2.
    ++sides[&ba];
    EXPECT_EQ(sides.size(), 1u);
    EXPECT_EQ(sides.begin()->second, 2);
}

TEST(Comparators, CoordinateFailuresPassThrough) {
    Node flat({0, 0}), solid({0, 0, 0}), wide({0, 0, 0, 0}), wide2({1, 0, 0, 0});
    // The first element goes into an empty set with nothing to compare against, so an error can
    // arise no earlier than the second insert.
    std::set<Node*, ObjectComparison<Node>> nodes = {&flat};
    EXPECT_TRUE(OrvikTest::throws_orvik(
        [&] { nodes.insert(&solid); }, OrvikMesh::OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
        "Coord sizes do not match.", "source/misc/utility", "compare_coords"));
    // Both nodes have four coordinates, so their sizes match and the size limit is what fails.
    std::set<Node*, ObjectComparisonWithNumber<Node>> group = {&wide};
    EXPECT_TRUE(OrvikTest::throws_orvik(
        [&] { group.insert(&wide2); }, OrvikMesh::OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
        "Coord must be of size 1-3", "source/misc/utility", "exact_coords_before"));
    // Sizes 2 and 3 both lie within the limit, which leaves the mismatch as the cause.
    std::set<Node*, ObjectComparisonWithNumber<Node>> flatGroup = {&flat};
    EXPECT_TRUE(OrvikTest::throws_orvik(
        [&] { flatGroup.insert(&solid); }, OrvikMesh::OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
        "Coord sizes do not match.", "source/misc/utility", "exact_coords_before"));
}

} // namespace
