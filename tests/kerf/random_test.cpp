// The engine's generator: draws are the top 15 bits of std::mt19937 from its fixed seed, and the
// two derived draws follow their formulas exactly.
#include "kerf/random.h"
#include "kerf/report.h"

#include "support/scratchdir.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// Shifting a 32-bit output right by 17 leaves 15 bits, so draws run from 0 to 32767. The standard
// fixes the default seed and sequence of std::mt19937, which makes the reference the same on every
// platform.
TEST(KerfRandom, DrawsAreTopBitsOfTheFixedSeedGenerator) {
    OrvikKerf::seedRandom();
    std::mt19937 reference; // the same fixed seed
    std::uint32_t largest = 0;
    for (int i = 0; i < 5000; ++i) {
        const std::uint32_t draw = OrvikKerf::randomDraw();
        ASSERT_EQ(draw, static_cast<std::uint32_t>(reference() >> 17)) << "draw " << i;
        largest = std::max(largest, draw);
    }
    EXPECT_LE(largest, OrvikKerf::RANDOM_DRAW_MAX);
    // About 2.3% of the possible draws lie above 32000, some 117 in 5000. The sequence is fixed,
    // so this cannot fail by chance.
    EXPECT_GT(largest, 32000u); // the whole range is used
}

TEST(KerfRandom, SameSeedSameDraws) {
    // Both derived draws are mixed in one batch because they advance the same generator.
    const auto draws = [] {
        std::vector<double> values;
        for (int i = 0; i < 50; ++i) {
            values.push_back(OrvikKerf::randomInRange(-1e-5, 1e-5));
            values.push_back(OrvikKerf::randomIndex(7));
        }
        return values;
    };
    OrvikKerf::seedRandom();
    const std::vector<double> first = draws();
    (void)draws(); // the generator moves on
    // Without this second seeding the next batch would continue after the two already taken and
    // differ from the first.
    OrvikKerf::seedRandom();
    EXPECT_EQ(draws(), first);
}

TEST(KerfRandom, AKeeperLeavesTheDrawsAfterItAsTheyWere) {
    OrvikKerf::seedRandom();
    const std::uint32_t first = OrvikKerf::randomDraw();
    const std::uint32_t second = OrvikKerf::randomDraw();
    OrvikKerf::seedRandom();
    EXPECT_EQ(OrvikKerf::randomDraw(), first);
    {
        // The inner braces matter: the state comes back when the keeper is destroyed at their end.
        // Without it, the draw after the block would be the twelfth of the sequence instead of the
        // second.
        const OrvikKerf::RandomStateKeeper keeper;
        for (int i = 0; i < 10; ++i) {
            (void)OrvikKerf::randomDraw();
        }
    }
    EXPECT_EQ(OrvikKerf::randomDraw(), second);
}

// Each call must use up exactly one raw draw, even for the empty span {2.0, 2.0} or n = 1. An
// extra or skipped draw would put the reference out of step for all later comparisons.
TEST(KerfRandom, RangeAndIndexFollowTheirFormulas) {
    OrvikKerf::seedRandom();
    std::mt19937 reference;
    const struct { double a, b; } ranges[] = {{0.5, 1.5}, {-1e-5, 1e-5}, {2.0, 2.0}, {3.0, -1.0}};
    for (int round = 0; round < 200; ++round) {
        for (const auto& range : ranges) {
            const double r = static_cast<double>(reference() >> 17);
            const double value = OrvikKerf::randomInRange(range.a, range.b);
            // The product with 1.0 / 32767.0 is kept in this form because dividing r by 32767.0
            // can round differently, and the comparison is exact.
            EXPECT_EQ(value, range.a + (range.b - range.a) * (r * (1.0 / 32767.0)));
            // The range {3.0, -1.0} runs downward from 3 at r = 0, hence min and max for the
            // bounds.
            EXPECT_GE(value, std::min(range.a, range.b));
            EXPECT_LE(value, std::max(range.a, range.b));
        }
        // For n above 32767 the remainder is the draw itself, so with 100000 no index past 32767
        // ever comes out.
        for (const std::uint32_t n : {1u, 2u, 9u, 32768u, 100000u}) {
            const std::uint32_t r = static_cast<std::uint32_t>(reference() >> 17);
            EXPECT_EQ(OrvikKerf::randomIndex(n), r % n);
        }
    }
}

TEST(KerfRandom, IndexOfEmptyRangeIsFailedCheck) {
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard cwd(dir.path());
    testing::internal::CaptureStderr();
    EXPECT_THROW(OrvikKerf::randomIndex(0), OrvikKerf::KerfError);
    const std::string err = testing::internal::GetCapturedStderr();
    // The line number is left out of both searches, so edits to the engine source do not break the
    // test.
    EXPECT_NE(err.find("ENSURE FAILED at kerf/random, line #"), std::string::npos) << err;
    EXPECT_NE(err.find(":\n    n > 0\n"), std::string::npos) << err;
}

} // namespace
