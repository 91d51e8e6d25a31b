// Vec3 arithmetic and measures, exactly as their formulas evaluate.
#include "kerf/vec3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>
#include <sstream>

namespace vec3_test {

using V = OrvikKerf::Vec3<double>;
using namespace OrvikKerf;

// A fresh stream has default formatting, so the text never depends on flags or precision left over
// from another check.
std::string text(const V& v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

TEST(KerfVec3, ArithmeticAndIndexing) {
    V v(1, 2.5, -3);
    const V w(0.5, -1, 4);
    EXPECT_EQ(v + w, V(1.5, 1.5, 1));
    EXPECT_EQ(v - w, V(0.5, 3.5, -7));
    EXPECT_EQ(2.0 * v, V(2, 5, -6));
    EXPECT_EQ(v / 2.0, V(0.5, 1.25, -1.5));
    EXPECT_EQ(-v, V(-1, -2.5, 3));
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], 2.5);
    EXPECT_EQ(v[2], -3);
    v[1] = 7;
    EXPECT_EQ(v.y, 7);

    // Each compound operator must return the object itself, which the address comparison shows.
    // The steps build on each other: (1, 7, -3) plus w gives (1.5, 6, 1), minus w gives v again,
    // times 4 gives (4, 28, -12), and over 8 gives (0.5, 3.5, -1.5). These values are exact in
    // binary, so no tolerance is needed.
    V u = v;
    EXPECT_EQ(&(u += w), &u);
    EXPECT_EQ(u, V(1.5, 6, 1));
    EXPECT_EQ(&(u -= w), &u);
    EXPECT_EQ(u, v);
    EXPECT_EQ(&(u *= 4.0), &u);
    EXPECT_EQ(u, V(4, 28, -12));
    EXPECT_EQ(&(u /= 8.0), &u);
    EXPECT_EQ(u, V(0.5, 3.5, -1.5));

    // Division by zero follows floating-point arithmetic.
    const V inf = V(1, -1, 0) / 0.0;
    EXPECT_EQ(inf.x, std::numeric_limits<double>::infinity());
    EXPECT_EQ(inf.y, -std::numeric_limits<double>::infinity());
    // 0 / 0 is NaN, which compares unequal even to itself, so an equality check could not pass
    // here.
    EXPECT_TRUE(std::isnan(inf.z));
}

TEST(KerfVec3, ProductsAndMeasures) {
    const V a(1, 2, 3);
    const V b(4, 5, 6);
    const V c(7, 8, 10);
    EXPECT_EQ(dot(a, b), 32);
    EXPECT_EQ(cross(a, b), V(-3, 6, -3));
    EXPECT_EQ(cross(V(1, 0, 0), V(0, 1, 0)), V(0, 0, 1));
    // By hand: cross(a, b) is (-3, 6, -3), and its dot product with c is -21 + 48 - 30 = -3.
    EXPECT_EQ(determinant(a, b, c), -3);
    EXPECT_EQ(determinant(a, b, c), dot(cross(a, b), c));
    EXPECT_EQ(determinant(V(1, 0, 0), V(0, 1, 0), V(0, 0, 1)), 1);
    EXPECT_EQ(lengthSquared(V(3, -4, 12)), 169);
    EXPECT_EQ(length(V(3, -4, 12)), 13);
    EXPECT_EQ(absolute(V(-1, 0, -2.5)), V(1, 0, 2.5));

    // The determinant is evaluated in its stated order: (ax*by - ay*bx)*cz - (ax*bz - az*bx)*cy +
    // (ay*bz - az*by)*cx. These values give different doubles in other orders.
    const V p(1e16, 1, 3), q(1, 1e-16, 7), r(0.1, 3, 1e16);
    const double expected =
        (p.x * q.y - p.y * q.x) * r.z - (p.x * q.z - p.z * q.x) * r.y + (p.y * q.z - p.z * q.y) * r.x;
    EXPECT_EQ(determinant(p, q, r), expected);
}

TEST(KerfVec3, ComponentwiseExtremes) {
    const V v(1, -2, 0.0);
    const V w(0, 3, -0.0);
    EXPECT_EQ(componentMax(v, w), V(1, 3, 0));
    EXPECT_EQ(componentMin(v, w), V(0, -2, 0));
    // On equality the first argument's component: the sign of zero shows which.
    EXPECT_FALSE(std::signbit(componentMax(v, w).z));
    EXPECT_FALSE(std::signbit(componentMin(v, w).z));
    // With the arguments swapped the result must be -0.0. Equality treats both zeros as the same,
    // so only signbit can tell which argument was taken.
    EXPECT_TRUE(std::signbit(componentMax(w, v).z));
    EXPECT_TRUE(std::signbit(componentMin(w, v).z));

    // Ties go to the lowest axis: (0, 1, 1) gives 1 and (2, 1, 2) gives 0. Components are compared
    // with their signs, not by magnitude, so (-1, -2, -3) gives axis 0 and -1.
    const struct {
        V v;
        int axis;
        double largest;
    } cases[] = {
        {V(1, 1, 1), 0, 1},     {V(0, 1, 1), 1, 1}, {V(1, 1, 2), 2, 2}, {V(2, 1, 2), 0, 2},
        {V(1, 2, 2), 1, 2},     {V(0, 0, 0), 0, 0}, {V(1, 0, 2), 2, 2}, {V(-1, -2, -3), 0, -1},
        {V(-3, -2, -1), 2, -1}, {V(1, 3, 2), 1, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(largestAxis(c.v), c.axis) << c.v;
        EXPECT_EQ(largestComponent(c.v), c.largest) << c.v;
    }
}

TEST(KerfVec3, StreamOutput) {
    EXPECT_EQ(text(V(1, 2.5, -3)), "[1,2.5,-3]");
    std::ostringstream out;
    // Precision stays set on the stream, so it must reach all three components: 12345 at three
    // significant digits becomes 1.23e+04.
    out << std::setprecision(3) << V(1.0 / 3.0, 2e-10, 12345);
    EXPECT_EQ(out.str(), "[0.333,2e-10,1.23e+04]");
    std::ostringstream fixed;
    // In fixed notation the precision counts digits after the point. -0.25 lies exactly halfway,
    // and the expected text takes the even digit, -0.2.
    fixed << std::fixed << std::setprecision(1) << V(1, -0.25, 2);
    EXPECT_EQ(fixed.str(), "[1.0,-0.2,2.0]");
}

} // namespace vec3_test
