// Little-endian encoding of the native binary files: integers and IEEE 754 binary64 values written
// and read field by field, byte by byte, whatever the byte order of the machine. Internal to the
// native file library (namespace detail); the readers and writers call these for every field.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <type_traits>

namespace TRELNativeInterface::detail {

template <class T>
concept BinaryField = std::is_arithmetic_v<T> && !std::is_same_v<T, bool> &&
                      (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);

template <std::size_t N>
struct UnsignedOfSize;
template <>
struct UnsignedOfSize<1> {
    using type = std::uint8_t;
};
template <>
struct UnsignedOfSize<2> {
    using type = std::uint16_t;
};
template <>
struct UnsignedOfSize<4> {
    using type = std::uint32_t;
};
template <>
struct UnsignedOfSize<8> {
    using type = std::uint64_t;
};

// Writes the sizeof(T) bytes of value, least significant first, to out.
template <BinaryField T>
void encode_le(T value, unsigned char* out) {
    using U = typename UnsignedOfSize<sizeof(T)>::type;
    const U bits = std::bit_cast<U>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        out[i] = static_cast<unsigned char>((bits >> (8 * i)) & 0xFFu);
    }
}

// The value whose little-endian bytes start at in.
template <BinaryField T>
T decode_le(const unsigned char* in) {
    using U = typename UnsignedOfSize<sizeof(T)>::type;
    U bits = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        bits = static_cast<U>(bits | (static_cast<U>(in[i]) << (8 * i)));
    }
    return std::bit_cast<T>(bits);
}

// One field to a stream. Failures stay in the stream's state (checked when the file is closed).
template <BinaryField T>
void write_le(std::ostream& out, T value) {
    unsigned char bytes[sizeof(T)];
    encode_le(value, bytes);
    out.write(reinterpret_cast<const char*>(bytes), sizeof(T));
}

// count float64 values in one write per chunk (a tuple of a data file is one write).
inline void write_le_doubles(std::ostream& out, const double* values, std::size_t count) {
    constexpr std::size_t kChunk = 256;
    unsigned char bytes[kChunk * 8];
    while (count > 0) {
        const std::size_t n = count < kChunk ? count : kChunk;
        for (std::size_t i = 0; i < n; ++i) {
            encode_le(values[i], bytes + 8 * i);
        }
        out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(8 * n));
        values += n;
        count -= n;
    }
}

// One field from a stream; false (value untouched) when the stream ends before sizeof(T) bytes.
template <BinaryField T>
bool read_le(std::istream& in, T& value) {
    unsigned char bytes[sizeof(T)];
    if (!in.read(reinterpret_cast<char*>(bytes), sizeof(T))) {
        return false;
    }
    value = decode_le<T>(bytes);
    return true;
}

} // namespace TRELNativeInterface::detail
