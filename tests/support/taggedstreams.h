// TaggedStreams: std::cout, std::cerr and std::clog behind one buffer while the object lives, the
// printing stream and the flushes marked in the text (for tests of what is printed, in which order).
#pragma once

#include <cstddef>
#include <iostream>
#include <streambuf>
#include <string>
#include <utility>

namespace OrvikTest {

// One buffer behind std::cout, std::cerr and std::clog: what they print, with "[out]", "[err]" or "[log]"
// where the printing stream changes and '#' where a stream is flushed (a flush right after a flush of the
// same stream adds nothing: it has nothing to flush), so that order and flushes show. The streams get
// their buffers back at the end.
class TaggedStreams {
public:
    TaggedStreams() : m_out(*this, "[out]"), m_err(*this, "[err]"), m_log(*this, "[log]") {
        m_saved[0] = std::cout.rdbuf(&m_out);
        m_saved[1] = std::cerr.rdbuf(&m_err);
        m_saved[2] = std::clog.rdbuf(&m_log);
    }
    ~TaggedStreams() {
        std::cout.rdbuf(m_saved[0]);
        std::cerr.rdbuf(m_saved[1]);
        std::clog.rdbuf(m_saved[2]);
    }
    TaggedStreams(const TaggedStreams&) = delete;
    TaggedStreams& operator=(const TaggedStreams&) = delete;

    const std::string& text() const { return m_text; }

private:
    class Buffer : public std::streambuf {
    public:
        Buffer(TaggedStreams& owner, std::string tag) : m_owner(owner), m_tag(std::move(tag)) {}

    protected:
        int_type overflow(int_type c) override {
            if (!traits_type::eq_int_type(c, traits_type::eof())) {
                const char ch = traits_type::to_char_type(c);
                xsputn(&ch, 1);
            }
            return traits_type::not_eof(c);
        }
        std::streamsize xsputn(const char* data, std::streamsize size) override {
            if (size > 0) {
                m_owner.mark(m_tag);
                m_owner.m_text.append(data, static_cast<std::size_t>(size));
            }
            return size;
        }
        int sync() override {
            m_owner.mark(m_tag);
            if (m_owner.m_text.back() != '#') {
                m_owner.m_text += '#';
            }
            return 0;
        }

    private:
        TaggedStreams& m_owner;
        std::string m_tag;
    };

    void mark(const std::string& tag) {
        if (m_last != tag) {
            m_text += tag;
            m_last = tag;
        }
    }

    Buffer m_out;
    Buffer m_err;
    Buffer m_log;
    std::streambuf* m_saved[3] = {nullptr, nullptr, nullptr};
    std::string m_text;
    std::string m_last;
};

} // namespace OrvikTest
