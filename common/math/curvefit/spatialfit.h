// SpatialFit: a parametric curve through a list of points with named scalar fields along it.
// Each point coordinate is one natural cubic spline over the shared parameter t from 0 to 1
// (point i sits at t = i / (N - 1)); each named field is one more variable over the same
// parameters. Variables 0 ... dimension - 1 of the base MultivariateCurveFit are the coordinates
// in axis order; the named fields follow in the order they were added.
//
// Failures throw OrvikMesh::OrvikException; initialize reports the class name
// "class OrvikMath::SpatialFit", every other function an empty class name. A call that throws
// leaves the fit as it was.
#pragma once

#include "common/math/curvefit/multivariatecurvefit.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace OrvikMath {

class SpatialFit : public MultivariateCurveFit {
public:
    // Fits the curve through the points (each of at least as many coordinates as the first; further
    // coordinates are ignored), forgets every named field and returns the knot parameters t_i.
    // Throws ERR_GENERAL "More than three points are required." for fewer than three points and
    // ERR_PARAMETER_INVALID_VALUE for a first point without coordinates or a point shorter than
    // the first.
    std::vector<double> initialize(const std::vector<std::vector<double>>& points);

    // Adds a named field, one value per point, fitted over the knot parameters. A name already
    // present then refers to the new values. Throws ERR_GENERAL "The object must be initialized
    // first." before initialize, and the error of add_variable for a wrong number of values (the
    // name is then not recorded).
    void add_scalar_to_fit(const std::string& name, const std::vector<double>& values);

    // The curve point at t: dimension coordinates (none before initialize).
    std::vector<double> get_point(double t) const;
    // The unit tangent at t in the direction of increasing t. Throws ERR_GENERAL before initialize
    // and ERR_PARAMETER_INVALID_VALUE where the derivative of the curve has zero length.
    std::vector<double> get_tangent(double t) const;
    // The value at t of the named field; an unknown name throws (see get_index).
    double get_value(double t, const std::string& name) const;

    // The parameter of the curve point nearest to point (of dimension coordinates): 100 samples
    // t = s, 2s, ... with s = 1/99 (accumulated, so t = 1 itself is not sampled), then bisection of
    // the better neighbouring interval while the end distances differ by more than tolerance and
    // the interval is wider than tolerance; returns the middle of the last interval. The result can
    // lie up to 1/99 outside [0, 1] when the nearest sample is an end of the curve. Throws
    // ERR_GENERAL before initialize and ERR_PARAMETER_INVALID_VALUE "Coord sizes must match." for a
    // point of another dimension.
    double closest_parameter(const std::vector<double>& point, double tolerance) const;

    // The position of the named field among the variables; names are compared exactly. Throws
    // ERR_GENERAL "The variable <name> was not found." for an unknown name.
    std::uint64_t get_index(const std::string& name) const;

    // sqrt(sum (a_i - b_i)^2); vectors of different lengths throw ERR_PARAMETER_INVALID_VALUE
    // "Coord sizes must match.".
    static double distance(const std::vector<double>& a, const std::vector<double>& b);

    // True once initialize has succeeded.
    bool is_initialized() const { return dimension != 0; }
    // The number of point coordinates (0 before initialize).
    int get_dimension() const { return dimension; }

    // One value list per coordinate: list j holds coordinate j of every point, for j below the
    // number of coordinates of the first point. Throws ERR_PARAMETER_INVALID_VALUE when a point has
    // fewer coordinates than the first.
    static std::vector<std::vector<double>> transpose_points(const std::vector<std::vector<double>>& points);

private:
    std::int32_t dimension = 0;
    std::map<std::string, std::uint64_t> variableIndices;
};

} // namespace OrvikMath
