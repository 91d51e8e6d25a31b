// Test helpers for the exact arithmetic: WideInt values to and from GMP integers, the signed range of
// a limb count, extreme and random operands.
#pragma once

#include "kerf/isct/wideint.h"

#include <gmpxx.h>

#include <cstdint>
#include <random>
#include <vector>

namespace OrvikKerfTest {

using OrvikKerf::WideInt;

// 2^bits.
inline mpz_class powerOfTwo(unsigned long bits) {
    mpz_class p;
    mpz_ui_pow_ui(p.get_mpz_t(), 2, bits);
    return p;
}

// The value a WideInt stands for (two's complement over its limbs).
template <int L>
mpz_class toMpz(const WideInt<L>& a) {
    mpz_class value;
    mpz_import(value.get_mpz_t(), L, -1, sizeof(mp_limb_t), 0, 0, a.limbs);
    if (a.limbs[L - 1] >> (GMP_LIMB_BITS - 1)) {
        value -= powerOfTwo(GMP_LIMB_BITS * L);
    }
    return value;
}

// v modulo 2^(64 L), as the signed value in [-2^(64L-1), 2^(64L-1)).
inline mpz_class wrapToLimbs(const mpz_class& v, int L) {
    const mpz_class modulus = powerOfTwo(GMP_LIMB_BITS * L);
    mpz_class r;
    mpz_fdiv_r(r.get_mpz_t(), v.get_mpz_t(), modulus.get_mpz_t());
    if (r >= modulus / 2) {
        r -= modulus;
    }
    return r;
}

// True when v is representable in L limbs of two's complement.
inline bool fitsLimbs(const mpz_class& v, int L) {
    return wrapToLimbs(v, L) == v;
}

// The limbs of v modulo 2^(64 L).
template <int L>
WideInt<L> fromMpz(const mpz_class& v) {
    mpz_class r;
    mpz_fdiv_r(r.get_mpz_t(), v.get_mpz_t(), powerOfTwo(GMP_LIMB_BITS * L).get_mpz_t());
    WideInt<L> out;
    for (mp_limb_t& limb : out.limbs) {
        limb = 0;
    }
    std::size_t count = 0;
    mpz_export(out.limbs, &count, -1, sizeof(mp_limb_t), 0, 0, r.get_mpz_t());
    return out;
}

// The extremes of L limbs: 0, +-1, the most negative and most positive values and their neighbours,
// values whose low limbs are all ones (2^(64k) - 1) and their negations, and -2^(64k).
inline std::vector<mpz_class> extremeValues(int L) {
    const mpz_class half = powerOfTwo(GMP_LIMB_BITS * L - 1);
    std::vector<mpz_class> values = {0, 1, -1, -half, half - 1, -half + 1, half - 2};
    for (int k = 1; k < L; ++k) {
        const mpz_class low = powerOfTwo(GMP_LIMB_BITS * k);
        values.push_back(low - 1);
        values.push_back(-(low - 1));
        values.push_back(-low);
        values.push_back(low);
    }
    return values;
}

// A random value of L limbs: random limbs, and sometimes a random shorter bit length and sign, so
// that small and large magnitudes both appear.
inline mpz_class randomValue(std::mt19937_64& rng, int L) {
    WideInt<8> raw;
    for (mp_limb_t& limb : raw.limbs) {
        limb = rng();
    }
    mpz_class value;
    mpz_import(value.get_mpz_t(), L, -1, sizeof(mp_limb_t), 0, 0, raw.limbs);
    const unsigned bits = static_cast<unsigned>(rng() % (GMP_LIMB_BITS * L)) + 1;
    if (rng() % 2 == 0) {
        mpz_fdiv_r_2exp(value.get_mpz_t(), value.get_mpz_t(), bits - 1);
        if (rng() % 2 == 0) {
            value = -value;
        }
        return value;
    }
    return wrapToLimbs(value, L);
}

} // namespace OrvikKerfTest
