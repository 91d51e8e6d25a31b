// MultivariateCurveFit: several variables fitted along one shared parameter t from 0 to 1, each
// by its own natural cubic Spline through its values placed at the knot parameters
// t_i = i / (N - 1), i = 0 ... N - 1 (N values per variable). Variables are addressed by their
// position, starting at 0, in the order they were added. Outside [0, 1] the splines extrapolate
// linearly.
//
// Text block written by write (the spline blocks as Spline::write writes them, 17 significant
// digits; every line ends with a line feed):
//   StartMultivariateCurveFitData
//   NumVars <tab> number of variables
//   NumValuesPerFit <tab> N
//   one spline block per variable, in variable order
//   EndMultivariateCurveFitData
// read accepts any white space between tokens and the keywords in any letter case.
//
// Failures throw OrvikMesh::OrvikException; initialize and check_token report the class name
// "class OrvikMath::MultivariateCurveFit". A call that throws leaves the fit as it was.
#pragma once

#include "common/math/curvefit/spline.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace OrvikMath {

class MultivariateCurveFit {
public:
    // Replaces all variables by one spline per list and returns the knot parameters t_i.
    // Throws ERR_GENERAL when there is no list, when the first list has fewer than three values, or
    // "The vector of values must be the same length for each variable." when a list's length
    // differs from the first's.
    std::vector<double> initialize(const std::vector<std::vector<double>>& values);

    // Appends one variable with one value per knot parameter. Throws ERR_GENERAL "The number of
    // values given must match the number of values given at initialization." when the length
    // differs from get_num_values_per_fit() (0 before the first initialize or read).
    void add_variable(const std::vector<double>& values);

    // Values and first derivatives with respect to t, of every variable (in variable order) or of
    // variable k. A k that names no variable throws ERR_PARAMETER_INVALID_VALUE.
    std::vector<double> eval_all(double t) const;
    double eval_variable(double t, int k) const;
    std::vector<double> eval_derivative_all(double t) const;
    double eval_derivative_variable(double t, int k) const;

    // Writes the text block; returns the stream.
    std::ostream& write(std::ostream& out) const;
    // Reads a text block, replacing every variable held. Throws ERR_GENERAL when a keyword is
    // missing (check_token's message), a count cannot be read, a spline block fails (Spline::read's
    // messages) or a spline's knot count differs from NumValuesPerFit.
    void read(std::istream& in);

    // True when token equals expected ignoring letter case; otherwise throws ERR_GENERAL
    // "Expected to see <expected>, but did not.  Are you sure this was written by a spline object?".
    bool check_token(const std::string& token, const std::string& expected) const;

    // The number of variables, and the number of values (knots) of each.
    std::size_t get_num_variables() const { return splines.size(); }
    std::uint64_t get_num_values_per_fit() const { return numValuesPerFit; }
    // The spline of variable k; a k that names no variable throws ERR_PARAMETER_INVALID_VALUE.
    const Spline& get_spline(int k) const;

private:
    std::vector<Spline> splines;
    std::uint64_t numValuesPerFit = 0;
};

} // namespace OrvikMath
