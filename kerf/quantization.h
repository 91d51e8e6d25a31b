// The quantization grid of the boolean engine: a power-of-two grid on which the intersection search
// snaps coordinates and whose scale the exact arithmetic reads.
//
// Two process-wide factors, magnify() and shrink(), both 1.0 at start-up, are set together by
// setQuantizationScale and keep their values until its next call. shrink() is always 1 / magnify()
// and both are exact powers of two. A grid value is shrink() times a 32-bit integer k, and
// k = x * magnify() exactly for every grid value x.
//
// Single-threaded: the factors are process-wide and unguarded, like all engine state.
#pragma once

namespace OrvikKerf {

// Smallest nonzero largest magnitude setQuantizationScale accepts (2^-40): below it magnify() would
// overflow the exact filters' ranges.
inline constexpr double MIN_QUANTIZATION_MAGNITUDE = 0x1p-40;

// The factors of the last setQuantizationScale (1.0 before any).
double magnify();
double shrink();

// Sets the grid from the largest coordinate magnitude: with maxMag = f * 2^e, 0.5 <= f < 1 (e = 0 for
// 0), magnify = 2^(29 - e) and shrink = 2^(e - 29), so |x * magnify| < 2^29 for every |x| <= maxMag.
// Examples: 0 -> 2^29 and 2^-29; 1.0 -> 2^28 and 2^-28; 5000 -> 2^16 and 2^-16.
// Refuses a magnitude that is not finite, or nonzero with |maxMag| below 2^-40: writes the engine
// error report and throws KerfError, leaving the factors unchanged.
void setQuantizationScale(double maxMag);

// x snapped to the grid: shrink() * (x * magnify() truncated toward zero to a 32-bit integer).
// A value whose x * magnify() is not a number or does not fit a 32-bit integer has no grid value:
// writes the engine error report and throws KerfError.
double quantize(double x);

} // namespace OrvikKerf
