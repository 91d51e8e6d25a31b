// Shared checks of the rotation tests: quaternion comparisons (exact sign or up to sign) and the
// expected text and code of a thrown OrvikException.
#pragma once

#include "common/math/rotation/rotation.h"
#include "common/utility/orvikexception.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

namespace rotation_test {

inline const double kC45 = std::cos(3.141592653589793 / 4.0);
inline const double kS45 = std::sin(3.141592653589793 / 4.0);

// The last line of the text of an exception thrown by Rotation's constructors.
inline const std::string kCtorLine = "Rotation method of class Rotation";

// Largest component difference between r and q, and between r and -q.
inline double quat_distance(const Rotation& r, const std::array<double, 4>& q, bool upToSign) {
    const auto p = r.get_quaternion();
    double same = 0.0;
    double flipped = 0.0;
    for (int i = 0; i < 4; ++i) {
        same = std::max(same, std::abs(p[i] - q[i]));
        flipped = std::max(flipped, std::abs(p[i] + q[i]));
    }
    return upToSign ? std::min(same, flipped) : same;
}

inline ::testing::AssertionResult quat_near(const Rotation& r, const std::array<double, 4>& q, double tol,
                                            bool upToSign = false) {
    const double d = quat_distance(r, q, upToSign);
    if (d <= tol) {
        return ::testing::AssertionSuccess();
    }
    const auto p = r.get_quaternion();
    return ::testing::AssertionFailure() << "got (" << p[0] << ", " << p[1] << ", " << p[2] << ", " << p[3]
                                         << "), expected " << (upToSign ? "+-" : "") << "(" << q[0] << ", "
                                         << q[1] << ", " << q[2] << ", " << q[3] << "), difference " << d;
}

// Runs `action`, which must throw OrvikException with `code`; its text must begin with `message` and end
// with `lastLine` (" function name" or "name method of class Rotation").
template <class Action>
::testing::AssertionResult throws_orvik(Action&& action, OrvikMesh::OrvikErrorCode code,
                                        const std::string& message, const std::string& lastLine) {
    try {
        action();
    } catch (const OrvikMesh::OrvikException& e) {
        const std::string text = e.what();
        if (e.get_code() != code) {
            return ::testing::AssertionFailure() << "wrong code in: " << text;
        }
        if (text.rfind(message + "\n\t\t", 0) != 0) {
            return ::testing::AssertionFailure() << "wrong message in: " << text;
        }
        if (text.find("common/math/rotation/rotation:") == std::string::npos) {
            return ::testing::AssertionFailure() << "wrong file in: " << text;
        }
        const std::string ending = "\n\t\t" + lastLine;
        if (text.size() < ending.size() ||
            text.compare(text.size() - ending.size(), ending.size(), ending) != 0) {
            return ::testing::AssertionFailure() << "wrong function or class in: " << text;
        }
        return ::testing::AssertionSuccess();
    } catch (...) {
        return ::testing::AssertionFailure() << "threw something other than OrvikException";
    }
    return ::testing::AssertionFailure() << "did not throw";
}

} // namespace rotation_test
