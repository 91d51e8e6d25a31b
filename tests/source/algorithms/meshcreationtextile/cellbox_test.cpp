// Tests of the unit cell of the textile run: the box made around placed tows (unit_cell_box) and the
// placement of a tow stack (tow_stack_placement) that makes that box as thick as the run asks, with its
// refusals.

#include "source/algorithms/meshcreationtextile/cellbox.h"

#include "support/exceptiontext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace meshcreationtextile_cellbox_test {

using OrvikMesh::OrvikErrorCode;
using OrvikMesh::SurfPolyGeom;
using OrvikMesh::TextileMeshParameters;
using OrvikMesh::UnitCellBox;
using Coord = std::vector<double>;

// A tow holding only the given nodes (the box reads nothing else).
SurfPolyGeom tow_of(const std::vector<Coord>& points) {
    SurfPolyGeom tow;
    for (const Coord& p : points) {
        tow.get_mesh().add_node(p);
    }
    return tow;
}

// Two tows spanning x [0, 3], y [-1, 2], z [0.25, 0.75]; the numbers are exact in binary, so every
// expected corner is exact.
std::vector<SurfPolyGeom> two_tows() {
    std::vector<SurfPolyGeom> tows;
    tows.push_back(tow_of({{0.0, 0.0, 0.5}, {1.0, 2.0, 0.25}}));
    tows.push_back(tow_of({{3.0, -1.0, 0.75}, {2.0, 1.0, 0.5}}));
    return tows;
}

TextileMeshParameters settings(int axis, double gapFraction) {
    TextileMeshParameters params;
    params.outOfPlaneDirection = axis;
    params.thicknessGapFraction = gapFraction;
    return params;
}

// The cell is the tows' box, widened along the thickness axis alone, half the gap below, half above.
TEST(UnitCellBox, WidensTheTowsBoxAlongTheThicknessAxisOnly) {
    struct Case {
        const char* name;
        int axis;
        double gap;
        Coord lower;
        Coord upper;
    };
    const std::vector<Case> cases = {
        {"z, gap 0.5 of a stack 0.5 high", 2, 0.5, {0.0, -1.0, 0.125}, {3.0, 2.0, 0.875}},
        {"y, gap 0.5 of a stack 3 high", 1, 0.5, {0.0, -1.75, 0.25}, {3.0, 2.75, 0.75}},
        {"x, gap 0", 0, 0.0, {0.0, -1.0, 0.25}, {3.0, 2.0, 0.75}},
    };
    const std::vector<SurfPolyGeom> tows = two_tows();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UnitCellBox box = OrvikMesh::unit_cell_box(tows, settings(c.axis, c.gap));
        EXPECT_EQ(box.thicknessAxis, c.axis);
        EXPECT_EQ(box.lower, c.lower);
        EXPECT_EQ(box.upper, c.upper);
    }
}

// A stack placed as the tow surface stage places it (scaled about the origin, its lowest corner moved
// to the origin and the offset along the thickness axis) gets a cell as thick as asked, starting at the
// origin on every axis, with the stack in the middle of it.
TEST(UnitCellBox, PlacedStackFillsACellAsThickAsAsked) {
    for (const double gap : {0.0, 0.1, 0.35}) {
        SCOPED_TRACE(gap);
        TextileMeshParameters params = settings(2, gap);
        params.unitCellThickness = 0.001;
        std::vector<SurfPolyGeom> tows = two_tows();
        const double stackHeight = 0.5;
        const OrvikMesh::TowStackPlacement placement = OrvikMesh::tow_stack_placement(stackHeight, params);
        const Coord lowest = {0.0, -1.0, 0.25};
        for (SurfPolyGeom& tow : tows) {
            for (const auto& node : tow.get_mesh().get_nodes()) {
                Coord& c = node->get_coords();
                for (int k = 0; k < 3; ++k) {
                    c[k] = c[k] * placement.scaleFactor - lowest[k] * placement.scaleFactor +
                           (k == 2 ? placement.offset : 0.0);
                }
            }
        }
        const UnitCellBox box = OrvikMesh::unit_cell_box(tows, params);
        const double tol = 1e-15;
        EXPECT_NEAR(box.upper[2] - box.lower[2], params.unitCellThickness, tol);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(box.lower[k], 0.0, tol) << k;
        }
        // In the fabric plane the cell spans the tows, scaled as across the thickness.
        const double scale = placement.scaleFactor;
        EXPECT_NEAR(box.upper[0], 3.0 * scale, tol);
        EXPECT_NEAR(box.upper[1], 3.0 * scale, tol);
        // The stack sits in the middle, from `offset` up: equal matrix layers below and above it,
        // together the gap fraction of its height.
        const double top = placement.offset + stackHeight * scale;
        EXPECT_NEAR(placement.offset - box.lower[2], box.upper[2] - top, tol);
        EXPECT_NEAR(box.upper[2] - box.lower[2], (1.0 + gap) * (top - placement.offset), tol);
    }
}

TEST(UnitCellBox, Refusals) {
    const std::vector<SurfPolyGeom> tows = two_tows();
    const std::vector<SurfPolyGeom> none;
    std::vector<SurfPolyGeom> empty;
    empty.emplace_back();
    std::vector<SurfPolyGeom> flat;
    flat.push_back(tow_of({{0.0, 0.0}}));
    const std::string file = "source/algorithms/meshcreationtextile_cellbox";
    const std::string noTows = "No tows were given; the unit-cell box is derived from them.";
    EXPECT_TRUE(OrvikTest::throws_orvik([&] { OrvikMesh::unit_cell_box(none, settings(2, 0.1)); },
                                        OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, noTows, file,
                                        "unit_cell_box"));
    EXPECT_TRUE(OrvikTest::throws_orvik([&] { OrvikMesh::unit_cell_box(empty, settings(2, 0.1)); },
                                        OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, noTows, file,
                                        "unit_cell_box"));
    for (const int axis : {-1, 3}) {
        EXPECT_TRUE(OrvikTest::throws_orvik([&] { OrvikMesh::unit_cell_box(tows, settings(axis, 0.1)); },
                                            OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                                            "The out of plane direction must be 0, 1 or 2, not " +
                                                std::to_string(axis) + ".",
                                            file, "unit_cell_box"));
    }
    EXPECT_TRUE(OrvikTest::throws_orvik(
        [&] { OrvikMesh::unit_cell_box(flat, settings(2, 0.1)); }, OrvikErrorCode::ERR_PARAMETER_WRONG_SIZE,
        "The tow surface nodes need three coordinates each.", file, "unit_cell_box"));
}

} // namespace meshcreationtextile_cellbox_test
