// Tests of SurfPolyGeom: the .qyv tow file reader (layout, numbering, medial marker, undefined and
// prefix-parsed medial words, tow direction, malformed files), moves, and the conditioning of the
// polygon surface (end caps onto the box, short sides collapsed, long sides split, narrowing,
// renumbering and reversal).

#include "source/misc/surfpolygeom.h"

#include "support/exceptiontext.h"
#include "support/scratchdir.h"
#include "support/testpaths.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using OrvikMesh::ElementTopology;
using OrvikMesh::GeomType;
using OrvikMesh::NodeTopology;
using OrvikMesh::OrvikErrorCode;
using OrvikMesh::OrvikException;
using OrvikMesh::SurfPolyGeom;
using Coord = std::vector<double>;

// f must throw OrvikException with exactly this text (line included).
template <class F>
testing::AssertionResult throws_exactly(F&& f, OrvikErrorCode code, const std::string& file,
                                        const std::string& className, const std::string& function, int line,
                                        const std::string& message) {
    const OrvikException expected(code, file, className, function, line, message);
    try {
        f();
    } catch (const OrvikException& e) {
        if (e.get_code() != code || std::string(e.what()) != expected.what()) {
            return testing::AssertionFailure()
                   << "actual:   [" << e.what() << "]\nexpected: [" << expected.what() << "]";
        }
        return testing::AssertionSuccess();
    } catch (const std::exception& e) {
        return testing::AssertionFailure() << "other exception: " << e.what();
    }
    return testing::AssertionFailure() << "nothing thrown";
}

std::string full(double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    return buffer;
}

// The text of a tow file: nodes and polygons (0-based references), ids from firstId, and medial lines
// given as their three words.
struct TowText {
    int material = 1;
    std::vector<Coord> nodes;
    std::vector<std::vector<int>> polygons;
    std::vector<std::vector<std::string>> medials;

    std::string text(int firstId = 1, const std::string& marker = "*Medials:") const {
        std::ostringstream out;
        out << "*Tow T *MaterialId " << material << "\n*Nodes " << nodes.size() << "\n";
        for (std::size_t k = 0; k < nodes.size(); ++k) {
            out << k + firstId << ' ' << full(nodes[k][0]) << ' ' << full(nodes[k][1]) << ' '
                << full(nodes[k][2]) << "\n";
        }
        out << "*Polygons " << polygons.size() << "\n";
        for (std::size_t j = 0; j < polygons.size(); ++j) {
            out << j + firstId << ' ' << polygons[j].size();
            for (int r : polygons[j]) {
                out << ' ' << r;
            }
            out << "\n";
        }
        out << marker << "\n" << medials.size() << "\n";
        for (std::size_t k = 0; k < medials.size(); ++k) {
            out << k + firstId << ' ' << medials[k][0] << ' ' << medials[k][1] << ' ' << medials[k][2]
                << "\n";
        }
        return out.str();
    }
};

std::vector<std::string> words(const Coord& p) {
    return {full(p[0]), full(p[1]), full(p[2])};
}

// A closed box [0,2] x [0,1] x [0,1] of six outward quadrilaterals, running along x.
TowText box_tow() {
    TowText t;
    t.nodes = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}, {0, 0, 1}, {2, 0, 1}, {2, 1, 1}, {0, 1, 1}};
    t.polygons = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    t.medials = {words({0, 0.5, 0.5}), words({1, 0.5, 0.5}), words({2, 0.5, 0.5})};
    return t;
}

SurfPolyGeom read_text(const std::string& text, const std::string& name = "T.qyv") {
    SurfPolyGeom tow;
    std::istringstream in(text);
    tow.read_qyv_stream(in, name);
    return tow;
}

std::vector<std::vector<Coord>> polygon_coords(const SurfPolyGeom& tow) {
    std::vector<std::vector<Coord>> result;
    for (const auto& e : tow.get_mesh().get_elements()) {
        std::vector<Coord> p;
        for (const NodeTopology* n : e->get_connectivity()) {
            p.push_back(n->get_coords());
        }
        result.push_back(p);
    }
    return result;
}

// ---------------------------------------------------------------------------------------------------
// Reading

TEST(TowFileReader, ReadsNodesPolygonsAndMedialsInFileOrder) {
    const TowText t = box_tow();
    SurfPolyGeom tow = read_text(t.text(), "dir/Box.qyv");
    const auto& mesh = tow.get_mesh();
    EXPECT_EQ(tow.get_file_name(), "dir/Box.qyv");
    EXPECT_EQ(tow.get_material_id(), 1);
    EXPECT_TRUE(tow.get_polygons_read());
    EXPECT_FALSE(tow.polygons_reversed());
    ASSERT_EQ(mesh.get_num_nodes(), 8u);
    ASSERT_EQ(mesh.get_num_elements(), 6u);
    EXPECT_TRUE(mesh.vectors_built());
    std::uint32_t k = 0;
    for (const auto& n : mesh.get_nodes()) {
        EXPECT_EQ(n->get_number(), k);
        EXPECT_EQ(n->get_local_number(), k);
        EXPECT_EQ(n->get_coords(), t.nodes[k]);
        ++k;
    }
    std::uint32_t j = 0;
    for (const auto& e : mesh.get_elements()) {
        EXPECT_EQ(e->get_type(), GeomType::POLYGON);
        EXPECT_EQ(e->get_number(), j);
        EXPECT_EQ(e->get_local_number(), 0u);
        ASSERT_EQ(e->get_num_nodes(), t.polygons[j].size());
        for (std::size_t i = 0; i < t.polygons[j].size(); ++i) {
            EXPECT_EQ(e->get_connectivity()[i], mesh.get_node(t.polygons[j][i]));
        }
        ++j;
    }
    EXPECT_EQ(tow.get_medials(), (std::vector<Coord>{{0, 0.5, 0.5}, {1, 0.5, 0.5}, {2, 0.5, 0.5}}));
    EXPECT_EQ(tow.get_tow_direction(), 0);
}

TEST(TowFileReader, IdsAreIgnoredAndLineStructureCarriesNoMeaning) {
    const TowText t = box_tow();
    const SurfPolyGeom fromOne = read_text(t.text(1));
    std::string flat = t.text(0);
    for (char& c : flat) {
        if (c == '\n') {
            c = ' ';
        }
    }
    const SurfPolyGeom fromZero = read_text("\t" + flat + "\n\n");
    EXPECT_EQ(polygon_coords(fromOne), polygon_coords(fromZero));
    EXPECT_EQ(fromOne.get_medials(), fromZero.get_medials());
}

TEST(TowFileReader, MedialMarkerIsCaseSensitiveAndMayFollowOtherWords) {
    const TowText t = box_tow();
    for (const char* marker : {"*medials:", "*MEDIALS:", "*Medials"}) {
        SCOPED_TRACE(marker);
        EXPECT_TRUE(throws_exactly(
            [&] { read_text(t.text(1, marker)); }, OrvikErrorCode::ERR_GENERAL, "misc/surfpolygeom", "",
            "read_qyv_file", 142,
            "EOF reached before the medials data was found.  Looking for: *Medials: in tow file " +
                std::string("T.qyv")));
    }
    const SurfPolyGeom tow = read_text(t.text(1, "some words *medials: then *Medials:"));
    EXPECT_EQ(tow.get_medials().size(), 3u);
}

TEST(TowFileReader, UndefinedMedialPointsAreDroppedAndWordsParsedByPrefix) {
    TowText t = box_tow();
    t.medials = {
        {"-1.#IND00000", "0", "0"}, // dropped, does not count as the first point
        {"5", "abc", "1.5xyz"},     // letters only give 0, the prefix 1.5 is kept
        {"4", "-1.#ind00000", "0"}, // dropped (any case)
        {"-2e1q", ".5", "+3"},      // -20, 0.5, 3
        {"1e", "7.", "-0.25e-1x"},  // 1, 7, -0.025
        {"0", "0", "-1.#IND00000"}, // dropped, does not count as the last point
    };
    const SurfPolyGeom tow = read_text(t.text());
    EXPECT_EQ(tow.get_medials(), (std::vector<Coord>{{5, 0, 1.5}, {-20, 0.5, 3}, {1, 7, -0.025}}));
    // last - first = (-4, 7, -1.525): y.
    EXPECT_EQ(tow.get_tow_direction(), 1);
}

TEST(TowFileReader, TowDirectionIsTheAxisOfTheLargestAbsoluteComponent) {
    struct Case {
        const char* name;
        Coord first;
        Coord last;
        int direction;
    };
    const Case cases[] = {
        {"along x", {0, 0, 0}, {10, 1, 0}, 0},
        {"along y", {0, 0, 0}, {1, 10, 0}, 1},
        {"towards decreasing x", {0, 0, 0}, {-10, 1, 0}, 0},
        {"towards decreasing z", {1, 2, 9}, {1.5, 2.5, -3}, 2},
        {"towards decreasing y", {0, 5, 0}, {-1, -5, 2}, 1},
        {"tie x and y goes to y", {0, 0, 0}, {1, 1, 0}, 1},
        {"tie x and z goes to z", {0, 0, 0}, {-1, 0, 1}, 2},
        {"no length gives z", {3, 3, 3}, {3, 3, 3}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OrvikMesh::tow_direction_of(c.first, c.last), c.direction);
        TowText t = box_tow();
        t.medials = {words(c.first), words({7, 7, 7}), words(c.last)};
        SurfPolyGeom tow = read_text(t.text());
        EXPECT_EQ(tow.get_tow_direction(), c.direction);
        tow.get_medials() = {{0, 0, 0}, c.last};
        tow.get_medials().front() = c.first;
        tow.update_tow_direction();
        EXPECT_EQ(tow.get_tow_direction(), c.direction);
    }
}

TEST(TowFileReader, OpenFailuresNameThePathAndTellMissingFromUnreadable) {
    OrvikTest::ScratchDir dir;
    const std::string missing = (dir.path() / "missing.qyv").string();
    const std::string folder = dir.make_dir("folder.qyv").string();
    const std::string loop = (dir.path() / "loop.qyv").string();
    std::filesystem::create_symlink("loop.qyv", loop);
    const std::string dangling = (dir.path() / "dangling.qyv").string();
    std::filesystem::create_symlink("gone.qyv", dangling);
    const std::string locked = dir.write_file("locked.qyv", "*Tow").string();
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    struct Case {
        std::string path;
        std::string message;
    };
    std::vector<Case> cases = {
        {missing, "Cannot find file " + missing},
        {dangling, "Cannot find file " + dangling},
        {(dir.path() / "locked.qyv/inner.qyv").string(),
         "Cannot find file " + (dir.path() / "locked.qyv/inner.qyv").string()},
        {folder, "Cannot read file " + folder + ": it is a directory, not a tow file."},
        {loop, "Cannot read file " + loop + " (Too many levels of symbolic links)."},
    };
    if (::geteuid() != 0) { // root reads the file whatever its permissions
        cases.push_back({locked, "Cannot read file " + locked + " (Permission denied)."});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        SurfPolyGeom tow;
        EXPECT_TRUE(throws_exactly([&] { tow.read_qyv_file(c.path); },
                                   OrvikErrorCode::ERR_COULDNT_OPEN_STREAM, "misc/surfpolygeom", "",
                                   "read_qyv_file", 94, c.message));
        EXPECT_EQ(tow.get_file_name(), c.path);
    }
}

TEST(TowFileReader, ReadsTheExampleCellFromFiles) {
    const std::string path = OrvikTest::source_dir() + "/examples/tow3.qyv";
    SurfPolyGeom tow;
    tow.read_qyv_file(path);
    EXPECT_EQ(tow.get_file_name(), path);
    EXPECT_EQ(tow.get_material_id(), 2);
    EXPECT_EQ(tow.get_mesh().get_num_nodes(), 156u);
    EXPECT_EQ(tow.get_mesh().get_num_elements(), 146u);
    EXPECT_EQ(tow.get_medials().size(), 13u);
    EXPECT_EQ(tow.get_tow_direction(), 2); // wefts run along z in the files
}

// Each malformed file must give ERR_GENERAL "Malformed tow file <name>: ..." with the fault in it.
TEST(TowFileReader, MalformedFilesAreReportedWithTheFileAndTheFault) {
    const std::string good = box_tow().text();
    const auto replace = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    const auto cut = [&](const std::string& before) { return good.substr(0, good.find(before)); };
    TowText noMedial = box_tow();
    noMedial.medials = {{"-1.#IND00000", "1", "2"}, {"3", "-1.#Ind00000", "4"}};
    TowText zeroMedials = box_tow();
    zeroMedials.medials.clear();
    TowText duplicate = box_tow();
    duplicate.polygons[2] = {0, 1, 5, 1};
    TowText twoNodes = box_tow();
    twoNodes.polygons[1] = {4, 5};
    TowText noPolygons = box_tow();
    noPolygons.polygons.clear();

    struct Case {
        const char* name;
        std::string text;
        std::string fault; // a part of the message after "Malformed tow file T.qyv: "
    };
    const Case cases[] = {
        {"word for the material id", replace("*MaterialId 1", "*MaterialId one"),
         "line 1: the material id must be an integer, found \"one\"."},
        {"word for the node count", replace("*Nodes 8", "*Nodes eight"), "the node count must be an integer"},
        {"negative node count", replace("*Nodes 8", "*Nodes -8"),
         "the node count must lie in [0, 2147483647]"},
        {"word for a coordinate", replace("2 2 0 0", "2 2 zero 0"),
         "line 4: the y coordinate of node 1 of 8 (counted from 0) must be a finite number, found \"zero\"."},
        {"number with trailing letters", replace("2 2 0 0", "2 2x 0 0"), "found \"2x\""},
        {"not a finite coordinate", replace("2 2 0 0", "2 nan 0 0"), "found \"nan\""},
        {"word for a node id", replace("2 2 0 0", "B 2 0 0"), "the id of node 1 of 8"},
        {"word for the polygon count", replace("*Polygons 6", "*Polygons six"), "the polygon count must be"},
        {"reference beyond the node count", replace("1 4 0 3 2 1", "1 4 0 3 2 8"),
         "node reference 3 of polygon 0 of 6 (counted from 0) is 8, but the file has 8 nodes"},
        {"negative reference", replace("1 4 0 3 2 1", "1 4 0 -3 2 1"),
         "node reference 1 of polygon 0 of 6 (counted from 0) must lie in [0, 4294967295]"},
        {"word for a reference", replace("1 4 0 3 2 1", "1 4 0 3 two 1"), "found \"two\""},
        {"polygon of two nodes", twoNodes.text(), "polygon 1 of 6 (counted from 0) has 2 nodes"},
        {"polygon of no nodes", replace("1 4 0 3 2 1", "1 0"), "polygon 0 of 6 (counted from 0) has 0 nodes"},
        {"polygon repeating a node", duplicate.text(), "polygon 2 of 6 (counted from 0) lists node 1 twice"},
        {"no polygons", noPolygons.text(), "the file has no polygons"},
        {"ends among the nodes", cut("4 0 1 0"), "the file ends where the id of node 3 of 8"},
        {"ends inside a node", cut("0\n5 0 0 1"), "the file ends where the z coordinate of node 3 of 8"},
        {"ends among the polygons", cut("3 4 0 1 5 4"), "the file ends where the id of polygon 2 of 6"},
        {"ends inside a polygon", cut("3 4 0 1 5 4") + "3 4 0 1",
         "the file ends where node reference 2 of polygon 2 of 6"},
        {"ends before the medial count", cut("3\n1 0 0.5"),
         "the file ends where the medial count was expected"},
        {"ends among the medial points", cut("3 2 0.5 0.5"),
         "the file ends where the id of medial point 2 of 3"},
        {"word for the medial count", replace("*Medials:\n3", "*Medials:\nthree"),
         "the medial count must be"},
        {"word for a medial id", replace("2 1 0.5 0.5", "two 1 0.5 0.5"), "the id of medial point 1 of 3"},
        {"no medial point", zeroMedials.text(), "no medial point was kept (0 announced"},
        {"only undefined medial points", noMedial.text(), "no medial point was kept (2 announced"},
        // Words are read up to 4 KiB, and a message quotes at most the first 80 bytes of one.
        {"a number word of 5000 digits", replace("2 2 0 0", "2 2 " + std::string(5000, '7') + " 0"),
         "line 4: a word longer than 4096 bytes, which starts \"" + std::string(80, '7') +
             "\"; no word of a tow file is that long."},
        {"a word of 5000 bytes before the marker",
         replace("*Medials:", std::string(5000, 'm') + " *Medials:"),
         "a word longer than 4096 bytes, which starts \"" + std::string(80, 'm') + "\""},
        {"a word of 4096 bytes is read and refused as a number",
         replace("2 2 0 0", "2 2 " + std::string(4096, 'z') + " 0"),
         "must be a finite number, found \"" + std::string(80, 'z') + "\"... (4096 bytes)."},
        {"a long word for a count", replace("*Nodes 8", "*Nodes " + std::string(300, '9')),
         "the node count must be an integer, found \"" + std::string(80, '9') + "\"... (300 bytes)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            read_text(c.text);
            ADD_FAILURE() << "nothing thrown";
        } catch (const OrvikException& e) {
            const std::string text = e.what();
            EXPECT_EQ(e.get_code(), OrvikErrorCode::ERR_GENERAL);
            EXPECT_EQ(text.rfind("Malformed tow file T.qyv: ", 0), 0u) << text;
            EXPECT_NE(text.find(c.fault), std::string::npos) << text;
            EXPECT_LT(text.size(), 600u) << "a message quotes at most 80 bytes of a word";
            EXPECT_NE(text.find("source/misc/surfpolygeom:"), std::string::npos) << text;
            EXPECT_NE(text.find(" function read_qyv_file"), std::string::npos) << text;
        }
    }
}

TEST(TowFileReader, TruncatedFileOnDiskIsReportedWithItsPath) {
    OrvikTest::ScratchDir dir;
    const std::string text = box_tow().text();
    const std::string path = dir.write_file("cut.qyv", text.substr(0, text.find("*Polygons"))).string();
    SurfPolyGeom tow;
    try {
        tow.read_qyv_file(path);
        ADD_FAILURE() << "nothing thrown";
    } catch (const OrvikException& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Malformed tow file " + path + ": the file ends where", 0), 0u)
            << e.what();
    }
}

TEST(TowFileReader, MovesKeepNodeAndElementObjects) {
    SurfPolyGeom first = read_text(box_tow().text(), "A.qyv");
    const NodeTopology* node = first.get_mesh().get_first_node();
    const ElementTopology* element = first.get_mesh().get_first_element();
    std::vector<SurfPolyGeom> tows;
    tows.push_back(std::move(first));
    tows.emplace_back();
    tows.push_back(read_text(box_tow().text(), "B.qyv")); // regrows the list: moves again
    EXPECT_EQ(tows[0].get_mesh().get_first_node(), node);
    EXPECT_EQ(tows[0].get_mesh().get_first_element(), element);
    EXPECT_EQ(tows[0].get_file_name(), "A.qyv");
    EXPECT_EQ(tows[0].get_medials().size(), 3u);
    EXPECT_TRUE(tows[0].get_polygons_read());
    EXPECT_EQ(first.get_mesh().get_num_nodes(), 0u);
    EXPECT_TRUE(first.get_medials().empty());
    SurfPolyGeom assigned;
    assigned = std::move(tows[2]);
    EXPECT_EQ(assigned.get_file_name(), "B.qyv");
    EXPECT_EQ(assigned.get_mesh().get_num_elements(), 6u);
}

// ---------------------------------------------------------------------------------------------------
// Conditioning

TEST(TowConditioning, SegmentStatisticsCoverEverySideOfEveryPolygon) {
    // The box: 24 sides, 8 of length 2 and 16 of length 1.
    const SurfPolyGeom tow = read_text(box_tow().text());
    double m = 0;
    double s = 0;
    tow.get_segment_length_statistics(m, s);
    EXPECT_DOUBLE_EQ(m, 32.0 / 24.0);
    const double expected = std::sqrt((8 * (2 - m) * (2 - m) + 16 * (1 - m) * (1 - m)) / 24.0);
    EXPECT_DOUBLE_EQ(s, expected);
}

// A polygon of `count` nodes on the circle of radius 1 about centre in the plane with unit normal n.
std::vector<Coord> ring(const Coord& centre, const Coord& n, int count) {
    Coord u = std::fabs(n[2]) < 0.9 ? Coord{-n[1], n[0], 0} : Coord{0, -n[2], n[1]};
    normalize(u);
    const Coord v = cross_product(n, u);
    std::vector<Coord> points;
    for (int i = 0; i < count; ++i) {
        const double a = 2 * std::numbers::pi * i / count;
        points.push_back(add_vec(centre, add_vec(scale_vec(u, std::cos(a)), scale_vec(v, std::sin(a)))));
    }
    return points;
}

SurfPolyGeom single_polygon(const std::vector<Coord>& points) {
    TowText t;
    t.nodes = points;
    t.polygons.emplace_back();
    for (std::size_t i = 0; i < points.size(); ++i) {
        t.polygons.back().push_back(static_cast<int>(i));
    }
    t.medials = {words({0, 0, 0})};
    return read_text(t.text());
}

TEST(TowConditioning, EndCapsOfMoreThanTenNodesGoToTheNearerBoxFace) {
    const Coord boxMin{0, 0, 0};
    const Coord boxMax{4, 4, 4};
    const double s = std::sqrt(1 - 0.81 * 0.81);
    struct Case {
        const char* name;
        Coord centre;
        Coord normal;
        int count;
        int axis; // -1: unchanged
        double target;
    };
    const Case cases[] = {
        {"ten nodes are no end cap", {0.1, 2, 2}, {1, 0, 0}, 10, -1, 0},
        {"eleven nodes near the minimum", {0.1, 2, 2}, {1, 0, 0}, 11, 0, 0},
        {"near the maximum along y", {2, 3.7, 2}, {0, -1, 0}, 12, 1, 4},
        {"tilted, normal component 0.81", {2, 2, 0.2}, {0, s, 0.81}, 12, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SurfPolyGeom tow = single_polygon(ring(c.centre, c.normal, c.count));
        const auto before = polygon_coords(tow);
        tow.adjust_nodes_to_lie_on_extent(boxMin, boxMax);
        const auto after = polygon_coords(tow);
        for (std::size_t i = 0; i < before[0].size(); ++i) {
            Coord expected = before[0][i];
            if (c.axis >= 0) {
                expected[c.axis] = c.target;
            }
            EXPECT_EQ(after[0][i], expected);
        }
    }
    // Node 0 exactly halfway between the faces: the maximum face.
    std::vector<Coord> halfway = ring({2, 2, 2}, {1, 0, 0}, 11);
    SurfPolyGeom tow = single_polygon(halfway);
    tow.adjust_nodes_to_lie_on_extent(boxMin, boxMax);
    const auto flattened = polygon_coords(tow);
    for (const auto& p : flattened[0]) {
        EXPECT_EQ(p[0], 4.0);
    }
}

TEST(TowConditioning, EndCapWithoutAClipAxisFails) {
    const double s = std::sqrt(1 - 0.79 * 0.79);
    std::vector<Coord> line;
    for (int i = 0; i < 11; ++i) {
        line.push_back({double(i), 0, 0});
    }
    const std::vector<std::vector<Coord>> caps = {
        ring({2, 2, 2}, {0, s, 0.79}, 11), // largest component 0.79
        ring({2, 2, 2}, {1 / std::sqrt(3.0), 1 / std::sqrt(3.0), 1 / std::sqrt(3.0)}, 16), // diagonal
        line,                                                                              // no normal at all
    };
    for (const auto& cap : caps) {
        SurfPolyGeom tow = single_polygon(cap);
        EXPECT_TRUE(throws_exactly(
            [&] {
                tow.adjust_nodes_to_lie_on_extent({0, 0, 0}, {4, 4, 4});
            },
            OrvikErrorCode::ERR_GENERAL, "misc/surfpolygeom", "class OrvikMesh::SurfPolyGeom",
            "adjust_nodes_to_lie_on_extent", 200,
            "Something went wrong while detecting clip plane for the polygons."));
    }
}

// A rectilinear 16-gon on the square [0,8]^2 (perimeter 32, mean side exactly 2) whose first side runs
// from (0,0) to (first,0).
SurfPolyGeom sixteen_gon(double first) {
    std::vector<Coord> p = {{0, 0, 0}, {first, 0, 0}, {2, 0, 0}, {4, 0, 0}, {6, 0, 0}, {8, 0, 0},
                            {8, 2, 0}, {8, 4, 0},     {8, 6, 0}, {8, 8, 0}, {6, 8, 0}, {4, 8, 0},
                            {2, 8, 0}, {0, 8, 0},     {0, 6, 0}, {0, 4, 0}};
    return single_polygon(p);
}

TEST(TowConditioning, CollapseThresholdIsAFactorOfTheMeanSide) {
    // 0.5 = 0.25 x mean: kept.
    SurfPolyGeom atThreshold = sixteen_gon(0.5);
    atThreshold.collapse_short_segments(0.25);
    EXPECT_EQ(atThreshold.get_mesh().get_num_nodes(), 16u);
    EXPECT_EQ(atThreshold.get_mesh().get_first_element()->get_num_nodes(), 16u);

    // 0.25 < 0.25 x mean: collapsed; both ends lie on the one large polygon, so the first node stays.
    SurfPolyGeom shorter = sixteen_gon(0.25);
    shorter.collapse_short_segments(0.25);
    EXPECT_EQ(shorter.get_mesh().get_num_nodes(), 15u);
    const auto after = polygon_coords(shorter)[0];
    ASSERT_EQ(after.size(), 15u);
    EXPECT_EQ(after[0], (Coord{0, 0, 0}));
    EXPECT_EQ(after[1], (Coord{2, 0, 0}));
    EXPECT_FALSE(shorter.get_mesh().vectors_built());
    EXPECT_FALSE(shorter.get_mesh().parents_updated());
}

TEST(TowConditioning, CollapsedTriangleIsRemovedAndItsNeighbourLosesTheNode) {
    TowText t;
    // a, b (0.25 apart), c above, e and f below; triangle a b c and quadrilateral b a e f.
    t.nodes = {{0, 0, 0}, {0.25, 0, 0}, {0.125, 2, 0}, {-1, -2, 0}, {1.25, -2, 0}};
    t.polygons = {{0, 1, 2}, {1, 0, 3, 4}};
    t.medials = {words({0, 0, 0})};
    SurfPolyGeom tow = read_text(t.text());
    NodeTopology* a = tow.get_mesh().get_node(0);
    tow.collapse_short_segments(0.25);
    const auto& mesh = tow.get_mesh();
    ASSERT_EQ(mesh.get_num_elements(), 1u);
    ASSERT_EQ(mesh.get_num_nodes(), 4u);
    const auto& left = mesh.get_first_element()->get_connectivity();
    ASSERT_EQ(left.size(), 3u);
    EXPECT_EQ(left[0], a);
    EXPECT_EQ(left[1]->get_coords(), (Coord{-1, -2, 0}));
    EXPECT_EQ(left[2]->get_coords(), (Coord{1.25, -2, 0}));
}

// A closed tube along x with 12-node end caps at x = 0 and x = 4 and a ring of nodes only 0.05 behind
// the first cap: the short sides between cap and ring run both ways in the quadrilaterals.
TowText tube_with_short_ring() {
    const int n = 12;
    TowText t;
    const double xs[] = {0, 0.05, 4};
    for (double x : xs) {
        for (const auto& p : ring({x, 0, 0}, {1, 0, 0}, n)) {
            t.nodes.push_back(p);
        }
    }
    std::vector<int> cap0;
    std::vector<int> cap1;
    for (int i = 0; i < n; ++i) {
        cap0.push_back(n - 1 - i);
        cap1.push_back(2 * n + i);
    }
    t.polygons.push_back(cap0);
    for (int r = 0; r < 2; ++r) {
        for (int i = 0; i < n; ++i) {
            const int j = (i + 1) % n;
            t.polygons.push_back({r * n + i, r * n + j, (r + 1) * n + j, (r + 1) * n + i});
        }
    }
    t.polygons.push_back(cap1);
    t.medials = {words({0, 0, 0}), words({4, 0, 0})};
    return t;
}

TEST(TowConditioning, CollapseKeepsTheEndCapNodeWhicheverEndItIs) {
    const TowText t = tube_with_short_ring();
    SurfPolyGeom tow = read_text(t.text());
    std::set<const NodeTopology*> capNodes;
    for (int i = 0; i < 12; ++i) {
        capNodes.insert(tow.get_mesh().get_node(i));
    }
    tow.collapse_short_segments(0.25);
    const auto& mesh = tow.get_mesh();
    EXPECT_EQ(mesh.get_num_nodes(), 24u);
    EXPECT_EQ(mesh.get_num_elements(), 14u); // two caps and one ring of quadrilaterals
    std::size_t capNodesLeft = 0;
    for (const auto& node : mesh.get_nodes()) {
        capNodesLeft += capNodes.count(node.get());
        EXPECT_NE(node->get_coords()[0], 0.05);
    }
    EXPECT_EQ(capNodesLeft, 12u);
    // Still closed: every side in exactly two polygons, once in each direction.
    std::map<std::pair<const NodeTopology*, const NodeTopology*>, int> directed;
    for (const auto& e : mesh.get_elements()) {
        const auto& c = e->get_connectivity();
        for (std::size_t i = 0; i < c.size(); ++i) {
            ++directed[{c[i], c[(i + 1) % c.size()]}];
        }
    }
    for (const auto& [side, count] : directed) {
        EXPECT_EQ(count, 1);
        EXPECT_EQ(directed.count({side.second, side.first}), 1u);
    }
}

// Two polygons sharing the side P = (0,0,0) -> Q = (L,0,0), each closed by a zigzag of six unit sides,
// and seven unit squares far away: 40 unit sides and the long side twice. L is chosen so that
// L = ratio x mean side length.
TowText shared_long_side(double ratio) {
    const int unitSides = 40;
    const double length = ratio * unitSides / (unitSides + 2 - 2 * ratio);
    const int k = 6;
    const double h = std::sqrt(1 - (length / k) * (length / k));
    TowText t;
    t.nodes = {{0, 0, 0}, {length, 0, 0}};
    std::vector<int> above = {0, 1};
    std::vector<int> below = {1, 0};
    for (int i = 1; i < k; ++i) {
        const double up = (i % 2) ? h : 0.0;
        t.nodes.push_back({length - i * length / k, up, 0});
        above.push_back(static_cast<int>(t.nodes.size()) - 1);
        t.nodes.push_back({i * length / k, -up, 0});
        below.push_back(static_cast<int>(t.nodes.size()) - 1);
    }
    t.polygons = {above, below};
    for (int q = 0; q < 7; ++q) {
        const int first = static_cast<int>(t.nodes.size());
        const double z = 10.0 + q;
        t.nodes.insert(t.nodes.end(), {{0, 0, z}, {1, 0, z}, {1, 1, z}, {0, 1, z}});
        t.polygons.push_back({first, first + 1, first + 2, first + 3});
    }
    t.medials = {words({0, 0, 0})};
    return t;
}

TEST(TowConditioning, LongSidesAreSplitIntoPiecesOfAboutTheMeanLength) {
    struct Case {
        const char* name;
        double ratio;
        int newNodes;
    };
    const Case cases[] = {
        {"1.4 x mean: above the threshold, but one piece", 1.4, 0},
        {"3.4 x mean: three pieces", 3.4, 2},
        {"3.6 x mean: four pieces", 3.6, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SurfPolyGeom tow = read_text(shared_long_side(c.ratio).text());
        double m = 0;
        double s = 0;
        tow.get_segment_length_statistics(m, s);
        const NodeTopology* p = tow.get_mesh().get_node(0);
        const NodeTopology* q = tow.get_mesh().get_node(1);
        const double length = q->get_coords()[0];
        ASSERT_GT(length, m + 4 * s);
        ASSERT_NEAR(length / m, c.ratio, 1e-12);
        const std::size_t nodesBefore = tow.get_mesh().get_num_nodes();
        tow.refine_long_segments(4);
        EXPECT_EQ(tow.get_mesh().get_num_nodes(), nodesBefore + c.newNodes);
        const auto& above = tow.get_mesh().get_first_element()->get_connectivity();
        const auto& below = (*std::next(tow.get_mesh().get_elements().begin()))->get_connectivity();
        ASSERT_EQ(above.size(), 7u + c.newNodes);
        ASSERT_EQ(below.size(), 7u + c.newNodes);
        EXPECT_EQ(above[0], p);
        EXPECT_EQ(above[c.newNodes + 1], q);
        EXPECT_EQ(below[0], q);
        EXPECT_EQ(below[c.newNodes + 1], p);
        for (int i = 1; i <= c.newNodes; ++i) {
            EXPECT_EQ(above[i], below[c.newNodes + 1 - i]); // the same nodes, in matching order
            EXPECT_NEAR(above[i]->get_coords()[0], length * i / (c.newNodes + 1), 1e-12);
            EXPECT_EQ(above[i]->get_coords()[1], 0.0);
        }
        for (auto it = std::next(tow.get_mesh().get_elements().begin(), 2);
             it != tow.get_mesh().get_elements().end(); ++it) {
            EXPECT_EQ((*it)->get_num_nodes(), 4u); // unit squares untouched
        }
    }
}

TEST(TowConditioning, ClosingSideIsSplitBetweenTheLastNodeAndTheFirst) {
    // The fixture of the previous test with the first polygon's list rotated so that the long side
    // P-Q is its closing side (Q, zigzag ..., P).
    TowText t = shared_long_side(3.6);
    std::vector<int>& above = t.polygons[0];
    std::rotate(above.begin(), above.begin() + 1, above.end()); // 1, zigzag..., 0
    SurfPolyGeom tow = read_text(t.text());
    tow.refine_long_segments(4);
    const auto& c = tow.get_mesh().get_first_element()->get_connectivity();
    ASSERT_EQ(c.size(), 10u);
    EXPECT_EQ(c[6], tow.get_mesh().get_node(0)); // P, then the new nodes towards Q
    EXPECT_LT(c[7]->get_coords()[0], c[8]->get_coords()[0]);
    EXPECT_LT(c[8]->get_coords()[0], c[9]->get_coords()[0]);
    EXPECT_EQ(c[9]->get_coords()[1], 0.0);
}

TEST(TowConditioning, ShrinkMovesNodesTowardsTheMedialMeanExceptOnTheBounds) {
    TowText t;
    t.nodes = {{0, 0, 0}, {1, 2, 0}, {0, 4, 0}, {-1, 3, 0}, {0, 4 + 1e-13, 1}};
    t.polygons = {{0, 1, 2, 3}, {1, 2, 4}};
    t.medials = {words({0, 1, 0}), words({0, 3, 0})}; // mean y = 2
    SurfPolyGeom tow = read_text(t.text());
    tow.shrink_towards_medial(0, -5, 5, 0.03);
    tow.shrink_towards_medial(1, 0, 4, 0.03);
    const auto& mesh = tow.get_mesh();
    EXPECT_NEAR(mesh.get_node(1)->get_coords()[0], 0.97, 1e-15);
    EXPECT_NEAR(mesh.get_node(3)->get_coords()[0], -0.97, 1e-15);
    EXPECT_EQ(mesh.get_node(0)->get_coords()[1], 0.0);       // on the minimum
    EXPECT_EQ(mesh.get_node(2)->get_coords()[1], 4.0);       // on the maximum
    EXPECT_EQ(mesh.get_node(4)->get_coords()[1], 4 + 1e-13); // within the tolerance of the maximum
    EXPECT_NEAR(mesh.get_node(3)->get_coords()[1], 3 - 0.03, 1e-15);
    EXPECT_EQ(mesh.get_node(1)->get_coords()[1], 2.0); // at the medial mean
    EXPECT_EQ(tow.get_medials(), (std::vector<Coord>{{0, 1, 0}, {0, 3, 0}}));
    EXPECT_THROW(tow.shrink_towards_medial(3, 0, 1, 0.1), OrvikException);
}

TEST(TowConditioning, RefreshRenumbersAndReverseTogglesTheFlag) {
    SurfPolyGeom tow = read_text(box_tow().text());
    auto& mesh = tow.get_mesh();
    (void)mesh.get_first_element()->get_edges();
    tow.refresh_mesh();
    EXPECT_FALSE(mesh.vectors_built());
    std::uint32_t k = 0;
    for (const auto& e : mesh.get_elements()) {
        EXPECT_EQ(e->get_local_number(), k);
        EXPECT_EQ(e->get_number(), k++);
    }
    const std::vector<NodeTopology*> before = mesh.get_first_element()->get_connectivity();
    tow.reverse_element_connectivity();
    EXPECT_TRUE(tow.polygons_reversed());
    EXPECT_EQ(mesh.get_first_element()->get_connectivity(),
              (std::vector<NodeTopology*>(before.rbegin(), before.rend())));
    EXPECT_EQ(mesh.get_first_element()->get_type(), GeomType::POLYGON);
    tow.reverse_element_connectivity();
    EXPECT_TRUE(tow.get_polygons_read());
    EXPECT_EQ(mesh.get_first_element()->get_connectivity(), before);
}

} // namespace
