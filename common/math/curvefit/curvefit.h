// CurveFit: the interface of a fitted one-dimensional function y = f(x): its value, its first
// derivative, a text form, the residual against sample points and the point of its graph nearest
// to a given point. Spline (spline.h) is the implementation.
//
// Fits are held by value. The destructor is protected and not virtual: a fit cannot be deleted
// through a CurveFit pointer.
//
// Failures throw OrvikMesh::OrvikException with an empty class name.
#pragma once

#include <iosfwd>
#include <vector>

namespace OrvikMath {

class CurveFit {
public:
    // f(x) and f'(x).
    virtual double eval(double x) const = 0;
    virtual double eval_derivative(double x) const = 0;
    // Writes the text form of the fit; returns the stream.
    virtual std::ostream& write(std::ostream& out) const = 0;

    // The Euclidean norm of the residual vector (eval(x_i) - y_i), not divided by the count.
    // Throws ERR_PARAMETER_INVALID_VALUE when y has fewer entries than x.
    virtual double residual_norm(const std::vector<double>& x, const std::vector<double>& y) const;

    // The point {t, f(t)} of the graph near (point[0], point[1]) for t about [xMin, xMax]: a scan
    // of numSamples equally spaced parameters from xMin, then halving of the better neighbouring
    // interval while the end distances differ by more than 1e-6 and the interval is wider than
    // 1e-4. The result can lie up to one sample step outside [xMin, xMax] (the fit extrapolates).
    // Throws ERR_PARAMETER_INVALID_VALUE when point has fewer than two entries, numSamples is
    // below 2, or xMax < xMin.
    virtual std::vector<double> closest_point(const std::vector<double>& point, double xMin, double xMax,
                                              unsigned int numSamples) const;

    // The Euclidean distance between (point[0], point[1]) and (x, y); further entries of point are
    // ignored. Throws ERR_PARAMETER_INVALID_VALUE when point has fewer than two entries.
    double point_distance(const std::vector<double>& point, const double& x, const double& y) const;

protected:
    CurveFit() = default;
    CurveFit(const CurveFit&) = default;
    CurveFit& operator=(const CurveFit&) = default;
    ~CurveFit() = default;
};

} // namespace OrvikMath
