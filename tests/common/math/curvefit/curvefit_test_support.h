// Helpers of the curve-fit tests: the reference tables under tests/data/curvefit (computed once
// with an independent natural cubic spline, see scripts/make_curvefit_reference.py) and a check
// of thrown OrvikException codes and texts.
#pragma once

#include "common/utility/orvikexception.h"
#include "support/exceptiontext.h"
#include "support/testpaths.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace curvefit_test {

// The fields stand in the order in which read_spline_reference takes the three numbers of a query
// row.
struct SplineQuery {
    double x;
    double value;
    double slope;
};

// x and y have equal length, one entry per knot; the number of queries is independent of it.
struct SplineCase {
    std::vector<double> x;
    std::vector<double> y;
    std::vector<SplineQuery> queries;
};

struct SpatialQuery {
    double t;
    std::vector<double> point;
    std::vector<double> tangent;
};

// The dimension is not stored: each entry of points and each query's point and tangent has that
// length.
struct SpatialCase {
    std::vector<std::vector<double>> points;
    std::vector<SpatialQuery> queries;
};

// The table's lines without its comment lines, as one stream of words.
inline std::istringstream open_table(const std::string& name) {
    const std::string path = OrvikTest::test_data_dir() + "/curvefit/" + name;
    std::ifstream file(path);
    // A non-fatal check, since ASSERT_TRUE cannot be used in a function that returns a value. If
    // the file does not open, the test is marked failed and the readers get an empty stream, hence
    // no cases.
    EXPECT_TRUE(file.good()) << "cannot open " << path;
    std::string text;
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line[0] != '#') {
            // getline strips the line end; without putting it back, the last number of one row
            // would fuse with the first word of the next.
            text += line + "\n";
        }
    }
    return std::istringstream(text);
}

inline std::vector<SplineCase> read_spline_reference() {
    std::istringstream in = open_table("natural_spline_reference.txt");
    std::vector<SplineCase> cases;
    std::string word;
    std::size_t n = 0;
    std::size_t q = 0;
    // A header "spline 3 2" is followed by 3 pairs x y and then 2 query triples, 12 numbers in
    // all.
    while (in >> word >> n >> q) {
        EXPECT_EQ(word, "spline");
        SplineCase c;
        c.x.resize(n);
        c.y.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            in >> c.x[i] >> c.y[i];
        }
        c.queries.resize(q);
        for (auto& query : c.queries) {
            in >> query.x >> query.value >> query.slope;
        }
        // Once an extraction fails, the later ones do nothing, so one test here covers every
        // number of the case.
        EXPECT_FALSE(in.fail()) << "truncated spline table";
        cases.push_back(std::move(c));
    }
    return cases;
}

inline std::vector<SpatialCase> read_spatial_reference() {
    std::istringstream in = open_table("spatial_fit_reference.txt");
    std::vector<SpatialCase> cases;
    std::string word;
    std::size_t n = 0;
    std::size_t dim = 0;
    std::size_t q = 0;
    // A header "spatial 4 3 2" is followed by 4 x 3 coordinates and then 2 queries of 1 + 3 + 3
    // numbers.
    while (in >> word >> n >> dim >> q) {
        EXPECT_EQ(word, "spatial");
        SpatialCase c;
        c.points.assign(n, std::vector<double>(dim));
        for (auto& point : c.points) {
            for (double& v : point) {
                in >> v;
            }
        }
        c.queries.resize(q);
        for (auto& query : c.queries) {
            // The sizes must be set before the loops below, which read one number per existing
            // element.
            query.point.resize(dim);
            query.tangent.resize(dim);
            in >> query.t;
            for (double& v : query.point) {
                in >> v;
            }
            for (double& v : query.tangent) {
                in >> v;
            }
        }
        EXPECT_FALSE(in.fail()) << "truncated spatial table";
        cases.push_back(std::move(c));
    }
    return cases;
}

// |actual - expected| within tolerance, relative for magnitudes above 1.
inline ::testing::AssertionResult near_reference(double actual, double expected, double tolerance = 1e-10) {
    // With the default tolerance, an expected 200 allows a difference of 2e-8 and an expected 0.01
    // allows 1e-10. A NaN on either side fails the comparison and is reported as a failure.
    if (std::abs(actual - expected) <= tolerance * std::max(1.0, std::abs(expected))) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "actual " << actual << " expected " << expected << " (difference " << actual - expected << ")";
}

// The OrvikException check the curve-fit tests share with the other test programs.
using OrvikTest::expect_orvik_error;

} // namespace curvefit_test
