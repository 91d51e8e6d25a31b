/*
 * Tests the edge-triangle and triangle-triple predicates against answers worked out in GMP
 * rationals. A case is held as grid integers: one path turns them into double coordinates for the
 * predicates, the other into rationals for the oracle, and checkQuery compares the results. Random
 * generators and tables of constructed degeneracies feed that check, while further tables state
 * the expected values directly. The predicates report through the shared counters degeneracyCount
 * and exactCount, so a count is read by a reset or a difference around one call. Inputs are scaled
 * by shrink(), so the quantization scale must be set before an input is made.
 */
#include "kerf/isct/predicates.h"

#include "kerf/isct/exterior.h"
#include "kerf/quantization.h"
#include "kerf/report.h"

#include "support/scratchdir.h"

#include <gtest/gtest.h>

#include <gmpxx.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace predicates_test {

using namespace OrvikKerf;

// Fixed, so that a failing case comes back on the next run. Each test that draws random numbers
// adds its own offset, 0 to 4, so that no two replay the same stream. The standard defines the
// output of mt19937_64 exactly but not that of its distributions, which is why the draws below use
// a plain modulo.
constexpr std::uint64_t SEED = 31415926;

// ---- Points in grid integers and the inputs they make ----

using Int3 = std::array<long long, 3>;
using EdgeCase = std::array<Int3, 5>;   // t0, t1, t2, e0, e1
using TripleCase = std::array<Int3, 9>; // corners of the three triangles, three each

// The conversion is exact: the integers are far below 2^53 and the step is a power of two, so the
// predicates and the oracle see the same point. The step is read on each call, so an input made
// before a change of the quantization scale keeps the old step.
Vec3<double> onGrid(const Int3& k) {
    return Vec3<double>(double(k[0]) * shrink(), double(k[1]) * shrink(), double(k[2]) * shrink());
}

EdgeTriangleInput edgeInput(const EdgeCase& p) {
    return {{onGrid(p[0]), onGrid(p[1]), onGrid(p[2])}, {onGrid(p[3]), onGrid(p[4])}};
}

TriangleTripleInput tripleInput(const TripleCase& p) {
    // The nine points lie flat, three per triangle: p[5] becomes corner 2 of triangle 1.
    TriangleTripleInput in;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            in.tri[i][j] = onGrid(p[3 * i + j]);
        }
    }
    return in;
}

template <std::size_t N>
std::string describe(const std::array<Int3, N>& p) {
    // Prints grid integers rather than coordinates, so that a failing case can be copied into a
    // table row unchanged. Each point brings its own leading space, which the failure messages
    // rely on.
    std::string s;
    for (const Int3& k : p) {
        s += " (" + std::to_string(k[0]) + "," + std::to_string(k[1]) + "," + std::to_string(k[2]) + ")";
    }
    return s;
}

// ---- The rational oracle: plane equations and barycentric signs in GMP rationals ----

using Q3 = std::array<mpq_class, 3>;

Q3 toQ(const Int3& k) {
    // The numbers go through text because mpz_class has no constructor from long long.
    return {mpq_class(mpz_class(std::to_string(k[0]))), mpq_class(mpz_class(std::to_string(k[1]))),
            mpq_class(mpz_class(std::to_string(k[2])))};
}
// Q3 is only an alias of a std::array, so argument-dependent lookup does not search this namespace
// for its operators; they must be declared here before their first use. Returning Q3 also forces
// GMP's lazy expressions into values at once, so none outlives its operands.
Q3 operator-(const Q3& a, const Q3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Q3 operator+(const Q3& a, const Q3& b) {
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
Q3 scaled(const mpq_class& s, const Q3& a) {
    return {s * a[0], s * a[1], s * a[2]};
}
Q3 crossQ(const Q3& a, const Q3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
mpq_class dotQ(const Q3& a, const Q3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The answer the exact tests must give, derived from the geometry: whether the common point exists,
// whether it lies outside (empty), on a boundary (one degeneracy) or strictly inside.
struct Expected {
    // Read together with degeneracies: (false, 0) is strictly inside, (false, 1) on a boundary,
    // (true, 0) outside, and (true, 1) means that there is no single common point. Only the last
    // of these leaves point unset.
    bool empty;
    int degeneracies;
    std::optional<Q3> point; // in grid units, when the line and planes meet in one point
};

// Classifies the common point by its side values: all positive inside, any negative outside.
Expected classify(const std::vector<mpq_class>& sides, const Q3& point) {
    bool zero = false;
    for (const mpq_class& s : sides) {
        // A negative side wins over a zero seen earlier, so the degeneracy is dropped for a point
        // that is outside anyway. For the edge (3,3,0)-(3,3,2) the first side value is s = 0, but
        // a later one is -128, and the result is empty with no degeneracy.
        if (sgn(s) < 0) {
            return {true, 0, point};
        }
        zero = zero || sgn(s) == 0;
    }
    // Several zeros still count as one degeneracy: a point at a corner lies on two sides and gives
    // 1, not 2.
    return {false, zero ? 1 : 0, point};
}

// The barycentric side values of point x in the triangle (a, b, c), each scaled by the squared normal
// length (positive inside whatever the corners' order).
void triangleSides(const Q3& a, const Q3& b, const Q3& c, const Q3& x, std::vector<mpq_class>& out) {
    // Swapping two corners negates both n and the cross products below, so the signs of the values
    // stay. For (0,0,0), (4,0,0), (0,4,0) and x = (1,1,0), n is (0,0,16) and the values are 128,
    // 64 and 64; they add up to 256, the squared length of n.
    const Q3 n = crossQ(b - a, c - a);
    out.push_back(dotQ(n, crossQ(b - x, c - x)));
    out.push_back(dotQ(n, crossQ(c - x, a - x)));
    out.push_back(dotQ(n, crossQ(a - x, b - x)));
}

Expected edgeTriangleOracle(const EdgeCase& p) {
    const Q3 t0 = toQ(p[0]), t1 = toQ(p[1]), t2 = toQ(p[2]), e0 = toQ(p[3]), e1 = toQ(p[4]);
    const Q3 n = crossQ(t1 - t0, t2 - t0);
    const Q3 d = e1 - e0;
    // Zero in three situations: the edge is parallel to the plane or lies in it, the edge has no
    // length, or the corners are collinear so that n itself is zero. All three must leave here,
    // before the division.
    const mpq_class denominator = dotQ(n, d);
    if (denominator == 0) {
        return {true, 1, std::nullopt}; // no single crossing point
    }
    // For the edge (1,1,-2)-(1,1,2) and the triangle of edgeRows, the numerator is 32 and the
    // denominator 64, so s = 1/2 and x = (1,1,0). An edge from z = 1 to z = 3 gives s = -1/2,
    // which classify takes as outside.
    const mpq_class s = dotQ(n, t0 - e0) / denominator; // x = e0 + s (e1 - e0)
    const Q3 x = e0 + scaled(s, d);
    // The crossing is within the edge when 0 <= s <= 1, so s and 1 - s serve as two more side
    // values. An endpoint on the plane makes one of them zero and is counted like a point on a
    // side.
    std::vector<mpq_class> sides = {s, 1 - s};
    triangleSides(t0, t1, t2, x, sides);
    return classify(sides, x);
}

Expected triangleTripleOracle(const TripleCase& p) {
    Q3 n[3];
    mpq_class offset[3];
    for (int i = 0; i < 3; ++i) {
        const Q3 a = toQ(p[3 * i]), b = toQ(p[3 * i + 1]), c = toQ(p[3 * i + 2]);
        n[i] = crossQ(b - a, c - a);
        offset[i] = dotQ(n[i], a);
    }
    // Zero when two planes are parallel or equal, when all three share a line or a direction, or
    // when one triangle has collinear corners and so a zero normal.
    const mpq_class det = dotQ(n[0], crossQ(n[1], n[2]));
    if (det == 0) {
        return {true, 1, std::nullopt}; // the planes do not meet in one point
    }
    // Solves dot(n[i], x) = offset[i] for the three planes at once. Taking the dot product of the
    // sum with n[0] removes the two terms whose cross products contain n[0] and leaves offset[0] *
    // det, which the factor 1 / det turns into offset[0]; the other two planes work alike.
    const Q3 x =
        scaled(1 / det, scaled(offset[0], crossQ(n[1], n[2])) + scaled(offset[1], crossQ(n[2], n[0])) +
                            scaled(offset[2], crossQ(n[0], n[1])));
    std::vector<mpq_class> sides;
    for (int i = 0; i < 3; ++i) {
        triangleSides(toQ(p[3 * i]), toQ(p[3 * i + 1]), toQ(p[3 * i + 2]), x, sides);
    }
    return classify(sides, x);
}

// True when got lies within 3 units in the last place of the exact value.
bool within3Ulp(double got, const mpq_class& exact) {
    // Zero has no binade to measure an error in, so only an exact zero is accepted.
    if (exact == 0) {
        return got == 0;
    }
    // frexp returns a mantissa in [0.5, 1), so a double with this exponent has its last bit at
    // 2^(exponent - 53). For 1.0 the exponent is 1 and the unit is 2^-52; for 0.25 it is -1 and
    // the unit is 2^-54.
    int exponent = 0;
    std::frexp(exact.get_d(), &exponent); // truncation toward zero keeps the binade
    mpq_class ulp(1);
    // mpz_mul_2exp takes an unsigned shift count, so a negative power of two has to go into the
    // denominator instead.
    if (exponent - 53 >= 0) {
        mpz_mul_2exp(ulp.get_num_mpz_t(), ulp.get_num_mpz_t(), exponent - 53);
    } else {
        mpz_mul_2exp(ulp.get_den_mpz_t(), ulp.get_den_mpz_t(), 53 - exponent);
    }
    ulp.canonicalize();
    const mpq_class error = abs(mpq_class(got) - exact);
    return error <= 3 * ulp;
}

// The exact point in coordinates: grid units times shrink().
bool pointWithin3Ulp(const Vec3<double>& got, const Q3& gridPoint) {
    // A double is a binary fraction, so this conversion loses nothing and the scaled point stays
    // exact.
    const mpq_class scale(shrink());
    return within3Ulp(got.x, gridPoint[0] * scale) && within3Ulp(got.y, gridPoint[1] * scale) &&
           within3Ulp(got.z, gridPoint[2] * scale);
}

std::string showPoint(const Vec3<double>& v) {
    char text[128];
    std::snprintf(text, sizeof text, "(%.17g, %.17g, %.17g)", v.x, v.y, v.z);
    return text;
}

// ---- One query, checked every way ----

struct Tally {
    int cases = 0;
    int undecided = 0;
    int decided = 0;
    int undecidedWithoutDegeneracy = 0;
    int degenerate = 0;
    int notEmpty = 0;
    int failures = 0;
};

// Checks the filter against the exact test, the exact test against the oracle (answer and degeneracy
// count), the counters of the emptiness test, and the returned point against the exact point.
template <class Case, class Input>
void checkQuery(const Case& p, const std::string& label, Tally& tally, const Input& input,
                const Expected& want, int (*filter)(const Input&), bool (*exact)(const Input&),
                bool (*empty)(const Input&), Vec3<double> (*point)(const Input&)) {
    ++tally.cases;
    // The sign is the answer: above zero means empty, below zero not empty, and zero undecided,
    // which leaves the matter to the exact test.
    const int decided = filter(input);
    degeneracyCount = 0;
    const bool exactAnswer = exact(input);
    const int degeneracies = degeneracyCount;

    // Taken after the direct call of the exact test above, so that whatever that call does to
    // exactCount stays out of the difference. Only the run made inside the emptiness test is
    // measured.
    const int exactBefore = exactCount;
    degeneracyCount = 0;
    const bool answer = empty(input);
    const int exactRuns = exactCount - exactBefore;
    const int emptyDegeneracies = degeneracyCount;

    tally.undecided += decided == 0;
    tally.decided += decided != 0;
    tally.undecidedWithoutDegeneracy += decided == 0 && degeneracies == 0;
    tally.degenerate += degeneracies > 0;
    tally.notEmpty += !answer;

    std::string problems;
    if (decided != 0 && (decided > 0) != exactAnswer) {
        problems += " filter " + std::to_string(decided) + " disagrees with the exact test;";
    }
    if (exactAnswer != want.empty || degeneracies != want.degeneracies) {
        problems += " exact test empty=" + std::to_string(exactAnswer) +
                    " degeneracies=" + std::to_string(degeneracies) +
                    ", oracle empty=" + std::to_string(want.empty) +
                    " degeneracies=" + std::to_string(want.degeneracies) + ";";
    }
    // The emptiness test must run the exact test once when the filter is undecided and not at all
    // otherwise. A needless exact run would still give the right answer, so only this counter can
    // reveal it.
    if (exactRuns != (decided == 0 ? 1 : 0)) {
        problems += " exactCount grew by " + std::to_string(exactRuns) + ";";
    }
    if (answer != exactAnswer || (decided != 0 && emptyDegeneracies != 0)) {
        problems += " the emptiness test answered " + std::to_string(answer) + ";";
    }
    if (emptyDegeneracies == 0 && answer != want.empty) {
        problems += " empty without degeneracy differs from the oracle;";
    }
    // The point is asked for only where it exists. The test of want.point comes first because the
    // comparison dereferences it, and a non-empty answer without an oracle point is itself a
    // failure.
    if (!answer) {
        const Vec3<double> got = point(input);
        if (!want.point || !pointWithin3Ulp(got, *want.point)) {
            problems += " point " + showPoint(got) + " is not within 3 ulp of the exact point;";
        }
    }
    if (!problems.empty()) {
        ++tally.failures;
        // Failures are all counted, but only the first ten of a tally are printed in full, so that
        // a broken predicate does not flood the log over thousands of trials. The callers check
        // the count afterwards.
        if (tally.failures <= 10) {
            ADD_FAILURE() << label << ":" << problems << " at" << describe(p);
        }
    }
}

void checkEdge(const EdgeCase& p, const std::string& label, Tally& tally) {
    checkQuery(p, label, tally, edgeInput(p), edgeTriangleOracle(p), edgeTriangleFilter, edgeTriangleExact,
               edgeTriangleEmpty, edgeTrianglePoint);
}

void checkTriple(const TripleCase& p, const std::string& label, Tally& tally) {
    checkQuery(p, label, tally, tripleInput(p), triangleTripleOracle(p), triangleTripleFilter,
               triangleTripleExact, triangleTripleEmpty, triangleTriplePoint);
}

class ExactPredicates : public ::testing::Test {
protected:
    // Runs before each test of the fixture, so a test that changes the scale, as the one on plain
    // variants does, leaves no trace in the next one.
    void SetUp() override { setQuantizationScale(1.0); } // grid step 2^-28
};

// ---- Random grid points ----

long long randomInt(std::mt19937_64& rng, long long limit) {
    // Covers -limit to limit, both included: limit 2 takes the remainder by 5, 0 to 4, and shifts
    // it to -2 to 2. Limit 0 gives 0 but still uses up one draw.
    return static_cast<long long>(rng() % static_cast<std::uint64_t>(2 * limit + 1)) - limit;
}

Int3 randomPoint(std::mt19937_64& rng, long long limit) {
    // The elements of a braced list are evaluated from left to right, so the draws go to x, y and
    // z in that order with every compiler. Function arguments would not give that guarantee.
    return {randomInt(rng, limit), randomInt(rng, limit), randomInt(rng, limit)};
}

Int3 plus(const Int3& a, const Int3& b) {
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}

// Half the range that quantizeToInt accepts, whose largest value is 2^30 - 1. Each generator and
// placement below picks its centre and spread so that their sum stays within this limit.
constexpr long long GRID_LIMIT = (1LL << 29) - 1;

// A triangle around centre c in a random plane: c + u, c + v, c - u - v (c lies inside).
void triangleAround(std::mt19937_64& rng, const Int3& c, long long size, Int3* corners) {
    // The three corners average to c, which makes c the centroid. The third corner can be 2 * size
    // away from c on an axis, so a centre and a size of GRID_LIMIT / 4 each reach at most three
    // quarters of the limit.
    const Int3 u = randomPoint(rng, size), v = randomPoint(rng, size);
    corners[0] = plus(c, u);
    corners[1] = plus(c, v);
    corners[2] = {c[0] - u[0] - v[0], c[1] - u[1] - v[1], c[2] - u[2] - v[2]};
}

// A random configuration of one kind, with what its tally must show so that the kind does its job.
template <class Case>
struct Generator {
    const char* name;
    std::function<Case(std::mt19937_64&)> make;
    // A false flag here or in the three fields below demands nothing; it does not say that the
    // event must not occur. A true flag asks for at least one such case, so that a generator which
    // no longer reaches its target fails the test.
    bool expectNotEmpty;
    bool expectDegenerate;
    bool expectUndecidedWithoutDegeneracy;
    bool expectDecided = true;
};

template <class Case>
Case pointsAround(std::mt19937_64& rng, long long spread, long long centreLimit) {
    // centreLimit plus spread bounds the coordinates: GRID_LIMIT - 8 with a spread of 6 still
    // leaves two steps of room. A centreLimit of 0 puts the centre at the origin.
    const Int3 c = randomPoint(rng, centreLimit);
    Case p;
    for (Int3& k : p) {
        k = plus(c, randomPoint(rng, spread));
    }
    return p;
}

// Kinds shared by both predicates: whole-range points (the filter decides); small or medium
// configurations far from the origin (the bounds, made of the coordinates' magnitudes, are large
// against the values: often undecided without any degeneracy); tiny integers (many exact
// degeneracies, which the filter cannot decide).
template <class Case>
std::vector<Generator<Case>> commonGenerators() {
    return {
        {"whole range", [](std::mt19937_64& rng) { return pointsAround<Case>(rng, GRID_LIMIT, 0); }, true,
         false, false},
        {"small and far", [](std::mt19937_64& rng) { return pointsAround<Case>(rng, 6, GRID_LIMIT - 8); },
         false, true, true, false},
        {"medium and far",
         [](std::mt19937_64& rng) { return pointsAround<Case>(rng, 1 << 16, GRID_LIMIT - (1 << 16)); }, false,
         false, true, false},
        {"tiny integers", [](std::mt19937_64& rng) { return pointsAround<Case>(rng, 2, 0); }, true, true,
         false},
        // Spreads from 2^8 to 2^26 steps at centres up to 2^28: the filter's values cross its
        // thresholds, so that it decides close calls.
        {"spread across the filter's threshold",
         [](std::mt19937_64& rng) {
             const long long spread = 1LL << (8 + rng() % 19);
             return pointsAround<Case>(rng, spread, GRID_LIMIT / 2);
         },
         true, false, true},
    };
}

// An offset of random magnitude: 0, a few steps, or up to 2^10 or 2^20 steps.
Int3 nudge(std::mt19937_64& rng) {
    // The zero entry is what produces exact degeneracies: one nudge in four leaves the point where
    // it was. The larger sizes then move it off the side by growing distances.
    const long long sizes[] = {0, 2, 1 << 10, 1 << 20};
    return randomPoint(rng, sizes[rng() % 4]);
}

Int3 midpoint(const Int3& a, const Int3& b) {
    // The division truncates toward zero, so an odd sum misses the true middle by half a step: 3
    // and 4 give 3. The result lies exactly on the segment only by luck or when all three sums are
    // even.
    return {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2};
}

Int3 mirrored(const Int3& centre, const Int3& d) {
    // Together with plus(centre, d) it makes a segment whose exact middle is centre, so the
    // segment passes through that point whatever d is.
    return {centre[0] - d[0], centre[1] - d[1], centre[2] - d[2]};
}

template <class Case>
void runGenerators(const std::vector<Generator<Case>>& generators, std::uint64_t seed,
                   void (*check)(const Case&, const std::string&, Tally&), int trials) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    // All generators draw from one stream in turn, so adding, removing or reordering them, or
    // changing the number of trials, alters the cases of those that follow.
    std::mt19937_64 rng(seed);
    for (const Generator<Case>& generator : generators) {
        Tally tally;
        for (int trial = 0; trial < trials; ++trial) {
            check(generator.make(rng), generator.name, tally);
        }
        EXPECT_EQ(tally.failures, 0) << generator.name;
        if (generator.expectNotEmpty) {
            EXPECT_GT(tally.notEmpty, 0) << generator.name;
        }
        if (generator.expectDegenerate) {
            EXPECT_GT(tally.degenerate, 0) << generator.name;
        }
        if (generator.expectUndecidedWithoutDegeneracy) {
            EXPECT_GT(tally.undecidedWithoutDegeneracy, 0) << generator.name;
        }
        if (generator.expectDecided) {
            EXPECT_GT(tally.decided, 0) << generator.name;
        }
    }
}

TEST_F(ExactPredicates, EdgeTriangleAgreesWithTheRationalOracleOnRandomGridPoints) {
    std::vector<Generator<EdgeCase>> generators = commonGenerators<EdgeCase>();
    // Edges through the middle of a triangle: crossings are frequent.
    generators.push_back({"edge across a triangle",
                          [](std::mt19937_64& rng) {
                              const Int3 c = randomPoint(rng, GRID_LIMIT / 4);
                              EdgeCase p;
                              triangleAround(rng, c, GRID_LIMIT / 4, p.data());
                              const Int3 d = randomPoint(rng, GRID_LIMIT / 4);
                              const Int3 centre = plus(c, randomPoint(rng, GRID_LIMIT / 16));
                              p[3] = plus(centre, d);
                              p[4] = mirrored(centre, d);
                              return p;
                          },
                          true, false, false});
    // Edges through points near the middle of a side: the side test is close to zero.
    generators.push_back({"edge near a side",
                          [](std::mt19937_64& rng) {
                              const Int3 c = randomPoint(rng, GRID_LIMIT / 4);
                              EdgeCase p;
                              triangleAround(rng, c, GRID_LIMIT / 4, p.data());
                              const Int3 d = randomPoint(rng, GRID_LIMIT / 4);
                              // With a zero nudge and three even sums, about one trial in 32, the
                              // edge meets the side exactly. That is enough for the degenerate
                              // cases expected of this kind in 3000 trials.
                              const Int3 centre = plus(midpoint(p[1], p[2]), nudge(rng));
                              p[3] = plus(centre, d);
                              p[4] = mirrored(centre, d);
                              return p;
                          },
                          true, true, false});
    runGenerators<EdgeCase>(generators, SEED, checkEdge, 3000);
}

TEST_F(ExactPredicates, TriangleTripleAgreesWithTheRationalOracleOnRandomGridPoints) {
    std::vector<Generator<TripleCase>> generators = commonGenerators<TripleCase>();
    // Three triangles around nearby centres: their planes meet near the centres, often inside all.
    generators.push_back({"around one centre",
                          [](std::mt19937_64& rng) {
                              const Int3 c = randomPoint(rng, GRID_LIMIT / 4);
                              TripleCase p;
                              for (int i = 0; i < 3; ++i) {
                                  triangleAround(rng, plus(c, randomPoint(rng, GRID_LIMIT / 32)),
                                                 GRID_LIMIT / 4, p.data() + 3 * i);
                              }
                              return p;
                          },
                          true, false, false});
    // Two triangles around one centre and a third whose side passes near it.
    generators.push_back({"common point near a side",
                          [](std::mt19937_64& rng) {
                              const Int3 c = randomPoint(rng, GRID_LIMIT / 4);
                              TripleCase p;
                              triangleAround(rng, c, GRID_LIMIT / 4, p.data());
                              triangleAround(rng, c, GRID_LIMIT / 4, p.data() + 3);
                              const Int3 u = randomPoint(rng, GRID_LIMIT / 4);
                              // With a zero nudge, c is the exact middle of the side from p[6] to
                              // p[7]. As c is also the centroid of the first two triangles, it is
                              // the common point and lies on a boundary, which gives the
                              // degeneracies expected here.
                              p[6] = plus(plus(c, u), nudge(rng));
                              p[7] = mirrored(c, u);
                              p[8] = plus(c, randomPoint(rng, GRID_LIMIT / 4));
                              return p;
                          },
                          true, true, false});
    runGenerators<TripleCase>(generators, SEED + 1, checkTriple, 1500);
}

// ---- Constructed degeneracies, under translation, scaling and reordering ----

struct EdgeRow {
    const char* name;
    EdgeCase points;
    bool empty;
    int degeneracies;
};

// Triangle (0,0,0), (4,0,0), (0,4,0) in the plane z = 0 with edges placed against it.
const EdgeRow edgeRows[] = {
    {"edge crosses the interior", {{{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {1, 1, -2}, {1, 1, 2}}}, false, 0},
    {"edge passes beside the triangle", {{{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {3, 3, -2}, {3, 3, 2}}}, true, 0},
    {"edge ends short of the plane", {{{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {1, 1, 1}, {1, 1, 3}}}, true, 0},
    {"endpoint on the plane inside", {{{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {1, 1, 0}, {1, 1, 2}}}, false, 1},
    {"endpoint on the plane outside", {{{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {3, 3, 0}, {3, 3, 2}}}, true, 0},
    {"endpoint on a side", {{{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {2, 0, 0}, {2, -1, 3}}}, false, 1},
    {"edge through a side", {{{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {2, 0, -2}, {2, 0, 2}}}, false, 1},
    {"edge through a corner", {{{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {4, 0, -2}, {4, 0, 2}}}, false, 1},
    {"edge ending at a corner", {{{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {4, 0, 0}, {4, 1, 2}}}, false, 1},
    {"edge through a side's line beyond the corner",
     {{{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {6, 0, -2}, {6, 0, 2}}},
     true,
     0},
    {"edge parallel to the plane", {{{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {1, 1, 1}, {3, 1, 1}}}, true, 1},
    {"coplanar edge across the triangle",
     {{{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {-1, 1, 0}, {5, 1, 0}}},
     true,
     1},
    {"coplanar edge outside the triangle",
     {{{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {5, 5, 0}, {6, 6, 0}}},
     true,
     1},
    {"collinear triangle corners", {{{0, 0, 0}, {2, 2, 0}, {4, 4, 0}, {1, 1, -2}, {1, 1, 2}}}, true, 1},
    {"edge of zero length on the triangle",
     {{{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {1, 1, 0}, {1, 1, 0}}},
     true,
     1},
};

// The same coding as in EdgeRow, with nine side values in place of five. A point on the sides of
// two triangles still counts as one degeneracy.
struct TripleRow {
    const char* name;
    TripleCase points;
    bool empty;
    int degeneracies;
};

// Triangles in the planes z = 0, x = 0 and y = 0 holding the origin strictly inside, and variants.
constexpr Int3 Z0 = {-1, -1, 0}, Z1 = {3, -1, 0}, Z2 = {-1, 3, 0};
constexpr Int3 X0 = {0, -1, -1}, X1 = {0, 3, -1}, X2 = {0, -1, 3};
// The corners are ordered so that the three normals point along +z, +x and +y. Their determinant
// is then 16 * 16 * 16 = 4096 and the offsets are zero, which puts the common point at the origin.
constexpr Int3 Y0 = {-1, 0, -1}, Y1 = {-1, 0, 3}, Y2 = {3, 0, -1};
const TripleRow tripleRows[] = {
    {"origin strictly inside all three", {{Z0, Z1, Z2, X0, X1, X2, Y0, Y1, Y2}}, false, 0},
    {"origin on a side of one", {{{0, -1, 0}, {3, -1, 0}, {0, 3, 0}, X0, X1, X2, Y0, Y1, Y2}}, false, 1},
    {"origin on sides of two",
     {{{0, -1, 0}, {3, -1, 0}, {0, 3, 0}, {0, 0, -1}, {0, 3, -1}, {0, 0, 3}, Y0, Y1, Y2}},
     false,
     1},
    {"origin at a corner of one", {{{0, 0, 0}, {3, 0, 0}, {0, 3, 0}, X0, X1, X2, Y0, Y1, Y2}}, false, 1},
    {"origin outside one", {{{1, -1, 0}, {4, -1, 0}, {1, 3, 0}, X0, X1, X2, Y0, Y1, Y2}}, true, 0},
    {"origin on a side's line beyond a corner of one",
     {{{0, 1, 0}, {3, 1, 0}, {0, 4, 0}, X0, X1, X2, Y0, Y1, Y2}},
     true,
     0},
    {"two parallel planes", {{Z0, Z1, Z2, X0, X1, X2, {-1, -1, 2}, {3, -1, 2}, {-1, 3, 2}}}, true, 1},
    {"three planes through one line",
     {{X0, X1, X2, Y0, Y1, Y2, {-1, -1, -1}, {3, 3, -1}, {-1, -1, 3}}},
     true,
     1},
    {"two coplanar triangles", {{Z0, Z1, Z2, X0, X1, X2, {-2, -2, 0}, {2, -2, 0}, {-2, 2, 0}}}, true, 1},
    {"a triangle with collinear corners",
     {{Z0, Z1, Z2, X0, X1, X2, {-1, 0, -1}, {1, 0, 1}, {3, 0, 3}}},
     true,
     1},
};

// Moves a configuration: a cyclic change of axes, a scale and a translation (all keep every
// incidence and degeneracy).
template <std::size_t N>
std::array<Int3, N> moved(const std::array<Int3, N>& p, int axisShift, long long scale, const Int3& offset) {
    std::array<Int3, N> out;
    for (std::size_t i = 0; i < N; ++i) {
        for (int a = 0; a < 3; ++a) {
            // With axisShift 2, scale 3 and no offset, (1,1,-2) becomes (-6,3,3). The scale must
            // not be zero, as that would collapse the configuration to a point.
            out[i][a] = p[i][(a + axisShift) % 3] * scale + offset[a];
        }
    }
    return out;
}

// Every placement of a row: identity, other axes, large scales, far translations.
struct Placement {
    int axisShift;
    long long scale;
    Int3 offset;
};

std::vector<Placement> placements(std::mt19937_64& rng) {
    // The row coordinates run from -2 to 6, so even the offset GRID_LIMIT - 8 keeps each
    // coordinate within the limit. A new row with larger coordinates would need this offset
    // reduced.
    std::vector<Placement> out = {{0, 1, {0, 0, 0}},
                                  {1, 1, {0, 0, 0}},
                                  {2, 3, {0, 0, 0}},
                                  {0, 1 << 20, {0, 0, 0}},
                                  {1, 1, {GRID_LIMIT - 8, -(GRID_LIMIT - 8), 12345}}};
    for (int i = 0; i < 6; ++i) {
        out.push_back(
            {int(rng() % 3), 1 + static_cast<long long>(rng() % 1000), randomPoint(rng, GRID_LIMIT / 2)});
    }
    return out;
}

TEST_F(ExactPredicates, EdgeTriangleDegeneraciesCountByTheRule) {
    SCOPED_TRACE("seed " + std::to_string(SEED + 2));
    std::mt19937_64 rng(SEED + 2);
    const std::vector<Placement> where = placements(rng);
    for (const EdgeRow& row : edgeRows) {
        Tally tally;
        // The oracle is first held against the handwritten row. ASSERT ends the test here, so a
        // mistake in a row or in the oracle is not reported again for each of its placements.
        const Expected want = edgeTriangleOracle(row.points);
        ASSERT_EQ(want.empty, row.empty) << row.name;
        ASSERT_EQ(want.degeneracies, row.degeneracies) << row.name;
        for (const Placement& at : where) {
            const EdgeCase base = moved(row.points, at.axisShift, at.scale, at.offset);
            // Reordered: the edge reversed, the triangle's corners rotated and reversed.
            const int orders[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {0, 2, 1}, {2, 1, 0}, {1, 0, 2}};
            for (const auto& order : orders) {
                for (bool reverseEdge : {false, true}) {
                    EdgeCase p = {base[order[0]], base[order[1]], base[order[2]], base[3], base[4]};
                    if (reverseEdge) {
                        std::swap(p[3], p[4]);
                    }
                    checkEdge(p, row.name, tally);
                    const Expected got = edgeTriangleOracle(p);
                    // checkEdge has already run the exact test and left its count behind, so the
                    // counter starts again at zero. The answer is then compared with the row
                    // itself and not only with the oracle.
                    degeneracyCount = 0;
                    EXPECT_EQ(edgeTriangleExact(edgeInput(p)), row.empty) << row.name << describe(p);
                    EXPECT_EQ(degeneracyCount, row.degeneracies) << row.name << describe(p);
                    EXPECT_EQ(got.empty, row.empty) << row.name;
                }
            }
        }
        EXPECT_EQ(tally.failures, 0) << row.name;
    }
}

TEST_F(ExactPredicates, TriangleTripleDegeneraciesCountByTheRule) {
    SCOPED_TRACE("seed " + std::to_string(SEED + 3));
    std::mt19937_64 rng(SEED + 3);
    const std::vector<Placement> where = placements(rng);
    const int triangleOrders[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {0, 2, 1}, {2, 1, 0}, {1, 0, 2}};
    // Two rotations and two reversals, used alike for all three triangles of a query. Reversing
    // the corners negates all three normals and so the determinant, as swapping two triangles
    // does; neither may change the answer.
    const int cornerOrders[4][3] = {{0, 1, 2}, {1, 2, 0}, {0, 2, 1}, {2, 1, 0}};
    for (const TripleRow& row : tripleRows) {
        Tally tally;
        const Expected want = triangleTripleOracle(row.points);
        ASSERT_EQ(want.empty, row.empty) << row.name;
        ASSERT_EQ(want.degeneracies, row.degeneracies) << row.name;
        for (const Placement& at : where) {
            const TripleCase base = moved(row.points, at.axisShift, at.scale, at.offset);
            for (const auto& triangles : triangleOrders) {
                for (const auto& corners : cornerOrders) {
                    // The triangles in another order, each with its corners rotated or reversed.
                    TripleCase p;
                    for (int i = 0; i < 3; ++i) {
                        for (int j = 0; j < 3; ++j) {
                            // With triangles {1,2,0} and corners {0,2,1}, p[1] takes base[3 * 1 +
                            // 2], which is corner 2 of triangle 1.
                            p[3 * i + j] = base[3 * triangles[i] + corners[j]];
                        }
                    }
                    checkTriple(p, row.name, tally);
                    degeneracyCount = 0;
                    EXPECT_EQ(triangleTripleExact(tripleInput(p)), row.empty) << row.name << describe(p);
                    EXPECT_EQ(degeneracyCount, row.degeneracies) << row.name << describe(p);
                }
            }
        }
        EXPECT_EQ(tally.failures, 0) << row.name;
    }
}

// ---- The documented cases, one table per predicate ----

Vec3<double> v(double x, double y, double z) {
    return Vec3<double>(x, y, z);
}

TEST_F(ExactPredicates, EdgeTriangleCases) {
    const Vec3<double> a = v(0, 0, 0), b = v(1, 0, 0), c = v(0, 1, 0);
    const struct {
        const char* name;
        EdgeTriangleInput input;
        // Given by sign: -1 not empty, 1 empty, 0 undecided. A row with 0 here must have exactRuns
        // 1, and the others 0.
        int filter; // expected filter answer
        bool empty;
        int degeneracies; // added by the emptiness test
        int exactRuns;    // added to exactCount
        std::optional<Vec3<double>> point;
    } rows[] = {
        {"vertical edge through the interior",
         {{a, b, c}, {v(0.25, 0.25, -1), v(0.25, 0.25, 1)}},
         -1,
         false,
         0,
         0,
         v(0.25, 0.25, 0)},
        {"the edge reversed",
         {{a, b, c}, {v(0.25, 0.25, 1), v(0.25, 0.25, -1)}},
         -1,
         false,
         0,
         0,
         v(0.25, 0.25, 0)},
        {"the triangle reversed",
         {{a, c, b}, {v(0.25, 0.25, -1), v(0.25, 0.25, 1)}},
         -1,
         false,
         0,
         0,
         v(0.25, 0.25, 0)},
        {"the edge moved to x = y = 2", {{a, b, c}, {v(2, 2, -1), v(2, 2, 1)}}, 1, true, 0, 0, std::nullopt},
        {"edge ending on the plane inside",
         {{a, b, c}, {v(0.25, 0.25, 0), v(0.25, 0.25, 1)}},
         0,
         false,
         1,
         1,
         v(0.25, 0.25, 0)},
        {"edge through a point of a side",
         {{a, b, c}, {v(0.5, 0, -1), v(0.5, 0, 1)}},
         0,
         false,
         1,
         1,
         v(0.5, 0, 0)},
        {"edge parallel to the plane",
         {{a, b, c}, {v(0.25, 0.25, 1), v(0.5, 0.25, 1)}},
         0,
         true,
         1,
         1,
         std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(edgeTriangleFilter(row.input), row.filter);
        degeneracyCount = 0;
        const int before = exactCount;
        EXPECT_EQ(edgeTriangleEmpty(row.input), row.empty);
        EXPECT_EQ(degeneracyCount, row.degeneracies);
        EXPECT_EQ(exactCount - before, row.exactRuns);
        if (row.point) {
            // Compared for equality, without a tolerance: the coordinates are small binary
            // fractions, so the expected points are exact doubles.
            EXPECT_EQ(edgeTrianglePoint(row.input), *row.point);
            EXPECT_EQ(edgeTrianglePointApprox(row.input), *row.point);
            EXPECT_FALSE(edgeTriangleEmptyApprox(row.input));
        }
        if (row.filter == 1) {
            EXPECT_TRUE(edgeTriangleEmptyApprox(row.input));
        }
    }
    // The plain variant does not treat a parallel edge specially: its point lies at infinity.
    const EdgeTriangleInput parallel = {{a, b, c}, {v(0.25, 0.25, 1), v(0.5, 0.25, 1)}};
    const Vec3<double> far = edgeTrianglePointApprox(parallel);
    // One coordinate that is not finite is enough. Infinity times a zero component gives NaN,
    // which isfinite refuses as well.
    EXPECT_FALSE(std::isfinite(far.x) && std::isfinite(far.y) && std::isfinite(far.z));
}

TEST_F(ExactPredicates, TriangleTripleCases) {
    const Vec3<double> zs[3] = {v(-0.25, -0.25, 0), v(0.75, -0.25, 0), v(-0.25, 0.75, 0)};
    const Vec3<double> xs[3] = {v(0, -0.25, -0.25), v(0, 0.75, -0.25), v(0, -0.25, 0.75)};
    const Vec3<double> ys[3] = {v(-0.25, 0, -0.25), v(-0.25, 0, 0.75), v(0.75, 0, -0.25)};
    auto input = [](const Vec3<double>* t0, const Vec3<double>* t1, const Vec3<double>* t2) {
        TriangleTripleInput in;
        for (int j = 0; j < 3; ++j) {
            in.tri[0][j] = t0[j];
            in.tri[1][j] = t1[j];
            in.tri[2][j] = t2[j];
        }
        return in;
    };
    const Vec3<double> onSide[3] = {v(0, -0.25, 0), v(0.75, -0.25, 0), v(0, 0.75, 0)};
    const Vec3<double> outside[3] = {v(0.25, -0.25, 0), v(1, -0.25, 0), v(0.25, 0.75, 0)};
    const Vec3<double> parallel[3] = {v(-0.25, -0.25, 0.5), v(0.75, -0.25, 0.5), v(-0.25, 0.75, 0.5)};
    const struct {
        const char* name;
        TriangleTripleInput input;
        bool empty;
        int degeneracies;
        // This table has no filter column; the number of exact runs stands in for it, with 0
        // meaning that the filter decided.
        int exactRuns;
    } rows[] = {
        {"coordinate planes holding the origin inside", input(zs, xs, ys), false, 0, 0},
        {"the origin on a side of one", input(onSide, xs, ys), false, 1, 1},
        {"the origin outside one", input(outside, xs, ys), true, 0, 0},
        {"two parallel planes", input(zs, parallel, xs), true, 1, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        degeneracyCount = 0;
        const int before = exactCount;
        EXPECT_EQ(triangleTripleEmpty(row.input), row.empty);
        EXPECT_EQ(degeneracyCount, row.degeneracies);
        EXPECT_EQ(exactCount - before, row.exactRuns);
        if (!row.empty) {
            EXPECT_EQ(triangleTriplePoint(row.input), v(0, 0, 0));
            EXPECT_EQ(triangleTriplePointApprox(row.input), v(0, 0, 0));
            EXPECT_FALSE(triangleTripleEmptyApprox(row.input));
        }
    }
    // The loop checks the plain variant only on rows that are not empty, so its empty answer is
    // checked here.
    EXPECT_TRUE(triangleTripleEmptyApprox(input(outside, xs, ys)));
}

// On tiny integers the double evaluation is exact: the plain variants give the exact answers and
// points wherever the common point exists.
TEST_F(ExactPredicates, PlainVariantsAreExactOnTinyIntegers) {
    SCOPED_TRACE("seed " + std::to_string(SEED + 4));
    std::mt19937_64 rng(SEED + 4);
    // Must come before the first edgeInput or tripleInput, which read the step. The oracle works
    // in grid units and does not depend on it.
    setQuantizationScale(0.0); // shrink 2^-29: tiny grid integers stay tiny coordinates
    for (int trial = 0; trial < 3000; ++trial) {
        EdgeCase e;
        for (Int3& k : e) {
            k = randomPoint(rng, 3);
        }
        const Expected want = edgeTriangleOracle(e);
        // Cases without a single common point are skipped, since the plain variants would divide
        // by zero there. Points on a boundary stay in, so both versions must treat a zero side
        // value as not empty.
        if (want.point) {
            EXPECT_EQ(edgeTriangleEmptyApprox(edgeInput(e)), edgeTriangleExact(edgeInput(e))) << describe(e);
            // The point involves a division, and a quotient such as 1/3 has no exact double, so a
            // few units in the last place are allowed here although the signs are exact.
            EXPECT_TRUE(pointWithin3Ulp(edgeTrianglePointApprox(edgeInput(e)), *want.point)) << describe(e);
        }
        TripleCase t;
        for (Int3& k : t) {
            k = randomPoint(rng, 3);
        }
        const Expected wantTriple = triangleTripleOracle(t);
        if (wantTriple.point) {
            EXPECT_EQ(triangleTripleEmptyApprox(tripleInput(t)), triangleTripleExact(tripleInput(t)))
                << describe(t);
            EXPECT_TRUE(pointWithin3Ulp(triangleTriplePointApprox(tripleInput(t)), *wantTriple.point))
                << describe(t);
        }
    }
}

// ---- Grid integers ----

TEST_F(ExactPredicates, QuantizeToIntTruncatesAndRefusesValuesOffTheRange) {
    OrvikTest::ScratchDir scratch;
    // Declared after scratch, so it is destroyed first and ends while the directory object still
    // exists.
    OrvikTest::WorkingDirGuard inScratch(scratch.path());
    const double step = shrink();
    const struct {
        const char* name;
        // The factor step is a power of two, so these products are exact and the limits are hit
        // precisely: the accepted range ends one step short of 2^30 on both sides. NaN has its own
        // row because each ordered comparison with it is false.
        double coordinate;
        std::optional<std::int32_t> gridInteger; // empty: refused
    } rows[] = {
        {"zero", 0.0, 0},
        {"largest accepted", (1073741824.0 - 1) * step, 1073741823},
        {"most negative accepted", -(1073741824.0 - 1) * step, -1073741823},
        {"2^30 refused", 1073741824.0 * step, std::nullopt},
        {"-2^30 refused", -1073741824.0 * step, std::nullopt},
        {"beyond 32 bits refused", 1e12 * step, std::nullopt},
        {"NaN refused", std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {"infinity refused", std::numeric_limits<double>::infinity(), std::nullopt},
        {"truncated toward zero from above", 2.7 * step, 2},
        {"truncated toward zero from below", -2.7 * step, -2},
        {"small negative becomes zero", -0.3 * step, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.gridInteger) {
            EXPECT_EQ(quantizeToInt(row.coordinate), *row.gridInteger);
        } else {
            EXPECT_THROW(quantizeToInt(row.coordinate), KerfError);
        }
    }
    // An exact test on a coordinate off the range throws; the next query works.
    const EdgeTriangleInput off = {{v(0, 0, 0), v(1, 0, 0), v(0, 1, 0)},
                                   {v(0.25, 0.25, 0), v(0.25, 0.25, 1073741824.0 * step)}};
    // Only the z of the last edge point is off the range, by a single step, so one bad coordinate
    // among fifteen must be enough to throw.
    EXPECT_THROW(edgeTriangleExact(off), KerfError);
    EXPECT_THROW(edgeTrianglePoint(off), KerfError);
    const EdgeTriangleInput inside = {{v(0, 0, 0), v(1, 0, 0), v(0, 1, 0)},
                                      {v(0.25, 0.25, -1), v(0.25, 0.25, 1)}};
    EXPECT_FALSE(edgeTriangleExact(inside));
}

} // namespace predicates_test
