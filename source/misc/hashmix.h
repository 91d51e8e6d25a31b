// The bit mixer of the mesh library's open-addressing tables (namespace OrvikMesh): spreads a 64-bit
// key over all 64 bits, so that keys that differ in a few low or high bits (node addresses, lattice
// cell indices) land in distant slots. Only the choice of a slot depends on it, never a result.
#pragma once

#include <cstdint>

namespace OrvikMesh {

// The finaliser of SplitMix64: a bijection of the 64-bit values in which every input bit changes about
// half of the output bits. mix_bits(0) is 0.
constexpr std::uint64_t mix_bits(std::uint64_t x) noexcept {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ULL;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBULL;
    x ^= x >> 31;
    return x;
}

} // namespace OrvikMesh
