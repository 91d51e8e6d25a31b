// Multivariate curve fit: knot parameters, evaluation, adding variables, the text block and its
// refusals.
#include "common/math/curvefit/multivariatecurvefit.h"

#include "curvefit_test_support.h"

#include <gtest/gtest.h>

#include <sstream>

using curvefit_test::expect_orvik_error;
using OrvikMath::MultivariateCurveFit;
using OrvikMesh::OrvikErrorCode;

namespace multivariatecurvefit_test {

// Five values per variable put the knots at 0, 0.25, 0.5, 0.75 and 1. The thirds and sevenths in
// the second variable have no exact binary or short decimal form, so a text block that drops
// digits changes them, and the round-trip test below sees it.
MultivariateCurveFit two_variables() {
    MultivariateCurveFit fit;
    fit.initialize({{1.0, 2.0, 4.0, 3.0, 0.5}, {-1.0 / 3.0, 0.0, 2.0 / 7.0, 1.0, 1.0}});
    return fit;
}

// The refusal tests compare this string before and after a failed call, so a change to anything
// the text block holds shows as a difference without asking each getter.
std::string written(const MultivariateCurveFit& fit) {
    std::ostringstream out;
    fit.write(out);
    return out.str();
}

TEST(MultivariateCurveFit, InitializeReturnsUniformParametersAndFitsEachVariable) {
    MultivariateCurveFit fit;
    // With n values the parameter of value i is i / (n - 1): for five values 0, 1/4, 2/4, 3/4 and
    // 1. Both variables share these parameters, which is why the lists must be equally long.
    const std::vector<double> t = fit.initialize({{1.0, 2.0, 4.0, 3.0, 0.5}, {-1.0, 0.0, 2.0, 1.0, 1.0}});
    EXPECT_EQ(t, (std::vector<double>{0.0, 0.25, 0.5, 0.75, 1.0}));
    EXPECT_EQ(fit.get_num_variables(), 2u);
    EXPECT_EQ(fit.get_num_values_per_fit(), 5u);
    EXPECT_NEAR(fit.eval_variable(0.5, 0), 4.0, 1e-15);
    EXPECT_NEAR(fit.eval_variable(0.5, 1), 2.0, 1e-15);
    // Exact equality holds the list evaluators to the same results as the single-variable ones, in
    // the order in which the variables were given.
    EXPECT_EQ(fit.eval_all(0.3), (std::vector<double>{fit.eval_variable(0.3, 0), fit.eval_variable(0.3, 1)}));
    EXPECT_EQ(fit.eval_derivative_all(1.7), (std::vector<double>{fit.get_spline(0).eval_derivative(1.7),
                                                                 fit.get_spline(1).eval_derivative(1.7)}));
    EXPECT_EQ(fit.eval_derivative_variable(-0.2, 1), fit.get_spline(1).eval_derivative(-0.2));
    // Outside [0, 1] the variables continue along their end tangents.
    EXPECT_NEAR(fit.eval_variable(1.5, 0), 0.5 + 0.5 * fit.eval_derivative_variable(1.0, 0), 1e-13);

    const std::vector<double> three = MultivariateCurveFit().initialize({{1.0, 2.0, 3.0}});
    EXPECT_EQ(three, (std::vector<double>{0.0, 0.5, 1.0}));
}

TEST(MultivariateCurveFit, EmptyFitEvaluatesToEmptyLists) {
    // The evaluators over the whole fit have nothing to evaluate and return empty lists, but
    // asking for a particular variable is an error even for index 0, reported as an invalid
    // parameter rather than a general error.
    const MultivariateCurveFit fit;
    EXPECT_TRUE(fit.eval_all(0.5).empty());
    EXPECT_TRUE(fit.eval_derivative_all(0.5).empty());
    EXPECT_EQ(fit.get_num_values_per_fit(), 0u);
    expect_orvik_error([&] { (void)fit.eval_variable(0.5, 0); }, OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                       {"There is no variable 0"});
}

TEST(MultivariateCurveFit, RefusedInitializeKeepsTheEarlierFit) {
    // The rows separate the checks: the two-value lists are equally long, so only the minimum
    // count can refuse them, while {1, 2, 3} followed by an empty list has enough values in the
    // first list and fails on the unequal length.
    const struct {
        const char* name;
        std::vector<std::vector<double>> values;
        const char* message;
    } cases[] = {
        {"lengths differ",
         {{1.0, 2.0, 3.0, 4.0, 5.0}, {1.0, 2.0, 3.0, 4.0}},
         "The vector of values must be the same length for each variable."},
        {"no variable", {}, "At least one variable is required."},
        {"two values", {{1.0, 2.0}, {3.0, 4.0}}, "At least three values per variable are required."},
        {"one value", {{1.0}}, "At least three values per variable are required."},
        {"a later list empty", {{1.0, 2.0, 3.0}, {}}, "same length"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MultivariateCurveFit fit = two_variables();
        const std::string before = written(fit);
        expect_orvik_error([&] { fit.initialize(c.values); }, OrvikErrorCode::ERR_GENERAL,
                           {c.message, "initialize method of class OrvikMath::MultivariateCurveFit"});
        EXPECT_EQ(written(fit), before);
    }
}

TEST(MultivariateCurveFit, AddVariableAppendsOrRefuses) {
    MultivariateCurveFit fit = two_variables();
    fit.add_variable({5.0, 4.0, 3.0, 2.0, 1.0});
    EXPECT_EQ(fit.get_num_variables(), 3u);
    EXPECT_NEAR(fit.eval_variable(0.25, 2), 4.0, 1e-15);
    // Both lists are compared with the count of five set by initialize, so an empty list gets the
    // same message here as a short one.
    for (const std::vector<double>& values : {std::vector<double>{1.0, 2.0, 3.0}, std::vector<double>{}}) {
        expect_orvik_error([&] { fit.add_variable(values); }, OrvikErrorCode::ERR_GENERAL,
                           {"The number of values given must match the number of values given at "
                            "initialization.",
                            "function add_variable"});
        EXPECT_EQ(fit.get_num_variables(), 3u);
    }
    // A second initialize replaces every variable, the added ones included.
    fit.initialize({{0.0, 1.0, 0.0}});
    EXPECT_EQ(fit.get_num_variables(), 1u);
    EXPECT_EQ(fit.get_num_values_per_fit(), 3u);

    // Before any initialize there is nothing to match.
    MultivariateCurveFit fresh;
    // A new fit holds a count of 0, so three values do not match it. An empty list does match 0
    // and gets past that comparison, which is why the next call is refused with the three-point
    // message instead.
    expect_orvik_error(
        [&] {
            fresh.add_variable({1.0, 2.0, 3.0});
        },
        OrvikErrorCode::ERR_GENERAL, {"must match"});
    expect_orvik_error([&] { fresh.add_variable({}); }, OrvikErrorCode::ERR_GENERAL,
                       {"at least three points"});
    EXPECT_EQ(fresh.get_num_variables(), 0u);
}

TEST(MultivariateCurveFit, TextBlockLayoutAndBitExactRoundTrip) {
    const MultivariateCurveFit fit = two_variables();
    const std::string text = written(fit);
    // rfind with position 0 can match only at the start of the text, so this is a starts-with
    // test.
    EXPECT_EQ(
        text.rfind("StartMultivariateCurveFitData\nNumVars\t2\nNumValuesPerFit\t5\nStartSplineData\n", 0),
        0u);
    const std::string tail = "EndSplineData\nEndMultivariateCurveFitData\n";
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);

    MultivariateCurveFit copy;
    std::istringstream in(text);
    copy.read(in);
    EXPECT_EQ(copy.get_num_variables(), 2u);
    EXPECT_EQ(copy.get_num_values_per_fit(), 5u);
    EXPECT_EQ(written(copy), text);
    for (double t : {-0.3, 0.0, 0.1, 0.5, 0.99, 1.0, 1.4}) {
        EXPECT_EQ(copy.eval_all(t), fit.eval_all(t)) << t;
        EXPECT_EQ(copy.eval_derivative_all(t), fit.eval_derivative_all(t)) << t;
    }

    // An empty fit round-trips as well.
    MultivariateCurveFit empty;
    std::istringstream emptyIn(written(MultivariateCurveFit()));
    empty.read(emptyIn);
    EXPECT_EQ(empty.get_num_variables(), 0u);
}

TEST(MultivariateCurveFit, ReadAcceptsOtherCaseAndReplacesWhatWasHeld) {
    std::string text = written(two_variables());
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"StartMultivariateCurveFitData", "startmultivariatecurvefitdata"},
             {"NumVars", "numvars"},
             {"NumValuesPerFit", "NUMVALUESPERFIT"},
             {"EndMultivariateCurveFitData", "endMultivariateCurveFitDATA"}}) {
        // If a keyword were not in the text, find would return npos and replace would throw, so a
        // renamed keyword cannot leave this test passing on unchanged text.
        text.replace(text.find(from), from.size(), to);
    }
    MultivariateCurveFit fit;
    // Three variables of three values differ from the text in both counts, so anything left over
    // from the earlier fit would show.
    fit.initialize({{1.0, 2.0, 3.0}, {1.0, 2.0, 3.0}, {1.0, 2.0, 3.0}});
    std::istringstream in(text);
    fit.read(in);
    EXPECT_EQ(fit.get_num_variables(), 2u);
    EXPECT_EQ(written(fit), written(two_variables()));
}

TEST(MultivariateCurveFit, MalformedBlocksAreRefusedAndChangeNothing) {
    const std::string good = written(two_variables());
    // Changes the first occurrence only, in a copy of the good text. For EndSplineData that is the
    // end of the first variable's block.
    const auto replaced = [&good](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const auto expected = [](const std::string& keyword) {
        return "Expected to see " + keyword +
               ", but did not.  Are you sure this was written by a spline object?";
    };
    // A wrong NumVars shows up only where the next keyword is due. With 3, the reader looks for a
    // third spline and meets the end keyword, so the error comes from Spline; with 1, it looks for
    // the end keyword and meets the second StartSplineData.
    const struct {
        const char* name;
        std::string text;
        std::string message;
        std::string where;
    } cases[] = {
        {"wrong start keyword", replaced("StartMultivariateCurveFitData", "StartMultivariate"),
         expected("StartMultivariateCurveFitData"),
         "check_token method of class OrvikMath::MultivariateCurveFit"},
        {"empty stream", "", expected("StartMultivariateCurveFitData"), "check_token"},
        {"NumVars missing", replaced("NumVars", "Vars"), expected("NumVars"), "check_token"},
        {"NumVars not a number", replaced("NumVars\t2", "NumVars\ttwo"), "number of variables",
         "function read"},
        {"NumValuesPerFit not a number", replaced("NumValuesPerFit\t5", "NumValuesPerFit\tfive"),
         "number of values per variable", "function read"},
        {"too many variables", replaced("NumVars\t2", "NumVars\t3"), "Expected to see StartSplineData",
         "read method of class OrvikMath::Spline"},
        {"too few variables", replaced("NumVars\t2", "NumVars\t1"), expected("EndMultivariateCurveFitData"),
         "check_token"},
        {"values per fit differ", replaced("NumValuesPerFit\t5", "NumValuesPerFit\t4"),
         "Variable 0 of the curve-fit data has 5 values, but NumValuesPerFit is 4.", "function read"},
        {"missing end keyword", good.substr(0, good.find("EndMultivariateCurveFitData")),
         expected("EndMultivariateCurveFitData"), "check_token"},
        {"bad spline block", replaced("EndSplineData", "EndSpline"), "Expected to see EndSplineData",
         "Spline"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MultivariateCurveFit fit;
        // One variable of three values shares neither count with the good text, so a block taken
        // over in part before the refusal would change what is written.
        fit.initialize({{3.0, 1.0, 2.0}});
        const std::string before = written(fit);
        std::istringstream in(c.text);
        expect_orvik_error([&] { fit.read(in); }, OrvikErrorCode::ERR_GENERAL, {c.message, c.where});
        EXPECT_EQ(written(fit), before);
    }
    EXPECT_TRUE(MultivariateCurveFit().check_token("numvars", "NumVars"));
}

} // namespace multivariatecurvefit_test
