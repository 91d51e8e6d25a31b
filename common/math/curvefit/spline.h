// Spline: the cubic (or piecewise-linear) spline curve fit, a natural cubic spline with linear
// extrapolation beyond its knots, with range-checked evaluation and a text block that reads back
// to the same doubles.
//
// Failures throw OrvikMesh::OrvikException with ERR_GENERAL; eval_trusted and read report the
// class name "class OrvikMath::Spline". A call that throws leaves the spline as it was.
#pragma once

#include "common/math/curvefit/curvefit.h"
#include "common/math/curvefit/spline_base.h"

#include <iosfwd>
#include <vector>

namespace OrvikMath {

class Spline : public CurveFit {
public:
    Spline() = default;
    Spline(const Spline&) = default;
    Spline& operator=(const Spline&) = default;
    ~Spline() = default;

    // Fits the spline through (x_i, y_i) (cubic unless cubic is false) and remembers [x_0, x_(n-1)]
    // as its range. Requires equally long lists of at least three points with strictly increasing
    // x; otherwise throws ERR_GENERAL and keeps the earlier fit. Initializing again replaces the fit.
    void initialize(const std::vector<double>& x, const std::vector<double>& y, bool cubic = true);

    // f(x) and f'(x), extrapolated linearly outside the range. Throw ERR_GENERAL on a spline that
    // was neither initialized nor read.
    double eval(double x) const override;
    double eval_derivative(double x) const override;

    // f(x) for minX <= x <= maxX (inclusive; a NaN passes and is evaluated); outside the range
    // throws ERR_GENERAL "The value of x = ... is outside the range of values used to create the
    // spline. ...".
    double eval_trusted(double x) const;

    // Writes the spline's text block to `out` and returns the stream. Each number has 17 significant
    // digits, so that read gives back the same doubles; the stream's own precision and format are
    // restored afterwards. Every line ends with a line feed; the stream is flushed after the knot line:
    //   StartSplineData
    //   minX
    //   maxX
    //   n <tab> x_0 <tab> y_0 ... x_(n-1) <tab> y_(n-1) <tab> a_0 <tab> b_0 <tab> c_0 ... <tab> b0 <tab> c0
    //   EndSplineData
    std::ostream& write(std::ostream& out) const override;
    // Reads a text block (the layout of write; any white space between fields, the marker words in any
    // letter case) into this spline, replacing what it held. Throws ERR_GENERAL when a marker
    // is missing, the stream fails, the knot count is below three or the knots do not increase; the
    // spline is then unchanged. The end conditions are not part of the block and stay.
    void read(std::istream& in);

    // True after a successful initialize or read.
    bool is_initialized() const { return initialized; }
    // The range of abscissae the spline was built from (after read: the stored values).
    double get_min_x() const { return minX; }
    double get_max_x() const { return maxX; }
    // Knots and coefficients.
    const detail::SplineBase& get_data() const { return data; }

private:
    bool initialized = false;
    detail::SplineBase data;
    double minX = 0.0;
    double maxX = 0.0;
};

} // namespace OrvikMath
