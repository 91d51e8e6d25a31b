// Internals of the spline fit (spline.h), included by its source file: the number format of the
// curve-fit text blocks, a scope guard that makes a stream write doubles with 17 significant digits in
// the general format under the "C" locale, enough for reading them back to the same doubles, and
// restores the stream's format, precision and locale when the scope ends (also when writing throws).
#pragma once

#include <ios>
#include <locale>

namespace OrvikMath::detail {

class ExactNumberFormat {
public:
    explicit ExactNumberFormat(std::ios& stream)
        : m_stream(stream), m_flags(stream.flags()), m_precision(stream.precision()),
          m_locale(stream.imbue(std::locale::classic())) {
        stream.unsetf(std::ios_base::floatfield);
        stream.precision(17);
    }
    ~ExactNumberFormat() {
        m_stream.imbue(m_locale);
        m_stream.precision(m_precision);
        m_stream.flags(m_flags);
    }
    ExactNumberFormat(const ExactNumberFormat&) = delete;
    ExactNumberFormat& operator=(const ExactNumberFormat&) = delete;

private:
    std::ios& m_stream;
    std::ios_base::fmtflags m_flags;
    std::streamsize m_precision;
    std::locale m_locale;
};

} // namespace OrvikMath::detail
