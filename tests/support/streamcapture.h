// StreamCapture: collects what is written to a standard stream (std::cerr, std::cout) while the
// object lives, and restores the stream's buffer when it dies.
#pragma once

#include <ostream>
#include <sstream>
#include <string>

namespace OrvikTest {

class StreamCapture {
public:
    explicit StreamCapture(std::ostream& stream) : m_stream(stream), m_old(stream.rdbuf(m_text.rdbuf())) {}
    ~StreamCapture() { m_stream.rdbuf(m_old); }
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;

    std::string text() const { return m_text.str(); }

private:
    std::ostream& m_stream;
    std::ostringstream m_text;
    std::streambuf* m_old;
};

} // namespace OrvikTest
