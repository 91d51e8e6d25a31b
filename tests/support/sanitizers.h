// Whether the running test program is built with AddressSanitizer: the sanitize_* programs, and every
// program of a build configured with ORVIK_SANITIZE (GCC and Clang define __SANITIZE_ADDRESS__ then).
// Under the sanitizers every allocation costs many times what it costs otherwise, so the slowest tests
// run a smaller table there (one scale or angle per case, no CGAL oracle); the plain programs run the
// whole table.
#pragma once

namespace OrvikTest {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

} // namespace OrvikTest
