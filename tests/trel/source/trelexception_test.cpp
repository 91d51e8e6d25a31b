// MsgException texts and the native type tables.
#include <gtest/gtest.h>

#include "trel/source/trelexception.h"
#include "trel/source/treltypes.h"

using namespace TRELNativeInterface;

TEST(MsgException, MemberFailureText) {
    // The six-argument constructor takes code, file, class, method, line and comment. With an
    // empty comment the "Comments: " label and the closing newline still appear, so the text has
    // the same shape with or without one.
    const MsgException e(MsgErrorCode::ERR_PART_ID_OUT_OF_BOUND, "f", "C", "common_error_checks", 12, "");
    EXPECT_STREQ(e.what(),
                 "ERR_PART_ID_OUT_OF_BOUND occured in \n\t\tf:12 in \n\t\tcommon_error_checks method of "
                 "C\n\nComments: \n");
    EXPECT_EQ(e.get_code(), MsgErrorCode::ERR_PART_ID_OUT_OF_BOUND);
}

TEST(MsgException, FreeFunctionTextWithComments) {
    // Without a class argument the text takes the "function g" form, which has an extra space
    // after the two tabs. The line is printed as a signed number, so -3 comes out as ":-3".
    const MsgException e(MsgErrorCode::ERR_COULDNT_OPEN_STREAM, "trel/source/x", "g", -3, "why");
    EXPECT_STREQ(e.what(), "ERR_COULDNT_OPEN_STREAM occured in \n\t\ttrel/source/x:-3 in \n\t\t function g"
                           "\n\nComments: why\n");
}

TEST(MsgException, CodeNames) {
    // Codes 25 and -1 have no name of their own and must fall back to ERR_UNKNOWN, the same text
    // as code 0, instead of failing.
    const struct {
        int code;
        const char* name;
    } cases[] = {{0, "ERR_UNKNOWN"},
                 {1, "ERR_NOT_IMPLEMENTED"},
                 {11, "ERR_FILE_FORMAT_MISMATCH"},
                 {15, "ERR_LOOKUP_TABLE_CORRUPT"},
                 {24, "ERR_NO_MPI"},
                 {25, "ERR_UNKNOWN"},
                 {-1, "ERR_UNKNOWN"}};
    for (const auto& c : cases) {
        const MsgException e(static_cast<MsgErrorCode>(c.code), "f", "fn", 1, "");
        // Searching backwards from position 0 can match only at the start of the text, so a result
        // of 0 means the message begins with the name. A name found further in would give npos.
        EXPECT_EQ(std::string(e.what()).rfind(std::string(c.name) + " occured in \n\t\t", 0), 0u) << c.code;
        EXPECT_EQ(msg_error_code_name(static_cast<MsgErrorCode>(c.code)), c.name);
    }
}

TEST(MsgException, BuildMessageStopsBeforeComments) {
    const MsgException e(MsgErrorCode::ERR_INTERFACE, "a", "b", "c", 4, "zzz");
    // The arguments repeat those of the constructor, but the result ends at the class name:
    // neither "zzz" nor the comments label is in it.
    EXPECT_EQ(e.build_message("a", "b", "c", 4), "ERR_INTERFACE occured in \n\t\ta:4 in \n\t\tc method of b");
}

TEST(MsgException, ClassNameIsDemangledWithPrefix) {
    EXPECT_EQ(class_name_of(MsgException(MsgErrorCode::ERR_INTERFACE, "", "", 0, "")),
              "class TRELNativeInterface::MsgException");
}

namespace {

// The offset counts source lines from here to the first throw in Writer::fail, and the second
// throw is expected three lines after that. Adding or removing a line between this one and the
// second throw makes cases 0 and 1 of the test below fail. The later throws set their own line and
// can move freely.
constexpr int kSiteLine = __LINE__ + 7; // the line of the first TREL_THROW below

struct Writer {
    // Throws from one of four sites: the site's own place, a fixed file, the operation's name and a
    // fixed line on behalf of a shared check, and every field with a code computed at run time.
    void fail(int which, MsgErrorCode code) {
        if (which == 0) {
            TREL_THROW(ERR_PART_ID_OUT_OF_BOUND, "");
        }
        if (which == 1) {
            TREL_THROW(ERR_PART_ID_OUT_OF_BOUND, "why", .file = "trel/source/treldatawriter");
        }
        if (which == 2) {
            // The class name comes from the object, and Writer is still reported with the "class "
            // prefix although it is declared as a struct. Only the file is left to the throw site
            // here.
            TREL_THROW(ERR_PART_MISMATCH, "", .className = class_name_of(*this),
                       .function = "write_part_unique_data", .line = 95);
        }
        TREL_THROW(code, "all", .file = "f", .className = "C", .function = "g", .line = 7);
    }
};

} // namespace

// A field given to TREL_THROW replaces that one field, and the others keep the values of the throw
// site. Cases 0 and 1 give no class, so they read "function fail" even though fail is a member;
// cases 2 and 3 give one and switch to the "method of" form.
TEST(MsgException, ThrowPlaceFieldsReplaceTheSitesOwn) {
    const std::string here = "tests/trel/source/trelexception_test";
    const struct {
        int which;
        MsgErrorCode code;
        std::string text;
    } cases[] = {
        {0, MsgErrorCode::ERR_PART_ID_OUT_OF_BOUND,
         "ERR_PART_ID_OUT_OF_BOUND occured in \n\t\t" + here + ":" + std::to_string(kSiteLine) +
             " in \n\t\t function fail\n\nComments: \n"},
        {1, MsgErrorCode::ERR_PART_ID_OUT_OF_BOUND,
         "ERR_PART_ID_OUT_OF_BOUND occured in \n\t\ttrel/source/treldatawriter:" +
             std::to_string(kSiteLine + 3) + " in \n\t\t function fail\n\nComments: why\n"},
        {2, MsgErrorCode::ERR_PART_MISMATCH,
         "ERR_PART_MISMATCH occured in \n\t\t" + here +
             ":95 in \n\t\twrite_part_unique_data method of class (anonymous namespace)::Writer\n\nComments: "
             "\n"},
        {3, MsgErrorCode::ERR_NO_MPI,
         "ERR_NO_MPI occured in \n\t\tf:7 in \n\t\tg method of C\n\nComments: all\n"},
    };
    Writer writer;
    for (const auto& c : cases) {
        try {
            // ERR_NO_MPI is passed in each case, but only the last throw uses it. The first three
            // cases therefore also show that a code written at the site is kept.
            writer.fail(c.which, MsgErrorCode::ERR_NO_MPI);
            ADD_FAILURE() << "no throw for case " << c.which;
        } catch (const MsgException& e) {
            EXPECT_EQ(e.what(), c.text) << "case " << c.which;
            EXPECT_EQ(e.get_code(), c.code) << "case " << c.which;
        }
    }
}

TEST(MsgException, SourceFileNameDropsTheExtensionAndBuildRelativeSteps) {
    EXPECT_EQ(msg_source_file_name("trel/source/trelmeshwriter.cpp"), "trel/source/trelmeshwriter");
    EXPECT_EQ(msg_source_file_name("trel/source/trelbasereader.h"), "trel/source/trelbasereader");
    // The dot belongs to a directory and not to the last path component, so nothing is cut.
    // Cutting at the last dot of the whole path would leave just "a".
    EXPECT_EQ(msg_source_file_name("a.b/c"), "a.b/c");
    // Leading "../" and "./" steps go, so the reported name does not depend on the directory the
    // compiler was run from.
    EXPECT_EQ(msg_source_file_name("../../trel/source/x.cpp"), "trel/source/x");
    EXPECT_EQ(msg_source_file_name("./trel/source/x.h"), "trel/source/x");
}

TEST(NativeTypeTables, ConnectivityCounts) {
    const auto map = get_conn_map();
    EXPECT_EQ(map.size(), 23u);
    EXPECT_EQ(map.at(ElemGeomType::T3D10N), 10);
    EXPECT_EQ(map.at(ElemGeomType::W3D15N), 15);
    EXPECT_EQ(map.at(ElemGeomType::C3D16N), 16);
    EXPECT_EQ(map.at(ElemGeomType::P3D13N), 13);
    for (auto def : {ElemGeomType::DEF1D, ElemGeomType::DEF2D, ElemGeomType::DEF3D}) {
        EXPECT_EQ(map.at(def), 1);
    }
    // The lookup by plain integer must agree with the map for each entry, so a type added to one
    // and not to the other shows up here.
    for (const auto& [type, count] : map) {
        EXPECT_EQ(get_num_nodes_of_code(static_cast<int>(type)), count);
    }
    // Codes outside the table give -1, which cannot be confused with a real node count.
    EXPECT_EQ(get_num_nodes_of_code(99), -1);
    EXPECT_EQ(get_num_nodes_of_code(0), -1);
}

TEST(NativeTypeTables, Names) {
    const auto names = get_elem_geom_type_name_map();
    EXPECT_EQ(names.size(), 23u);
    EXPECT_EQ(names.at(42), " W3D15N");
    EXPECT_EQ(names.at(21), "T2D3N");
    EXPECT_EQ(names.at(10), "DEF1D");
    const auto data = get_data_type_name_map();
    EXPECT_EQ(data.size(), 5u);
    EXPECT_EQ(data.at(DataType::NodalByElement), "NodalByElement");
    const auto codes = get_data_type_code_name_map();
    EXPECT_EQ(codes.at(9), "Orientation");
    // This copy is not const because operator[] below may insert into it.
    auto inverse = get_name_data_type_map();
    EXPECT_EQ(inverse.size(), 5u);
    EXPECT_EQ(inverse.at("QuadPoint"), DataType::QuadPoint);
    // The lookup is case-sensitive. This check has to come before the operator[] line, which adds
    // "nodal" with a zero value and would raise the count to 1.
    EXPECT_EQ(inverse.count("nodal"), 0u);
    EXPECT_EQ(static_cast<int>(inverse["nodal"]), 0);
}

TEST(NativeTypeTables, ConversionToMeshLibraryTypes) {
    const int mapped[] = {12, 13, 21, 22, 24, 25, 26, 28, 31, 32, 33, 35, 38, 41, 42, 43, 45, 48};
    for (int code : mapped) {
        EXPECT_EQ(static_cast<int>(convert_elem_geom_type(static_cast<ElemGeomType>(code))), code);
    }
    // Zero stands for no counterpart. It is returned for codes the native tables do not know, such
    // as 99, and also for native types that have none, such as 10, which is DEF1D.
    for (int code : {0, 10, 20, 30, 36, 46, 99}) {
        EXPECT_EQ(static_cast<int>(convert_elem_geom_type(static_cast<ElemGeomType>(code))), 0) << code;
    }
}
