// Rotation as a quaternion value: construction, composition, averages, axis/angle, text and binary
// records, and the failures of each.
#include "rotation_test_util.h"

#include <cstring>
#include <limits>
#include <sstream>
#include <vector>

#include <Eigen/Core>

using OrvikMesh::OrvikErrorCode;
using namespace rotation_test;

namespace {

// Exercises Rotation through small cases whose four components can be worked out by hand, such as
// 90 degrees giving the cosine and sine of 45. half_angle supplies expected quaternions for turns
// about one axis, with index 1, 2 or 3 selecting x, y or z, and scaled produces values off unit
// length. Because the four-value constructor stores its input untouched, the cases can also reach
// states that an axis and angle would not give, such as a zero quaternion or w above 1. Failure
// cases check error code, message and origin, and several also check that the object kept its
// former value.
std::array<double, 4> half_angle(double degrees, int axis) {
    const double h = degrees * 3.141592653589793 / 360.0;
    std::array<double, 4> q = {std::cos(h), 0.0, 0.0, 0.0};
    q[axis] = std::sin(h);
    return q;
}

// The rotation's four components multiplied by a factor.
Rotation scaled(const Rotation& r, double factor) {
    const auto q = r.get_quaternion();
    // The four-value constructor does not normalise, so the factor survives and the result has the
    // length of r times the factor.
    return Rotation(q[0] * factor, q[1] * factor, q[2] * factor, q[3] * factor);
}

} // namespace

// One value per element node is stored and copied in bulk: four doubles and nothing else.
static_assert(sizeof(Rotation) == 4 * sizeof(double));

TEST(RotationConstruct, DefaultIsIdentity) {
    const Rotation r;
    EXPECT_EQ(r.get_quaternion(), (std::array<double, 4>{1.0, 0.0, 0.0, 0.0}));
    EXPECT_TRUE(r.is_identity());
}

TEST(RotationConstruct, AboutGlobalAxis) {
    struct Case {
        const char* name;
        CoordinateAxis axis;
        double angle;
        std::array<double, 4> expected;
    };
    const Case cases[] = {
        {"z by 90", CoordinateAxis::Z, 90.0, {kC45, 0.0, 0.0, kS45}},
        {"x by 0 is the identity", CoordinateAxis::X, 0.0, {1.0, 0.0, 0.0, 0.0}},
        {"x by 90", CoordinateAxis::X, 90.0, {kC45, kS45, 0.0, 0.0}},
        {"y by -90", CoordinateAxis::Y, -90.0, {kC45, 0.0, -kS45, 0.0}},
        {"z by 180", CoordinateAxis::Z, 180.0, half_angle(180.0, 3)},
        {"y by 360 is -identity", CoordinateAxis::Y, 360.0, half_angle(360.0, 2)},
    };
    for (const auto& c : cases) {
        // The tolerance is below the rounding of 1.0, yet 180 and 360 degrees still pass because
        // half_angle takes the same cosine and sine, including the tiny remainder that sin(pi)
        // leaves instead of zero.
        EXPECT_TRUE(quat_near(Rotation(c.axis, c.angle), c.expected, 1e-16)) << c.name;
    }
    // The cosine of zero is exactly 1, which is what the comparison of w needs.
    EXPECT_TRUE(Rotation(CoordinateAxis::X, 0.0).is_identity());
}

TEST(RotationConstruct, InvalidCoordinateAxisThrows) {
    // Zero is among the codes because a zero-initialised enum holds it; it must be refused, not
    // taken for an axis.
    for (int code : {0, 4, -1}) {
        EXPECT_TRUE(throws_orvik([&] { Rotation(static_cast<CoordinateAxis>(code), 10.0); },
                                 OrvikErrorCode::ERR_GENERAL, "Invalid value for CoordinateAxis.", kCtorLine))
            << "code " << code;
    }
}

TEST(RotationConstruct, AboutArbitraryAxis) {
    const Rotation unit(std::vector<double>{0.0, 0.0, 1.0}, 90.0);
    // An angle of 90 degrees enters as its half, so w and z are the cosine and sine of 45 degrees.
    EXPECT_TRUE(quat_near(unit, {kC45, 0.0, 0.0, kS45}, 1e-16));
    // Length of the axis does not matter; entries past the third are ignored.
    EXPECT_TRUE(quat_near(Rotation(std::vector<double>{0.0, 0.0, 5.0}, 90.0), unit.get_quaternion(), 0.0));
    EXPECT_TRUE(
        quat_near(Rotation(std::vector<double>{0.0, 0.0, 1.0, 7.0}, 90.0), unit.get_quaternion(), 0.0));
    // (1, 1, 1) by 120 degrees: (0.5, 0.5, 0.5, 0.5).
    EXPECT_TRUE(quat_near(Rotation(std::vector<double>{1.0, 1.0, 1.0}, 120.0), {0.5, 0.5, 0.5, 0.5}, 1e-15));
    // A non-finite axis is accepted (only an exactly zero length is refused).
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A NaN component makes the length NaN, which does not compare equal to zero, so the
    // zero-length check lets it through.
    EXPECT_NO_THROW(Rotation(std::vector<double>{nan, 0.0, 1.0}, 10.0));
}

TEST(RotationConstruct, BadArbitraryAxisThrows) {
    EXPECT_TRUE(throws_orvik(
        [] {
            Rotation(std::vector<double>{0.0, 0.0, 0.0}, 10.0);
        },
        OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, "Input rotation axis has zero length.", kCtorLine));
    // Three components are the minimum, not an exact count: four were accepted above, two are
    // refused here with the count in the message.
    EXPECT_TRUE(throws_orvik(
        [] {
            Rotation(std::vector<double>{0.0, 1.0}, 10.0);
        },
        OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, "A rotation axis needs three components but received 2.",
        kCtorLine));
}

TEST(RotationConstruct, FourValuesKeptAsGiven) {
    // The squared length is 4 + 1 + 0.25 + 9 = 14.25, so any hidden normalisation would show. Four
    // different values also reveal a swapped component order.
    const Rotation r(2.0, -1.0, 0.5, 3.0);
    EXPECT_EQ(r.get_quaternion(), (std::array<double, 4>{2.0, -1.0, 0.5, 3.0}));
    Rotation s;
    s.set_quaternion(std::array<double, 4>{0.1, 0.2, 0.3, 0.4});
    EXPECT_EQ(s.get_quaternion(), (std::array<double, 4>{0.1, 0.2, 0.3, 0.4}));
    s.set_quaternion(0.4, 0.3, 0.2, 0.1);
    EXPECT_EQ(s.get_quaternion(), (std::array<double, 4>{0.4, 0.3, 0.2, 0.1}));
}

TEST(RotationCompose, HamiltonProductsInBothOrders) {
    const Rotation p(CoordinateAxis::X, 90.0);
    const Rotation q(CoordinateAxis::Z, 90.0);
    Rotation post = p;
    post.post_multiply(q);
    // With c = s = 0.7071 the factors are (c, s, 0, 0) and (c, 0, 0, s). In p (x) q the y
    // component is -s * s = -0.5, in q (x) p it is +0.5, and the other three agree. The sign of y
    // alone tells the two orders apart.
    EXPECT_TRUE(quat_near(post, {0.5, 0.5, -0.5, 0.5}, 1e-15));
    Rotation pre = p;
    pre.pre_multiply(q);
    EXPECT_TRUE(quat_near(pre, {0.5, 0.5, 0.5, 0.5}, 1e-15));
}

TEST(RotationCompose, ArgumentMayBeTheRotationItself) {
    Rotation r(CoordinateAxis::Y, 30.0);
    // The argument aliases the object being changed, so the product must be complete before any
    // component is overwritten. Each call doubles the angle: 30, then 60, then 120 degrees.
    r.post_multiply(r);
    EXPECT_TRUE(quat_near(r, half_angle(60.0, 2), 1e-15));
    r.pre_multiply(r);
    EXPECT_TRUE(quat_near(r, half_angle(120.0, 2), 1e-15));
}

TEST(RotationCompose, Inverse) {
    const Rotation r(0.5, 0.5, 0.5, 0.5);
    EXPECT_EQ(r.inverse().get_quaternion(), (std::array<double, 4>{0.5, -0.5, -0.5, -0.5}));
    EXPECT_EQ(r.get_quaternion(), (std::array<double, 4>{0.5, 0.5, 0.5, 0.5}));
    // No division by the norm.
    EXPECT_EQ(Rotation(2.0, 2.0, 0.0, 0.0).inverse().get_quaternion(),
              (std::array<double, 4>{2.0, -2.0, 0.0, 0.0}));
    // For a unit quaternion the conjugate is the true inverse, so the product is the identity.
    // That would not hold for (2, 2, 0, 0) above, where it would be (8, 0, 0, 0).
    Rotation u(std::vector<double>{1.0, -2.0, 0.5}, 73.0);
    u.post_multiply(u.inverse());
    EXPECT_TRUE(quat_near(u, {1.0, 0.0, 0.0, 0.0}, 1e-15));
}

TEST(RotationCompose, AdditionalRotationEntersNegatedOnTheRight) {
    // Starting from the identity leaves the added rotation as the whole result, so its negated
    // sign can be read off directly.
    Rotation byVector;
    byVector.apply_additional_rotation(std::vector<double>{0.0, 0.0, 1.0}, 90.0);
    EXPECT_TRUE(quat_near(byVector, {kC45, 0.0, 0.0, -kS45}, 1e-16));
    Rotation byAxis;
    byAxis.apply_additional_rotation(CoordinateAxis::Z, 90.0);
    EXPECT_TRUE(quat_near(byAxis, {kC45, 0.0, 0.0, -kS45}, 1e-16));

    // On the right: X(90) then additional z by 90 is X(90) (x) Z(-90).
    Rotation r(CoordinateAxis::X, 90.0);
    r.apply_additional_rotation(CoordinateAxis::Z, 90.0);
    Rotation expected(CoordinateAxis::X, 90.0);
    expected.post_multiply(Rotation(CoordinateAxis::Z, -90.0));
    EXPECT_TRUE(quat_near(r, expected.get_quaternion(), 1e-16));
}

TEST(RotationCompose, AdditionalRotationFailureLeavesRotationUnchanged) {
    Rotation r(CoordinateAxis::X, 40.0);
    // Kept for the check at the end: a refused axis must not leave a partly changed quaternion
    // behind. Both failures report the constructor as their origin, so the additional rotation is
    // refused while it is being built.
    const auto before = r.get_quaternion();
    EXPECT_TRUE(throws_orvik(
        [&] {
            r.apply_additional_rotation(std::vector<double>{0.0, 0.0, 0.0}, 5.0);
        },
        OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, "Input rotation axis has zero length.", kCtorLine));
    EXPECT_TRUE(throws_orvik([&] { r.apply_additional_rotation(static_cast<CoordinateAxis>(7), 5.0); },
                             OrvikErrorCode::ERR_GENERAL, "Invalid value for CoordinateAxis.", kCtorLine));
    EXPECT_EQ(r.get_quaternion(), before);
}

TEST(RotationValue, IsIdentityLooksAtWOnly) {
    EXPECT_TRUE(Rotation(1.0, 1e-9, 0.0, 0.0).is_identity());
    // Minus the identity turns nothing either, but its w is -1 and the method does not treat it as
    // the identity.
    EXPECT_FALSE(Rotation(-1.0, 0.0, 0.0, 0.0).is_identity());
    EXPECT_FALSE(Rotation(std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0, 0.0).is_identity());
}

TEST(RotationValue, Normalize) {
    Rotation r(2.0, 0.0, 0.0, 0.0);
    r.normalize();
    EXPECT_EQ(r.get_quaternion(), (std::array<double, 4>{1.0, 0.0, 0.0, 0.0}));
    Rotation s(1.0, 1.0, 1.0, 1.0);
    s.normalize();
    // The length of (1, 1, 1, 1) is exactly 2, so the division gives exact halves and the
    // tolerance can be zero.
    EXPECT_TRUE(quat_near(s, {0.5, 0.5, 0.5, 0.5}, 0.0));
    // A zero quaternion has no direction to keep, so normalize throws where a plain division would
    // produce NaN.
    Rotation zero(0.0, 0.0, 0.0, 0.0);
    EXPECT_TRUE(throws_orvik([&] { zero.normalize(); }, OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                             "Cannot normalize a rotation whose four components are all zero.",
                             " function normalize"));
}

TEST(RotationValue, AxisAngle) {
    struct Case {
        const char* name;
        Rotation rotation;
        std::vector<double> axis;
        double angle;
    };
    // The small angles guard against relying on acos(w) alone. For 1e-6 degrees the half angle is
    // 8.7e-9 radians and its cosine differs from 1 by only 3.8e-17, which rounds to exactly 1;
    // acos would return 0. The digits survive only in the vector part.
    const Case cases[] = {
        {"identity", Rotation(), {1.0, 0.0, 0.0}, 0.0},
        {"y by 90", Rotation(CoordinateAxis::Y, 90.0), {0.0, 1.0, 0.0}, 90.0},
        {"-z by 30", Rotation(CoordinateAxis::Z, -30.0), {0.0, 0.0, -1.0}, 30.0},
        {"w > 1 by rounding is clamped", Rotation(1.0 + 4e-16, 0.0, 0.0, 0.0), {1.0, 0.0, 0.0}, 0.0},
        // -identity: 360 degrees; its vector part is zero, so the axis is x rather than 0/0.
        {"-identity", Rotation(-1.0, 0.0, 0.0, 0.0), {1.0, 0.0, 0.0}, 360.0},
        {"z by 270 (w < 0)", Rotation(CoordinateAxis::Z, 270.0), {0.0, 0.0, 1.0}, 270.0},
        {"x by 1e-6 keeps its digits", Rotation(CoordinateAxis::X, 1e-6), {1.0, 0.0, 0.0}, 1e-6},
        {"below 1e-8 the axis is x", Rotation(CoordinateAxis::Z, 5e-9), {1.0, 0.0, 0.0}, 5e-9},
        // Off unit length the angle is 2 acos(w) (w clamped) and the axis (x, y, z) / sin(angle / 2).
        {"(0.5, 0.5, 0, 0): 120, not 90",
         Rotation(0.5, 0.5, 0.0, 0.0),
         {0.5 / std::sin(3.141592653589793 / 3.0), 0.0, 0.0},
         120.0},
        {"(0, 0, 0, 2): 180 about (0, 0, 2)", Rotation(0.0, 0.0, 0.0, 2.0), {0.0, 0.0, 2.0}, 180.0},
        {"(2, 0, 0, 0): w clamped to 1", Rotation(2.0, 0.0, 0.0, 0.0), {1.0, 0.0, 0.0}, 0.0},
        {"(-2, 0, 0, 0): w clamped to -1", Rotation(-2.0, 0.0, 0.0, 0.0), {1.0, 0.0, 0.0}, 360.0},
        // z by 1e-6 degrees scaled by 1 + 0.5e-12 (unit within tolerance: atan2 keeps the angle) and by
        // 1 + 2e-12 (off unit length: w exceeds 1, is clamped, and the angle is 0).
        {"1e-6 degrees, length 1 + 0.5e-12",
         scaled(Rotation(CoordinateAxis::Z, 1e-6), 1.0 + 0.5e-12),
         {0.0, 0.0, 1.0},
         1e-6},
        {"1e-6 degrees, length 1 + 2e-12",
         scaled(Rotation(CoordinateAxis::Z, 1e-6), 1.0 + 2e-12),
         {1.0, 0.0, 0.0},
         0.0},
    };
    for (const auto& c : cases) {
        // Deliberately wrong starting values: one entry instead of three and a negative angle show
        // that both outputs are replaced, whatever the caller passed in.
        std::vector<double> axis = {9.0};
        double angle = -1.0;
        c.rotation.get_axis_angle(axis, angle);
        ASSERT_EQ(axis.size(), 3u) << c.name;
        // The tolerance amounts to 1e-15 times the larger of 1 and the angle, so 1e-15 for the
        // tiny angles and 3.6e-13 at 360 degrees.
        EXPECT_NEAR(angle, c.angle, 1e-12 * std::max(1.0, c.angle) * 1e-3) << c.name;
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(axis[i], c.axis[i], 1e-15) << c.name << " axis " << i;
        }
    }
}

TEST(RotationAverage, OfTwo) {
    Rotation r;
    r.set_average(Rotation(), Rotation(CoordinateAxis::Z, 90.0));
    EXPECT_TRUE(quat_near(r, Rotation(CoordinateAxis::Z, 45.0).get_quaternion(), 1e-15));

    // q and -q are the same rotation: their average is that rotation, not a zero quaternion.
    const Rotation q(std::vector<double>{1.0, 2.0, -1.0}, 50.0);
    const auto c = q.get_quaternion();
    // Added component by component, these two would cancel to zero. One of them has to be flipped
    // to the other's sign first.
    r.set_average(q, Rotation(-c[0], -c[1], -c[2], -c[3]));
    EXPECT_TRUE(quat_near(r, c, 1e-15));
}

TEST(RotationAverage, NearHalfTurnStaysNearHalfTurn) {
    // 179 and 181 degrees about z, the second stored with the sign that makes w positive: the plain
    // component mean would be close to the identity.
    const Rotation a(CoordinateAxis::Z, 179.0);
    const Rotation b(CoordinateAxis::Z, -179.0);
    // Makes sure the case is the intended one: w is 0.0087 in both and z is +0.99996 and -0.99996,
    // so the dot product is close to -1. Without a sign flip the sum would keep only w and
    // normalise to the identity.
    ASSERT_LT(a.get_quaternion()[0] * b.get_quaternion()[0] + a.get_quaternion()[3] * b.get_quaternion()[3],
              0.0);
    Rotation mean;
    mean.set_average(a, b);
    std::vector<double> axis;
    double angle = 0.0;
    mean.get_axis_angle(axis, angle);
    EXPECT_NEAR(angle, 180.0, 1e-9);
    // A half turn about z and one about -z are the same rotation, so either sign of the axis is
    // accepted.
    EXPECT_NEAR(std::abs(axis[2]), 1.0, 1e-12);

    Eigen::VectorXd weights(2);
    weights << 0.5, 0.5;
    // Equal weights must reproduce set_average, including its handling of opposite signs.
    const Rotation weighted(weights, std::vector<Rotation>{a, b});
    weighted.get_axis_angle(axis, angle);
    EXPECT_NEAR(angle, 180.0, 1e-9);
    EXPECT_TRUE(quat_near(weighted, mean.get_quaternion(), 1e-15));
}

TEST(RotationAverage, Weighted) {
    Eigen::VectorXd weights(3);
    weights << 1.0, 2.0, 1.0; // not normalised: only the direction of the sum matters
    const std::vector<Rotation> rotations = {
        Rotation(CoordinateAxis::X, 10.0), Rotation(CoordinateAxis::X, 20.0),
        Rotation(CoordinateAxis::X, 30.0), Rotation(CoordinateAxis::Y, 80.0)};
    Rotation r;
    r.set_weighted_average(weights, rotations); // the fourth rotation has no weight and is ignored
    // The expected value is a plain weighted sum brought to unit length. No signs need flipping,
    // because the half angles 5, 10 and 15 degrees give quaternions that point nearly the same
    // way. With equal weights on 10 and 30 degrees the result is 20 degrees about x.
    std::array<double, 4> sum{};
    for (int i = 0; i < 3; ++i) {
        for (int c = 0; c < 4; ++c) {
            sum[c] += weights[i] * rotations[i].get_quaternion()[c];
        }
    }
    const double n = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2] + sum[3] * sum[3]);
    for (double& c : sum) {
        c /= n;
    }
    EXPECT_TRUE(quat_near(r, sum, 1e-15));
    EXPECT_TRUE(quat_near(Rotation(weights, rotations), sum, 1e-15));
}

TEST(RotationAverage, WeightedFailures) {
    Eigen::VectorXd weights(2);
    weights << 1.0, 1.0;
    Rotation r;
    EXPECT_TRUE(throws_orvik(
        [&] { r.set_weighted_average(weights, {Rotation()}); }, OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
        "Expected at least as many rotations as weights but received 1 rotations for 2 weights.",
        " function set_weighted_average"));
    // The counts now match, and 1 and -1 times the same identity cancel exactly, leaving a sum
    // that cannot be normalised.
    weights << 1.0, -1.0;
    EXPECT_TRUE(throws_orvik(
        [&] {
            r.set_weighted_average(weights, {Rotation(), Rotation()});
        },
        OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, "The weighted sum of the rotations has zero length.",
        " function set_weighted_average"));
    // Zero rotations for zero weights satisfies the count check, so the empty input is caught
    // later, by the length of its sum.
    EXPECT_TRUE(throws_orvik([&] { Rotation(Eigen::VectorXd(), std::vector<Rotation>{}); },
                             OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                             "The weighted sum of the rotations has zero length.",
                             " function set_weighted_average"));
    // Two refused averages must have left r at its default value.
    EXPECT_TRUE(r.is_identity());
}

TEST(RotationRecords, Text) {
    std::ostringstream identity;
    Rotation().print(identity);
    EXPECT_EQ(identity.str(), " Axis = <1, 0, 0>\tAngle = 0");

    std::ostringstream printed;
    Rotation(CoordinateAxis::Z, 90.0).print(printed);
    EXPECT_EQ(printed.str(), " Axis = <0, 0, 1>\tAngle = 90");

    std::ostringstream text;
    Rotation(CoordinateAxis::Z, 90.0).write_text(text);
    // The text record is bare numbers separated by tabs, without a line end, so a caller writing
    // several has to separate them itself.
    EXPECT_EQ(text.str(), "0\t0\t1\t90");

    // The stream's formatting is used.
    std::ostringstream fixed;
    // write_text sets no format or precision of its own, so the number of digits that reach a file
    // is up to the caller.
    fixed.setf(std::ios::fixed);
    fixed.precision(2);
    Rotation(CoordinateAxis::X, 45.0).write_text(fixed);
    EXPECT_EQ(fixed.str(), "1.00\t0.00\t0.00\t45.00");
}

TEST(RotationRecords, OffUnitLengthWritesTheAcosAngle) {
    // (0.5, 0.5, 0, 0): 120 degrees about (0.577..., 0, 0) in every form.
    const Rotation r(0.5, 0.5, 0.0, 0.0);
    std::ostringstream printed;
    r.print(printed);
    EXPECT_EQ(printed.str(), " Axis = <0.57735, 0, 0>\tAngle = 120");
    std::ostringstream text;
    r.write_text(text);
    EXPECT_EQ(text.str(), "0.57735\t0\t0\t120");

    std::stringstream io;
    r.write_binary(io);
    const std::string bytes = io.str();
    ASSERT_EQ(bytes.size(), 32u);
    double angle = 0.0;
    // The angle is the fourth double, at byte offset 24. Copying the bytes avoids reading a double
    // through a pointer that may not be aligned for it.
    std::memcpy(&angle, bytes.data() + 24, 8);
    EXPECT_NEAR(angle, 120.0, 1e-12);
    Rotation back;
    back.read_binary(io);
    // Reading back does not restore (0.5, 0.5, 0, 0). The axis is normalised and 120 degrees gives
    // cos 60 = 0.5 and sin 60 = sqrt(0.75), so a record written off unit length comes back as a
    // unit quaternion.
    EXPECT_TRUE(quat_near(back, {0.5, std::sqrt(0.75), 0.0, 0.0}, 1e-15));
}

TEST(RotationRecords, BinaryLayout) {
    std::ostringstream out;
    Rotation(CoordinateAxis::Z, 90.0).write_binary(out);
    // Little-endian doubles 0, 0, 1, 90.
    const unsigned char expected[32] = {0, 0, 0, 0, 0, 0, 0,    0,    0, 0, 0, 0, 0, 0,    0,    0,
                                        0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0, 0, 0, 0, 0, 0x80, 0x56, 0x40};
    const std::string bytes = out.str();
    ASSERT_EQ(bytes.size(), 32u);
    // A byte comparison is stricter than comparing numbers: a negative zero in the axis equals
    // zero as a double but would fail here.
    EXPECT_EQ(std::memcmp(bytes.data(), expected, 32), 0);

    std::istringstream in(std::string(reinterpret_cast<const char*>(expected), 32));
    // Starts from all zeros, so the result can only have come from the record.
    Rotation r(0.0, 0.0, 0.0, 0.0);
    r.read_binary(in);
    EXPECT_TRUE(quat_near(r, {kC45, 0.0, 0.0, kS45}, 1e-16));
}

TEST(RotationRecords, BinaryRoundTripOfSpecialRotations) {
    // Small angles and angles near 360 keep their digits (w alone would resolve only about 1e-6 degrees).
    const Rotation cases[] = {Rotation(),
                              Rotation(-1.0, 0.0, 0.0, 0.0),
                              Rotation(CoordinateAxis::Y, 180.0),
                              Rotation(CoordinateAxis::Z, 300.0),
                              Rotation(CoordinateAxis::X, 1e-3),
                              Rotation(std::vector<double>{1.0, 2.0, 3.0}, 1e-6),
                              Rotation(CoordinateAxis::Y, 360.0 - 1e-6)};
    for (const auto& c : cases) {
        std::stringstream io;
        c.write_binary(io);
        Rotation back;
        back.read_binary(io);
        const auto q = c.get_quaternion();
        // Minus the identity is stored as 360 degrees about x. Its half angle is pi, so it returns
        // as w = -1 with about 1e-16 left in x, which the tolerance absorbs.
        EXPECT_TRUE(quat_near(back, q, 1e-15, true)) << q[0] << " " << q[1] << " " << q[2] << " " << q[3];
    }
}

TEST(RotationRecords, BinaryReadFailures) {
    Rotation r(CoordinateAxis::X, 10.0);
    const auto before = r.get_quaternion();
    // Lengths of 0, 20 and 31 cover an empty stream, one that ends inside the third double and one
    // that is a single byte short.
    for (std::size_t length : {std::size_t{0}, std::size_t{20}, std::size_t{31}}) {
        std::istringstream in(std::string(length, '\0'));
        EXPECT_TRUE(
            throws_orvik([&] { r.read_binary(in); }, OrvikErrorCode::ERR_GENERAL,
                         "Could not read the 32 bytes of a rotation record: the stream ended or failed.",
                         " function read_binary"))
            << length << " bytes";
    }
    // A record with a zero axis is refused as the constructor refuses it.
    std::istringstream zeroAxis(std::string(32, '\0'));
    // These 32 bytes are a complete record, so the length check passes and the refusal comes from
    // the constructor.
    EXPECT_TRUE(throws_orvik([&] { r.read_binary(zeroAxis); }, OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                             "Input rotation axis has zero length.", kCtorLine));
    // Neither the short reads nor the refused axis may have changed r, so a record has to be read
    // and accepted in full before it is stored.
    EXPECT_EQ(r.get_quaternion(), before);
}
