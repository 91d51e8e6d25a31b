// Fixed-width signed integers of the boolean engine's exact tests.
//
// WideInt<L> is a two's complement integer of L limbs (unsigned 64-bit words, least significant limb
// first; the sign is the top bit of the last limb). It lives by value, never allocates, and every
// operation is a few calls of GMP's limb routines sized at compile time. A default-constructed value
// is not initialised.
//
// Every operation writes a result of its own width (the first template argument) from operands of
// their widths. Only the widths the exact predicates form exist; asking for any other combination
// does not compile (and would not link). A result narrower than the exact value keeps its low limbs,
// i.e. the value modulo 2^(64 R); a result at least as wide as the exact value holds it exactly.
//
//   add       R <- N + N : 1<-1+1, 2<-2+2, 3<-3+3, 4<-3+3, 4<-4+4, 5<-4+4, 5<-5+5, 6<-6+6, 8<-8+8
//   subtract  R <- N - N : 1<-1-1, 2<-2-2, 3<-3-3, 4<-3-3, 4<-4-4, 5<-5-5, 6<-6-6
//   multiply  R <- A x B : 1<-1x1, 2<-1x1, 3<-1x2, 3<-1x3, 3<-2x2, 3<-3x1, 4<-1x3, 4<-1x4, 4<-4x1,
//                          5<-4x2, 6<-1x5, 6<-2x4, 6<-5x1, 6<-6x1, 8<-6x2
//   negate    N <- N     : 1, 2, 3, 4, 5 (the most negative value stays itself)
//   sign      of N       : 3, 5, 6, 8 (-1, 0 or +1)
//   from int  1
//
// Products whose result has fewer limbs than the two operands together are formed in full in a
// temporary and truncated; a product of full width is formed in place.
#pragma once

#include <gmp.h>

#include <cstdint>

namespace OrvikKerf {

template <int L>
struct WideInt {
    static_assert(L >= 1, "a WideInt has at least one limb");

    // Not initialised.
    WideInt() = default;

    // The int sign-extended into every limb (one-limb integers only).
    explicit WideInt(std::int32_t value) requires(L == 1)
        : limbs{static_cast<mp_limb_t>(static_cast<std::int64_t>(value))} {}

    mp_limb_t limbs[L];
};

namespace detail {

struct WidthInstance {
    int result;
    int left;
    int right;
};

inline constexpr WidthInstance wideAddInstances[] = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 3, 3}, {4, 4, 4},
                                                     {5, 4, 4}, {5, 5, 5}, {6, 6, 6}, {8, 8, 8}};
inline constexpr WidthInstance wideSubtractInstances[] = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 3, 3},
                                                          {4, 4, 4}, {5, 5, 5}, {6, 6, 6}};
inline constexpr WidthInstance wideMultiplyInstances[] = {
    {1, 1, 1}, {2, 1, 1}, {3, 1, 2}, {3, 1, 3}, {3, 2, 2}, {3, 3, 1}, {4, 1, 3}, {4, 1, 4},
    {4, 4, 1}, {5, 4, 2}, {6, 1, 5}, {6, 2, 4}, {6, 5, 1}, {6, 6, 1}, {8, 6, 2}};
inline constexpr int wideNegateWidths[] = {1, 2, 3, 4, 5};
inline constexpr int wideSignWidths[] = {3, 5, 6, 8};

template <class Table>
constexpr bool hasInstance(const Table& table, int result, int left, int right) {
    for (const WidthInstance& entry : table) {
        if (entry.result == result && entry.left == left && entry.right == right) {
            return true;
        }
    }
    return false;
}

template <class Table>
constexpr bool hasWidth(const Table& table, int width) {
    for (int entry : table) {
        if (entry == width) {
            return true;
        }
    }
    return false;
}

} // namespace detail

// a + b in R limbs. With R = N + 1 the sum is exact (the extra limb is the sign extension).
template <int R, int N>
requires(detail::hasInstance(detail::wideAddInstances, R, N, N)) WideInt<R> add(const WideInt<N>& a,
                                                                                const WideInt<N>& b);

// a - b in R limbs, through the negation of b. With R = N + 1 the difference is exact, also for the
// most negative b.
template <int R, int N>
requires(detail::hasInstance(detail::wideSubtractInstances, R, N,
                             N)) WideInt<R> subtract(const WideInt<N>& a, const WideInt<N>& b);

// a * b in R limbs (the exact signed product when R = A + B, its low R limbs when R is smaller).
template <int R, int A, int B>
requires(detail::hasInstance(detail::wideMultiplyInstances, R, A,
                             B)) WideInt<R> multiply(const WideInt<A>& a, const WideInt<B>& b);

// -a in N limbs (two's complement).
template <int N>
requires(detail::hasWidth(detail::wideNegateWidths, N)) WideInt<N> negate(const WideInt<N>& a);

// -1, 0 or +1.
template <int N>
requires(detail::hasWidth(detail::wideSignWidths, N)) int sign(const WideInt<N>& a);

} // namespace OrvikKerf
