/*
 * Wraps a detail::SplineBase with a remembered range and a marked text block. Both ways to fill
 * the object, fitting points and reading a block, work on a copy of the numerical core and assign
 * members only after the last check that can refuse the input, so data, minX and maxX change
 * together. Evaluation then goes straight to the core, and just the range-checked variant consults
 * minX and maxX.
 */
#include "common/math/curvefit/spline.h"

#include "common/math/curvefit/internal/spline.h"
#include "common/utility/orvikexception.h"
#include "common/utility/stringutils.h"

#include <algorithm>
#include <istream>
#include <ostream>
#include <string>

namespace OrvikMath {

void Spline::initialize(const std::vector<double>& x, const std::vector<double>& y, bool cubic) {
    detail::SplineBase fitted = data; // keeps the end conditions; a refused fit changes nothing
    fitted.fit_points(x, y, cubic);
    // Runs after fit_points because that call has refused an empty x; minmax_element on an empty
    // list would return end iterators that must not be dereferenced.
    const auto [lowest, highest] = std::minmax_element(x.begin(), x.end());
    minX = *lowest;
    maxX = *highest;
    data = std::move(fitted);
    initialized = true;
}

double Spline::eval(double x) const {
    // Nothing is tested here: on a spline without knots the exception comes from
    // SplineBase::piece_of.
    return data.evaluate(x);
}

double Spline::eval_derivative(double x) const {
    return data.derivative(x);
}

double Spline::eval_trusted(double x) const {
    if (x < minX || x > maxX) {
        ORVIK_THROW(ERR_GENERAL,
                    "The value of x = " + std::to_string(x) +
                        " is outside the range of values used to create the spline.  Either "
                        "use eval instead of eval_trusted or initialize with a larger range "
                        "of x values.",
                    .className = ::OrvikMesh::class_name_of(*this));
    }
    return data.evaluate(x);
}

std::ostream& Spline::write(std::ostream& out) const {
    const detail::ExactNumberFormat exact(out);
    out << "StartSplineData\n" << minX << "\n" << maxX << "\n";
    data.write_data(out);
    out << "EndSplineData\n";
    return out;
}

void Spline::read(std::istream& in) {
    std::string token;
    in >> token;
    // A failed extraction leaves token empty, so an exhausted stream ends in this throw too.
    if (!::equals_ignore_case(token, "StartSplineData")) {
        ORVIK_THROW(ERR_GENERAL,
                    "Expected to see StartSplineData, but did not.  Are you sure this was "
                    "written by a spline object?",
                    .className = ::OrvikMesh::class_name_of(*this));
    }
    double readMinX = 0.0;
    double readMaxX = 0.0;
    if (!(in >> readMinX >> readMaxX)) {
        ORVIK_THROW(ERR_GENERAL, "Could not read the range of x values of the spline data.",
                    .className = ::OrvikMesh::class_name_of(*this));
    }
    // Copying data carries its end conditions along, since read_data replaces just the knots and
    // coefficients.
    detail::SplineBase readData = data; // the end conditions are not part of the block
    const std::string fault = readData.read_data(in);
    if (!fault.empty()) {
        ORVIK_THROW(ERR_GENERAL, "Could not read the spline data: " + fault,
                    .className = ::OrvikMesh::class_name_of(*this));
    }
    token.clear();
    in >> token;
    if (!::equals_ignore_case(token, "EndSplineData")) {
        ORVIK_THROW(ERR_GENERAL,
                    "Expected to see EndSplineData, but did not.  Are you sure this was "
                    "written by a spline object?",
                    .className = ::OrvikMesh::class_name_of(*this));
    }
    // The end marker has been seen, so a truncated block never reaches these assignments.
    data = std::move(readData);
    minX = readMinX;
    maxX = readMaxX;
    initialized = true;
}

} // namespace OrvikMath
