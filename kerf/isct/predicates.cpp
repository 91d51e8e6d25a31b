#include "kerf/isct/predicates.h"

#include "kerf/isct/exterior.h"

#include <cmath>

namespace OrvikKerf {

int degeneracyCount = 0;
int exactCount = 0;

namespace {

using W1 = WideInt<1>;

// Error factors of the filters: a value is decided when its magnitude exceeds its bound times the
// factor. Each is a few units in the last place above 10, 20, 24 and 34 times 2^-52, the rounding
// error the double evaluation of the quantity can accumulate relative to its bound.
constexpr double EDGE_POINT_FACTOR = 2.2204460492503162e-15;
constexpr double EDGE_LINE_FACTOR = 4.440892098500639e-15;
constexpr double EDGE_PLANE_FACTOR = 5.329070518200777e-15;
constexpr double TRIPLE_POINT_FACTOR = 4.440892098500639e-15;
constexpr double TRIPLE_PLANE_FACTOR = 7.549516567451115e-15;

// The side tests of a filter: a decided negative value puts P outside (the configuration is empty);
// a value that is not decided (zero is never decided) leaves the whole filter undecided unless a
// later test is decided negative.
class FilterSides {
public:
    // True when value is decided negative.
    bool outside(double value, Bound bound, double factor) {
        if (std::fabs(value) > bound.value * factor) {
            return value < 0;
        }
        m_undecided = true;
        return false;
    }

    // The filter's answer once no test was decided negative.
    int verdict() const { return m_undecided ? 0 : -1; }

private:
    bool m_undecided = false;
};

// The side tests of an exact test: a negative sign puts P outside; a zero sign puts P on a boundary
// line, a degeneracy unless another test puts P outside.
class ExactSides {
public:
    bool outside(int sign) {
        if (sign == 0) {
            m_onBoundary = true;
        }
        return sign < 0;
    }

    // Not empty; a boundary contact counts one degeneracy.
    bool notEmpty() const {
        if (m_onBoundary) {
            ++degeneracyCount;
        }
        return false;
    }

private:
    bool m_onBoundary = false;
};

} // namespace

int edgeTriangleFilter(const EdgeTriangleInput& input) {
    const Grade1<double> t0 = fromVec3<double>(input.tri[0]);
    const Grade1<double> t1 = fromVec3<double>(input.tri[1]);
    const Grade1<double> t2 = fromVec3<double>(input.tri[2]);
    const Grade1<double> e0 = fromVec3<double>(input.edge[0]);
    const Grade1<double> e1 = fromVec3<double>(input.edge[1]);
    const Grade1<Bound> t0b = fromVec3<Bound>(input.tri[0]);
    const Grade1<Bound> t1b = fromVec3<Bound>(input.tri[1]);
    const Grade1<Bound> t2b = fromVec3<Bound>(input.tri[2]);
    const Grade1<Bound> e0b = fromVec3<Bound>(input.edge[0]);
    const Grade1<Bound> e1b = fromVec3<Bound>(input.edge[1]);

    const Grade2<double> E = join(e0, e1);
    const Grade2<Bound> Eb = join(e0b, e1b);
    const Grade2<double> t01 = join(t0, t1);
    const Grade2<Bound> t01b = join(t0b, t1b);
    const Grade3<double> T = join(t01, t2);
    const Grade3<Bound> Tb = join(t01b, t2b);
    Grade1<double> P = meet(E, T);
    const Grade1<Bound> Pb = meet(Eb, Tb);

    if (!(std::fabs(P[3]) > Pb[3].value * EDGE_POINT_FACTOR)) {
        return 0;
    }
    if (P[3] < 0) {
        P = negate(P);
    }

    FilterSides sides;
    if (sides.outside(inner(E, join(P, e1)), inner(Eb, join(Pb, e1b)), EDGE_LINE_FACTOR) ||
        sides.outside(inner(E, join(e0, P)), inner(Eb, join(e0b, Pb)), EDGE_LINE_FACTOR) ||
        sides.outside(inner(T, join(join(P, t1), t2)), inner(Tb, join(join(Pb, t1b), t2b)),
                      EDGE_PLANE_FACTOR) ||
        sides.outside(inner(T, join(join(t0, P), t2)), inner(Tb, join(join(t0b, Pb), t2b)),
                      EDGE_PLANE_FACTOR) ||
        sides.outside(inner(T, join(t01, P)), inner(Tb, join(t01b, Pb)), EDGE_PLANE_FACTOR)) {
        return 1;
    }
    return sides.verdict();
}

int triangleTripleFilter(const TriangleTripleInput& input) {
    Grade1<double> c[3][3];
    Grade1<Bound> cb[3][3];
    Grade3<double> T[3];
    Grade3<Bound> Tb[3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            c[i][j] = fromVec3<double>(input.tri[i][j]);
            cb[i][j] = fromVec3<Bound>(input.tri[i][j]);
        }
        T[i] = join(join(c[i][0], c[i][1]), c[i][2]);
        Tb[i] = join(join(cb[i][0], cb[i][1]), cb[i][2]);
    }
    const Grade2<double> L = meet(T[0], T[1]);
    const Grade2<Bound> Lb = meet(Tb[0], Tb[1]);
    Grade1<double> P = meet(L, T[2]);
    const Grade1<Bound> Pb = meet(Lb, Tb[2]);

    if (!(std::fabs(P[3]) > Pb[3].value * TRIPLE_POINT_FACTOR)) {
        return 0;
    }
    if (P[3] < 0) {
        P = negate(P);
    }

    FilterSides sides;
    for (int k = 0; k < 3; ++k) {
        const Grade1<double>* t = c[k];
        const Grade1<Bound>* tb = cb[k];
        if (sides.outside(inner(T[k], join(join(P, t[1]), t[2])), inner(Tb[k], join(join(Pb, tb[1]), tb[2])),
                          TRIPLE_PLANE_FACTOR) ||
            sides.outside(inner(T[k], join(join(t[0], P), t[2])), inner(Tb[k], join(join(tb[0], Pb), tb[2])),
                          TRIPLE_PLANE_FACTOR) ||
            sides.outside(inner(T[k], join(join(t[0], t[1]), P)), inner(Tb[k], join(join(tb[0], tb[1]), Pb)),
                          TRIPLE_PLANE_FACTOR)) {
            return 1;
        }
    }
    return sides.verdict();
}

// Widths of the fixed-width quantities for grid integers of 31 bits (bits, then limbs):
//   corners and endpoints 31 (1); E and join(t0, t1) 63 (1); T 96 (2); P 161 (3);
//   join of P with a corner or endpoint 193 (4); the corner-replaced planes 226 (4);
//   inner(E, .) 259 (5); inner(T, .) 324 (6).
bool edgeTriangleExact(const EdgeTriangleInput& input) {
    const Grade1<W1> t0 = fromVec3<W1>(input.tri[0]);
    const Grade1<W1> t1 = fromVec3<W1>(input.tri[1]);
    const Grade1<W1> t2 = fromVec3<W1>(input.tri[2]);
    const Grade1<W1> e0 = fromVec3<W1>(input.edge[0]);
    const Grade1<W1> e1 = fromVec3<W1>(input.edge[1]);

    const Grade2<WideInt<1>> E = join<1, 1>(e0, e1);
    const Grade2<WideInt<1>> t01 = join<1, 1>(t0, t1);
    const Grade3<WideInt<2>> T = join<2>(t01, t2);
    Grade1<WideInt<3>> P = meet<3>(E, T);

    const int w = sign(P[3]);
    if (w == 0) {
        // The edge is parallel to the triangle's plane, or the edge or the triangle is degenerate.
        ++degeneracyCount;
        return true;
    }
    if (w < 0) {
        P = negate(P);
    }

    ExactSides sides;
    if (sides.outside(sign(inner<4, 5>(E, join<3, 4>(P, e1)))) ||
        sides.outside(sign(inner<4, 5>(E, join<3, 4>(e0, P)))) ||
        sides.outside(sign(inner<6, 6>(T, join<4>(join<3, 4>(P, t1), t2)))) ||
        sides.outside(sign(inner<6, 6>(T, join<4>(join<3, 4>(t0, P), t2)))) ||
        sides.outside(sign(inner<6, 6>(T, join<4>(t01, P))))) {
        return true;
    }
    return sides.notEmpty();
}

// Widths (bits, then limbs): corners 31 (1); join(ti0, ti1) 63 (1); Ti 96 (2); L 193 (4); P 291 (5);
// join of P with a corner 323 (6); the corner-replaced planes 356 (6); inner(Tk, .) 454 (8).
bool triangleTripleExact(const TriangleTripleInput& input) {
    Grade1<W1> c[3][3];
    Grade3<WideInt<2>> T[3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            c[i][j] = fromVec3<W1>(input.tri[i][j]);
        }
        T[i] = join<2>(join<1, 1>(c[i][0], c[i][1]), c[i][2]);
    }
    const Grade2<WideInt<4>> L = meet<3, 4>(T[0], T[1]);
    Grade1<WideInt<5>> P = meet<5>(L, T[2]);

    const int w = sign(P[3]);
    if (w == 0) {
        // The three planes do not meet in one point.
        ++degeneracyCount;
        return true;
    }
    if (w < 0) {
        P = negate(P);
    }

    ExactSides sides;
    for (int k = 0; k < 3; ++k) {
        const Grade1<W1>* t = c[k];
        if (sides.outside(sign(inner<8, 8>(join<6>(join<6, 6>(P, t[1]), t[2]), T[k]))) ||
            sides.outside(sign(inner<8, 8>(join<6>(join<6, 6>(t[0], P), t[2]), T[k]))) ||
            sides.outside(sign(inner<8, 8>(join<6>(join<1, 1>(t[0], t[1]), P), T[k])))) {
            return true;
        }
    }
    return sides.notEmpty();
}

bool edgeTriangleEmpty(const EdgeTriangleInput& input) {
    const int decided = edgeTriangleFilter(input);
    if (decided != 0) {
        return decided > 0;
    }
    ++exactCount;
    return edgeTriangleExact(input);
}

bool triangleTripleEmpty(const TriangleTripleInput& input) {
    const int decided = triangleTripleFilter(input);
    if (decided != 0) {
        return decided > 0;
    }
    ++exactCount;
    return triangleTripleExact(input);
}

Vec3<double> edgeTrianglePoint(const EdgeTriangleInput& input) {
    const Grade1<mpz_class> t0 = fromVec3<mpz_class>(input.tri[0]);
    const Grade1<mpz_class> t1 = fromVec3<mpz_class>(input.tri[1]);
    const Grade1<mpz_class> t2 = fromVec3<mpz_class>(input.tri[2]);
    const Grade1<mpz_class> e0 = fromVec3<mpz_class>(input.edge[0]);
    const Grade1<mpz_class> e1 = fromVec3<mpz_class>(input.edge[1]);
    return toVec3(meet(join(e0, e1), join(join(t0, t1), t2)));
}

Vec3<double> triangleTriplePoint(const TriangleTripleInput& input) {
    Grade3<mpz_class> T[3];
    for (int i = 0; i < 3; ++i) {
        const Grade1<mpz_class> a = fromVec3<mpz_class>(input.tri[i][0]);
        const Grade1<mpz_class> b = fromVec3<mpz_class>(input.tri[i][1]);
        const Grade1<mpz_class> c = fromVec3<mpz_class>(input.tri[i][2]);
        T[i] = join(join(a, b), c);
    }
    return toVec3(meet(meet(T[0], T[1]), T[2]));
}

bool edgeTriangleEmptyApprox(const EdgeTriangleInput& input) {
    const Grade1<double> t0 = fromVec3<double>(input.tri[0]);
    const Grade1<double> t1 = fromVec3<double>(input.tri[1]);
    const Grade1<double> t2 = fromVec3<double>(input.tri[2]);
    const Grade1<double> e0 = fromVec3<double>(input.edge[0]);
    const Grade1<double> e1 = fromVec3<double>(input.edge[1]);
    const Grade2<double> E = join(e0, e1);
    const Grade2<double> t01 = join(t0, t1);
    const Grade3<double> T = join(t01, t2);
    Grade1<double> P = meet(E, T);
    if (P[3] < 0) {
        P = negate(P);
    }
    return inner(E, join(P, e1)) < 0 || inner(E, join(e0, P)) < 0 || inner(T, join(join(P, t1), t2)) < 0 ||
           inner(T, join(join(t0, P), t2)) < 0 || inner(T, join(t01, P)) < 0;
}

bool triangleTripleEmptyApprox(const TriangleTripleInput& input) {
    Grade1<double> c[3][3];
    Grade3<double> T[3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            c[i][j] = fromVec3<double>(input.tri[i][j]);
        }
        T[i] = join(join(c[i][0], c[i][1]), c[i][2]);
    }
    Grade1<double> P = meet(meet(T[0], T[1]), T[2]);
    if (P[3] < 0) {
        P = negate(P);
    }
    for (int k = 0; k < 3; ++k) {
        const Grade1<double>* t = c[k];
        if (inner(T[k], join(join(P, t[1]), t[2])) < 0 || inner(T[k], join(join(t[0], P), t[2])) < 0 ||
            inner(T[k], join(join(t[0], t[1]), P)) < 0) {
            return true;
        }
    }
    return false;
}

Vec3<double> edgeTrianglePointApprox(const EdgeTriangleInput& input) {
    const Grade2<double> E = join(fromVec3<double>(input.edge[0]), fromVec3<double>(input.edge[1]));
    const Grade3<double> T = join(join(fromVec3<double>(input.tri[0]), fromVec3<double>(input.tri[1])),
                                  fromVec3<double>(input.tri[2]));
    return toVec3(meet(E, T));
}

Vec3<double> triangleTriplePointApprox(const TriangleTripleInput& input) {
    Grade3<double> T[3];
    for (int i = 0; i < 3; ++i) {
        T[i] = join(join(fromVec3<double>(input.tri[i][0]), fromVec3<double>(input.tri[i][1])),
                    fromVec3<double>(input.tri[i][2]));
    }
    return toVec3(meet(meet(T[0], T[1]), T[2]));
}

} // namespace OrvikKerf
