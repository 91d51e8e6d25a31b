// Tests of SurfPolyGeom: the .qyv tow file reader (layout, numbering, medial marker, undefined and
// prefix-parsed medial words, tow direction, malformed files) and moves. The conditioning of the polygon
// surface: surfpolygeom_conditioning_test.cpp.

#include "source/misc/surfpolygeomfixtures.h"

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

namespace surfpolygeom_test {

using namespace SurfPolyGeomTest;

// ---------------------------------------------------------------------------------------------------
// Reading

TEST(TowFileReader, ReadsNodesPolygonsAndMedialsInFileOrder) {
    // text() writes ids that start at 1, while the expectations below count from 0, so a reader
    // that took its numbering from the file would be off by one here.
    const TowText t = box_tow();
    SurfPolyGeom tow = read_text(t.text(), "dir/Box.qyv");
    const auto& mesh = tow.get_mesh();
    EXPECT_EQ(tow.get_file_name(), "dir/Box.qyv");
    EXPECT_EQ(tow.get_material_id(), 1);
    EXPECT_TRUE(tow.get_polygons_read());
    EXPECT_FALSE(tow.polygons_reversed());
    ASSERT_EQ(mesh.get_num_nodes(), 8u);
    ASSERT_EQ(mesh.get_num_elements(), 6u);
    // The vector form of the mesh must be ready as soon as reading ends, with no extra build call
    // by the user of the tow.
    EXPECT_TRUE(mesh.vectors_built());
    std::uint32_t k = 0;
    for (const auto& n : mesh.get_nodes()) {
        // Both node numbers are the position in the file, from 0 to 7. Polygon corners are looked
        // up by this position further down.
        EXPECT_EQ(n->get_number(), k);
        EXPECT_EQ(n->get_local_number(), k);
        EXPECT_EQ(n->get_coords(), t.nodes[k]);
        ++k;
    }
    std::uint32_t j = 0;
    for (const auto& e : mesh.get_elements()) {
        EXPECT_EQ(e->get_type(), GeomType::POLYGON);
        EXPECT_EQ(e->get_number(), j);
        // Polygons differ from nodes here: the number runs from 0 to 5, but the local number stays
        // 0 for all six.
        EXPECT_EQ(e->get_local_number(), 0u);
        ASSERT_EQ(e->get_num_nodes(), t.polygons[j].size());
        for (std::size_t i = 0; i < t.polygons[j].size(); ++i) {
            // Compares pointers, not coordinates: a polygon must refer to the very node objects
            // the mesh holds, so polygons that meet at a corner share one node.
            EXPECT_EQ(e->get_connectivity()[i], mesh.get_node(t.polygons[j][i]));
        }
        ++j;
    }
    EXPECT_EQ(tow.get_medials(), (std::vector<Coord>{{0, 0.5, 0.5}, {1, 0.5, 0.5}, {2, 0.5, 0.5}}));
    // The direction comes from the first and last medial points: (2, 0.5, 0.5) minus (0, 0.5, 0.5)
    // is (2, 0, 0), so x, which is 0.
    EXPECT_EQ(tow.get_tow_direction(), 0);
}

TEST(TowFileReader, IdsAreIgnoredAndLineStructureCarriesNoMeaning) {
    const TowText t = box_tow();
    const SurfPolyGeom fromOne = read_text(t.text(1));
    // The same box with ids that start at 0. Together with the flattening below, two things differ
    // from fromOne at once, and neither may change the result.
    std::string flat = t.text(0);
    for (char& c : flat) {
        if (c == '\n') {
            c = ' ';
        }
    }
    // Joins the whole file into a single line, with a tab in front and blank lines after it, since
    // whitespace merely separates words. Line numbers still matter for the wording of error
    // messages.
    const SurfPolyGeom fromZero = read_text("\t" + flat + "\n\n");
    // Compares geometry rather than ids. polygon_coords follows the connectivity, so a reference
    // resolved through an id would give other corners in one of the two files.
    EXPECT_EQ(polygon_coords(fromOne), polygon_coords(fromZero));
    EXPECT_EQ(fromOne.get_medials(), fromZero.get_medials());
}

TEST(TowFileReader, MedialMarkerIsCaseSensitiveAndMayFollowOtherWords) {
    const TowText t = box_tow();
    // Near misses of the marker: two differ in case and the third lacks the colon. None may be
    // accepted, so the search runs on to the end of the file.
    for (const char* marker : {"*medials:", "*MEDIALS:", "*Medials"}) {
        SCOPED_TRACE(marker);
        // A marker that is not found has a message of its own, without the "Malformed tow file"
        // beginning that the other content faults share.
        EXPECT_TRUE(throws_exactly(
            [&] { read_text(t.text(1, marker)); }, OrvikErrorCode::ERR_GENERAL, "misc/surfpolygeom", "",
            "read_qyv_file", 142,
            "EOF reached before the medials data was found.  Looking for: *Medials: in tow file " +
                std::string("T.qyv")));
    }
    // The search goes word by word, so ordinary words and even a lower-case near miss are passed
    // over until the exact marker turns up. The count and the three points are then read from just
    // after it.
    const SurfPolyGeom tow = read_text(t.text(1, "some words *medials: then *Medials:"));
    EXPECT_EQ(tow.get_medials().size(), 3u);
}

TEST(TowFileReader, UndefinedMedialPointsAreDroppedAndWordsParsedByPrefix) {
    TowText t = box_tow();
    // Six points are announced and three survive. One undefined word drops its whole point,
    // whichever coordinate it stands in. Other words are read as far as they form a number, so
    // "1e" gives 1 because an exponent without digits is not part of it.
    t.medials = {
        {"-1.#IND00000", "0", "0"}, // dropped, does not count as the first point
        {"5", "abc", "1.5xyz"},     // letters only give 0, the prefix 1.5 is kept
        {"4", "-1.#ind00000", "0"}, // dropped (any case)
        {"-2e1q", ".5", "+3"},      // -20, 0.5, 3
        {"1e", "7.", "-0.25e-1x"},  // 1, 7, -0.025
        {"0", "0", "-1.#IND00000"}, // dropped, does not count as the last point
    };
    const SurfPolyGeom tow = read_text(t.text());
    // The survivors keep their file order and close up without gaps, so the first and last entries
    // of this list are the ones that decide the direction.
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
    // The components compared are last minus first, by absolute value: "towards decreasing z"
    // gives (0.5, 0.5, -12), hence 2. On the ties listed the later axis wins, so x needs a
    // strictly larger component, and two equal points end at z.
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
        // The same pair of points goes through three routes that must agree: the free function,
        // the reader, and an update after the medials were edited by hand.
        EXPECT_EQ(OrvikMesh::tow_direction_of(c.first, c.last), c.direction);
        TowText t = box_tow();
        // The middle point lies away from the line between the ends in these cases. It must have
        // no influence, because the direction depends on the two end points alone.
        t.medials = {words(c.first), words({7, 7, 7}), words(c.last)};
        SurfPolyGeom tow = read_text(t.text());
        EXPECT_EQ(tow.get_tow_direction(), c.direction);
        // get_medials gives access to the tow's own list, so both the replacement and the later
        // change of its front element act on the tow. update_tow_direction has to come after such
        // edits, as it works from the points then in the list.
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
    // A relative link target is resolved from the directory of the link, so this link points to
    // itself. Opening it fails with a loop error rather than with a missing file.
    std::filesystem::create_symlink("loop.qyv", loop);
    const std::string dangling = (dir.path() / "dangling.qyv").string();
    // The link exists but its target does not. This counts as a missing file, and the message
    // names the link that was asked for, not the target.
    std::filesystem::create_symlink("gone.qyv", dangling);
    const std::string locked = dir.write_file("locked.qyv", "*Tow").string();
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    struct Case {
        std::string path;
        std::string message;
    };
    // The third path uses a regular file as if it were a directory. Nothing can exist below it, so
    // it is reported as not found. A directory and a link loop do exist, so they are reported as
    // unreadable, with the reason.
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
        // A new tow for each path, so the file name checked after the failure cannot be left over
        // from the case before.
        SurfPolyGeom tow;
        EXPECT_TRUE(throws_exactly([&] { tow.read_qyv_file(c.path); },
                                   OrvikErrorCode::ERR_COULDNT_OPEN_STREAM, "misc/surfpolygeom", "",
                                   "read_qyv_file", 94, c.message));
        // The name is kept even though opening failed, so a caller that catches the exception can
        // still ask the tow which file it was.
        EXPECT_EQ(tow.get_file_name(), c.path);
    }
}

// The counts below describe examples/tow3.qyv itself and have to be changed together with that
// file. Unlike the box, this tow has material id 2, and its direction is z.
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
    // Changes the first occurrence, so the searched text must not appear earlier in the file. If
    // it is absent, the check names it first, and then replace throws std::out_of_range because
    // the position is npos.
    const auto replace = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    // Keeps what stands before the given text. If the text is absent, find gives npos and the
    // whole valid file is kept, so the case fails with "nothing thrown" instead of passing
    // unnoticed.
    const auto cut = [&](const std::string& before) { return good.substr(0, good.find(before)); };
    TowText noMedial = box_tow();
    // Both points hold the undefined word, in different coordinates and in different case. The
    // file is well formed and announces 2 points, yet none is left to give the tow a direction.
    noMedial.medials = {{"-1.#IND00000", "1", "2"}, {"3", "-1.#Ind00000", "4"}};
    TowText zeroMedials = box_tow();
    // The announced count is then 0. It ends in the same complaint as a file whose points were all
    // dropped, and the announced number in the message tells the two apart.
    zeroMedials.medials.clear();
    TowText duplicate = box_tow();
    // The polygon was 0 1 5 4. Node 1 now stands at positions 1 and 3, not side by side, so
    // comparing neighbours would not find the repetition.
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
        // Control bytes of the file are quoted escaped: they never reach a message raw.
        {"a NUL in a coordinate", replace("2 2 0 0", std::string("2 2 0\0x 0", 9)),
         "must be a finite number, found \"0\\x00x\"."},
        {"an escape sequence for the material id", replace("*MaterialId 1", "*MaterialId \x1b[2J\x7f"),
         "the material id must be an integer, found \"\\x1b[2J\\x7f\"."},
        {"control bytes in a long word", replace("2 2 0 0", "2 2 " + std::string(5000, '\x01') + " 0"),
         "which starts \"" +
             [] {
                 std::string escaped;
                 for (int i = 0; i < 80; ++i) {
                     // Writes four characters for one control byte. The limit of 80 counts bytes
                     // of the file before escaping, so the quotation is 320 characters long.
                     escaped += "\\x01";
                 }
                 return escaped;
             }() +
             "\";"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Caught by hand because fault is just a part of the message, whereas throws_exactly takes
        // the complete one. A missing exception is recorded and the remaining cases still run.
        try {
            read_text(c.text);
            ADD_FAILURE() << "nothing thrown";
        } catch (const OrvikException& e) {
            const std::string text = e.what();
            EXPECT_EQ(e.get_code(), OrvikErrorCode::ERR_GENERAL);
            // rfind with start position 0 can match at the beginning alone, so this is a test for
            // a prefix.
            EXPECT_EQ(text.rfind("Malformed tow file T.qyv: ", 0), 0u) << text;
            EXPECT_NE(text.find(c.fault), std::string::npos) << text;
            // The longest quotation is the escaped one of 320 characters. The limit leaves room
            // for the text around it, yet fails if a word of 4096 or 5000 bytes were quoted whole.
            EXPECT_LT(text.size(), 600u) << "a message quotes at most 80 bytes of a word";
            EXPECT_EQ(std::count_if(text.begin(), text.end(),
                                    [](char ch) {
                                        // Plain char may be signed. Without the cast, bytes from
                                        // 0x80 up would be negative and be counted as control
                                        // bytes. Newline and tab are let through.
                                        const auto byte = static_cast<unsigned char>(ch);
                                        return (byte < 0x20 && ch != '\n' && ch != '\t') || byte == 0x7f;
                                    }),
                      0)
                << "a control byte of the file in the message";
            // what() also carries the source file and the function after the message, which is why
            // the fault is searched for and the full text is not compared.
            EXPECT_NE(text.find("source/misc/surfpolygeom:"), std::string::npos) << text;
            EXPECT_NE(text.find(" function read_qyv_file"), std::string::npos) << text;
        }
    }
}

// Coordinates must be finite and within kMaxTowCoordinateMagnitude: a node coordinate (one whole number
// word) and a medial coordinate (read by its prefix) that is an infinity, a not-a-number, an overflow or
// far beyond the cell is refused naming the file, the line and the coordinate.
TEST(TowFileReader, CoordinatesThatAreNotFiniteOrFarBeyondTheCellAreRefused) {
    const std::string good = box_tow().text();
    const std::string nodeLine = "2 2 0 0";       // node 1, line 4 of the file
    const std::string medialLine = "2 1 0.5 0.5"; // medial point 1, line 21 of the file
    const std::string nodeX = "line 4: the x coordinate of node 1 of 8 (counted from 0)";
    // Node coordinates are named by axis letter, medial ones by a number counted from 1, so
    // coordinate 3 is z. The words "counted from 0" apply to the point.
    const std::string medialX = "line 21: coordinate 1 of medial point 1 of 3 (counted from 0)";
    const std::string medialZ = "line 21: coordinate 3 of medial point 1 of 3 (counted from 0)";
    // Replaces one whole line of the file and leaves the line count unchanged, so the line numbers
    // in the expected messages hold for all cases.
    const auto with = [&](const std::string& line, const std::string& replacement) {
        std::string text = good;
        return text.replace(text.find(line), line.size(), replacement);
    };
    const auto notFinite = [](const std::string& word) {
        return " must be a finite number, found \"" + word + "\".";
    };
    // For values that are finite but too large, such as 1e300. The expected text stops at the
    // bound, so whatever the message says after it is not fixed by this test.
    const auto farBeyond = [](const std::string& word) {
        return " is \"" + word +
               "\", far beyond any unit cell: a coordinate's magnitude must not exceed 1e100";
    };
    struct Case {
        std::string name;
        std::string text;
        std::string fault; // the part of the message after "Malformed tow file T.qyv: "
    };
    // An overflow is worded differently in the two places: 1e400 is "not a finite number" for a
    // node but "out of the range of a double" for a medial point. The word is quoted as written,
    // so "1.1e100x" keeps the letter that the prefix reading ignores.
    std::vector<Case> cases = {
        {"node nan", with(nodeLine, "2 nan 0 0"), nodeX + notFinite("nan")},
        {"node inf", with(nodeLine, "2 inf 0 0"), nodeX + notFinite("inf")},
        {"node -inf", with(nodeLine, "2 -inf 0 0"), nodeX + notFinite("-inf")},
        {"node 1e400", with(nodeLine, "2 1e400 0 0"), nodeX + notFinite("1e400")},
        {"node 1e300", with(nodeLine, "2 1e300 0 0"), nodeX + farBeyond("1e300")},
        {"node -1.5e100", with(nodeLine, "2 -1.5e100 0 0"), nodeX + farBeyond("-1.5e100")},
        {"medial 1e400", with(medialLine, "2 1e400 0.5 0.5"),
         medialX + " is out of the range of a double, found \"1e400\"."},
        {"medial -1e309", with(medialLine, "2 -1e309 0.5 0.5"),
         medialX + " is out of the range of a double, found \"-1e309\"."},
        {"medial 1e300", with(medialLine, "2 1e300 0.5 0.5"), medialX + farBeyond("1e300")},
        {"medial 1.1e100 with letters after it", with(medialLine, "2 0.5 0.5 1.1e100x"),
         medialZ + farBeyond("1.1e100x")},
        // The last coordinate of a point whose first is the undefined word: refused before the point is
        // dropped, as malformed as anywhere else.
        {"medial nan beside the undefined word", with(medialLine, "2 -1.#IND00000 0.5 nan"),
         medialZ + notFinite("nan")},
    };
    // What a C conversion takes as an infinity or a not-a-number, in any case and sign.
    for (const char* word :
         {"nan", "NaN", "-nan", "+nan", "nan(0x1)", "inf", "-inf", "+INF", "Infinity", "-infinity", "infx"}) {
        // The word becomes the x coordinate of medial point 1. "infx" belongs here because its
        // prefix already reads as an infinity, whereas a word such as "abc" has no numeric prefix
        // and gives 0.
        cases.push_back({std::string("medial ") + word,
                         with(medialLine, std::string("2 ") + word + " 0.5 0.5"), medialX + notFinite(word)});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            read_text(c.text);
            ADD_FAILURE() << "nothing thrown";
        } catch (const OrvikException& e) {
            EXPECT_EQ(e.get_code(), OrvikErrorCode::ERR_GENERAL);
            // Stricter than a search: the fault must follow the file name directly, so the line
            // number and the coordinate are checked as the first thing reported.
            EXPECT_EQ(std::string(e.what()).rfind("Malformed tow file T.qyv: " + c.fault, 0), 0u) << e.what();
        }
    }

    // The bound itself is allowed, and the words that do not begin with a number still give 0 (a word
    // that merely contains "inf" or "nan" after a letter is one of them).
    const SurfPolyGeom atBound =
        read_text(with(medialLine, "2 1e100 -1e100 ninf")
                      .replace(good.find(nodeLine), nodeLine.size(), "2 -1e100 0 0"));
    // The bound is inclusive for both signs. The node line is replaced at an offset found in the
    // unedited text, which still fits because the medial line changed before it lies further down.
    EXPECT_EQ(atBound.get_mesh().get_node(1)->get_coords(), (std::vector<double>{-1e100, 0.0, 0.0}));
    // "ninf" begins with a letter that starts no number, so it gives 0 and the point is kept.
    EXPECT_EQ(atBound.get_medials()[1], (std::vector<double>{1e100, -1e100, 0.0}));
}

TEST(TowFileReader, TruncatedFileOnDiskIsReportedWithItsPath) {
    OrvikTest::ScratchDir dir;
    const std::string text = box_tow().text();
    // The cut falls after the last node, so the header and all nodes are read without complaint
    // and the end is met where the polygons should begin.
    const std::string path = dir.write_file("cut.qyv", text.substr(0, text.find("*Polygons"))).string();
    SurfPolyGeom tow;
    try {
        tow.read_qyv_file(path);
        ADD_FAILURE() << "nothing thrown";
    } catch (const OrvikException& e) {
        // The name in the message is the full path passed to read_qyv_file, as the files given as
        // text show theirs.
        EXPECT_EQ(std::string(e.what()).rfind("Malformed tow file " + path + ": the file ends where", 0), 0u)
            << e.what();
    }
}

TEST(TowFileReader, MovesKeepNodeAndElementObjects) {
    SurfPolyGeom first = read_text(box_tow().text(), "A.qyv");
    // Plain pointers taken before any move. They stay usable only if moving a tow hands over the
    // node and element objects instead of making new ones.
    const NodeTopology* node = first.get_mesh().get_first_node();
    const ElementTopology* element = first.get_mesh().get_first_element();
    // No capacity is reserved, so adding tows may relocate those already in the list and move the
    // first tow more than once.
    std::vector<SurfPolyGeom> tows;
    tows.push_back(std::move(first));
    tows.emplace_back();
    tows.push_back(read_text(box_tow().text(), "B.qyv")); // regrows the list: moves again
    EXPECT_EQ(tows[0].get_mesh().get_first_node(), node);
    EXPECT_EQ(tows[0].get_mesh().get_first_element(), element);
    EXPECT_EQ(tows[0].get_file_name(), "A.qyv");
    EXPECT_EQ(tows[0].get_medials().size(), 3u);
    EXPECT_TRUE(tows[0].get_polygons_read());
    // The tow moved from is read on purpose: it must be left with an empty mesh and no medials,
    // not with pointers to objects it no longer owns.
    EXPECT_EQ(first.get_mesh().get_num_nodes(), 0u);
    EXPECT_TRUE(first.get_medials().empty());
    SurfPolyGeom assigned;
    // Covers move assignment, as the steps above went through the move constructor. The target was
    // a tow with nothing read and must take over both name and mesh.
    assigned = std::move(tows[2]);
    EXPECT_EQ(assigned.get_file_name(), "B.qyv");
    EXPECT_EQ(assigned.get_mesh().get_num_elements(), 6u);
}

} // namespace surfpolygeom_test
