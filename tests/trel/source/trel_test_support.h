// Shared fixtures of the native file library tests: a scratch directory per test, whole-file byte
// access, a little-endian byte builder for hand-made expected files, and a check that a call throws
// MsgException with a given code.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "support/scratchdir.h"
#include "support/textfiles.h"
#include "trel/source/trelexception.h"

namespace trel_test {

using Bytes = std::vector<std::uint8_t>;

// Appends little-endian fields, written out byte by byte so the expectation does not share the
// library's encoder.
class ByteBuilder {
public:
    ByteBuilder& i32(std::int32_t v) { return put(static_cast<std::uint32_t>(v), 4); }
    ByteBuilder& i64(std::int64_t v) { return put(static_cast<std::uint64_t>(v), 8); }
    ByteBuilder& u64(std::uint64_t v) { return put(v, 8); }
    ByteBuilder& u8(std::uint8_t v) { return put(v, 1); }
    ByteBuilder& f64(double v) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &v, 8);
        return put(bits, 8);
    }
    ByteBuilder& str(const std::string& s) {
        i32(static_cast<std::int32_t>(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    ByteBuilder& raw(const Bytes& b) {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
    std::size_t size() const { return bytes.size(); }
    Bytes bytes;

private:
    ByteBuilder& put(std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) {
            bytes.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
        }
        return *this;
    }
};

inline Bytes read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

using OrvikTest::read_text;

// The little-endian int32 / int64 stored at a byte position.
inline std::int64_t get_le(const Bytes& b, std::size_t pos, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) {
        v |= static_cast<std::uint64_t>(b.at(pos + i)) << (8 * i);
    }
    if (n == 4) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    }
    return static_cast<std::int64_t>(v);
}

inline void set_le(Bytes& b, std::size_t pos, std::int64_t value, int n) {
    for (int i = 0; i < n; ++i) {
        b.at(pos + i) = static_cast<std::uint8_t>((static_cast<std::uint64_t>(value) >> (8 * i)) & 0xFF);
    }
}

// A fixture with a fresh directory under the system temporary directory, removed with the fixture.
class ScratchDir : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return (dir / name).string(); }

    OrvikTest::ScratchDir scratch;
    const std::filesystem::path dir = scratch.path();
};

// Runs call and returns the MsgException it throws; fails the test when it throws nothing or anything
// else, or a code other than expected.
inline TRELNativeInterface::MsgException expect_msg(const std::function<void()>& call,
                                                    TRELNativeInterface::MsgErrorCode expected,
                                                    const std::string& label = "") {
    try {
        call();
    } catch (const TRELNativeInterface::MsgException& e) {
        EXPECT_EQ(static_cast<int>(e.get_code()), static_cast<int>(expected)) << label << "\n" << e.what();
        return e;
    } catch (const std::exception& e) {
        ADD_FAILURE() << label << ": threw another exception: " << e.what();
        return TRELNativeInterface::MsgException(expected, "", "", 0, "");
    }
    ADD_FAILURE() << label << ": threw nothing, expected "
                  << TRELNativeInterface::msg_error_code_name(expected);
    return TRELNativeInterface::MsgException(expected, "", "", 0, "");
}

} // namespace trel_test
