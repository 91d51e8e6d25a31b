#include "kerf/isct/wideint.h"

namespace OrvikKerf {

namespace {

// 1 when the top bit of the last limb is set, else 0.
template <int N>
mp_limb_t signBit(const WideInt<N>& a) {
    return a.limbs[N - 1] >> (GMP_LIMB_BITS - 1);
}

// The sum of two N-limb operands into R = N or N + 1 limbs. signA and signB are the signs (0 or 1) of
// the values the operands stand for. With R = N + 1 the extra limb is the sign extension of the exact
// sum: the unsigned sum of the limb arrays is a + b + (signA + signB) 2^(64N) = low + carry 2^(64N), so
// a + b = low + (carry - signA - signB) 2^(64N), whose high part is -1 exactly when the carry differs
// from signA xor signB, and 0 otherwise.
template <int R, int N>
void addLimbs(WideInt<R>& out, const WideInt<N>& a, const WideInt<N>& b, mp_limb_t signA, mp_limb_t signB) {
    static_assert(R == N || R == N + 1, "a sum has the operands' width or one limb more");
    const mp_limb_t carry = mpn_add_n(out.limbs, a.limbs, b.limbs, N);
    if constexpr (R == N + 1) {
        out.limbs[N] = (carry != (signA ^ signB)) ? ~mp_limb_t(0) : mp_limb_t(0);
    }
}

// The exact signed product of a and b in A + B limbs. The unsigned product of the limb arrays exceeds
// the signed one by signA b 2^(64A) + signB a 2^(64B) (modulo 2^(64(A+B))), which the two
// multiply-and-subtract steps by the 0/1 sign flags take away again.
template <int A, int B>
void fullProduct(mp_limb_t* out, const WideInt<A>& a, const WideInt<B>& b) {
    if constexpr (A == B) {
        mpn_mul_n(out, a.limbs, b.limbs, A);
    } else if constexpr (A > B) {
        mpn_mul(out, a.limbs, A, b.limbs, B);
    } else {
        mpn_mul(out, b.limbs, B, a.limbs, A);
    }
    mpn_submul_1(out + A, b.limbs, B, signBit(a));
    mpn_submul_1(out + B, a.limbs, A, signBit(b));
}

} // namespace

template <int R, int N>
requires(detail::hasInstance(detail::wideAddInstances, R, N, N)) WideInt<R> add(const WideInt<N>& a,
                                                                                const WideInt<N>& b) {
    WideInt<R> result;
    addLimbs(result, a, b, signBit(a), signBit(b));
    return result;
}

template <int R, int N>
requires(detail::hasInstance(detail::wideSubtractInstances, R, N,
                             N)) WideInt<R> subtract(const WideInt<N>& a, const WideInt<N>& b) {
    WideInt<N> tempright;
    mpn_neg(tempright.limbs, b.limbs, N);
    // The value -b stands for is negative exactly when b is positive. Taking the sign from the limbs
    // of tempright instead would be wrong for the most negative b, whose negation wraps to itself in
    // N limbs although the widened difference can hold a - b.
    const mp_limb_t negatedSign = (signBit(b) == 0 && !mpn_zero_p(b.limbs, N)) ? 1 : 0;
    WideInt<R> result;
    addLimbs(result, a, tempright, signBit(a), negatedSign);
    return result;
}

template <int R, int A, int B>
requires(detail::hasInstance(detail::wideMultiplyInstances, R, A,
                             B)) WideInt<R> multiply(const WideInt<A>& a, const WideInt<B>& b) {
    static_assert(R <= A + B, "a product is at most as wide as its operands together");
    WideInt<R> result;
    if constexpr (R == A + B) {
        fullProduct(result.limbs, a, b);
    } else {
        WideInt<A + B> tempresult;
        fullProduct(tempresult.limbs, a, b);
        mpn_copyi(result.limbs, tempresult.limbs, R);
    }
    return result;
}

template <int N>
requires(detail::hasWidth(detail::wideNegateWidths, N)) WideInt<N> negate(const WideInt<N>& a) {
    WideInt<N> result;
    mpn_neg(result.limbs, a.limbs, N);
    return result;
}

template <int N>
requires(detail::hasWidth(detail::wideSignWidths, N)) int sign(const WideInt<N>& a) {
    if (signBit(a) != 0) {
        return -1;
    }
    return mpn_zero_p(a.limbs, N) ? 0 : 1;
}

template WideInt<1> add<1, 1>(const WideInt<1>&, const WideInt<1>&);
template WideInt<2> add<2, 2>(const WideInt<2>&, const WideInt<2>&);
template WideInt<3> add<3, 3>(const WideInt<3>&, const WideInt<3>&);
template WideInt<4> add<4, 3>(const WideInt<3>&, const WideInt<3>&);
template WideInt<4> add<4, 4>(const WideInt<4>&, const WideInt<4>&);
template WideInt<5> add<5, 4>(const WideInt<4>&, const WideInt<4>&);
template WideInt<5> add<5, 5>(const WideInt<5>&, const WideInt<5>&);
template WideInt<6> add<6, 6>(const WideInt<6>&, const WideInt<6>&);
template WideInt<8> add<8, 8>(const WideInt<8>&, const WideInt<8>&);

template WideInt<1> subtract<1, 1>(const WideInt<1>&, const WideInt<1>&);
template WideInt<2> subtract<2, 2>(const WideInt<2>&, const WideInt<2>&);
template WideInt<3> subtract<3, 3>(const WideInt<3>&, const WideInt<3>&);
template WideInt<4> subtract<4, 3>(const WideInt<3>&, const WideInt<3>&);
template WideInt<4> subtract<4, 4>(const WideInt<4>&, const WideInt<4>&);
template WideInt<5> subtract<5, 5>(const WideInt<5>&, const WideInt<5>&);
template WideInt<6> subtract<6, 6>(const WideInt<6>&, const WideInt<6>&);

template WideInt<1> multiply<1, 1, 1>(const WideInt<1>&, const WideInt<1>&);
template WideInt<2> multiply<2, 1, 1>(const WideInt<1>&, const WideInt<1>&);
template WideInt<3> multiply<3, 1, 2>(const WideInt<1>&, const WideInt<2>&);
template WideInt<3> multiply<3, 1, 3>(const WideInt<1>&, const WideInt<3>&);
template WideInt<3> multiply<3, 2, 2>(const WideInt<2>&, const WideInt<2>&);
template WideInt<3> multiply<3, 3, 1>(const WideInt<3>&, const WideInt<1>&);
template WideInt<4> multiply<4, 1, 3>(const WideInt<1>&, const WideInt<3>&);
template WideInt<4> multiply<4, 1, 4>(const WideInt<1>&, const WideInt<4>&);
template WideInt<4> multiply<4, 4, 1>(const WideInt<4>&, const WideInt<1>&);
template WideInt<5> multiply<5, 4, 2>(const WideInt<4>&, const WideInt<2>&);
template WideInt<6> multiply<6, 1, 5>(const WideInt<1>&, const WideInt<5>&);
template WideInt<6> multiply<6, 2, 4>(const WideInt<2>&, const WideInt<4>&);
template WideInt<6> multiply<6, 5, 1>(const WideInt<5>&, const WideInt<1>&);
template WideInt<6> multiply<6, 6, 1>(const WideInt<6>&, const WideInt<1>&);
template WideInt<8> multiply<8, 6, 2>(const WideInt<6>&, const WideInt<2>&);

template WideInt<1> negate<1>(const WideInt<1>&);
template WideInt<2> negate<2>(const WideInt<2>&);
template WideInt<3> negate<3>(const WideInt<3>&);
template WideInt<4> negate<4>(const WideInt<4>&);
template WideInt<5> negate<5>(const WideInt<5>&);

template int sign<3>(const WideInt<3>&);
template int sign<5>(const WideInt<5>&);
template int sign<6>(const WideInt<6>&);
template int sign<8>(const WideInt<8>&);

} // namespace OrvikKerf
