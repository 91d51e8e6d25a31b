// Element domains: numbering of connected pieces (and its overflow), domain groups, setters and
// finders, the point-line distance and the congruence test of node groups.
#include "source/topology/elementdomains.h"

#include "source/topology/meshforms.h"
#include "support/gridmeshes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using namespace OrvikMesh;
using Coord = std::vector<double>;

template <class MeshT>
class ElementDomains : public ::testing::Test {};
using MeshForms = ::testing::Types<StandardMesh, FMMesh>;
TYPED_TEST_SUITE(ElementDomains, MeshForms);

template <class MeshT>
typename MeshT::ElementType* add_tet(MeshT& mesh, NodeTopology* a, NodeTopology* b, NodeTopology* c,
                                     NodeTopology* d) {
    auto* e = mesh.add_element();
    e->initialize(GeomType::T3D4N, {a, b, c, d}, false, false);
    return e;
}

using OrvikTest::add_nodes;

TYPED_TEST(ElementDomains, ConnectedPiecesAreNumberedInMeshOrder) {
    {
        SCOPED_TRACE("two tetrahedra sharing one node");
        TypeParam mesh;
        const auto n =
            add_nodes(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}});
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
        auto* x = add_tet(mesh, n[0], n[1], n[2], n[3]);
        auto* y = add_tet(mesh, n[4], n[5], n[6], n[7]);
        auto* z = add_tet(mesh, n[3], n[8], n[9], n[0]);
        x->set_domain(9);
        EXPECT_EQ(assign_domain_ids(mesh), 1);
        EXPECT_EQ(x->get_domain(), 0);
        EXPECT_EQ(y->get_domain(), 1);
        EXPECT_EQ(z->get_domain(), 0);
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
        const auto m = add_nodes(mesh, tet);
        add_tet(mesh, n[0], n[1], n[2], n[3]);
        add_tet(mesh, m[0], m[1], m[2], m[3]);
        EXPECT_EQ(assign_domain_ids(mesh), 1);
        EXPECT_EQ(get_domain_ids(mesh), (std::set<std::uint16_t>{0, 1}));
    }
    {
        SCOPED_TRACE("empty mesh");
        TypeParam mesh;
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
            auto* n = mesh.add_node(Coord{static_cast<double>(i), 0, 0});
            mesh.add_element()->initialize(GeomType::POLYGON, {n}, false, false);
        }
        if (pieces == 65535) {
            EXPECT_EQ(assign_domain_ids(mesh), 65534);
            EXPECT_EQ(mesh.get_last_element()->get_domain(), 65534);
        } else {
            try {
                assign_domain_ids(mesh);
                ADD_FAILURE() << "nothing thrown";
            } catch (const OrvikException& e) {
                EXPECT_EQ(e.get_code(), OrvikErrorCode::ERR_VALUE_GENERAL);
            }
            EXPECT_EQ(mesh.get_last_element()->get_domain(), kNoDomain);
        }
    }
}

TYPED_TEST(ElementDomains, GroupsSettersAndFinders) {
    using ElementT = typename TypeParam::ElementType;
    TypeParam mesh;
    OrvikTest::make_hex_grid(mesh, 3, 1, 1);
    std::vector<ElementT*> e;
    for (auto& element : mesh.get_elements()) {
        e.push_back(element.get());
    }
    set_domain_of_all_elements(mesh, 3);
    set_domain_of_elements(std::set<ElementT*>{e[0]}, 0);
    mesh.add_element_group("Domain3");
    mesh.add_element_group("Other");
    mesh.add_element_to_group("Domain3", e[0]); // stale: e[0] is in domain 0 now
    mesh.add_element_to_group("Other", e[2]);
    make_domain_groups(mesh);
    EXPECT_EQ(mesh.get_element_group_names(), (std::vector<std::string>{"Domain0", "Domain3", "Other"}));
    EXPECT_EQ(mesh.get_element_group("Domain0"), (std::set<ElementT*>{e[0]}));
    EXPECT_EQ(mesh.get_element_group("Domain3"), (std::set<ElementT*>{e[1], e[2]}));
    EXPECT_EQ(mesh.get_element_group("Other"), (std::set<ElementT*>{e[2]}));

    EXPECT_EQ(get_elements_with_domain(mesh, 3), (std::set<ElementT*>{e[1], e[2]}));
    EXPECT_EQ(get_elements_with_domain(std::set<ElementT*>{e[0], e[1]}, 3), (std::set<ElementT*>{e[1]}));
    replace_domain(mesh, 3, 7);
    EXPECT_EQ(get_domain_ids(mesh), (std::set<std::uint16_t>{0, 7}));
    set_partition_of_all_elements(mesh, 40000);
    EXPECT_EQ(e[2]->get_partition(), 40000);
    EXPECT_EQ(mesh.get_first_node()->get_partition(), 0);
}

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

TYPED_TEST(ElementDomains, CongruentNodeGroups) {
    TypeParam mesh;
    const auto group = [&](const std::string& name, const std::vector<Coord>& coords) {
        mesh.add_node_group(name);
        for (const Coord& c : coords) {
            auto* n = mesh.add_node(c);
            n->set_local_number(static_cast<std::uint32_t>(mesh.get_num_nodes()));
            n->set_number(static_cast<std::uint32_t>(mesh.get_num_nodes()));
            mesh.add_node_to_group(name, n);
        }
    };
    const std::vector<Coord> face = {{0, 0, 0}, {1, 0, 0}, {0, 2, 0}, {1, 2, 0.5}, {0.5, 1, 0.25}};
    std::vector<Coord> moved = face;
    for (Coord& c : moved) {
        c = add_vec(c, Coord{10, -3, 7});
    }
    std::vector<Coord> bent = moved;
    bent[4][2] += 1e-3;
    group("face", face);
    group("moved", moved);
    group("bent", bent);
    group("line", {{0, 0, 0}, {1, 1, 1}, {3, 3, 3}});
    group("lineMoved", {{5, 0, 0}, {6, 1, 1}, {8, 3, 3}});
    group("lineStretched", {{5, 0, 0}, {6, 1, 1}, {9, 4, 4}});
    group("one", {{1, 1, 1}});
    group("other", {{4, 4, 4}});
    const double t = NodeTopology::get_tolerance();
    group("clusterA", {{0, 0, 0}, {0.5 * t, 0, 0}});
    group("clusterB", {{3, 3, 3}, {3, 3, 3 + 0.5 * t}});
    // Rounding noise in x that the translated copy lost: the exact order of the two groups differs, the
    // order by runs does not.
    group("noisy", {{0, 2, 0}, {1e-17, 1, 0}, {1, 0, 0.5}});
    group("noisyMoved", {{10, 2, 0}, {10, 1, 0}, {11, 0, 0.5}});

    struct Case {
        const char* a;
        const char* b;
        bool congruent;
        std::string printed;
    } cases[] = {
        {"face", "face", true, ""},
        {"face", "moved", true, ""},
        {"face", "bent", false, "Node # 5 did not match node 15\n"},
        {"face", "line", false, ""},
        {"line", "lineMoved", true, ""},
        {"line", "lineStretched", false, "Nodes 18 and 24 do not match.\n"},
        {"one", "other", true, ""},
        {"clusterA", "clusterB", true, ""},
        {"noisy", "noisyMoved", true, ""},
        {"empty1", "empty2", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " against " + c.b);
        testing::internal::CaptureStdout();
        EXPECT_EQ(node_groups_are_congruent(mesh, c.a, c.b), c.congruent);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    }
}

} // namespace
