// Checks of OrvikException texts to the character, with the source line left open (any decimal
// line number is accepted, everything else must match exactly).
//
//   EXPECT_TRUE(OrvikTest::has_text(e, "Coord sizes must match.", "ERR_PARAMETER_INVALID_VALUE",
//                                   "source/misc/utility", "", "add_vec"));
//
// An empty className means a free-function site (" function <name>").
#pragma once

#include "source/misc/orvikexception.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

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

} // namespace OrvikTest
