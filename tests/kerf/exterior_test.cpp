/*
 * Checks the exterior algebra on points, lines and planes in homogeneous coordinates by running
 * the same joins, meets, duals and inner products in several number kinds and comparing
 * components. GMP integers are the reference: components() turns double, GMP and fixed-width
 * results into one list type, so a single equality test serves them. Worked examples come first,
 * then the duals, the double kind and the magnitude bounds. Last, two builders repeat the
 * edge-triangle and triangle-triple chains in WideInt and GMP side by side, and checkQuantities
 * compares each step with its exact value, limb count and bit budget.
 */
#include "kerf/isct/exterior.h"

#include "kerf/widetesting.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

namespace exterior_test {

using namespace OrvikKerf;
using namespace OrvikKerfTest;

// Each randomised test seeds its own generator with SEED plus a different offset and puts the sum
// in its trace, so a failure can be replayed alone and one test's draws do not shift another's.
constexpr std::uint64_t SEED = 987654321;

using W1 = WideInt<1>;

// Declared without a body: only the kinds specialised below can be built. The fourth component is
// the homogeneous weight w, set to 1.
template <class S>
Grade1<S> point(int x, int y, int z);

template <>
Grade1<double> point<double>(int x, int y, int z) {
    return {{double(x), double(y), double(z), 1.0}};
}
template <>
Grade1<mpz_class> point<mpz_class>(int x, int y, int z) {
    return {{x, y, z, 1}};
}
template <>
Grade1<W1> point<W1>(int x, int y, int z) {
    return {{W1(x), W1(y), W1(z), W1(1)}};
}

// Components of any kind as GMP integers (doubles must hold integers).
mpz_class asMpz(double v) {
    // The conversion to mpz_class drops any fraction, so without this check a non-integer double
    // could pass as equal to its truncated value.
    EXPECT_EQ(v, std::trunc(v));
    return mpz_class(v);
}
mpz_class asMpz(const mpz_class& v) {
    return v;
}
template <int L>
mpz_class asMpz(const WideInt<L>& v) {
    return toMpz(v);
}

// Works for points, lines and planes alike, since it needs only the array v; the overloads of
// asMpz pick the conversion for each kind of component.
template <class G>
std::vector<mpz_class> components(const G& g) {
    std::vector<mpz_class> out;
    for (const auto& c : g.v) {
        out.push_back(asMpz(c));
    }
    return out;
}

std::string show(const std::vector<mpz_class>& values) {
    std::string s = "(";
    for (std::size_t i = 0; i < values.size(); ++i) {
        s += (i ? ", " : "") + values[i].get_str();
    }
    return s + ")";
}

// ---- The worked examples, in the double, GMP and fixed-width kinds ----

template <class S>
struct ExampleResults {
    // The fields are GMP integers whatever S is, which lets checkExamples hold one table of
    // expected values for the three kinds.
    std::vector<mpz_class> joinOfUnitPoints;
    std::vector<mpz_class> verticalLine;
    std::vector<mpz_class> groundPlane;
    std::vector<mpz_class> lineMeetsPlane;
    std::vector<mpz_class> planesMeetInLine;
    std::vector<mpz_class> threePlanesMeet;
};

template <class S>
ExampleResults<S> examples() {
    // The axis planes are built from the origin and two unit points. The order of the points fixes
    // the sign of each result, so swapping two of them would change the expected values.
    ExampleResults<S> r;
    r.joinOfUnitPoints = components(join(point<S>(1, 0, 0), point<S>(0, 1, 0)));
    const auto E = join(point<S>(0, 0, -1), point<S>(0, 0, 1));
    const auto ground = join(join(point<S>(0, 0, 0), point<S>(1, 0, 0)), point<S>(0, 1, 0));
    const auto xPlane = join(join(point<S>(0, 0, 0), point<S>(0, 1, 0)), point<S>(0, 0, 1));
    const auto yPlane = join(join(point<S>(0, 0, 0), point<S>(0, 0, 1)), point<S>(1, 0, 0));
    r.verticalLine = components(E);
    r.groundPlane = components(ground);
    r.lineMeetsPlane = components(meet(E, ground));
    const auto line = meet(ground, xPlane);
    r.planesMeetInLine = components(line);
    r.threePlanesMeet = components(meet(line, yPlane));
    return r;
}

// The same constructions with limb counts written out, growing with the degree of the result: 2
// for a plane, 3 for a line meeting a plane, 4 for the line of two planes, 5 for the point of
// three. A change to the general version must be made here too.
template <>
ExampleResults<W1> examples<W1>() {
    ExampleResults<W1> r;
    r.joinOfUnitPoints = components(join<1, 1>(point<W1>(1, 0, 0), point<W1>(0, 1, 0)));
    const auto E = join<1, 1>(point<W1>(0, 0, -1), point<W1>(0, 0, 1));
    const auto ground = join<2>(join<1, 1>(point<W1>(0, 0, 0), point<W1>(1, 0, 0)), point<W1>(0, 1, 0));
    const auto xPlane = join<2>(join<1, 1>(point<W1>(0, 0, 0), point<W1>(0, 1, 0)), point<W1>(0, 0, 1));
    const auto yPlane = join<2>(join<1, 1>(point<W1>(0, 0, 0), point<W1>(0, 0, 1)), point<W1>(1, 0, 0));
    r.verticalLine = components(E);
    r.groundPlane = components(ground);
    r.lineMeetsPlane = components(meet<3>(E, ground));
    const auto line = meet<3, 4>(ground, xPlane);
    r.planesMeetInLine = components(line);
    r.threePlanesMeet = components(meet<5>(line, yPlane));
    return r;
}

// Compares components exactly, not up to a common factor, so scale and sign are tested as well as
// the geometry.
template <class S>
void checkExamples(const std::string& kind) {
    SCOPED_TRACE(kind);
    const ExampleResults<S> r = examples<S>();
    using V = std::vector<mpz_class>;
    const struct {
        const char* name;
        // Refers into r, which outlives the table.
        const V& got;
        V want;
    } rows[] = {
        {"join((1,0,0,1), (0,1,0,1))", r.joinOfUnitPoints, {1, 0, 1, 0, -1, 0}},
        {"line through (0,0,-1) and (0,0,1)", r.verticalLine, {0, 0, 0, 0, 0, -2}},
        {"plane through (0,0,0), (1,0,0), (0,1,0)", r.groundPlane, {0, 1, 0, 0}},
        {"the line meets the plane at the origin, w < 0", r.lineMeetsPlane, {0, 0, 0, -2}},
        {"planes z = 0 and x = 0 meet in a line", r.planesMeetInLine, {0, 0, 0, 0, 1, 0}},
        {"that line meets y = 0 at the origin", r.threePlanesMeet, {0, 0, 0, 1}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.got, row.want) << row.name << ": got " << show(row.got);
    }
}

TEST(ExteriorAlgebra, ExamplesHoldInEveryKind) {
    checkExamples<double>("double");
    checkExamples<mpz_class>("mpz_class");
    checkExamples<W1>("WideInt");
}

// On points and planes, dual and reverseDual are tested as inverses of each other, in both orders
// for points. On lines the two must agree, and dual must be its own inverse.
TEST(ExteriorAlgebra, DualsUndoEachOther) {
    std::mt19937_64 rng(SEED);
    SCOPED_TRACE("seed " + std::to_string(SEED));
    for (int trial = 0; trial < 200; ++trial) {
        Grade1<double> a;
        Grade2<double> l;
        Grade3<double> p;
        for (double& c : a.v) {
            // The remainder 0 to 2000 becomes an integer from -1000 to 1000, so the doubles
            // convert to GMP without loss.
            c = double(int(rng() % 2001) - 1000);
        }
        for (double& c : l.v) {
            c = double(int(rng() % 2001) - 1000);
        }
        for (double& c : p.v) {
            c = double(int(rng() % 2001) - 1000);
        }
        EXPECT_EQ(components(reverseDual(dual(a))), components(a));
        EXPECT_EQ(components(reverseDual(dual(p))), components(p));
        EXPECT_EQ(components(dual(reverseDual(a))), components(a));
        EXPECT_EQ(components(dual(dual(l))), components(l));
        EXPECT_EQ(components(reverseDual(l)), components(dual(l)));
        // In the fixed-width kind as well.
        Grade1<WideInt<5>> wa;
        Grade2<WideInt<4>> wl;
        for (int i = 0; i < 4; ++i) {
            wa[i] = fromMpz<5>(randomValue(rng, 5));
        }
        for (int i = 0; i < 6; ++i) {
            wl[i] = fromMpz<4>(randomValue(rng, 4));
        }
        EXPECT_EQ(components(reverseDual(dual(wa))), components(wa));
        EXPECT_EQ(components(dual(dual(wl))), components(wl));
    }
}

// ---- Every operation of the plain kinds agrees with GMP on small integers ----

template <class G>
G randomSmall(std::mt19937_64& rng) {
    // Components are independent integers from -1000 to 1000. A random Grade2 therefore need not
    // be the join of two points; the formulas are compared component by component, which does not
    // need a real line.
    G g;
    for (auto& c : g.v) {
        c = double(int(rng() % 2001) - 1000);
    }
    return g;
}

// Taking the grade as a template template parameter keeps the grade while the component kind
// changes from double to GMP.
template <template <class> class G>
G<mpz_class> toMpzGrade(const G<double>& g) {
    G<mpz_class> out;
    for (std::size_t i = 0; i < std::size(g.v); ++i) {
        // Assigning a double to an mpz_class truncates without a check, so the input must already
        // hold integers.
        out.v[i] = g.v[i];
    }
    return out;
}

// Sums the products directly rather than calling inner, so the inner products under test are
// compared with a separate computation.
template <class G>
mpz_class exactInner(const G& a, const G& b) {
    mpz_class sum = 0;
    for (std::size_t i = 0; i < std::size(a.v); ++i) {
        sum += asMpz(a.v[i]) * asMpz(b.v[i]);
    }
    return sum;
}

// Equality can be exact because nothing rounds: a product of two components is at most 1,000,000
// in size, and even the six-term inner product of two lines stays within 6,000,000, far below
// 2^53.
TEST(ExteriorAlgebra, DoubleKindAgreesWithGmpOnSmallIntegers) {
    std::mt19937_64 rng(SEED + 1);
    SCOPED_TRACE("seed " + std::to_string(SEED + 1));
    for (int trial = 0; trial < 500; ++trial) {
        const auto a = randomSmall<Grade1<double>>(rng);
        const auto b = randomSmall<Grade1<double>>(rng);
        const auto l = randomSmall<Grade2<double>>(rng);
        const auto m = randomSmall<Grade2<double>>(rng);
        const auto p = randomSmall<Grade3<double>>(rng);
        const auto q = randomSmall<Grade3<double>>(rng);
        const auto A = toMpzGrade(a), B = toMpzGrade(b);
        const auto Lz = toMpzGrade(l);
        const auto Pz = toMpzGrade(p), Qz = toMpzGrade(q);
        EXPECT_EQ(components(join(a, b)), components(join(A, B)));
        EXPECT_EQ(components(join(l, a)), components(join(Lz, A)));
        EXPECT_EQ(components(dual(a)), components(dual(A)));
        EXPECT_EQ(components(dual(l)), components(dual(Lz)));
        EXPECT_EQ(components(dual(p)), components(dual(Pz)));
        EXPECT_EQ(components(reverseDual(a)), components(reverseDual(A)));
        EXPECT_EQ(components(reverseDual(l)), components(reverseDual(Lz)));
        EXPECT_EQ(components(reverseDual(p)), components(reverseDual(Pz)));
        EXPECT_EQ(components(meet(l, p)), components(meet(Lz, Pz)));
        EXPECT_EQ(components(meet(p, q)), components(meet(Pz, Qz)));
        EXPECT_EQ(asMpz(inner(a, b)), exactInner(a, b));
        EXPECT_EQ(asMpz(inner(l, m)), exactInner(l, m));
        EXPECT_EQ(asMpz(inner(p, q)), exactInner(p, q));
        std::vector<mpz_class> negated;
        for (const mpz_class& c : components(a)) {
            negated.push_back(-c);
        }
        EXPECT_EQ(components(negate(a)), negated);
    }
}

// The bound kind bounds the magnitude of the double computation: the same formulas on magnitudes
// with every minus turned into a plus, the duals only reordering.
TEST(ExteriorAlgebra, BoundKindBoundsTheDoubleKind) {
    // The coordinates here are not integers, so the double results do round. The comparisons still
    // need no tolerance: rounding is monotone, so a sum of magnitudes rounds to no less than the
    // matching difference does, step by step.
    std::mt19937_64 rng(SEED + 2);
    SCOPED_TRACE("seed " + std::to_string(SEED + 2));
    std::uniform_real_distribution<double> coordinate(-1e3, 1e3);
    auto randomPoint = [&] {
        return Grade1<double>{{coordinate(rng), coordinate(rng), coordinate(rng), 1.0}};
    };
    for (int trial = 0; trial < 500; ++trial) {
        const Grade1<double> a = randomPoint(), b = randomPoint(), c = randomPoint(), d = randomPoint();
        const Grade1<Bound> ab = boundOf(a), bb = boundOf(b), cb = boundOf(c), db = boundOf(d);
        const auto line = join(a, b);
        const auto lineBound = join(ab, bb);
        const auto plane = join(join(b, c), d);
        const auto planeBound = join(join(bb, cb), db);
        const auto hit = meet(line, plane);
        const auto hitBound = meet(lineBound, planeBound);
        for (int i = 0; i < 6; ++i) {
            EXPECT_GE(lineBound[i].value, std::fabs(line[i]));
            // A dual reverses the order of the components, and its sign changes vanish in
            // magnitudes: index 0 of a line swaps with index 5, and index 0 of a plane with index
            // 3.
            EXPECT_EQ(dual(lineBound)[i].value, lineBound[5 - i].value);
        }
        for (int i = 0; i < 4; ++i) {
            EXPECT_GE(planeBound[i].value, std::fabs(plane[i]));
            EXPECT_GE(hitBound[i].value, std::fabs(hit[i]));
            EXPECT_EQ(dual(planeBound)[i].value, planeBound[3 - i].value);
            EXPECT_EQ(reverseDual(planeBound)[i].value, planeBound[3 - i].value);
        }
        EXPECT_GE(inner(lineBound, dual(lineBound)).value, std::fabs(inner(line, dual(line))));
        // Negating before taking bounds must change nothing, since a bound keeps only the
        // magnitude.
        const Grade1<Bound> negatedBound = boundOf(negate(a));
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(negatedBound[i], ab[i]);
        }
    }
    // The sums of the bound kind are exact sums of magnitudes on small integers.
    const auto l = join(boundOf(point<double>(1, -2, 3)), boundOf(point<double>(-4, 5, -6)));
    // Component 0 is the xy minor. With signs it would be 1*5 - (-4)*(-2) = -3; on magnitudes the
    // minus becomes a plus and gives 5 + 8 = 13.
    EXPECT_EQ(l[0].value, 1 * 5 + 4 * 2);
    EXPECT_EQ(l[5].value, 3 * 1 + 6 * 1);
}

// ---- The fixed-width kind: every quantity of the exact tests, against GMP ----

struct Quantity {
    std::string name;
    // Limbs the exact value must fit in; it matches the width of the fixed-width result in the
    // same row.
    int limbs;
    // Most bits allowed, sign included. The budgets add the bits of the factors and room for the
    // number of terms: with 31-bit signed coordinates, a join of two points gets 31 + 31 + 1 = 63,
    // and a plane, with three terms, 63 + 31 + 2 = 96.
    int bits;
    // Must have at least as many entries as exact, because checkQuantities indexes both by the
    // size of exact.
    std::vector<mpz_class> wide;
    std::vector<mpz_class> exact;
};

template <class G>
std::vector<mpz_class> mpzComponents(const G& g) {
    return components(g);
}

using Coordinates = std::vector<std::array<int, 3>>;

// The quantities of the edge-triangle test of corners t0, t1, t2 and endpoints e0, e1.
std::vector<Quantity> edgeTriangleQuantities(const Coordinates& pts) {
    std::vector<Quantity> q;
    // wp and zp build the same input point in the fixed-width and GMP kinds; the names ending in
    // z, or in capitals for the points, are the GMP twins.
    auto wp = [&](int i) { return point<W1>(pts[i][0], pts[i][1], pts[i][2]); };
    auto zp = [&](int i) { return point<mpz_class>(pts[i][0], pts[i][1], pts[i][2]); };
    const auto t0 = wp(0), t1 = wp(1), t2 = wp(2), e0 = wp(3), e1 = wp(4);
    const auto T0 = zp(0), T1 = zp(1), T2 = zp(2), E0 = zp(3), E1 = zp(4);

    const auto E = join<1, 1>(e0, e1);
    const auto Ez = join(E0, E1);
    q.push_back({"E", 1, 63, components(E), components(Ez)});
    const auto t01 = join<1, 1>(t0, t1);
    const auto t01z = join(T0, T1);
    q.push_back({"join(t0, t1)", 1, 63, components(t01), components(t01z)});
    const auto T = join<2>(t01, t2);
    const auto Tz = join(t01z, T2);
    q.push_back({"T", 2, 96, components(T), components(Tz)});
    // P is homogeneous and is not divided by its w, so everything stays an integer, and a line
    // parallel to the plane simply gives w = 0.
    auto P = meet<3>(E, T);
    auto Pz = meet(Ez, Tz);
    q.push_back({"P", 3, 161, components(P), components(Pz)});
    // The joins and inner products below are linear in P, so a negative w would reverse their
    // signs. The sign is read from the fixed-width value but applied to both kinds, which keeps
    // them comparable.
    if (sign(P[3]) < 0) {
        P = negate(P);
        for (auto& c : Pz.v) {
            c = -c;
        }
    }
    q.push_back({"P with w >= 0", 3, 161, components(P), components(Pz)});
    // Each join puts P in place of one end of a segment and keeps the order of the ends, so the
    // result has the direction of the whole segment when P lies between them.
    const auto Pe1 = join<3, 4>(P, e1);
    const auto e0P = join<3, 4>(e0, P);
    const auto Pt1 = join<3, 4>(P, t1);
    const auto t0P = join<3, 4>(t0, P);
    const auto Pe1z = join(Pz, E1), e0Pz = join(E0, Pz), Pt1z = join(Pz, T1), t0Pz = join(T0, Pz);
    q.push_back({"join(P, e1)", 4, 193, components(Pe1), components(Pe1z)});
    q.push_back({"join(e0, P)", 4, 193, components(e0P), components(e0Pz)});
    q.push_back({"join(P, t1)", 4, 193, components(Pt1), components(Pt1z)});
    q.push_back({"join(t0, P)", 4, 193, components(t0P), components(t0Pz)});
    // P replaces corner 0, 1 and 2 in turn, with the corner order kept. X2 can reuse t01, as it
    // replaces the last corner.
    const auto X0 = join<4>(Pt1, t2), X1 = join<4>(t0P, t2), X2 = join<4>(t01, P);
    const auto X0z = join(Pt1z, T2), X1z = join(t0Pz, T2), X2z = join(t01z, Pz);
    q.push_back({"join(join(P, t1), t2)", 4, 226, components(X0), components(X0z)});
    q.push_back({"join(join(t0, P), t2)", 4, 226, components(X1), components(X1z)});
    q.push_back({"join(join(t0, t1), P)", 4, 226, components(X2), components(X2z)});
    // Positive when P lies on the e0 side of e1. For e0 = (0,0,-1), e1 = (0,0,1) and P =
    // (0,0,0,2), the last components of E and join(P, e1) are both -2 and the others 0, giving 4;
    // with P left as (0,0,0,-2) it would be -4.
    q.push_back({"inner(E, join(P, e1))", 5, 259, {toMpz(inner<4, 5>(E, Pe1))}, {exactInner(Ez, Pe1z)}});
    q.push_back({"inner(E, join(e0, P))", 5, 259, {toMpz(inner<4, 5>(E, e0P))}, {exactInner(Ez, e0Pz)}});
    // For w > 0 and a triangle with area, these three products have the signs of P's barycentric
    // coordinates, so a negative one puts P outside the side opposite that corner.
    q.push_back({"inner(T, X0)", 6, 324, {toMpz(inner<6, 6>(T, X0))}, {exactInner(Tz, X0z)}});
    q.push_back({"inner(T, X1)", 6, 324, {toMpz(inner<6, 6>(T, X1))}, {exactInner(Tz, X1z)}});
    q.push_back({"inner(T, X2)", 6, 324, {toMpz(inner<6, 6>(T, X2))}, {exactInner(Tz, X2z)}});
    return q;
}

// The quantities of the triangle-triple test of three triangles (nine corners).
std::vector<Quantity> triangleTripleQuantities(const Coordinates& pts) {
    std::vector<Quantity> q;
    auto wp = [&](int i) { return point<W1>(pts[i][0], pts[i][1], pts[i][2]); };
    auto zp = [&](int i) { return point<mpz_class>(pts[i][0], pts[i][1], pts[i][2]); };
    // Corner j of triangle i is point 3 * i + j, so pts must hold nine points.
    Grade3<WideInt<2>> T[3];
    Grade3<mpz_class> Tz[3];
    for (int i = 0; i < 3; ++i) {
        const auto side = join<1, 1>(wp(3 * i), wp(3 * i + 1));
        const auto sidez = join(zp(3 * i), zp(3 * i + 1));
        q.push_back({"join(ti0, ti1)", 1, 63, components(side), components(sidez)});
        T[i] = join<2>(side, wp(3 * i + 2));
        Tz[i] = join(sidez, zp(3 * i + 2));
        q.push_back({"Ti", 2, 96, components(T[i]), components(Tz[i])});
    }
    const auto L = meet<3, 4>(T[0], T[1]);
    const auto Lz = meet(Tz[0], Tz[1]);
    q.push_back({"L", 4, 193, components(L), components(Lz)});
    auto P = meet<5>(L, T[2]);
    auto Pz = meet(Lz, Tz[2]);
    q.push_back({"P", 5, 291, components(P), components(Pz)});
    // As in the edge-triangle chain, w is made non-negative before P enters the tests against the
    // corners.
    if (sign(P[3]) < 0) {
        P = negate(P);
        for (auto& c : Pz.v) {
            c = -c;
        }
    }
    // P comes from all three planes, so it is tested against each triangle in turn, not only the
    // last one.
    for (int k = 0; k < 3; ++k) {
        const auto a = wp(3 * k), b = wp(3 * k + 1), c = wp(3 * k + 2);
        const auto az = zp(3 * k), bz = zp(3 * k + 1), cz = zp(3 * k + 2);
        const auto Pb = join<6, 6>(P, b), aP = join<6, 6>(a, P);
        const auto Pbz = join(Pz, bz), aPz = join(az, Pz);
        q.push_back({"join(P, tk1)", 6, 323, components(Pb), components(Pbz)});
        q.push_back({"join(tk0, P)", 6, 323, components(aP), components(aPz)});
        // Entry j has P in place of corner j. The third is built from the side a, b first and P
        // last, so its intermediate widths differ from those of the other two.
        const Grade3<WideInt<6>> X[3] = {join<6>(Pb, c), join<6>(aP, c), join<6>(join<1, 1>(a, b), P)};
        const Grade3<mpz_class> Xz[3] = {join(Pbz, cz), join(aPz, cz), join(join(az, bz), Pz)};
        for (int j = 0; j < 3; ++j) {
            q.push_back(
                {"corner-replaced plane " + std::to_string(j), 6, 356, components(X[j]), components(Xz[j])});
            q.push_back(
                {"inner(Tk, X)", 8, 454, {toMpz(inner<8, 8>(X[j], T[k]))}, {exactInner(Xz[j], Tz[k])}});
        }
    }
    return q;
}

// GMP's size ignores the sign, so one bit is added for it: 5 takes 3 + 1 = 4 bits, and so does -5.
// Zero counts as 1.
int bitsOf(const mpz_class& v) {
    return v == 0 ? 1 : int(mpz_sizeinbase(v.get_mpz_t(), 2)) + 1;
}

void checkQuantities(const std::vector<Quantity>& quantities, const Coordinates& pts) {
    for (const Quantity& q : quantities) {
        for (std::size_t i = 0; i < q.exact.size(); ++i) {
            // The limb and bit limits are tested on the GMP value, so an exact result that
            // outgrows its width is reported whatever the fixed-width arithmetic made of it.
            if (q.wide[i] != q.exact[i] || !fitsLimbs(q.exact[i], q.limbs) || bitsOf(q.exact[i]) > q.bits) {
                std::string where;
                for (const auto& p : pts) {
                    where += " (" + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," +
                             std::to_string(p[2]) + ")";
                }
                ADD_FAILURE() << q.name << " component " << i << ": fixed-width " << q.wide[i].get_str()
                              << ", exact " << q.exact[i].get_str() << " (" << bitsOf(q.exact[i])
                              << " bits, budget " << q.bits << " in " << q.limbs << " limbs) at" << where;
                // Rows are listed in the order they are computed and later ones build on earlier
                // ones, so stopping at the first mismatch names the earliest wrong step and avoids
                // a run of follow-on failures.
                return;
            }
        }
    }
}

Coordinates randomCoordinates(std::mt19937_64& rng, int count, int limit) {
    Coordinates pts(count);
    for (auto& p : pts) {
        for (int& c : p) {
            // Gives integers from -limit to limit: for limit 3 the remainder is 0 to 6, shifted to
            // -3 to 3. The remainder is made signed before the shift so that the lower half
            // becomes negative.
            c = int(std::int64_t(rng() % (2 * std::uint64_t(limit) + 1)) - limit);
        }
    }
    return pts;
}

TEST(ExteriorAlgebra, WideKindAgreesWithGmpOnRandomPoints) {
    std::mt19937_64 rng(SEED + 3);
    SCOPED_TRACE("seed " + std::to_string(SEED + 3));
    // The small limit makes repeated points, flat triangles and w = 0 likely; the largest is the
    // greatest magnitude the bit budgets allow for, just under 2^30.
    const int limits[] = {3, 1000, (1 << 29) - 1, (1 << 30) - 1};
    for (int limit : limits) {
        for (int trial = 0; trial < 300; ++trial) {
            const Coordinates edge = randomCoordinates(rng, 5, limit);
            checkQuantities(edgeTriangleQuantities(edge), edge);
            const Coordinates triple = randomCoordinates(rng, 9, limit);
            checkQuantities(triangleTripleQuantities(triple), triple);
        }
    }
}

// Puts every coordinate at plus or minus the largest magnitude, where the minors grow largest: a
// component of E can reach 2 * M * M, just under 2^61, which is 62 bits with its sign against a
// budget of 63.
TEST(ExteriorAlgebra, WidthTablesHoldAtExtremeCoordinates) {
    std::mt19937_64 rng(SEED + 4);
    SCOPED_TRACE("seed " + std::to_string(SEED + 4));
    constexpr int M = (1 << 30) - 1;
    for (int trial = 0; trial < 1500; ++trial) {
        Coordinates edge(5), triple(9);
        for (auto* pts : {&edge, &triple}) {
            for (auto& p : *pts) {
                for (int& c : p) {
                    // Only eight different points are possible, so the nine corners of a triple
                    // always include a repeat. Degenerate input is thus part of this test, and its
                    // zero results are compared like any others.
                    c = (rng() % 2) ? M : -M;
                }
            }
        }
        checkQuantities(edgeTriangleQuantities(edge), edge);
        checkQuantities(triangleTripleQuantities(triple), triple);
    }
}

} // namespace exterior_test
