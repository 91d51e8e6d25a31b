/*
 * Pins down the exact text and code that OrvikException carries, both when it is constructed
 * directly and when ORVIK_THROW builds it at a throw site. The direct tests compare what() with a
 * table of written-out texts and with the name of each code from 1 to 21. The macro tests throw
 * from small helpers and inspect the caught exception. The helpers' names, the path of this source
 * and, for placed_fail, the positions of its throws are part of the compared text, so renaming or
 * moving them changes the results.
 */
#include "common/utility/orvikexception.h"

#include <gtest/gtest.h>

using OrvikMesh::OrvikErrorCode;
using OrvikMesh::OrvikException;

namespace {

struct TextCase {
    const char* name;
    // A plain int rather than the enumeration, so the table can also hold values without an
    // enumerator, such as 0, 22 and -5.
    int code;
    // Empty selects the ending " function fn"; anything else, even one blank, selects "fn method
    // of " followed by this string as it stands. The word "class" in the output therefore comes
    // from the argument itself.
    const char* className;
    const char* message;
    const char* expected;
};

// The separator "\n\t\t" between message and code appears only when the message is not empty. The
// constructor prints the file as given, so "f.cpp" keeps its extension here.
const TextCase kTextCases[] = {
    {"free function with message", 14, "", "Could not convert string to VerboseLevel",
     "Could not convert string to VerboseLevel\n\t\tOrvikErrorCode::ERR_PARAMETER_GENERAL occured in \n\t\t"
     "f.cpp:42 in\n\t\t function fn"},
    {"empty message starts with the code", 1, "", "",
     "OrvikErrorCode::ERR_GENERAL occured in \n\t\tf.cpp:42 in\n\t\t function fn"},
    {"member with class name", 1, "class OrvikMath::SpatialFit", "m",
     "m\n\t\tOrvikErrorCode::ERR_GENERAL occured in \n\t\tf.cpp:42 in\n\t\tfn method of class "
     "OrvikMath::SpatialFit"},
    {"blank class name counts as a class", 2, " ", "",
     "OrvikErrorCode::ERR_NOT_IMPLEMENTED occured in \n\t\tf.cpp:42 in\n\t\tfn method of  "},
    {"code 0 is unknown", 0, "", "",
     "OrvikErrorCode::ERR_UNKNOWN occured in \n\t\tf.cpp:42 in\n\t\t function fn"},
    {"code 22 is unknown", 22, "", "",
     "OrvikErrorCode::ERR_UNKNOWN occured in \n\t\tf.cpp:42 in\n\t\t function fn"},
    {"negative code is unknown", -5, "", "",
     "OrvikErrorCode::ERR_UNKNOWN occured in \n\t\tf.cpp:42 in\n\t\t function fn"},
    {"message line feeds are kept", 21, "", "a\nb",
     "a\nb\n\t\tOrvikErrorCode::ERR_METIS_ERROR occured in \n\t\tf.cpp:42 in\n\t\t function fn"},
};

TEST(OrvikException, TextFormat) {
    for (const auto& c : kTextCases) {
        // Class name comes before function name, and both are strings, so swapping them would
        // still compile and only show in the text.
        const OrvikException e(static_cast<OrvikErrorCode>(c.code), "f.cpp", c.className, "fn", 42,
                               c.message);
        // Both sides are C strings; EXPECT_STREQ compares their characters where EXPECT_EQ would
        // compare the pointers.
        EXPECT_STREQ(e.what(), c.expected) << c.name;
    }
}

TEST(OrvikException, EveryCodeHasItsName) {
    // Ordered by code: entry 0 belongs to code 1 and entry 20 to code 21. A name inserted or moved
    // shifts the expectation of each code behind it.
    const char* names[] = {"ERR_GENERAL",
                           "ERR_NOT_IMPLEMENTED",
                           "ERR_ASSSERT",
                           "ERR_IND_OUT_OF_BOUND",
                           "ERR_LOGIC_GENERAL",
                           "ERR_INVALID_COMMAND",
                           "ERR_COULDNT_OPEN_STREAM",
                           "ERR_COULD_NOT_READ_STREAM",
                           "ERR_STREAM_NOT_OPEN",
                           "ERR_STREAM_ALREADY_CLOSED",
                           "ERR_NUMBERING_WRONG_IN_FILE",
                           "ERR_GENERAL_PROBLEM_IN_FILE",
                           "ERR_VALUE_GENERAL",
                           "ERR_PARAMETER_GENERAL",
                           "ERR_PARAMETERS_DIFF_SIZE",
                           "ERR_PARAMETER_WRONG_SIZE",
                           "ERR_PARAMETER_INVALID_VALUE",
                           "ERR_FACTORIZATION",
                           "ERR_METIS_ERROR_INPUT",
                           "ERR_METIS_ERROR_MEMORY",
                           "ERR_METIS_ERROR"};
    // The bounds match the array's 21 entries; the neighbours 0 and 22 are covered by the table
    // above as ERR_UNKNOWN.
    for (int code = 1; code <= 21; ++code) {
        const OrvikException e(static_cast<OrvikErrorCode>(code), "x", "", "f", 1, "");
        const std::string expected =
            std::string("OrvikErrorCode::") + names[code - 1] + " occured in \n\t\tx:1 in\n\t\t function f";
        EXPECT_EQ(e.what(), expected) << "code " << code;
    }
}

TEST(OrvikException, CopiesAndStdHandlersSeeTheSameText) {
    const OrvikException original(OrvikErrorCode::ERR_GENERAL, "f", "", "g", 3, "boom");
    // A real copy is needed here, as a reference would compare the object with itself.
    const OrvikException copy = original; // NOLINT(performance-unnecessary-copy-initialization)
    EXPECT_STREQ(copy.what(), original.what());
    EXPECT_EQ(copy.get_code(), OrvikErrorCode::ERR_GENERAL);
    try {
        throw original;
    } catch (const std::exception& e) {
        // Caught by reference to the base, so the virtual what() of the thrown object answers;
        // catching by value would slice it.
        EXPECT_STREQ(e.what(), original.what());
    }
}

struct Thrower {
    // The virtual destructor makes the type polymorphic, which lets the run-time class be found
    // from a base reference.
    virtual ~Thrower() = default;
    void fail() const { ORVIK_THROW(ERR_GENERAL, "member", .className = OrvikMesh::class_name_of(*this)); }
};
struct DerivedThrower : Thrower {};

void free_fail() {
    ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "free");
}

TEST(OrvikException, MacrosNameFileLineFunctionAndDynamicClass) {
    try {
        free_fail();
        // Reached only when nothing was thrown; FAIL() then returns from the test, so the second
        // half is skipped.
        FAIL();
    } catch (const OrvikException& e) {
        const std::string text = e.what();
        // The path has no extension because the macro drops it, and the colon right after it
        // proves that. The line number behind the colon is left unchecked.
        EXPECT_NE(text.find("tests/common/utility/orvikexception_test:"), std::string::npos) << text;
        EXPECT_NE(text.find(" function free_fail"), std::string::npos) << text;
        EXPECT_EQ(e.get_code(), OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE);
    }
    try {
        DerivedThrower t;
        // fail() is written in Thrower, yet the text must name DerivedThrower, so the name has to
        // come from the object and not from the static type.
        static_cast<const Thrower&>(t).fail();
        FAIL();
    } catch (const OrvikException& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("fail method of class (anonymous namespace)::DerivedThrower"), std::string::npos)
            << text;
    }
}

// The fields of a throw place replace what the site reports, each on its own; the code may be any
// expression of the enumeration.
constexpr int kSiteLine = __LINE__ + 4; // the line of the first ORVIK_THROW below
void placed_fail(int which, OrvikErrorCode code) {
    switch (which) {
    case 0:
        ORVIK_THROW(code, "site");
    case 1:
        ORVIK_THROW(code, "file", .file = "source/algorithms/meshio");
    case 2:
        ORVIK_THROW(code, "function and line", .function = "read_elemat_file", .line = 166);
    default:
        // Replaces all four fields and passes a code other than the parameter: the test hands in
        // ERR_GENERAL and expects ERR_VALUE_GENERAL. The cases need no break, since each throw
        // leaves the function.
        ORVIK_THROW(OrvikErrorCode::ERR_VALUE_GENERAL, "", .file = "f", .className = "class C",
                    .function = "g", .line = 7);
    }
}

TEST(OrvikException, ThrowPlaceFieldsReplaceTheSitesOwn) {
    // kSiteLine counts four lines down from its own declaration and case 1 adds two more. Nothing
    // may be inserted or wrapped between that declaration and the second throw without adjusting
    // these offsets.
    const int siteLine = kSiteLine;
    const std::string here = "tests/common/utility/orvikexception_test";
    const struct {
        int which;
        std::string text;
    } cases[] = {
        {0, "site\n\t\tOrvikErrorCode::ERR_GENERAL occured in \n\t\t" + here + ":" +
                std::to_string(siteLine) + " in\n\t\t function placed_fail"},
        {1, "file\n\t\tOrvikErrorCode::ERR_GENERAL occured in \n\t\tsource/algorithms/meshio:" +
                std::to_string(siteLine + 2) + " in\n\t\t function placed_fail"},
        {2, "function and line\n\t\tOrvikErrorCode::ERR_GENERAL occured in \n\t\t" + here +
                ":166 in\n\t\t function read_elemat_file"},
        {3, "OrvikErrorCode::ERR_VALUE_GENERAL occured in \n\t\tf:7 in\n\t\tg method of class C"},
    };
    for (const auto& c : cases) {
        try {
            placed_fail(c.which, OrvikErrorCode::ERR_GENERAL);
            // ADD_FAILURE records the miss without returning, so the remaining cases still run.
            ADD_FAILURE() << "no throw for case " << c.which;
        } catch (const OrvikException& e) {
            EXPECT_EQ(e.what(), c.text) << "case " << c.which;
        }
    }
}

TEST(OrvikException, SourceFileNameDropsTheExtensionAndBuildRelativeSteps) {
    EXPECT_EQ(OrvikMesh::source_file_name("source/algorithms/meshcreation.h"),
              "source/algorithms/meshcreation");
    // A dot counts as the start of an extension only behind the last slash, so the one in the
    // folder name stays.
    EXPECT_EQ(OrvikMesh::source_file_name("a.b/c"), "a.b/c");
    EXPECT_EQ(OrvikMesh::source_file_name("x"), "x");
    // Build-relative paths, as a compiler cache hands them to the compiler.
    EXPECT_EQ(OrvikMesh::source_file_name("../source/misc/utility.h"), "source/misc/utility");
    // Leading steps are removed repeatedly, not just once.
    EXPECT_EQ(OrvikMesh::source_file_name("../../kerf/report.cpp"), "kerf/report");
    EXPECT_EQ(OrvikMesh::source_file_name("./kerf/accel/aabvh.h"), "kerf/accel/aabvh");
}

} // namespace
