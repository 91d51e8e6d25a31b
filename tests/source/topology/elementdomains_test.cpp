// Element domains: numbering of connected pieces (and its overflow) and the point-line distance. The
// domain groups, setters and finders and the congruence test of node groups:
// elementdomains_groups_test.cpp.
#include "source/topology/elementdomains.h"

#include "source/topology/topologyfixtures.h"
#include "support/gridmeshes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace elementdomains_test {

using namespace OrvikMesh;
using Coord = std::vector<double>;
using OrvikTest::ElementDomains;
TYPED_TEST_SUITE(ElementDomains, OrvikTest::MeshForms);

// The mesh keeps the element; the returned pointer is for reading its domain later. Connectivity
// comes from the node objects passed in, so handing the same pointer to two calls is what joins
// two tetrahedra.
template <class MeshT>
typename MeshT::ElementType* add_tet(MeshT& mesh, NodeTopology* a, NodeTopology* b, NodeTopology* c,
                                     NodeTopology* d) {
    auto* e = mesh.add_element();
    e->initialize(GeomType::T3D4N, {a, b, c, d}, false, false);
    return e;
}

using OrvikTest::add_nodes;

// The return value is the highest id given, that is the number of pieces minus one: 0 for one
// piece, 1 for two.
TYPED_TEST(ElementDomains, ConnectedPiecesAreNumberedInMeshOrder) {
    {
        SCOPED_TRACE("two tetrahedra sharing one node");
        TypeParam mesh;
        const auto n =
            add_nodes(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}});
        // The two elements have just n[0] in common, so a single shared node is enough to join
        // them.
        auto* a = add_tet(mesh, n[0], n[1], n[2], n[3]);
        auto* b = add_tet(mesh, n[0], n[4], n[5], n[6]);
        EXPECT_EQ(assign_domain_ids(mesh), 0);
        EXPECT_EQ(a->get_domain(), 0);
        EXPECT_EQ(b->get_domain(), 0);
    }
    {
        SCOPED_TRACE("X and Z touch, Y apart");
        TypeParam mesh;
        const auto n = add_nodes(mesh, {{0, 0, 0},
                                        {1, 0, 0},
                                        {0, 1, 0},
                                        {0, 0, 1},
                                        {5, 0, 0},
                                        {6, 0, 0},
                                        {5, 1, 0},
                                        {5, 0, 1},
                                        {-1, 0, 0},
                                        {0, -1, 0}});
        // Z comes after Y in the mesh but shares n[0] and n[3] with X. It must therefore take X's
        // id 0, while Y gets 1, the next free id.
        auto* x = add_tet(mesh, n[0], n[1], n[2], n[3]);
        auto* y = add_tet(mesh, n[4], n[5], n[6], n[7]);
        auto* z = add_tet(mesh, n[3], n[8], n[9], n[0]);
        // A leftover id must be overwritten, not kept or used as a starting value.
        x->set_domain(9);
        EXPECT_EQ(assign_domain_ids(mesh), 1);
        EXPECT_EQ(x->get_domain(), 0);
        EXPECT_EQ(y->get_domain(), 1);
        EXPECT_EQ(z->get_domain(), 0);
        // After the call, node numbers must run from 0 in mesh order. EXPECT_EQ evaluates its
        // arguments once, so the increment inside it is fine.
        std::uint32_t k = 0;
        for (auto& node : mesh.get_nodes()) {
            EXPECT_EQ(node->get_number(), k++);
        }
    }
    {
        SCOPED_TRACE("same place, different node objects");
        TypeParam mesh;
        const std::vector<Coord> tet = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        const auto n = add_nodes(mesh, tet);
        // The second set repeats the coordinates with new node objects. Pieces are found by node
        // identity, not by position, so the result is two.
        const auto m = add_nodes(mesh, tet);
        add_tet(mesh, n[0], n[1], n[2], n[3]);
        add_tet(mesh, m[0], m[1], m[2], m[3]);
        EXPECT_EQ(assign_domain_ids(mesh), 1);
        EXPECT_EQ(get_domain_ids(mesh), (std::set<std::uint16_t>{0, 1}));
    }
    {
        SCOPED_TRACE("empty mesh");
        TypeParam mesh;
        // With no pieces, the count minus one wraps in 16 bits to 65535, a value that is not an
        // assigned id.
        EXPECT_EQ(assign_domain_ids(mesh), 65535);
    }
    {
        SCOPED_TRACE("a grid is one piece");
        TypeParam mesh;
        OrvikTest::make_tet_grid(mesh, 2, 2, 2);
        EXPECT_EQ(assign_domain_ids(mesh), 0);
        EXPECT_EQ(get_domain_ids(mesh), (std::set<std::uint16_t>{0}));
    }
}

// 65535 pieces fit (ids 0..65534); one more cannot be numbered and is refused instead of wrapping.
TYPED_TEST(ElementDomains, MorePiecesThanIdsAreRefused) {
    for (const int pieces : {65535, 65536}) {
        SCOPED_TRACE(std::to_string(pieces) + " pieces");
        TypeParam mesh;
        for (int i = 0; i < pieces; ++i) {
            // Each element gets one node of its own, so no two are connected and the number of
            // pieces equals the number of elements.
            auto* n = mesh.add_node(Coord{static_cast<double>(i), 0, 0});
            mesh.add_element()->initialize(GeomType::POLYGON, {n}, false, false);
        }
        if (pieces == 65535) {
            EXPECT_EQ(assign_domain_ids(mesh), 65534);
            EXPECT_EQ(mesh.get_last_element()->get_domain(), 65534);
        } else {
            // A try block instead of EXPECT_THROW, because the error code is checked too.
            try {
                assign_domain_ids(mesh);
                ADD_FAILURE() << "nothing thrown";
            } catch (const OrvikException& e) {
                EXPECT_EQ(e.get_code(), OrvikErrorCode::ERR_VALUE_GENERAL);
            }
            // After the refusal the last element must carry no id, rather than a wrapped one.
            EXPECT_EQ(mesh.get_last_element()->get_domain(), kNoDomain);
        }
    }
}

// d is the distance and t the position along the line, measured in lengths of the segment from the
// first point to the second. For (3, 4, 0) the foot is (3, 0, 0), so t = 3 / 2 and d = 4. A t
// above 1 shows that the line is not cut off at its second point. Two equal points give no
// direction and throw. The test needs no mesh, hence a plain TEST that runs once.
TEST(ElementDomains, PointLineDistance) {
    double d = 0.0;
    double t = 0.0;
    get_point_line_distance({0, 0, 0}, {2, 0, 0}, {3, 4, 0}, d, t);
    EXPECT_DOUBLE_EQ(d, 4.0);
    EXPECT_DOUBLE_EQ(t, 1.5);
    get_point_line_distance({1, 1, 1}, {1, 1, 3}, {1, 1, 1}, d, t);
    EXPECT_DOUBLE_EQ(d, 0.0);
    EXPECT_DOUBLE_EQ(t, 0.0);
    EXPECT_THROW(get_point_line_distance({1, 1, 1}, {1, 1, 1}, {0, 0, 0}, d, t), OrvikException);
}

} // namespace elementdomains_test
