// Step-down transition strips between two rows of 2-D nodes: the element sequences of the documented
// cases, coverage of the band (area) with conforming edges for every pair of row lengths up to a bound,
// either side and either argument order, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "source/algorithms/meshcreation_stepdown.h"
#include "source/topology/mesh.h"
#include "tests/support/elementmeasures.h"
#include "tests/support/exceptiontext.h"

namespace OrvikMesh {
extern template std::vector<ElementTopology*>
make_step_down_mesh(StandardMesh&, const std::vector<NodeTopology*>&, const std::vector<NodeTopology*>&);
extern template std::vector<FMElementTopology*>
make_step_down_mesh(FMMesh&, const std::vector<NodeTopology*>&, const std::vector<NodeTopology*>&);
} // namespace OrvikMesh

using namespace OrvikMesh;

namespace {

// Two rows over x in [0, 1]: L (n nodes) at y = 0 and S (m nodes) at y = ySide, unevenly spaced.
template <class MeshT>
struct Strip {
    MeshT mesh;
    std::vector<NodeTopology*> longRow, shortRow;
    std::map<const NodeTopology*, std::string> names;

    Strip(std::size_t n, std::size_t m, double ySide) {
        const auto add_row = [&](std::vector<NodeTopology*>& row, std::size_t count, double y, char letter) {
            for (std::size_t i = 0; i < count; ++i) {
                const double t = count == 1 ? 0.5 : static_cast<double>(i) / static_cast<double>(count - 1);
                row.push_back(mesh.add_node(std::vector<double>{t * t * (3.0 - 2.0 * t), y}));
                names[row.back()] = letter + std::to_string(i);
            }
        };
        add_row(longRow, n, 0.0, 'L');
        add_row(shortRow, m, ySide, 'S');
    }

    // An element as its type letter and its node names in connectivity order.
    std::string describe(const ElementTopology* element) const {
        std::vector<std::string> nodes;
        for (const NodeTopology* node : element->get_connectivity()) {
            nodes.push_back(names.at(node));
        }
        return std::string(element->get_type() == GeomType::T2D3N ? "T(" : "Q(") + join(nodes) + ")";
    }
    static std::string join(const std::vector<std::string>& parts) {
        std::string text;
        for (const std::string& p : parts) {
            text += (text.empty() ? "" : ",") + p;
        }
        return text;
    }
};

// The band between the rows is [0, 1] x [0, 1] (S at y = 1) or [0, 1] x [-1, 0] (S at y = -1), or the
// triangle up to S's single node; the
// strip must cover it exactly with counter-clockwise elements whose edges conform.
template <class MeshT>
void expect_strip_covers_band(const Strip<MeshT>& strip,
                              const std::vector<typename MeshT::ElementType*>& elements) {
    const std::size_t n = strip.longRow.size();
    const std::size_t m = strip.shortRow.size();
    double area = 0.0;
    for (const auto* e : elements) {
        const double a = OrvikTest::signed_area(*e);
        EXPECT_GT(a, 0.0) << strip.describe(e);
        area += a;
    }
    EXPECT_NEAR(area, n == 1 ? 0.0 : (m == 1 ? 0.5 : 1.0), 1e-12); // a triangle when S is one node
    // Edges: each row edge and the two end edges once, every other edge twice.
    std::size_t once = 0;
    for (const auto& [edge, uses] : OrvikTest::count_edge_uses(elements)) {
        EXPECT_TRUE(uses == 1 || uses == 2);
        once += uses == 1 ? 1 : 0;
    }
    if (n > 1) {
        EXPECT_EQ(once, (n - 1) + (m - 1) + 2);
    }
}

TEST(StepDownMesh, DocumentedElementSequences) {
    struct Case {
        std::size_t n, m;
        std::vector<std::string> elements;
    };
    const std::vector<Case> cases = {
        {4, 4, {"Q(L0,S0,S1,L1)", "Q(L1,S1,S2,L2)", "Q(L2,S2,S3,L3)"}},
        {5, 3, {"T(L0,S0,L1)", "Q(L1,S0,S1,L2)", "Q(L2,S1,S2,L3)", "T(L3,S2,L4)"}},
        {4, 3, {"Q(L0,S0,S1,L1)", "T(L1,S1,L2)", "Q(L2,S1,S2,L3)"}},
        {5, 4, {"Q(L0,S0,S1,L1)", "T(L1,S1,L2)", "T(L2,S1,S2)", "T(L2,S2,L3)", "Q(L3,S2,S3,L4)"}},
        {7,
         4,
         {"T(L0,S0,L1)", "Q(L1,S0,S1,L2)", "T(L2,S1,L3)", "T(L3,S1,S2)", "T(L3,S2,L4)", "Q(L4,S2,S3,L5)",
          "T(L5,S3,L6)"}},
        {3, 1, {"T(L0,S0,L1)", "T(L1,S0,L2)"}},
        // A triangle centre falls exactly on node L5 (n/2 + 1): it places one triangle, at L5, so that the
        // strip closes at S2 and stays symmetric.
        {8,
         3,
         {"T(L0,S0,L1)", "T(L1,S0,L2)", "Q(L2,S0,S1,L3)", "T(L3,S1,L4)", "Q(L4,S1,S2,L5)", "T(L5,S2,L6)",
          "T(L6,S2,L7)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " and " + std::to_string(c.m) + " nodes");
        // With S below L the elements are counter-clockwise in the order they are made.
        Strip<StandardMesh> strip(c.n, c.m, -1.0);
        const auto elements = make_step_down_mesh(strip.mesh, strip.longRow, strip.shortRow);
        std::vector<std::string> got;
        for (const auto* e : elements) {
            got.push_back(strip.describe(e));
        }
        EXPECT_EQ(got, c.elements);
        EXPECT_EQ(strip.mesh.get_num_elements(), elements.size());
        auto it = strip.mesh.elements_begin();
        for (const auto* e : elements) {
            EXPECT_EQ(it->get(), e);
            EXPECT_TRUE(e->get_orientations().empty());
            ++it;
        }
    }
}

TEST(StepDownMesh, EveryPairOfRowLengthsCoversTheBandOnEitherSide) {
    for (std::size_t n = 1; n <= 30; ++n) {
        for (std::size_t m = 1; m <= n; ++m) {
            for (const double side : {1.0, -1.0}) {
                SCOPED_TRACE(std::to_string(n) + " and " + std::to_string(m) + " nodes, side " +
                             std::to_string(side));
                Strip<StandardMesh> strip(n, m, side);
                const auto elements = make_step_down_mesh(strip.mesh, strip.longRow, strip.shortRow);
                EXPECT_EQ(elements.size(), n == 1 ? 0 : n - 1 + ((n - m) % 2 == 1 && n % 2 == 1 ? 1 : 0));
                expect_strip_covers_band(strip, elements);
                if (HasFailure()) {
                    return;
                }
            }
        }
    }
}

TEST(StepDownMesh, ExchangingTheRowsGivesTheSameElements) {
    for (const auto& [n, m] :
         std::vector<std::pair<std::size_t, std::size_t>>{{5, 3}, {7, 4}, {9, 2}, {8, 3}}) {
        SCOPED_TRACE(std::to_string(n) + " and " + std::to_string(m) + " nodes");
        Strip<FMMesh> strip(n, m, 1.0);
        const auto first = make_step_down_mesh(strip.mesh, strip.longRow, strip.shortRow);
        const auto second = make_step_down_mesh(strip.mesh, strip.shortRow, strip.longRow);
        ASSERT_EQ(first.size(), second.size());
        for (std::size_t k = 0; k < first.size(); ++k) {
            EXPECT_EQ(first[k]->get_type(), second[k]->get_type());
            EXPECT_EQ(first[k]->get_connectivity(), second[k]->get_connectivity());
        }
        expect_strip_covers_band(strip, second);
    }
}

TEST(StepDownMesh, RefusesRowsItCannotJoin) {
    const char* const file = "source/algorithms/meshcreation";
    StandardMesh mesh;
    std::vector<NodeTopology*> flat = {mesh.add_node(std::vector<double>{0, 0}),
                                       mesh.add_node(std::vector<double>{1, 0})};
    std::vector<NodeTopology*> solid = {mesh.add_node(std::vector<double>{0, 1, 0})};
    const std::string dimension =
        "This method is only valid for 2D meshes, but nodes of another dimensionality were given.";
    EXPECT_TRUE(OrvikTest::throws_orvik([&] { make_step_down_mesh(mesh, solid, flat); },
                                        OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, dimension, file,
                                        "make_step_down_mesh"));
    EXPECT_TRUE(OrvikTest::throws_orvik([&] { make_step_down_mesh(mesh, flat, solid); },
                                        OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, dimension, file,
                                        "make_step_down_mesh"));
    EXPECT_TRUE(OrvikTest::throws_orvik(
        [&] { make_step_down_mesh(mesh, flat, {}); }, OrvikErrorCode::ERR_PARAMETER_WRONG_SIZE,
        "Both node rows must hold at least one node.", file, "make_step_down_mesh"));
    EXPECT_TRUE(OrvikTest::throws_orvik([&] { make_step_down_mesh(mesh, flat, {nullptr}); },
                                        OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                                        "A node row holds a null node.", file, "make_step_down_mesh"));
    EXPECT_EQ(mesh.get_num_elements(), 0u);
}

} // namespace
