// The quantization grid: exact powers of two from the largest magnitude, truncation toward zero,
// and the refused magnitudes and values.
#include "kerf/quantization.h"
#include "kerf/report.h"

#include "support/scratchdir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using OrvikKerf::magnify;
using OrvikKerf::quantize;
using OrvikKerf::setQuantizationScale;
using OrvikKerf::shrink;

// A magnitude m * 2^e with m in [0.5, 1) must give magnify = 2^(29 - e). For 5000, e is 13, so
// magnify is 2^16 and the largest coordinate lands at 327,680,000 steps, under 2^29 = 536,870,912.
TEST(KerfQuantization, ScaleIsExactPowerOfTwo) {
    const struct {
        double maxMag;
        int exponent; // magnify = 2^exponent, shrink = 2^-exponent
    } cases[] = {
        {0.0, 29},         // e = 0 for 0
        {1.0, 28},         // 0.5 * 2^1
        {0.999, 29},       // just below 1: e = 0
        {0.5, 29},         // 0.5 * 2^0
        {1e-3, 38},        // 0.512 * 2^-9
        {5000.0, 16},      // 0.61 * 2^13
        {4096.0, 16},      // 0.5 * 2^13
        {4095.0, 17},      // just below 2^12
        {-5000.0, 16},     // a magnitude's sign does not matter
        {0x1p-40, 68},     // smallest accepted: 0.5 * 2^-39
        {1e300, 29 - 997}, // large magnitudes stay exact
    };
    for (const auto& c : cases) {
        setQuantizationScale(c.maxMag);
        // Exact comparison is right here because both factors are powers of two, which a double
        // holds without rounding.
        EXPECT_EQ(magnify(), std::ldexp(1.0, c.exponent)) << c.maxMag;
        EXPECT_EQ(shrink(), std::ldexp(1.0, -c.exponent)) << c.maxMag;
        // Every coordinate up to the magnitude stays below 2^29 grid steps.
        EXPECT_LT(std::fabs(c.maxMag) * magnify(), 0x1p29) << c.maxMag;
    }
}

// A refused magnitude must leave the previous grid fully in force, so both factors are compared
// again after each throw.
TEST(KerfQuantization, RefusedMagnitudesThrowAndKeepTheGrid) {
    OrvikTest::ScratchDir dir;
    // Reports also go to a log file in the working directory, so the test moves into a scratch
    // directory first. The guard is declared after the directory and is therefore destroyed before
    // it.
    OrvikTest::WorkingDirGuard cwd(dir.path());
    setQuantizationScale(5000.0);
    // Zero is accepted, but a nonzero magnitude below 2^-40 is not. 0x1.fffffffffffffp-41 is the
    // largest double under that limit, and -0x1p-41 shows that the limit applies to the absolute
    // value.
    const double refused[] = {std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN(),
                              0x1p-41,
                              -0x1p-41,
                              0x1.fffffffffffffp-41,
                              1e-300,
                              std::numeric_limits<double>::denorm_min()};
    testing::internal::CaptureStderr();
    for (const double maxMag : refused) {
        EXPECT_THROW(setQuantizationScale(maxMag), OrvikKerf::KerfError) << maxMag;
        EXPECT_EQ(magnify(), 0x1p16) << maxMag;
        EXPECT_EQ(shrink(), 0x1p-16) << maxMag;
    }
    const std::string err = testing::internal::GetCapturedStderr();
    // With a start position of 0, rfind can match only at the beginning, which makes this a
    // "starts with" test.
    EXPECT_EQ(err.rfind("error at kerf/quantization, line #", 0), 0u) << err;
    EXPECT_NE(err.find("setQuantizationScale() was given a magnitude that is not finite: inf\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("setQuantizationScale() was given a magnitude below 2^-40: 4.5474735088646412e-13\n"),
              std::string::npos)
        << err;
}

TEST(KerfQuantization, QuantizeTruncatesTowardZero) {
    setQuantizationScale(1.0);
    const double s = shrink();
    ASSERT_EQ(s, 0x1p-28);
    // Inputs are given in steps of s. 0.1 is 26843545.6 steps and must drop to 26843545, where
    // rounding would give 26843546; -0.3 steps must become 0, where a floor would give -1. The
    // last two rows are the outermost accepted values, 2^31 - 1 steps either way.
    const struct {
        double x, expected;
    } cases[] = {
        {-0.3 * s, 0.0},
        {0.3 * s, 0.0},
        {2.7 * s, 2 * s},
        {-2.7 * s, -2 * s},
        {1.0, 1.0},
        {-1.0, -1.0},
        {0.1, 26843545 * s},
        {-0.1, -26843545 * s},
        {0.0, 0.0},
        {-0.0, 0.0},
        {3.0 * s, 3.0 * s},
        {0x1p31 * s - s, 0x1p31 * s - s},
        {-(0x1p31 * s - s), -(0x1p31 * s - s)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quantize(c.x), c.expected) << c.x;
        EXPECT_EQ(quantize(quantize(c.x)), quantize(c.x)) << "grid values are fixed points: " << c.x;
    }
}

TEST(KerfQuantization, ValueOutsideTheGridRangeThrows) {
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard cwd(dir.path());
    setQuantizationScale(1.0);
    testing::internal::CaptureStderr();
    // At 2^28 steps per unit, 8.0 is exactly 2^31 steps, one more than a signed 32-bit integer
    // holds. -8.0 would still fit as -2^31 but is refused too, so the accepted range is symmetric.
    for (const double x : {8.0, -8.0, 1e300, std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity()}) {
        EXPECT_THROW(quantize(x), OrvikKerf::KerfError) << x;
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("quantize() was given a value outside the grid's 32-bit range: 8\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(quantize(7.99), std::trunc(7.99 * 0x1p28) * 0x1p-28); // just inside: below 2^31 steps
}

} // namespace
