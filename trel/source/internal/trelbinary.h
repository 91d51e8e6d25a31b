// Little-endian encoding of the native binary files: integers and IEEE 754 binary64 values written
// and read field by field, whatever the byte order of the machine (a plain copy where the machine is
// little-endian itself), to a stream, into a sized byte area (LeCursor) or through a block that goes
// to the stream in large writes (LeBlockWriter). Internal to the native file library (namespace
// detail), beside its headers: trelbasereader.h and trelbasewriter.h include it because their field
// templates call it; the readers and writers call these for every field.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <istream>
#include <ostream>
#include <streambuf>
#include <string>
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
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &bits, sizeof(U));
    } else {
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            out[i] = static_cast<unsigned char>((bits >> (8 * i)) & 0xFFu);
        }
    }
}

// count values of one field type, sizeof(T) bytes each, to out.
template <BinaryField T>
void encode_le_array(const T* values, std::size_t count, unsigned char* out) {
    if constexpr (std::endian::native == std::endian::little) {
        if (count > 0) {
            std::memcpy(out, values, sizeof(T) * count);
        }
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            encode_le(values[i], out + sizeof(T) * i);
        }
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

// Fields encoded front to back into a byte area the caller has sized (for a payload whose length is
// known before it is encoded). The caller guarantees the room; nothing is checked.
class LeCursor {
public:
    explicit LeCursor(unsigned char* start) : at(start) {}
    explicit LeCursor(char* start) : at(reinterpret_cast<unsigned char*>(start)) {}

    template <BinaryField T>
    void put(T value) {
        encode_le(value, at);
        at += sizeof(T);
    }
    template <BinaryField T>
    void put_array(const T* values, std::size_t count) {
        encode_le_array(values, count, at);
        at += sizeof(T) * count;
    }
    const unsigned char* position() const { return at; }

private:
    unsigned char* at;
};

// Fields gathered in a fixed block and handed to a stream in one write whenever the block fills up,
// so a long run of small fields costs a few large writes. The bytes reach the stream in field order;
// what is gathered goes to the stream when the writer leaves its scope, on every path (so what was
// gathered before a failure reaches the file, as if every field had been written on its own). Use
// the stream directly only once the writer is gone. Failures stay in the stream's state.
class LeBlockWriter {
public:
    explicit LeBlockWriter(std::ostream& stream) : out(stream) {}
    ~LeBlockWriter() {
        try {
            flush();
        } catch (...) {
            // Only a stream told to throw throws here, and it has recorded the failure in its state.
        }
    }
    LeBlockWriter(const LeBlockWriter&) = delete;
    LeBlockWriter& operator=(const LeBlockWriter&) = delete;

    template <BinaryField T>
    void put(T value) {
        if (kSize - used < sizeof(T)) {
            flush();
        }
        encode_le(value, block + used);
        used += sizeof(T);
    }
    template <BinaryField T>
    void put_array(const T* values, std::size_t count) {
        while (count > 0) {
            if (kSize - used < sizeof(T)) {
                flush();
            }
            const std::size_t room = (kSize - used) / sizeof(T);
            const std::size_t n = count < room ? count : room;
            encode_le_array(values, n, block + used);
            used += sizeof(T) * n;
            values += n;
            count -= n;
        }
    }

private:
    void flush() {
        if (used > 0) {
            out.write(reinterpret_cast<const char*>(block), static_cast<std::streamsize>(used));
            used = 0;
        }
    }

    static constexpr std::size_t kSize = std::size_t{1} << 16;
    std::ostream& out;
    std::size_t used = 0;
    unsigned char block[kSize];
};

// A stream buffer that appends what is written to a string, whose room its owner takes beforehand: with
// an std::ostream over it, a LeBlockWriter gathers records in memory (to be written to a file later).
class StringAppendBuffer : public std::streambuf {
public:
    explicit StringAppendBuffer(std::string& target) : target(target) {}

protected:
    std::streamsize xsputn(const char* bytes, std::streamsize count) override {
        target.append(bytes, static_cast<std::size_t>(count));
        return count;
    }
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            target.push_back(traits_type::to_char_type(c));
        }
        return traits_type::not_eof(c);
    }

private:
    std::string& target;
};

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
        encode_le_array(values, n, bytes);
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
