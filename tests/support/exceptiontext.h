// Checks of OrvikException texts to the character, with the source line left open (any decimal
// line number is accepted, everything else must match exactly).
//
//   EXPECT_TRUE(OrvikTest::has_text(e, "Coord sizes must match.", "ERR_PARAMETER_INVALID_VALUE",
//                                   "source/misc/utility", "", "add_vec"));
//
// An empty className means a free-function site (" function <name>").
//
// Looser checks for tests that pin only parts of the text: expect_orvik_error (the code and a few
// pieces of the text, then checks of the test's own) and thrown_by (hands the exception back for
// checks of its own).
#pragma once

#include "common/utility/orvikexception.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <utility>
#include <vector>

namespace OrvikTest {

inline testing::AssertionResult has_text(const std::exception& e, const std::string& message,
                                         const std::string& codeName, const std::string& file,
                                         const std::string& className, const std::string& function) {
    const std::string text = e.what();
    std::string head;
    if (!message.empty()) {
        head = message + "\n\t\t";
    }
    head += "OrvikErrorCode::" + codeName + " occured in \n\t\t" + file + ":";
    std::string tail = " in\n\t\t";
    tail += className.empty() ? " function " + function : function + " method of " + className;

    const auto fail = [&](const char* why) {
        return testing::AssertionFailure()
               << why << "\n  actual:   [" << text << "]\n  expected: [" << head << "<line>" << tail << "]";
    };
    if (text.size() < head.size() + tail.size() + 1 || text.compare(0, head.size(), head) != 0) {
        return fail("head differs");
    }
    if (text.compare(text.size() - tail.size(), tail.size(), tail) != 0) {
        return fail("tail differs");
    }
    const std::string line = text.substr(head.size(), text.size() - head.size() - tail.size());
    for (const char c : line) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return fail("line is not a number");
        }
    }
    if (line.empty() || line[0] == '0') {
        return fail("line is not a positive number");
    }
    return testing::AssertionSuccess();
}

// Runs f, which must throw OrvikException with the given code and text (see has_text).
template <class F>
testing::AssertionResult throws_orvik(F&& f, OrvikMesh::OrvikErrorCode code, const std::string& message,
                                      const std::string& file, const std::string& function,
                                      const std::string& className = "") {
    try {
        f();
    } catch (const OrvikMesh::OrvikException& e) {
        if (e.get_code() != code) {
            return testing::AssertionFailure()
                   << "code " << OrvikMesh::error_code_name(e.get_code()) << " instead of "
                   << OrvikMesh::error_code_name(code) << ": " << e.what();
        }
        return has_text(e, message, std::string(OrvikMesh::error_code_name(code)), file, className, function);
    } catch (const std::exception& e) {
        return testing::AssertionFailure() << "other exception: " << e.what();
    }
    return testing::AssertionFailure() << "nothing thrown";
}

// Runs f, which must throw OrvikException with the given code and a text holding each of textParts;
// every mismatch adds a failure to the running test. The exception thrown is then handed to more, for
// checks the parts cannot state (where a part stands, what the text must not hold, numbers in it, the
// whole text through has_text); more is not called when nothing is thrown.
template <class F, class More>
void expect_orvik_error(F&& f, OrvikMesh::OrvikErrorCode code, const std::vector<std::string>& textParts,
                        More&& more) {
    try {
        f();
        ADD_FAILURE() << "no exception thrown";
    } catch (const OrvikMesh::OrvikException& e) {
        EXPECT_EQ(e.get_code(), code) << e.what();
        const std::string text = e.what();
        for (const auto& part : textParts) {
            EXPECT_NE(text.find(part), std::string::npos) << "\"" << part << "\" is not in: " << text;
        }
        more(e);
    }
}

template <class F>
void expect_orvik_error(F&& f, OrvikMesh::OrvikErrorCode code, const std::vector<std::string>& textParts) {
    expect_orvik_error(std::forward<F>(f), code, textParts, [](const OrvikMesh::OrvikException&) {});
}

// Runs f and returns the OrvikException it throws; adds a failure to the running test (and returns a
// stand-in with code ERR_GENERAL and the text "nothing thrown") when it throws none.
template <class F>
OrvikMesh::OrvikException thrown_by(F&& f) {
    try {
        f();
    } catch (const OrvikMesh::OrvikException& e) {
        return e;
    }
    ADD_FAILURE() << "no OrvikException thrown";
    return OrvikMesh::OrvikException(OrvikMesh::OrvikErrorCode::ERR_GENERAL, "", "", "", 0, "nothing thrown");
}

} // namespace OrvikTest
