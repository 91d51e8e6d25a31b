/*
 * Checks free functions on vectors and number lists: arithmetic, tolerant ordering, means, even
 * spacing, biasing, joining and hashing. The larger tests walk a table of cases and stream the
 * case's name or message into a failure, so a new case is usually one new row. Refused input is
 * checked through throws_orvik for code, message, file and function name. The biasing and joining
 * functions print instead of throwing, so their tests capture stdout and compare the exact text
 * along with the returned list. The tests share only constants and can run in any order.
 */
#include "source/misc/utility.h"

#include "support/exceptiontext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace utility_test {

using OrvikMesh::OrvikErrorCode;
using OrvikTest::throws_orvik;
using Coord = std::vector<double>;
using Vec3 = std::array<double, 3>;

constexpr const char* kFile = "source/misc/utility";
constexpr auto kInvalid = OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE;

TEST(Utility, ElementWiseArithmetic) {
    EXPECT_EQ(add_vec(Coord{1, 2, 3}, Coord{10, 20, 30}), (Coord{11, 22, 33}));
    EXPECT_EQ(subtract_vec(Coord{1, 2, 3}, Coord{10, 20, 30}), (Coord{-9, -18, -27}));
    // Two empty lists match in size, so they are valid input and give an empty result.
    EXPECT_EQ(add_vec(Coord{}, Coord{}), Coord{});
    EXPECT_EQ(scale_vec(Coord{1, -2}, 0.5), (Coord{0.5, -1}));
    EXPECT_EQ(midpoint(Coord{0, 2}, Coord{4, 4}), (Coord{2, 3}));
    EXPECT_DOUBLE_EQ(dot_product(Coord{1, 2, 3}, Coord{4, 5, 6}), 32.0);
    EXPECT_DOUBLE_EQ(distance(Coord{0, 0, 0}, Coord{1, 2, 2}), 3.0);
    EXPECT_DOUBLE_EQ(magnitude(Coord{3, 4}), 5.0);
    EXPECT_DOUBLE_EQ(magnitude(Vec3{2, 3, 6}), 7.0);
    EXPECT_EQ(cross_product(Coord{1, 0, 0}, Coord{0, 1, 0}), (Coord{0, 0, 1}));
    // Swapping the operands flips the sign: y cross x is -z.
    EXPECT_EQ(cross_product(Vec3{0, 1, 0}, Vec3{1, 0, 0}), (Vec3{0, 0, -1}));
    EXPECT_EQ(STL_matrix_vector_multiply({{1, 2}, {3, 4}}, Coord{1, 1}), (Coord{3, 7}));
    // A matrix without rows has no row to disagree with the vector, so the result is empty and
    // nothing is thrown.
    EXPECT_TRUE(STL_matrix_vector_multiply({}, Coord{1}).empty());
    EXPECT_EQ(kronecker_delta(2, 2), 1.0);
    EXPECT_EQ(kronecker_delta(2, -2), 0.0);
}

TEST(Utility, SizeMismatchesThrowWithTheOperationsName) {
    struct Case {
        const char* function;
        const char* message;
        std::function<void()> call;
    };
    const Coord two{1, 2};
    const Coord three{1, 2, 3};
    // The midpoint row expects the name add_vec, because that is the function its size mismatch is
    // reported under. Renaming or inlining that step would change the text callers see.
    const Case cases[] = {
        {"add_vec", "Coord sizes must match.", [&] { add_vec(two, three); }},
        {"subtract_vec", "Coord sizes must match.", [&] { subtract_vec(three, two); }},
        {"add_vec", "Coord sizes must match.", [&] { midpoint(two, three); }},
        {"dot_product", "Coord sizes must match.", [&] { dot_product(two, three); }},
        {"distance", "Coord sizes must match.", [&] { distance(two, three); }},
        {"cross_product", "Coord sizes must be 3.", [&] { cross_product(two, three); }},
        {"cross_product", "Coord sizes must be 3.",
         [&] {
             // The first operand has the right size here, so only a check of the second one can
             // refuse the call.
             cross_product(three, Coord{1, 2, 3, 4});
         }},
        {"compare_coords", "Coord sizes do not match.", [&] { compare_coords(two, three, 1e-12); }},
        {"compare_coords", "Coord sizes do not match.",
         [&] {
             // Both sizes lie outside 1-3 and also differ; the expected message shows that the
             // mismatch is tested first.
             compare_coords(Coord{}, Coord{1, 2, 3, 4}, 1e-12);
         }},
        {"compare_coords", "Coord must be of size 1-3",
         [&] {
             // The sizes are equal, which leaves the 1-3 range as the only reason to refuse.
             compare_coords({1, 2, 3, 4}, {1, 2, 3, 4}, 1e-12);
         }},
        {"compare_coords", "Coord must be of size 1-3", [&] { compare_coords({}, {}, 1e-12); }},
        {"STL_matrix_vector_multiply", "Coord sizes must match.",
         [&] {
             STL_matrix_vector_multiply({{1, 2}, {3, 4}}, three);
         }},
        {"STL_matrix_vector_multiply", "Coord sizes must match.",
         [&] {
             STL_matrix_vector_multiply({{1, 2}, {3}}, two);
         }}, // a short later row is refused too
        {"linspace", "Coord sizes must match.", [&] { linspace(three, two, 2); }},
        {"linspace", "Interval count must not be negative.", [&] { linspace(0.0, 1.0, -1); }},
        {"linspace", "Interval count must not be negative.", [&] { linspace(two, two, -3); }},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(throws_orvik(c.call, kInvalid, c.message, kFile, c.function))
            << c.function << ": " << c.message;
    }
}

TEST(Utility, NormalizeMakesUnitVectorsAndRefusesZeroLength) {
    Coord v{3, 0, 4};
    normalize(v);
    // The comparison is exact, so the way of scaling matters: 3 / 5 gives 0.6, while 3 * (1 / 5)
    // gives 0.6000000000000001 in doubles.
    EXPECT_EQ(v, (Coord{0.6, 0, 0.8}));
    Vec3 a{0, -2, 0};
    normalize(a);
    EXPECT_EQ(a, (Vec3{0, -1, 0}));

    Coord zero{0, 0, 0};
    EXPECT_TRUE(throws_orvik([&] { normalize(zero); }, kInvalid, "Cannot normalize a vector of zero length.",
                             kFile, "normalize"));
    // A refused vector must come back untouched, so the length has to be tested before any
    // component is written.
    EXPECT_EQ(zero, (Coord{0, 0, 0}));
    Vec3 zeroArray{};
    EXPECT_TRUE(throws_orvik([&] { normalize(zeroArray); }, kInvalid,
                             "Cannot normalize a vector of zero length.", kFile, "normalize"));
}

TEST(Utility, CompareCoordsIsTolerantAndLexicographic) {
    struct Case {
        const char* name;
        Coord a;
        Coord b;
        double tolerance;
        bool aBeforeB;
        bool bBeforeA;
    };
    // A difference below the tolerance moves on to the next component and one above it decides. At
    // exactly the tolerance the walk ends with neither first: for {0, 9} and {0.5, 0} with 0.5,
    // going on to 9 against 0 would have put b first, yet both answers are false.
    const Case cases[] = {
        {"first equal within tolerance, second decides", {0, 5}, {1e-13, 6}, 1e-12, true, false},
        {"second decides the other way", {0, 6}, {1e-13, 5}, 1e-12, false, true},
        {"equivalent within tolerance", {0, 0, 0}, {5e-13, -5e-13, 0}, 1e-12, false, false},
        {"difference exactly the tolerance stops the walk", {0, 9}, {0.5, 0}, 0.5, false, false},
        {"just over the tolerance decides", {0, 9}, {0.5000001, 0}, 0.5, true, false},
        {"first component decides at once", {0, 9, 9}, {1, 0, 0}, 1e-12, true, false},
        {"third component decides", {1, 1, 0}, {1, 1, 1}, 1e-12, true, false},
        {"one component", {1}, {2}, 1e-12, true, false},
        {"one component within tolerance", {1}, {1 + 1e-13}, 1e-12, false, false},
        {"node edge case: 2e-12 apart", {0, 0, 0}, {2e-12, 0, 0}, 1e-12, true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compare_coords(c.a, c.b, c.tolerance), c.aBeforeB) << c.name;
        // Both directions are checked because a strict ordering may never put a before b and b
        // before a; false both ways means equivalent.
        EXPECT_EQ(compare_coords(c.b, c.a, c.tolerance), c.bBeforeA) << c.name << " (swapped)";
    }
}

TEST(Utility, MeansAndSpreads) {
    EXPECT_DOUBLE_EQ(mean({1, 2, 3, 6}), 3.0);
    // NaN is unequal to itself, so the empty mean needs isnan rather than an equality check.
    EXPECT_TRUE(std::isnan(mean({})));
    // The divisor is the number of values: deviations of 1 and 1 from the mean 2 give sqrt(2 / 2)
    // = 1, where dividing by n - 1 would give sqrt(2).
    EXPECT_DOUBLE_EQ(standard_deviation({1, 3}), 1.0);
    // The four values sum to 12, and 12 / 4 = 3; the empty inner list must not turn the result
    // into NaN.
    EXPECT_DOUBLE_EQ(mean_of_all({{1, 2}, {}, {3, 6}}), 3.0);
    EXPECT_TRUE(std::isnan(mean_of_all({{}, {}})));
    using P2 = std::array<double, 2>;
    EXPECT_EQ(mean_coord(std::vector<P2>{{1, 2}, {3, 6}}), (P2{2, 4}));
    // Unlike mean, an empty list of points gives zeros, not NaN.
    EXPECT_EQ(mean_coord(std::vector<P2>{}), (P2{0, 0}));
}

TEST(Utility, Linspace) {
    // The third argument counts intervals, not values, so 4 yields five numbers.
    EXPECT_EQ(linspace(0.0, 1.0, 4), (Coord{0, 0.25, 0.5, 0.75, 1}));
    // With no intervals there is no step to divide by, and the single value returned is the end,
    // not the start.
    EXPECT_EQ(linspace(2.0, 3.0, 0), (Coord{3}));
    const Coord thirds = linspace(0.0, 0.3, 3);
    // Stops the test before back() and [1] could read from a list that is too short.
    ASSERT_EQ(thirds.size(), 4u);
    EXPECT_EQ(thirds.back(), 0.3) << "the last value is the end exactly";
    EXPECT_DOUBLE_EQ(thirds[1], 0.1);

    const auto points = linspace(Coord{0, 0}, Coord{2, 4}, 2);
    EXPECT_EQ(points, (std::vector<Coord>{{0, 0}, {1, 2}, {2, 4}}));
    EXPECT_EQ(linspace(Coord{0, 0}, Coord{1, 1}, 0), (std::vector<Coord>{{1, 1}}));
}

TEST(Utility, CoordinateConstructorsAndTexts) {
    EXPECT_EQ(make_coord(1), (Coord{1}));
    EXPECT_EQ(make_coord(1, 2), (Coord{1, 2}));
    EXPECT_EQ(make_coord(1, 2, 3), (Coord{1, 2, 3}));
    EXPECT_EQ(quad_corner_coords(0, 1, 2, 3, 4, 5, 6, 7),
              (std::vector<Coord>{{0, 1}, {2, 3}, {4, 5}, {6, 7}}));
    // 4000000000 is above the largest int, so a detour through int would lose the value.
    EXPECT_EQ(to_string(4000000000u), "4000000000");
    EXPECT_EQ(to_string(0u), "0");
    EXPECT_EQ(int_to_string(-7), "-7");
    // The smallest int has no positive counterpart, so converting by negating first would
    // overflow.
    EXPECT_EQ(int_to_string(std::numeric_limits<int>::min()), "-2147483648");
    // The double overload keeps its 17 digits when both headers are in scope.
    EXPECT_EQ(to_string(0.1), "0.10000000000000001");
}

TEST(Utility, BiasVector) {
    struct Case {
        const char* name;
        double factor;
        Coord values;
        Coord expected;
        // Points into the strings built below, which therefore have to live as long as the table.
        const char* printed;
    };
    // 28 is the width of "!!!ERROR!!! bias_vector() : ", so the second line of a message starts
    // underneath its text.
    const std::string pad(28, ' ');
    const std::string outOfRange =
        "!!!ERROR!!! bias_vector() : Input value for BiasFactor must be between in range "
        "[-1,1].\n" +
        pad + "Returning unmodified vector.\n";
    const std::string empty =
        "!!!ERROR!!! bias_vector() : Cannot bias an empty vector!\n" + pad + "Returning empty vector.\n";
    // The end values stay put while the middle one moves by a quarter of the factor: 0.5 + 0.25 *
    // 0.5 = 0.625, 0.75 for factor 1 and 0.375 for -0.5. Factors of exactly 1 are accepted.
    // Refused input prints a message and comes back unmodified, and the factor is judged before
    // the list, as the last row shows.
    const Case cases[] = {
        {"towards the end", 0.5, {0, 0.5, 1}, {0, 0.625, 1}, ""},
        {"towards the start", -0.5, {0, 0.5, 1}, {0, 0.375, 1}, ""},
        {"zero factor", 0.0, {0, 0.2, 1}, {0, 0.2, 1}, ""},
        {"full factor", 1.0, {0, 0.5, 1}, {0, 0.75, 1}, ""},
        {"two values", 1.0, {0, 1}, {0, 1}, ""},
        {"one value", 1.0, {4}, {4}, ""},
        {"factor above one", 1.5, {0, 0.5, 1}, {0, 0.5, 1}, outOfRange.c_str()},
        {"factor below minus one", -1.01, {0, 0.5, 1}, {0, 0.5, 1}, outOfRange.c_str()},
        {"empty list", 0.5, {}, {}, empty.c_str()},
        {"factor tested before emptiness", 2.0, {}, {}, outOfRange.c_str()},
    };
    for (const auto& c : cases) {
        // Google Test allows one stdout capture at a time, so each row must fetch its text before
        // the next row starts capturing.
        testing::internal::CaptureStdout();
        const Coord result = bias_vector(c.factor, c.values);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.name;
        ASSERT_EQ(result.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < result.size(); ++i) {
            EXPECT_DOUBLE_EQ(result[i], c.expected[i]) << c.name << " at " << i;
        }
    }
}

TEST(Utility, ConcatVectors) {
    // Compared character by character, so a change to the printed wording has to be made here too.
    const std::string warning =
        "!!!WARNING!!! - concat_vectors() - \n"
        "Values in result vector are not all monitonically increasing or decreasing.\n";
    struct Case {
        const char* name;
        std::vector<Coord> parts;
        Coord expected;
        std::string printed;
    };
    // A part's first value is dropped when it equals the last value so far, as with the 1 in {0,
    // 1}, {1, 2}. Warnings are counted per joint that breaks the direction: in the last row both 5
    // to 1 and 6 to 2 turn back from a rising list, giving two.
    const Case cases[] = {
        {"shared joint value kept once", {{0, 1}, {1, 2}}, {0, 1, 2}, ""},
        {"gap kept", {{0, 1}, {1.5, 2}}, {0, 1, 1.5, 2}, ""},
        {"out of order warns once", {{0, 2}, {1, 3}}, {0, 2, 1, 3}, warning},
        {"decreasing", {{3, 2}, {2, 1}}, {3, 2, 1}, ""},
        {"decreasing then rising warns", {{3, 2}, {2.5}}, {3, 2, 2.5}, warning},
        {"three parts", {{0, 1}, {1, 2}, {2, 3}}, {0, 1, 2, 3}, ""},
        {"empty part adds nothing", {{0, 1}, {}, {2}}, {0, 1, 2}, ""},
        {"no parts", {}, {}, ""},
        {"first part empty", {{}, {1, 2}}, {1, 2}, ""},
        {"two warnings", {{0, 5}, {1, 6}, {2}}, {0, 5, 1, 6, 2}, warning + warning},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        const Coord result = concat_vectors(c.parts);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.name;
        EXPECT_EQ(result, c.expected) << c.name;
    }
}

TEST(Utility, HashVectorValues) {
    // The hash starts from the list's length, so an empty list gives 0 for any element type.
    EXPECT_EQ(hash_vector(std::vector<unsigned int>{}), 0u);
    EXPECT_EQ(hash_vector(std::vector<int>{}), 0u);
    // A fixed value pins the algorithm: changing a constant or the mixing order fails here even if
    // the other comparisons still agree.
    EXPECT_EQ(hash_vector(std::vector<unsigned int>{0}), 0xa8c7f832c651b3bfULL);
    EXPECT_NE(hash_vector(std::vector<unsigned int>{1, 2}), hash_vector(std::vector<unsigned int>{2, 1}));
    // Sign extension against zero extension.
    EXPECT_NE(hash_vector(std::vector<int>{-1}), hash_vector(std::vector<unsigned int>{4294967295u}));
    // As a signed value -1 widens to eight 0xff bytes, whereas the unsigned 4294967295 above has
    // four zero bytes on top.
    EXPECT_EQ(hash_vector(std::vector<int>{-1}),
              hash_vector(std::vector<std::uint64_t>{0xffffffffffffffffULL}));
    // Non-negative values widen alike, so the element type itself does not enter the hash.
    EXPECT_EQ(hash_vector(std::vector<int>{7, 9}), hash_vector(std::vector<unsigned int>{7, 9}));

    // Pointers hash as their addresses, so a pointer list and the list of its addresses agree.
    int objects[3];
    const std::vector<int*> pointers = {&objects[0], &objects[2], &objects[1]};
    std::vector<std::uint64_t> addresses;
    for (int* p : pointers) {
        addresses.push_back(reinterpret_cast<std::uintptr_t>(p));
    }
    EXPECT_EQ(hash_vector(pointers), hash_vector(addresses));
}

// The hash written out step by step for one list, independent of the implementation's helpers.
TEST(Utility, HashVectorMatchesTheWrittenOutAlgorithm) {
    const std::vector<unsigned int> values = {3, 0xdeadbeef, 0};
    std::uint64_t seed = values.size();
    for (const unsigned int v : values) {
        // h restarts for every value, so position in the list counts only through the seed.
        std::uint64_t h = 0xcbf29ce484222325ULL;
        std::uint64_t w = v;
        // All eight bytes are taken, lowest first: 0xdeadbeef feeds ef, be, ad, de and then four
        // zeros. A zero byte leaves the xor unchanged, but the multiplication still alters h.
        // Shifting makes the order independent of the machine's byte order, and unsigned overflow
        // wraps by definition.
        for (int i = 0; i < 8; ++i) {
            h ^= w & 0xff;
            h *= 0x100000001b3ULL;
            w >>= 8;
        }
        // The right side uses the seed from before this step; mixing its shifted copies in makes
        // the order of the values matter.
        seed ^= h + 0x9e3779b9ULL + (seed << 6) + (seed >> 2);
    }
    EXPECT_EQ(hash_vector(values), seed);
}

} // namespace utility_test
