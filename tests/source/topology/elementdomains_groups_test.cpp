// Element domains: domain groups, setters and finders, and the congruence test of node groups.
#include "source/topology/elementdomains.h"

#include "source/topology/topologyfixtures.h"
#include "support/gridmeshes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace elementdomains_groups_test {

using namespace OrvikMesh;
using Coord = std::vector<double>;
using OrvikTest::ElementDomains;
// GoogleTest instantiates the typed tests below once per mesh type in MeshForms and hands that
// type in as TypeParam, so a test body may use nothing that one of those types lacks.
TYPED_TEST_SUITE(ElementDomains, OrvikTest::MeshForms);

TYPED_TEST(ElementDomains, GroupsSettersAndFinders) {
    using ElementT = typename TypeParam::ElementType;
    // The raw pointers in e are borrowed: the mesh owns the elements, so e must not outlive it.
    // Indices 0 to 2 follow mesh order.
    TypeParam mesh;
    OrvikTest::make_hex_grid(mesh, 3, 1, 1);
    std::vector<ElementT*> e;
    for (auto& element : mesh.get_elements()) {
        e.push_back(element.get());
    }
    // Order matters: the blanket call would overwrite a single setting made before it. Afterwards
    // e[0] is in domain 0, e[1] and e[2] in domain 3.
    set_domain_of_all_elements(mesh, 3);
    set_domain_of_elements(std::set<ElementT*>{e[0]}, 0);
    mesh.add_element_group("Domain3");
    mesh.add_element_group("Other");
    mesh.add_element_to_group("Domain3", e[0]); // stale: e[0] is in domain 0 now
    mesh.add_element_to_group("Other", e[2]);
    // The call has to create Domain0, refill the existing Domain3 without its old member, and
    // leave Other alone. Domain0 is created last yet expected first, so the names come back
    // sorted.
    make_domain_groups(mesh);
    EXPECT_EQ(mesh.get_element_group_names(), (std::vector<std::string>{"Domain0", "Domain3", "Other"}));
    EXPECT_EQ(mesh.get_element_group("Domain0"), (std::set<ElementT*>{e[0]}));
    EXPECT_EQ(mesh.get_element_group("Domain3"), (std::set<ElementT*>{e[1], e[2]}));
    EXPECT_EQ(mesh.get_element_group("Other"), (std::set<ElementT*>{e[2]}));

    EXPECT_EQ(get_elements_with_domain(mesh, 3), (std::set<ElementT*>{e[1], e[2]}));
    EXPECT_EQ(get_elements_with_domain(std::set<ElementT*>{e[0], e[1]}, 3), (std::set<ElementT*>{e[1]}));
    replace_domain(mesh, 3, 7);
    EXPECT_EQ(get_domain_ids(mesh), (std::set<std::uint16_t>{0, 7}));
    // 40000 is above 32767, so a signed 16-bit field could not return it. Nodes keep their own
    // partition, here still 0.
    set_partition_of_all_elements(mesh, 40000);
    EXPECT_EQ(e[2]->get_partition(), 40000);
    EXPECT_EQ(mesh.get_first_node()->get_partition(), 0);
}

TYPED_TEST(ElementDomains, CongruentNodeGroups) {
    TypeParam mesh;
    // Numbers are the running node count after each insertion, so they start at 1 and continue
    // across groups: face has 1 to 5, moved 6 to 10, bent 11 to 15. The printed messages below
    // depend on this, so a group inserted earlier would shift them.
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
    // Displaces one node, number 15, so the message names exactly that one.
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
    // 10 + 1e-17 rounds to 10. By exact x, noisy starts with its y = 2 node, while here x ties and
    // y = 1 would come first.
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
        // Capture starts before the call and ends in GetCapturedStdout, because GoogleTest allows
        // one stdout capture at a time. Groups of different size, and empty1 and empty2, which
        // were not added, print nothing.
        testing::internal::CaptureStdout();
        EXPECT_EQ(node_groups_are_congruent(mesh, c.a, c.b), c.congruent);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    }
}

} // namespace elementdomains_groups_test
