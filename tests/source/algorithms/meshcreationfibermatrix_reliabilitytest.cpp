// The fibre/matrix mesher on cross-sections whose geometry it cannot mesh: a table of bad geometries,
// each refused before any work with ERR_PARAMETER_INVALID_VALUE and a message naming the fibre, segment,
// point or pair (at two scales, through the argument form and through the file form), the thresholds of
// the checks from both sides (the input's precision, the bound on the triangles the area limit asks
// for), and the valid layouts of the other tests, which every check lets through.
#include "source/algorithms/internal/meshcreationfibermatrix.h"
#include "source/algorithms/meshcreationfibermatrix.h"

#include "common/utility/orvikexception.h"
#include "support/exceptiontext.h"
#include "support/fibermatrixcells.h"
#include "support/scratchdir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

using namespace OrvikMesh;
using namespace OrvikTest;

namespace meshcreationfibermatrix_reliabilitytest {

// One fibre of radius 0.3 at the centre of the unit cell, a dodecagon: points 0-3 are the cell's
// corners, 4-15 the fibre's (point 4 at angle 0), segments 0-3 the sides (bottom -1, right -2, top -3,
// left -4), 4-15 the fibre's.
CrossSection one_fibre() {
    return square_cell("one fibre", {{0.5, 0.5, 0.3, 12}}, 1.0);
}

// The words of an input file one per line, its numbers with a decimal point or an exponent written
// again with `digits` significant digits (as a stream writes them at that precision), the others as
// they are.
std::string with_digits(const std::string& text, int digits) {
    std::ostringstream out;
    out.precision(digits);
    std::istringstream in(text);
    for (std::string word; in >> word;) {
        if (word.find('.') != std::string::npos || word.find('e') != std::string::npos) {
            out << std::stod(word) << "\n";
        } else {
            out << word << "\n";
        }
    }
    return out.str();
}

// The same cross-section with every length multiplied by `factor`.
CrossSection scaled(CrossSection c, double factor) {
    for (CoordList* points : {&c.node_coords, &c.periodic_offsets, &c.fiber_centers, &c.internal_coords}) {
        for (auto& p : *points) {
            p[0] *= factor;
            p[1] *= factor;
        }
    }
    for (double& r : c.fiber_radii) {
        r *= factor;
    }
    c.size *= factor;
    return c;
}

struct BadCase {
    std::string name;
    std::function<CrossSection()> make;
    std::vector<std::string> texts; // parts of the message (no numbers that scale)
};

std::vector<BadCase> bad_geometries() {
    const auto with = [](CrossSection c, const std::function<void(CrossSection&)>& change) {
        change(c);
        return c;
    };
    return {
        {"fibre crossing a side",
         [] {
             return square_cell("", {{0.1, 0.5, 0.2, 12}}, 1.0);
         },
         {"Fibre 0 crosses the cell's outline: segment ",
          " of fibre 0 and segment 3 of the outline (marker -4) meet",
          "A fibre may meet a side only at the ends of the side's segments."}},
        {"fibre outside the cell",
         [] {
             return square_cell("", {{2.5, 0.5, 0.2, 12}}, 1.0);
         },
         {"Fibre 0 lies outside the cell: its point 4 ", " is not inside the cell's outline."}},
        {"overlapping fibres",
         [] {
             return square_cell("", {{0.35, 0.5, 0.2, 12}, {0.62, 0.5, 0.2, 12}}, 1.0);
         },
         {"Fibres 0 and 1 overlap: segment ", " of fibre 0 and segment ", " of fibre 1 meet at a point"}},
        // Squares inscribed in overlapping circles, their sides parallel and apart.
        {"overlapping circles of outlines apart",
         [] {
             return square_cell("", {{0.3, 0.3, 0.2, 4}, {0.58, 0.58, 0.2, 4}}, 1.0);
         },
         {"Fibres 0 and 1 overlap: their centres are ", " apart, no more than the sum "}},
        {"nested fibres",
         [] {
             return square_cell("", {{0.5, 0.5, 0.3, 24}, {0.55, 0.5, 0.1, 12}}, 1.0);
         },
         {"Fibre 1 lies inside fibre 0: their centres are "}},
        {"interior point outside its fibre",
         [&] { return with(one_fibre(), [](CrossSection& c) {
                   c.internal_coords[0] = {0.05, 0.05};
               }); },
         {"The interior point ", " of fibre 0 lies outside the fibre's outline."}},
        // Inside the circle, but between the dodecagon's side and its arc (the apothem is 0.3 cos 15 deg).
        {"interior point between the outline and the circle",
         [&] {
             return with(one_fibre(), [](CrossSection& c) {
                 const double a = std::numbers::pi / 12;
                 c.internal_coords[0] = {0.5 + 0.295 * std::cos(a), 0.5 + 0.295 * std::sin(a)};
             });
         },
         {" of fibre 0 lies outside the fibre's outline."}},
        {"interior point on the outline",
         [&] { return with(one_fibre(), [](CrossSection& c) { c.internal_coords[0] = c.node_coords[4]; }); },
         {" of fibre 0 lies on its outline (segment 4 of fibre 0)."}},
        {"radius that does not match the outline",
         [&] { return with(one_fibre(), [](CrossSection& c) { c.fiber_radii[0] *= 0.9; }); },
         {"Fibre 0 does not match its outline: point 4 ", " of its segment 4 lies ", ", but the radius is "}},
        {"one outline point off its circle",
         [&] {
             return with(one_fibre(), [](CrossSection& c) {
                 c.node_coords[9][0] = 0.5 + 1.01 * (c.node_coords[9][0] - 0.5);
                 c.node_coords[9][1] = 0.5 + 1.01 * (c.node_coords[9][1] - 0.5);
             });
         },
         {"Fibre 0 does not match its outline: point 9 ", " of its segment 8 lies "}},
        {"periodic offset that does not match its sides",
         [&] { return with(one_fibre(), [](CrossSection& c) {
                   c.periodic_offsets[0] = {0.9, 0.0};
               }); },
         {"Periodic pair 0 (the side with marker -4 moved by ",
          " onto the side with marker -2) does not match its sides"}},
        {"periodic offset off by a little along the side",
         [&] { return with(one_fibre(), [](CrossSection& c) {
                   c.periodic_offsets[1] = {1e-6, 1.0};
               }); },
         {"Periodic pair 1 (the side with marker -1 moved by ",
          "does not match its sides: the side with marker -3 "
          "meets segment 1 of the outline (marker -2) at point 2"}},
        {"periodic pair of one marker",
         [&] { return with(one_fibre(), [](CrossSection& c) {
                   c.periodic_marker_pairs[0] = {-4, -4};
               }); },
         {"Periodic pair 0 (-4, -4) pairs a marker with itself."}},
        {"periodic pair naming a fibre",
         [&] { return with(one_fibre(), [](CrossSection& c) {
                   c.periodic_marker_pairs[1] = {-1, 1};
               }); },
         {"Periodic pair 1 (-1, 1) names the marker 1 of fibre 0; only sides of the outline"}},
        {"periodic pair naming a marker no segment has",
         [&] { return with(one_fibre(), [](CrossSection& c) {
                   c.periodic_marker_pairs[1] = {-1, -7};
               }); },
         {"Periodic pair 1 (-1, -7) names the marker -7, which no segment has."}},
        // 25 sides, so that no outline point lies on the left side the circle touches.
        {"fibre touching a side",
         [] {
             return square_cell("", {{0.3, 0.5, 0.3, 25}}, 1.0);
         },
         {"Fibre 0 touches the cell's outline at segment 3 of the outline (marker -4): its circle reaches "
          "the side without crossing it."}},
        {"fibre crossing a side no periodic pair copies",
         [] {
             CrossSection c = periodic_cell("", {{0.1, 0.5, 0.2}}, 12, 1.0);
             c.periodic_marker_pairs = {{-1, -3}};
             c.periodic_offsets = {{0.0, 1.0}};
             return c;
         },
         {"Fibre 0 crosses the cell's outline at segment ",
          " of the outline (marker -4), which no periodic pair copies: a fibre may cross a side only where a "
          "periodic pair makes it whole."}},
        {"fibre crossing a periodic side without its copy",
         [] {
             return periodic_cell("", {{0.1, 0.5, 0.2}}, 12, 1.0, false);
         },
         {"Fibre 0 crosses the cell's outline at segment ",
          " of the outline (marker -4), but no fibre of radius ",
          ", its copy across periodic pair 0, makes it whole."}},
        {"segment of no length",
         [&] { return with(one_fibre(), [](CrossSection& c) {
                   c.boundary_segments[1] = {1, 1};
               }); },
         {"The segment 1 of the outline (marker -2) has no length: both its ends are at "}},
        {"outline with a gap",
         [&] {
             return with(one_fibre(), [](CrossSection& c) {
                 c.boundary_segments.erase(c.boundary_segments.begin() + 1);
                 c.segment_markers.erase(c.segment_markers.begin() + 1);
             });
         },
         {"The cell's outline is not closed: its point 1 ",
          " ends segment 0 of the outline (marker -1), and no "
          "other segment with a negative marker continues it."}},
        {"fibre outline with a gap",
         [&] {
             return with(one_fibre(), [](CrossSection& c) {
                 c.boundary_segments.pop_back();
                 c.segment_markers.pop_back();
             });
         },
         {"The outline of fibre 0 is not closed: its point 4 ", " ends segment 4 of fibre 0"}},
        {"fibre without an outline",
         [&] {
             return with(one_fibre(), [](CrossSection& c) {
                 c.fiber_centers.push_back({0.1, 0.1});
                 c.fiber_radii.push_back(0.05);
                 c.internal_coords.push_back({0.1, 0.1});
             });
         },
         {"Fibre 1 has no outline: no segment has the marker 2."}},
        {"segment twice",
         [&] {
             return with(one_fibre(), [](CrossSection& c) {
                 c.boundary_segments.push_back({5, 4});
                 c.segment_markers.push_back(1);
             });
         },
         {"The outline of fibre 0 crosses itself: its segments 4 and 16 join the same two points."}},
        {"outline crossing itself",
         [&] {
             return with(one_fibre(), [](CrossSection& c) { std::swap(c.node_coords[1], c.node_coords[2]); });
         },
         {"The cell's outline crosses itself: segment 0 of the outline (marker -1) and segment 2 of the "
          "outline "
          "(marker -3) meet at a point that is not an end both share."}},
        {"outline doubling back on itself",
         [&] {
             return with(one_fibre(), [](CrossSection& c) {
                 // A segment from (1, 0) back along the bottom side to (0.5, 0).
                 c.node_coords.push_back({0.5, 0.0});
                 c.boundary_segments.push_back({1, 16});
                 c.segment_markers.push_back(-1);
             });
         },
         {"The cell's outline crosses itself: segment 0 of the outline (marker -1) and segment 16 of the "
          "outline "
          "(marker -1) meet at a point"}},
    };
}

void expect_refused(const std::function<void()>& call, const std::vector<std::string>& texts,
                    const std::string& function) {
    std::vector<std::string> parts = texts;
    parts.push_back("function " + function);
    OrvikTest::expect_orvik_error(call, OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, parts);
}

TEST(FiberMatrixGeometry, TableOfBadGeometriesIsRefusedBeforeMeshing) {
    OrvikTest::ScratchDir scratch;
    for (const BadCase& k : bad_geometries()) {
        for (const double factor : {1.0, 1e-3}) {
            SCOPED_TRACE(k.name + ", lengths times " + std::to_string(factor));
            const CrossSection c = scaled(k.make(), factor);
            StandardMesh mesh;
            expect_refused([&] { mesh = mesh_of(c, 0.0); }, k.texts, "create_fiber_matrix_mesh");
            EXPECT_EQ(mesh.get_num_elements(), 0u);
            // The file form, its numbers written with 17 digits, refuses the same way.
            const std::string file = scratch.write_file("section.txt", input_file_text(c)).string();
            std::vector<std::string> texts = k.texts;
            texts.push_back("File " + file + ": ");
            StandardMesh fromFile;
            expect_refused([&] { create_fiber_matrix_mesh(fromFile, file); }, texts,
                           "create_fiber_matrix_mesh");
            EXPECT_EQ(fromFile.get_num_elements(), 0u);
        }
    }
}

// ---- thresholds
// ---------------------------------------------------------------------------------------------

// The input's precision t for 17 and 6 digits serves the outline points against their circles: a point
// t / 2 off its circle passes, 2 t off is refused. Sides and circles are decided exactly on the numbers
// as given: a circle that reaches a side touches it, one a unit in the last place smaller does not; two
// circles whose radii add up to the distance of their centres touch, a unit apart they do not (such gaps
// pass the geometry checks; the mesher's bound refuses them, see NarrowGapsAreRefusedFastOrMeshedValidly).
TEST(FiberMatrixGeometry, PrecisionOfTheInputFromBothSides) {
    for (const int digits : {17, 6}) {
        SCOPED_TRACE(std::to_string(digits) + " digits");
        const CrossSection base = one_fibre();
        const detail::FiberMatrixSection section{
            base.node_coords,      base.boundary_segments, base.segment_markers, base.periodic_marker_pairs,
            base.periodic_offsets, base.fiber_centers,     base.fiber_radii,     base.internal_coords};
        const double t = detail::fiber_matrix_precision(section, digits);
        EXPECT_GT(t, 0.0);
        const auto check = [digits](const CrossSection& c) {
            check_fiber_matrix_geometry(c.node_coords, c.boundary_segments, c.segment_markers,
                                        c.periodic_marker_pairs, c.periodic_offsets, c.fiber_centers,
                                        c.fiber_radii, c.internal_coords, digits);
        };
        EXPECT_NO_THROW(check(base));
        for (const double off : {0.5, 2.0}) {
            SCOPED_TRACE("off by " + std::to_string(off) + " t");
            // Point 4 is (0.8, 0.5): moved along x, straight away from the centre.
            CrossSection c = base;
            c.node_coords[4][0] += off * t;
            if (off < 1.0) {
                EXPECT_NO_THROW(check(c));
            } else {
                expect_refused([&] { check(c); }, {"Fibre 0 does not match its outline: point 4 "},
                               "check_fiber_matrix_geometry");
            }
        }
        // A circle of 25 sides (no point on the side) that reaches the left side, and one a unit in the
        // last place smaller.
        expect_refused(
            [&] {
                check(square_cell("", {{0.3, 0.5, 0.3, 25}}, 1.0));
            },
            {"Fibre 0 touches the cell's outline at segment 3"}, "check_fiber_matrix_geometry");
        EXPECT_NO_THROW(check(square_cell("", {{0.3, 0.5, std::nextafter(0.3, 0.0), 25}}, 1.0)));
        // Two circles that touch (every number exact), and the same a unit in the last place apart.
        expect_refused(
            [&] {
                check(square_cell("", {{0.3125, 0.5, 0.1875, 24}, {0.6875, 0.5, 0.1875, 25}}, 1.0));
            },
            {"Fibres 0 and 1 overlap: their centres are 0.375 apart, no more than the sum 0.375 of their "
             "radii."},
            "check_fiber_matrix_geometry");
        EXPECT_NO_THROW(check(square_cell(
            "", {{0.3125, 0.5, 0.1875, 24}, {0.6875, 0.5, std::nextafter(0.1875, 0.0), 25}}, 1.0)));
    }
}

// A file written with six significant digits (as a stream writes numbers unless told otherwise) is
// checked at that precision and meshed; an outline point off its circle by more than that is refused.
TEST(FiberMatrixGeometry, FileIsCheckedAtThePrecisionOfItsNumbers) {
    const CrossSection c = square_cell(
        "three fibres", {{0.27, 0.3, 0.18, 20}, {0.72, 0.35, 0.18, 20}, {0.5, 0.76, 0.11, 16}}, 1.0);
    // The same numbers with six significant digits.
    const std::string six = with_digits(input_file_text(c), 6);
    OrvikTest::ScratchDir scratch;
    const std::string file = scratch.write_file("six.txt", six).string();
    StandardMesh mesh;
    ASSERT_NO_THROW(create_fiber_matrix_mesh(mesh, file));
    EXPECT_GT(mesh.get_num_elements(), 0u);
    // The same file with one corner coordinate written with 17 digits, which makes the file's precision
    // 17 digits: the six-digit points are then off their circles.
    const std::string finer =
        scratch
            .write_file("finer.txt",
                        [&] {
                            std::string t = six;
                            const std::string first = "\n0\n0\n1\n0\n1\n1\n0\n1\n";
                            const auto at = t.find(first);
                            EXPECT_NE(at, std::string::npos);
                            t.replace(at, first.size(), "\n0\n0\n1.0000000000000000\n0\n1\n1\n0\n1\n");
                            return t;
                        }())
            .string();
    StandardMesh refused;
    expect_refused([&] { create_fiber_matrix_mesh(refused, finer); }, {"does not match its outline"},
                   "create_fiber_matrix_mesh");
}

// The mesher makes at most 1e7 triangles, counted before any work as 1.6 per area limit of the cell's
// area plus 32 sqrt(2 R / w) along each narrow gap of width w: the dodecagon of radius 0.3 in the unit
// cell has four gaps of 0.2 to the sides (R = 0.3), so a caller's max_area a makes 1.6 / a + 4 * 32
// sqrt(3) triangles. The max_area at which that is 1e7 is taken, the next double below is refused before
// meshing, naming the limit and what was counted. A fibre so thin that pi r^2 / 20 makes more is refused
// the same way. The fewest triangles the limit asks for (the cell's area over it) stays as it was.
TEST(FiberMatrixGeometry, TrianglesTheMesherMakesFromBothSides) {
    const CrossSection c = one_fibre();
    const detail::FiberMatrixSection section{c.node_coords,           c.boundary_segments, c.segment_markers,
                                             c.periodic_marker_pairs, c.periodic_offsets,  c.fiber_centers,
                                             c.fiber_radii,           c.internal_coords};
    const auto made = [&](double areaLimit) {
        return detail::fiber_matrix_triangles_made(section, areaLimit, "", "test").total();
    };
    const double gaps = 4.0 * kFiberMatrixTrianglesPerNarrowGap * std::sqrt(2.0 * 0.3 / 0.2);
    EXPECT_NEAR(made(1.0) - kFiberMatrixTrianglesPerAreaLimit, gaps, 1e-6);
    double atBound = kFiberMatrixTrianglesPerAreaLimit / (kMaxFiberMatrixTriangles - gaps);
    while (made(atBound) > kMaxFiberMatrixTriangles) {
        atBound = std::nextafter(atBound, 1.0);
    }
    while (!(made(std::nextafter(atBound, 0.0)) > kMaxFiberMatrixTriangles)) {
        atBound = std::nextafter(atBound, 0.0);
    }
    const double below = std::nextafter(atBound, 0.0);
    EXPECT_LE(made(atBound), kMaxFiberMatrixTriangles);
    EXPECT_GT(made(below), kMaxFiberMatrixTriangles);
    // Without a caller's bound the dodecagon's limit pi 0.3^2 / 20 asks for about 71.
    EXPECT_NEAR(fiber_matrix_triangles_asked(c.node_coords, c.boundary_segments, c.segment_markers,
                                             c.fiber_radii, 0.0),
                20.0 / (std::numbers::pi * 0.09), 1e-9);
    StandardMesh mesh;
    expect_refused(
        [&] { mesh = mesh_of(c, below); },
        {"(the caller's max_area, below pi r^2 / 20 of the smallest fibre radius 0.29999999999999999 (fibre "
         "0)) would make the mesher make about 10000001 triangles, more than the 10000000 it makes at most: ",
         " for the cross-section of area 1 (1.6000000000000001 per area limit, ",
         " area limits) and 222 along its narrow gaps."},
        "create_fiber_matrix_mesh");
    // One fibre of radius 1e-4 in the unit cell: pi r^2 / 20 asks for about 6.4e8 triangles.
    const CrossSection thin = square_cell("thin", {{0.5, 0.5, 1e-4, 12}}, 1.0);
    expect_refused(
        [&] { mesh = mesh_of(thin, 0.0); },
        {"(pi r^2 / 20 of the smallest fibre radius 0.0001 (fibre 0)) would make the mesher make about ",
         "more than the 10000000 it makes at most"},
        "create_fiber_matrix_mesh");
    EXPECT_EQ(mesh.get_num_elements(), 0u);
}

// ---- narrow gaps and scales
// -------------------------------------------------------------------------------------------

// Two fibres of radius 0.1875 whose facing points (on both circles) are `units` units in the last place
// of 0.5 apart (2^-53 each): every number is exact, so the gap is exactly that.
CrossSection fibres_apart(double units) {
    const double gap = units * std::ldexp(1.0, -53);
    return square_cell("two fibres " + std::to_string(units) + " units apart",
                       {{0.3125, 0.5, 0.1875, 24}, {0.6875 + gap, 0.5, 0.1875, 24}}, 1.0);
}

// One fibre of radius 0.1875 whose leftmost point (on its circle) is `units` units in the last place of
// 0.1875 (2^-55 each) from the left side.
CrossSection fibre_off_the_side(double units) {
    const double gap = units * std::ldexp(1.0, -55);
    return square_cell("a fibre " + std::to_string(units) + " units from the side",
                       {{0.1875 + gap, 0.5, 0.1875, 24}}, 1.0);
}

// Gaps between two fibres and between a fibre and a side of 2, 10 and 100 units in the last place pass
// the exact geometry checks and are refused before meshing, naming the two features and their distance;
// gaps of 2^30 units (about 1e-7 and 3e-8) are meshed, every invariant kept.
TEST(FiberMatrixMesh, NarrowGapsAreRefusedFastOrMeshedValidly) {
    struct GapCase {
        CrossSection c;
        bool meshed;
        std::string between;
    };
    std::vector<GapCase> cases;
    for (const double units : {2.0, 10.0, 100.0}) {
        cases.push_back({fibres_apart(units), false, " between fibres 0 and 1 is too narrow"});
        cases.push_back({fibre_off_the_side(units), false,
                         " between fibre 0 and the segment 3 of the outline (marker -4) is too narrow"});
    }
    cases.push_back({fibres_apart(std::ldexp(1.0, 30)), true, ""});
    cases.push_back({fibre_off_the_side(std::ldexp(1.0, 30)), true, ""});
    for (const GapCase& k : cases) {
        SCOPED_TRACE(k.c.name);
        EXPECT_NO_THROW(check_fiber_matrix_geometry(
            k.c.node_coords, k.c.boundary_segments, k.c.segment_markers, k.c.periodic_marker_pairs,
            k.c.periodic_offsets, k.c.fiber_centers, k.c.fiber_radii, k.c.internal_coords));
        if (k.meshed) {
            check_invariants(k.c, mesh_of(k.c, 0.0), area_limit_of(k.c));
        } else {
            StandardMesh mesh;
            expect_refused([&] { mesh = mesh_of(k.c, 0.0); },
                           {"The gap of ", k.between,
                            " triangles along it (32 sqrt(2 R / gap), R = ", "; it makes at most 10000000."},
                           "create_fiber_matrix_mesh");
            EXPECT_EQ(mesh.get_num_elements(), 0u);
        }
    }
}

// A file written with eight significant digits whose two fibres are five units of the written precision
// (5e-8) apart: its outline points lie within that precision of their circles, and the mesh keeps every
// invariant (no triangle of non-positive area among them).
TEST(FiberMatrixMesh, FibresFiveUnitsOfAnEightDigitFileApart) {
    const CrossSection exact =
        square_cell("five units apart", {{0.3, 0.5, 0.2, 24}, {0.70000005, 0.5, 0.2, 24}}, 1.0);
    OrvikTest::ScratchDir scratch;
    const std::string file = scratch.write_file("eight.txt", with_digits(input_file_text(exact), 8)).string();
    StandardMesh mesh;
    ASSERT_NO_THROW(create_fiber_matrix_mesh(mesh, file));
    check_invariants(exact, mesh, area_limit_of(exact));
}

// The same cell at scales 2^-24 (6e-8) to 2^20 (1e6) gives the same number of triangles and nodes (its
// numbers differ only by a power of two, and the mesher's tolerances are relative to the cell). At decimal
// scales 1e-7 to 1e6 (micrometre cells among them) the rounding of the scaled numbers can tip the
// refinement's choices between equally good triangles, so the count may differ by a little; every
// invariant holds.
TEST(FiberMatrixMesh, CellsMeshAlikeAtEveryScale) {
    std::vector<CrossSection> cells{cross_section_table()[1], cross_section_table()[2]};
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        cells.push_back(random_cell(seed));
    }
    for (const CrossSection& c : cells) {
        SCOPED_TRACE(c.name);
        const StandardMesh unit = mesh_of(c, 0.0);
        for (const int exponent : {-24, -20, -13, -7, 3, 10, 20}) {
            SCOPED_TRACE("scale 2^" + std::to_string(exponent));
            const CrossSection s = scaled(c, std::ldexp(1.0, exponent));
            const StandardMesh mesh = mesh_of(s, 0.0);
            check_invariants(s, mesh, area_limit_of(s));
            EXPECT_EQ(mesh.get_num_elements(), unit.get_num_elements());
            EXPECT_EQ(mesh.get_num_nodes(), unit.get_num_nodes());
        }
        for (const double factor : {1e-7, 1e-6, 1e-3, 1e3, 1e6}) {
            const CrossSection s = scaled(c, factor);
            SCOPED_TRACE("scale " + std::to_string(factor));
            const StandardMesh mesh = mesh_of(s, 0.0);
            check_invariants(s, mesh, area_limit_of(s));
            EXPECT_NEAR(static_cast<double>(mesh.get_num_elements()),
                        static_cast<double>(unit.get_num_elements()),
                        0.05 * static_cast<double>(unit.get_num_elements()));
        }
    }
}

// ---- valid layouts
// ------------------------------------------------------------------------------------------

// Every layout the other tests mesh passes every check: the table, the random layouts of the slow test at
// both scales, and the fibres that cross periodic sides whole (crossing_cells).
TEST(FiberMatrixGeometry, ValidLayoutsPassEveryCheck) {
    std::vector<CrossSection> valid = cross_section_table();
    for (std::uint32_t seed = 1; seed <= 2000; ++seed) {
        valid.push_back(random_cell(seed));
        valid.push_back(scaled(random_cell(seed), 1e-3));
    }
    for (const CrossSection& c : crossing_cells()) {
        valid.push_back(c);
        valid.push_back(scaled(c, 1e-3));
    }
    for (const CrossSection& c : valid) {
        SCOPED_TRACE(c.name);
        EXPECT_NO_THROW(check_fiber_matrix_geometry(c.node_coords, c.boundary_segments, c.segment_markers,
                                                    c.periodic_marker_pairs, c.periodic_offsets,
                                                    c.fiber_centers, c.fiber_radii, c.internal_coords));
        if (HasFailure()) {
            return;
        }
    }
}

} // namespace meshcreationfibermatrix_reliabilitytest
