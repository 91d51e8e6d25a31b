/*
 * Checks fixed-width two's complement arithmetic against GMP integers: a result read back as an
 * mpz_class must equal the exact result wrapped to the result's width. The two-operand operations
 * go through one template that builds the operands and compares, while negation and sign, with one
 * operand, have their own loop. Hand-worked examples then pin down single limbs and signs. The
 * last test swaps GMP's process-wide memory functions for counting ones, so it has to put the old
 * ones back before it ends.
 */
#include "kerf/isct/wideint.h"

#include "kerf/widetesting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace wideint_test {

using namespace OrvikKerf;
using namespace OrvikKerfTest;

// A fixed seed makes a failing run repeatable; the checks print it in their trace.
constexpr std::uint64_t SEED = 20240531;
constexpr int RANDOM_PAIRS = 3000;

// Runs one instance R <- A op B over every pair of extremes of the two widths and over random pairs,
// comparing with the exact value reduced modulo 2^(64 R).
template <int R, int A, int B, class Op, class Exact>
void checkInstance(const std::string& name, Op op, Exact exact) {
    const std::string label = name + " " + std::to_string(R) + "<-" + std::to_string(A) + "," +
                              std::to_string(B) + " (seed " + std::to_string(SEED) + ")";
    SCOPED_TRACE(label);
    // For 8<-6,2 the extremes give 27 * 11 = 297 pairs, and the random ones bring the total to
    // 3297.
    std::vector<std::pair<mpz_class, mpz_class>> pairs;
    for (const mpz_class& x : extremeValues(A)) {
        for (const mpz_class& y : extremeValues(B)) {
            pairs.emplace_back(x, y);
        }
    }
    // Mixing the widths into the seed gives each instance its own sequence: 6<-1,5 adds 6105.
    std::mt19937_64 rng(SEED + 1000 * R + 100 * A + B);
    for (int i = 0; i < RANDOM_PAIRS; ++i) {
        const mpz_class x = randomValue(rng, A);
        const mpz_class y = randomValue(rng, B);
        pairs.emplace_back(x, y);
    }
    int failures = 0;
    for (const auto& [x, y] : pairs) {
        const WideInt<A> a = fromMpz<A>(x);
        const WideInt<B> b = fromMpz<B>(y);
        // The conversions are checked first, since a wrong operand would make the comparison below
        // meaningless. A failed ASSERT leaves only this function, so the instances after it still
        // run.
        ASSERT_EQ(toMpz(a), x);
        ASSERT_EQ(toMpz(b), y);
        const mpz_class got = toMpz(op(a, b));
        // The exact result has no width limit, so it is wrapped before comparing: in one limb,
        // (2^63 - 1) + 1 is expected as -2^63.
        const mpz_class want = wrapToLimbs(exact(x, y), R);
        if (got != want) {
            ADD_FAILURE() << "operands " << x.get_str() << ", " << y.get_str() << ": got " << got.get_str()
                          << ", want " << want.get_str();
            // ADD_FAILURE lets the loop go on; stopping at the fifth mismatch keeps a broken
            // instance from printing thousands of them.
            if (++failures == 5) {
                return;
            }
        }
    }
}

template <int R, int N>
void checkAdd() {
    // In gmpxx, x + y is a lazy expression that refers to its operands; naming mpz_class makes the
    // lambda return an evaluated number.
    checkInstance<R, N, N>(
        "add", [](const WideInt<N>& a, const WideInt<N>& b) { return add<R>(a, b); },
        [](const mpz_class& x, const mpz_class& y) { return mpz_class(x + y); });
}

template <int R, int N>
void checkSubtract() {
    checkInstance<R, N, N>(
        "subtract", [](const WideInt<N>& a, const WideInt<N>& b) { return subtract<R>(a, b); },
        [](const mpz_class& x, const mpz_class& y) { return mpz_class(x - y); });
}

// The result may be narrower than the full product: 5<-4,2 keeps five limbs where the product can
// need six, and wrapping the exact value covers that.
template <int R, int A, int B>
void checkMultiply() {
    checkInstance<R, A, B>(
        "multiply", [](const WideInt<A>& a, const WideInt<B>& b) { return multiply<R>(a, b); },
        [](const mpz_class& x, const mpz_class& y) { return mpz_class(x * y); });
}

template <int N>
void checkNegateAndSign() {
    SCOPED_TRACE("width " + std::to_string(N) + " (seed " + std::to_string(SEED) + ")");
    std::vector<mpz_class> values = extremeValues(N);
    std::mt19937_64 rng(SEED + N);
    for (int i = 0; i < RANDOM_PAIRS; ++i) {
        values.push_back(randomValue(rng, N));
    }
    for (const mpz_class& x : values) {
        const WideInt<N> a = fromMpz<N>(x);
        // The width lists decide at compile time which operations are instantiated, so a width
        // absent from a list is skipped here without a failure.
        if constexpr (detail::hasWidth(detail::wideNegateWidths, N)) {
            // The most negative value is its own negation: in one limb, 2^63 wraps back to -2^63.
            EXPECT_EQ(toMpz(negate(a)), wrapToLimbs(-x, N)) << x.get_str();
            // Assigning the result over its own operand must give the same value as a separate
            // destination.
            WideInt<N> self = a;
            self = negate(self);
            EXPECT_EQ(toMpz(self), wrapToLimbs(-x, N)) << x.get_str();
        }
        if constexpr (detail::hasWidth(detail::wideSignWidths, N)) {
            EXPECT_EQ(sign(a), sgn(x)) << x.get_str();
        }
    }
}

// Widths are template arguments, so each instance needs its own line. In 4<-3 and 5<-4 the spare
// limb means that no sum wraps.
TEST(WideInt, AddAgreesWithGmpOnEveryInstance) {
    checkAdd<1, 1>();
    checkAdd<2, 2>();
    checkAdd<3, 3>();
    checkAdd<4, 3>();
    checkAdd<4, 4>();
    checkAdd<5, 4>();
    checkAdd<5, 5>();
    checkAdd<6, 6>();
    checkAdd<8, 8>();
}

TEST(WideInt, SubtractAgreesWithGmpOnEveryInstance) {
    checkSubtract<1, 1>();
    checkSubtract<2, 2>();
    checkSubtract<3, 3>();
    checkSubtract<4, 3>();
    checkSubtract<4, 4>();
    checkSubtract<5, 5>();
    checkSubtract<6, 6>();
}

TEST(WideInt, MultiplyAgreesWithGmpOnEveryInstance) {
    checkMultiply<1, 1, 1>();
    checkMultiply<2, 1, 1>();
    checkMultiply<3, 1, 2>();
    checkMultiply<3, 1, 3>();
    checkMultiply<3, 2, 2>();
    checkMultiply<3, 3, 1>();
    checkMultiply<4, 1, 3>();
    checkMultiply<4, 1, 4>();
    checkMultiply<4, 4, 1>();
    checkMultiply<5, 4, 2>();
    checkMultiply<6, 1, 5>();
    checkMultiply<6, 2, 4>();
    checkMultiply<6, 5, 1>();
    checkMultiply<6, 6, 1>();
    checkMultiply<8, 6, 2>();
}

TEST(WideInt, NegateAndSignAgreeWithGmpOnEveryInstance) {
    checkNegateAndSign<1>();
    checkNegateAndSign<2>();
    checkNegateAndSign<3>();
    checkNegateAndSign<4>();
    checkNegateAndSign<5>();
    checkNegateAndSign<6>();
    checkNegateAndSign<8>();
}

// The widened difference holds a - b even for the most negative b, whose negation wraps in its own
// width.
TEST(WideInt, WidenedSubtractOfTheMostNegativeValueIsExact) {
    const mpz_class mostNegative = -powerOfTwo(191);
    for (const mpz_class& x :
         {mpz_class(0), mpz_class(-1), mpz_class(5), mpz_class(powerOfTwo(191) - 1), mostNegative}) {
        const WideInt<4> d = subtract<4>(fromMpz<3>(x), fromMpz<3>(mostNegative));
        // With x = 0 the difference is 2^191, one more than three signed limbs can hold.
        EXPECT_EQ(toMpz(d), x - mostNegative) << x.get_str();
    }
}

TEST(WideInt, ExamplesHold) {
    // -1 + -1 in four limbs from three: -2, lowest limb 2^64 - 2, the other three all ones.
    const WideInt<3> minusOne = fromMpz<3>(-1);
    const WideInt<4> minusTwo = add<4>(minusOne, minusOne);
    EXPECT_EQ(minusTwo.limbs[0], ~mp_limb_t(0) - 1);
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(minusTwo.limbs[i], ~mp_limb_t(0)) << i;
    }
    // (2^191 - 1) + 1 in four limbs: 2^191 with a zero top limb.
    const WideInt<4> top = add<4>(fromMpz<3>(powerOfTwo(191) - 1), fromMpz<3>(1));
    EXPECT_EQ(toMpz(top), powerOfTwo(191));
    EXPECT_EQ(top.limbs[3], mp_limb_t(0));
    // Bit 191 is bit 63 of limb 2, as 191 = 2 * 64 + 63. Without the zero limb above it, the same
    // bits would read as -2^191.
    EXPECT_EQ(top.limbs[2], mp_limb_t(1) << 63);

    // -3 * 5 in two limbs and in one.
    const WideInt<1> minusThree(-3);
    const WideInt<1> five(5);
    const WideInt<2> wide = multiply<2>(minusThree, five);
    EXPECT_EQ(toMpz(wide), -15);
    // The upper limb is pure sign extension, as -15 fits in the lowest one.
    EXPECT_EQ(wide.limbs[1], ~mp_limb_t(0));
    EXPECT_EQ(toMpz(multiply<1>(minusThree, five)), -15);

    // Signs: only the lowest limb set to 1, zero, top bit set.
    WideInt<3> value = fromMpz<3>(0);
    EXPECT_EQ(sign(value), 0);
    value.limbs[0] = 1;
    EXPECT_EQ(sign(value), 1);
    // Limb 0 is still 1, so the value is -2^191 + 1: the top bit decides the sign, whatever the
    // lower limbs hold.
    value.limbs[2] = mp_limb_t(1) << 63;
    EXPECT_EQ(sign(value), -1);
    value = fromMpz<3>(0);
    value.limbs[2] = mp_limb_t(1) << 63;
    EXPECT_EQ(sign(value), -1);
}

TEST(WideInt, ConstructionFromIntSignExtends) {
    // The minimum is written as -2147483647 - 1 because 2147483648 does not fit a 32-bit int.
    const std::int32_t values[] = {0, 1, -1, 7, -7, 2147483647, -2147483647 - 1};
    for (std::int32_t v : values) {
        const WideInt<1> w(v);
        EXPECT_EQ(toMpz(w), v);
        EXPECT_EQ(w.limbs[0], static_cast<mp_limb_t>(static_cast<std::int64_t>(v)));
    }
}

// Counts the allocations GMP makes while the fixed-width operations run: there must be none.
int gmpAllocations = 0;
// The counting functions forward to these, so they must be filled in before the counting ones are
// installed.
void* (*savedAlloc)(std::size_t) = nullptr;
void* (*savedRealloc)(void*, std::size_t, std::size_t) = nullptr;
void (*savedFree)(void*, std::size_t) = nullptr;

void* countingAlloc(std::size_t n) {
    ++gmpAllocations;
    return savedAlloc(n);
}
void* countingRealloc(void* p, std::size_t oldSize, std::size_t newSize) {
    ++gmpAllocations;
    return savedRealloc(p, oldSize, newSize);
}

TEST(WideInt, OperationsDoNotAllocate) {
    std::mt19937_64 rng(SEED);
    const WideInt<6> a6 = fromMpz<6>(randomValue(rng, 6));
    const WideInt<2> b2 = fromMpz<2>(randomValue(rng, 2));
    const WideInt<4> a4 = fromMpz<4>(randomValue(rng, 4));
    const WideInt<3> a3 = fromMpz<3>(randomValue(rng, 3));
    const WideInt<1> a1(-12345);
    // The operands are built before this point because the mpz_class values behind them allocate.
    mp_get_memory_functions(&savedAlloc, &savedRealloc, &savedFree);
    mp_set_memory_functions(countingAlloc, countingRealloc, savedFree);
    gmpAllocations = 0;
    const WideInt<8> p8 = multiply<8>(a6, b2);
    const WideInt<8> s8 = add<8>(p8, p8);
    const WideInt<5> p5 = multiply<5>(a4, b2);
    const WideInt<4> d4 = subtract<4>(a3, a3);
    const WideInt<1> p1 = multiply<1>(a1, a1);
    // Every result feeds into this sum, which is printed on failure, so no operation above is left
    // unused.
    const int signs = sign(s8) + sign(negate(p5)) + static_cast<int>(d4.limbs[0] + p1.limbs[0]);
    // Restored before the check, so that later GMP work is neither counted nor routed through
    // these functions.
    mp_set_memory_functions(savedAlloc, savedRealloc, savedFree);
    EXPECT_EQ(gmpAllocations, 0) << signs;
}

} // namespace wideint_test
