/*
 * Fits several variables over one common set of knots in [0, 1] and keeps one spline for each in a
 * list whose position is the variable's number. Fitting and reading build their result in local
 * objects and move it into the members only after the checks have passed. Evaluation passes t to
 * the stored splines. The stored value count ties the list together: later additions and splines
 * read from a stream must match it.
 */
#include "common/math/curvefit/multivariatecurvefit.h"

#include "common/utility/orvikexception.h"
#include "common/utility/stringutils.h"

#include <istream>
#include <ostream>

namespace OrvikMath {

namespace {

// t_i = i / (N - 1) for i = 0 ... N - 1.
std::vector<double> knot_parameters(std::uint64_t count) {
    // The count must not be 1, which would divide zero by zero; initialize asks for at least 3.
    // Five values give 0, 0.25, 0.5, 0.75 and 1.
    std::vector<double> t(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < t.size(); ++i) {
        t[i] = static_cast<double>(i) / static_cast<double>(count - 1);
    }
    return t;
}

} // namespace

std::vector<double> MultivariateCurveFit::initialize(const std::vector<std::vector<double>>& values) {
    if (values.empty()) {
        ORVIK_THROW(ERR_GENERAL, "At least one variable is required.",
                    .className = ::OrvikMesh::class_name_of(*this));
    }
    // The first list sets the length that the others are compared with in the loop below.
    const std::uint64_t count = values.front().size();
    if (count < 3) {
        ORVIK_THROW(ERR_GENERAL, "At least three values per variable are required.",
                    .className = ::OrvikMesh::class_name_of(*this));
    }
    const std::vector<double> t = knot_parameters(count);
    // Collected apart from the member, so a list of the wrong length found halfway leaves the
    // earlier splines and their count in place.
    std::vector<Spline> fitted;
    fitted.reserve(values.size());
    for (const auto& list : values) {
        if (list.size() != count) {
            ORVIK_THROW(ERR_GENERAL, "The vector of values must be the same length for each variable.",
                        .className = ::OrvikMesh::class_name_of(*this));
        }
        fitted.emplace_back().initialize(t, list, true);
    }
    splines = std::move(fitted);
    numValuesPerFit = count;
    return t;
}

void MultivariateCurveFit::add_variable(const std::vector<double>& values) {
    if (values.size() != numValuesPerFit) {
        ORVIK_THROW(ERR_GENERAL,
                    "The number of values given must match the number of values given at initialization.");
    }
    // Fitted before it is appended, so a throw while fitting adds no variable. The knots are
    // recomputed from the count and equal those initialize used for the same count.
    Spline spline;
    spline.initialize(knot_parameters(numValuesPerFit), values, true);
    splines.push_back(std::move(spline));
}

const Spline& MultivariateCurveFit::get_spline(int k) const {
    // The sign is tested before the cast to an unsigned type. In a fit of 3 variables, 0 to 2 pass
    // and 3 throws.
    if (k < 0 || static_cast<std::size_t>(k) >= splines.size()) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "There is no variable " + std::to_string(k) +
                                                     " in a fit of " + std::to_string(splines.size()) +
                                                     " variables.");
    }
    return splines[static_cast<std::size_t>(k)];
}

std::vector<double> MultivariateCurveFit::eval_all(double t) const {
    std::vector<double> result;
    result.reserve(splines.size());
    for (const auto& spline : splines) {
        result.push_back(spline.eval(t));
    }
    return result;
}

double MultivariateCurveFit::eval_variable(double t, int k) const {
    // get_spline does the range check on k, here and for the derivative.
    return get_spline(k).eval(t);
}

std::vector<double> MultivariateCurveFit::eval_derivative_all(double t) const {
    std::vector<double> result;
    result.reserve(splines.size());
    for (const auto& spline : splines) {
        result.push_back(spline.eval_derivative(t));
    }
    return result;
}

double MultivariateCurveFit::eval_derivative_variable(double t, int k) const {
    return get_spline(k).eval_derivative(t);
}

std::ostream& MultivariateCurveFit::write(std::ostream& out) const {
    // read expects the keywords and counts in exactly this order, so a change here needs the same
    // change there.
    out << "StartMultivariateCurveFitData\n";
    out << "NumVars\t" << splines.size() << "\n";
    out << "NumValuesPerFit\t" << numValuesPerFit << "\n";
    for (const auto& spline : splines) {
        spline.write(out);
    }
    out << "EndMultivariateCurveFitData\n";
    return out;
}

void MultivariateCurveFit::read(std::istream& in) {
    MultivariateCurveFit readFit; // committed only when the whole block has been read
    std::string token;
    in >> token;
    readFit.check_token(token, "StartMultivariateCurveFitData");
    // At the end of the stream the extraction leaves the string untouched; without clearing, the
    // previous keyword would still be in it and appear in place of the missing one.
    token.clear();
    in >> token;
    readFit.check_token(token, "NumVars");
    std::uint64_t numVars = 0;
    if (!(in >> numVars)) {
        ORVIK_THROW(ERR_GENERAL, "Could not read the number of variables of the curve-fit data.");
    }
    token.clear();
    in >> token;
    readFit.check_token(token, "NumValuesPerFit");
    if (!(in >> readFit.numValuesPerFit)) {
        ORVIK_THROW(ERR_GENERAL, "Could not read the number of values per variable of the curve-fit data.");
    }
    // One spline at a time, so a count larger than the data fails at the stream's end instead of
    // allocating for it up front.
    for (std::uint64_t k = 0; k < numVars; ++k) {
        Spline spline;
        spline.read(in);
        // Keeps the stored count true for each spline: with NumValuesPerFit 5, a block holding 4
        // knots is refused.
        if (spline.get_data().knots().size() != readFit.numValuesPerFit) {
            ORVIK_THROW(ERR_GENERAL, "Variable " + std::to_string(k) + " of the curve-fit data has " +
                                         std::to_string(spline.get_data().knots().size()) +
                                         " values, but NumValuesPerFit is " +
                                         std::to_string(readFit.numValuesPerFit) + ".");
        }
        readFit.splines.push_back(std::move(spline));
    }
    token.clear();
    in >> token;
    // Checked before the move into this object, so a block cut off before its end keyword leaves
    // the fit unchanged. The input already consumed is not put back.
    readFit.check_token(token, "EndMultivariateCurveFitData");
    *this = std::move(readFit);
}

bool MultivariateCurveFit::check_token(const std::string& token, const std::string& expected) const {
    // A mismatch is reported by the throw and never by a false result, which is why read can
    // ignore the return value.
    if (!::equals_ignore_case(token, expected)) {
        ORVIK_THROW(ERR_GENERAL,
                    "Expected to see " + expected +
                        ", but did not.  Are you sure this was written by a "
                        "spline object?",
                    .className = ::OrvikMesh::class_name_of(*this));
    }
    return true;
}

} // namespace OrvikMath
