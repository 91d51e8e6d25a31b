// Rotation through its direction-cosine matrix: construction from a matrix, frame edits (mirror,
// stretch, make_axes_positive), shared-axis interpolation, 3-2-1 Euler angles, and the rotation of
// vectors, tensors and stiffness matrices.
#include "rotation_test_util.h"

#include <vector>

#include <Eigen/Dense>

using OrvikMesh::OrvikErrorCode;
using namespace rotation_test;

namespace {

const std::string kCMatLine = "transform_CMat method of class Rotation";

// The nested list gives one row per inner list, so {{2, 3, 4}} is a 1x3 matrix. The result keeps a
// run-time size, which lets one helper build the differently sized inputs below.
Eigen::MatrixXd matrix(std::initializer_list<std::initializer_list<double>> rows) {
    return Eigen::MatrixXd(rows);
}

// The frame whose rows are the given local axes.
Eigen::MatrixXd frame_of(const Eigen::Vector3d& u, const Eigen::Vector3d& v, const Eigen::Vector3d& n) {
    // Storing the axes as rows matches the layout that get_DCM returns. The axes are copied as
    // given, so callers must pass unit vectors that form a right-handed set.
    Eigen::MatrixXd M(3, 3);
    M.row(0) = u.transpose();
    M.row(1) = v.transpose();
    M.row(2) = n.transpose();
    return M;
}

} // namespace

TEST(RotationDCM, KnownMatrices) {
    // A tolerance of 0 makes isApprox demand the exact identity, with no rounding residue.
    EXPECT_TRUE(Rotation().get_DCM().isApprox(Eigen::Matrix3d::Identity(), 0.0));
    Eigen::Matrix3d z90;
    // Row 0 is the local x axis, which a turn of 90 degrees about z puts along global y.
    z90 << 0, 1, 0, -1, 0, 0, 0, 0, 1;
    EXPECT_LT((Rotation(CoordinateAxis::Z, 90.0).get_DCM() - z90).cwiseAbs().maxCoeff(), 1e-15);
    // Starting from zeros ensures that the comparison below passes only if the overload really
    // fills its argument.
    Eigen::Matrix3d out = Eigen::Matrix3d::Zero();
    Rotation(CoordinateAxis::Z, 90.0).get_DCM(out);
    EXPECT_LT((out - z90).cwiseAbs().maxCoeff(), 1e-15);
    // A fixed-size matrix is accepted as well.
    EXPECT_TRUE(quat_near(Rotation(z90), {kC45, 0.0, 0.0, kS45}, 1e-15));
    // Row 1 is the local y axis: a rotation about x by 90 puts it along global z.
    EXPECT_LT((Rotation(CoordinateAxis::X, 90.0).get_DCM().row(1) - Eigen::RowVector3d(0, 0, 1)).norm(),
              1e-15);
}

TEST(RotationDCM, ConstructFromMatrix) {
    struct Case {
        const char* name;
        Eigen::MatrixXd m;
        std::array<double, 4> expected;
    };
    // A quaternion holds the cosine and sine of half the angle, so the 200 degree case needs those
    // of 100. As cos 100 is about -0.174, negating the quaternion gives w = 0.174 and x = -0.985.
    const double s100 = std::sin(100.0 * 3.141592653589793 / 180.0);
    const double c100 = std::cos(100.0 * 3.141592653589793 / 180.0);
    // For z by 180 the diagonal is (-1, -1, 1), so w squared is (1 - 1 - 1 + 1) / 4 = 0 while z
    // squared is (1 + 1 + 1 + 1) / 4 = 1. Deriving the other components from w would divide by
    // zero, which is why the largest candidate has to be used.
    const Case cases[] = {
        {"z by 90", matrix({{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}), {kC45, 0.0, 0.0, kS45}},
        {"z by 180 chooses the z candidate",
         matrix({{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}),
         {0.0, 0.0, 0.0, 1.0}},
        {"unit matrix", Eigen::MatrixXd::Identity(3, 3), {1.0, 0.0, 0.0, 0.0}},
        {"1x1 of any value", matrix({{-7.5}}), {1.0, 0.0, 0.0, 0.0}},
        {"1x3 is read as 1x1", matrix({{2, 3, 4}}), {1.0, 0.0, 0.0, 0.0}},
        {"2x2 in-plane frame", matrix({{0, 1}, {-1, 0}}), {kC45, 0.0, 0.0, kS45}},
        // x by 200 degrees is (cos 100, sin 100, 0, 0) with w < 0: the x candidate wins and the result
        // is negated so that w >= 0.
        {"w made non-negative",
         Eigen::MatrixXd(Rotation(CoordinateAxis::X, 200.0).get_DCM()),
         {-c100, -s100, 0, 0}},
        // The four candidates sum to 1, so only a matrix of NaNs leaves none above 0.
        {"no candidate above 0 keeps the identity",
         Eigen::MatrixXd::Constant(3, 3, std::nan("")),
         {1.0, 0.0, 0.0, 0.0}},
    };
    for (const auto& c : cases) {
        const Rotation r(c.m);
        EXPECT_TRUE(quat_near(r, c.expected, 1e-15)) << c.name;
        // q and -q describe the same rotation, so the sign has to be fixed by a rule. The
        // comparison above would let a w of -1e-16 through its tolerance; this check does not.
        EXPECT_GE(r.get_quaternion()[0], 0.0) << c.name;
    }
}

TEST(RotationDCM, ImproperSizedMatrixThrows) {
    const char* message = "You're trying to create a rotation with an improper-sized DCM.";
    // The non-square 3x2 and 2x3 are refused although a 1x3 is accepted above, and a square 4x4 is
    // refused too, so the rule is not simply squareness. The 0x0 matrix covers empty input.
    const Eigen::MatrixXd bad[] = {Eigen::MatrixXd::Identity(4, 4), Eigen::MatrixXd(0, 0),
                                   Eigen::MatrixXd::Zero(3, 2), Eigen::MatrixXd::Zero(2, 3)};
    for (const auto& m : bad) {
        EXPECT_TRUE(throws_orvik([&] { Rotation r(m); }, OrvikErrorCode::ERR_GENERAL, message, kCtorLine))
            << m.rows() << "x" << m.cols();
    }
}

TEST(RotationFrame, Mirror) {
    struct Case {
        int axis;
        std::array<double, 4> expected;
    };
    // Mirroring the identity along x gives local x = -x, and local y is then reversed to -y, which
    // is 180 degrees about z. Along y the two sign changes of local y cancel and leave the
    // identity. Along z both y and z are reversed, which is 180 degrees about x.
    const Case cases[] = {{0, {0.0, 0.0, 0.0, 1.0}}, {1, {1.0, 0.0, 0.0, 0.0}}, {2, {0.0, 1.0, 0.0, 0.0}}};
    for (const auto& c : cases) {
        Rotation r;
        r.mirror(c.axis);
        EXPECT_TRUE(quat_near(r, c.expected, 1e-15)) << "axis " << c.axis;
    }
    // A general frame: the mirrored local axes are the reflected ones, local y reversed.
    const Rotation q(std::vector<double>{1.0, -2.0, 0.7}, 63.0);
    for (int axis = 0; axis < 3; ++axis) {
        // Multiplying by this matrix on the right negates one column of the DCM, that is, one
        // global component of each local axis.
        Eigen::Matrix3d reflect = Eigen::Matrix3d::Identity();
        reflect(axis, axis) = -1.0;
        Eigen::Matrix3d expected = q.get_DCM() * reflect; // rows: reflected local axes
        // A single reflection makes the determinant -1, which no rotation can represent. Reversing
        // one axis brings it back to +1.
        expected.row(1) *= -1.0;
        // mirror edits the rotation in place, so each axis starts from a new copy of q.
        Rotation r = q;
        r.mirror(axis);
        EXPECT_LT((r.get_DCM() - expected).cwiseAbs().maxCoeff(), 1e-14) << "axis " << axis;
    }
    Rotation r;
    // -1 and 3 are the nearest indices outside the accepted range, one on each side.
    for (int bad : {-1, 3}) {
        EXPECT_TRUE(throws_orvik([&] { r.mirror(bad); }, OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                                 "Axis index must be 0, 1 or 2 but is " + std::to_string(bad) + ".",
                                 " function mirror"));
    }
}

TEST(RotationFrame, Stretch) {
    Rotation identity;
    // Local x of the identity already lies along the stretched axis, so it only gets longer and
    // the frame does not turn.
    identity.stretch(0, 2.0);
    EXPECT_TRUE(quat_near(identity, {1.0, 0.0, 0.0, 0.0}, 1e-15));

    // Local x is (cos 45, sin 45). Doubling its x component halves the slope from 1 to 0.5, so the
    // new angle is atan(0.5), about 26.565 degrees.
    Rotation r(CoordinateAxis::Z, 45.0);
    r.stretch(0, 2.0);
    const double expectedAngle = std::atan(0.5) * 180.0 / 3.141592653589793; // 26.565...
    EXPECT_TRUE(quat_near(r, Rotation(CoordinateAxis::Z, expectedAngle).get_quaternion(), 1e-15));

    // Local x along global z: the local y axis is taken against the global y axis instead of 0/0.
    Rotation vertical(CoordinateAxis::Y, -90.0);
    // The special case below is reached only if local x really lies along global z, so the
    // starting frame is checked first.
    ASSERT_LT((vertical.get_DCM().row(0) - Eigen::RowVector3d(0, 0, 1)).norm(), 1e-15);
    vertical.stretch(2, 3.0);
    // Local y is global y cross local x: (0, 1, 0) x (0, 0, 1) = (1, 0, 0). Local z is then local
    // x cross local y: (0, 0, 1) x (1, 0, 0) = (0, 1, 0).
    const Eigen::MatrixXd expected = frame_of({0, 0, 1}, {1, 0, 0}, {0, 1, 0});
    // Eigen's maxCoeff has no defined result when entries are NaN, so finiteness is checked
    // separately.
    EXPECT_TRUE(vertical.get_DCM().allFinite());
    EXPECT_LT((vertical.get_DCM() - expected).cwiseAbs().maxCoeff(), 1e-15);

    // Local x of the identity is (1, 0, 0), so a factor of 0 along axis 0 leaves a zero vector
    // that has no direction.
    Rotation collapse;
    EXPECT_TRUE(throws_orvik([&] { collapse.stretch(0, 0.0); }, OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                             "Stretching by 0 along axis 0 collapses the local x axis to zero length.",
                             " function stretch"));
    EXPECT_TRUE(throws_orvik([&] { collapse.stretch(3, 2.0); }, OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                             "Axis index must be 0, 1 or 2 but is 3.", " function stretch"));
    // Both refused calls must leave the rotation as it was.
    EXPECT_TRUE(collapse.is_identity());
}

TEST(RotationFrame, MakeAxesPositive) {
    const double pi = 3.141592653589793;
    struct Case {
        const char* name;
        Rotation input;
        Eigen::MatrixXd expected; // rows: local axes
    };
    // Gives the unit vector in the xy plane at an angle in degrees, used to write down the
    // expected rows for the two cases at the tolerance.
    auto in_plane = [](double degrees) {
        const double a = degrees * 3.141592653589793 / 180.0;
        return Eigen::Vector3d(std::cos(a), std::sin(a), 0.0);
    };
    // Local x at 90 degrees + delta: its x component is about -delta, against the tolerance 1e-10.
    const double inside = 90.0 + 5e-11 * 180.0 / pi;
    // Here the x component is about -2e-10, twice the tolerance, so local x is flipped. With 5e-11
    // above it is only half the tolerance and the axis keeps its direction.
    const double outside = 90.0 + 2e-10 * 180.0 / pi;
    // In the z by 180 case local x = (-1, 0, 0) is flipped, local z stays, and y = z cross x gives
    // (0, 1, 0). In the x by 90 case local z becomes (0, 1, 0), and (0, 1, 0) x (1, 0, 0) = (0, 0,
    // -1) is the new local y.
    const Case cases[] = {
        {"identity", Rotation(), frame_of({1, 0, 0}, {0, 1, 0}, {0, 0, 1})},
        {"z by 180", Rotation(CoordinateAxis::Z, 180.0), frame_of({1, 0, 0}, {0, 1, 0}, {0, 0, 1})},
        {"x by 180", Rotation(CoordinateAxis::X, 180.0), frame_of({1, 0, 0}, {0, 1, 0}, {0, 0, 1})},
        // Local z = -y lies in the xy plane: flipped by its y component; local y rebuilt as z cross x.
        {"x by 90", Rotation(CoordinateAxis::X, 90.0), frame_of({1, 0, 0}, {0, 0, -1}, {0, 1, 0})},
        {"x component inside the tolerance", Rotation(CoordinateAxis::Z, inside),
         frame_of(in_plane(inside), in_plane(inside + 90.0), {0, 0, 1})},
        {"x component outside the tolerance", Rotation(CoordinateAxis::Z, outside),
         frame_of(in_plane(outside - 180.0), in_plane(outside - 90.0), {0, 0, 1})},
    };
    for (const auto& c : cases) {
        Rotation r = c.input;
        r.make_axes_positive();
        // The tolerance is far below the 5e-11 offset, so an implementation that snapped the small
        // x component to zero would fail.
        EXPECT_LT((r.get_DCM() - c.expected).cwiseAbs().maxCoeff(), 1e-15) << c.name;
    }
}

TEST(RotationFrame, InterpolateSharedAxis) {
    Eigen::VectorXd half(2);
    half << 0.5, 0.5;
    Eigen::VectorXd quarter(2);
    quarter << 0.25, 0.75;

    Rotation r;
    // With a shared axis the angles themselves are blended: 0.5 * 10 + 0.5 * 50 = 30 degrees.
    r.interpolate_shared_axis(half, {Rotation(CoordinateAxis::Z, 10.0), Rotation(CoordinateAxis::Z, 50.0)});
    EXPECT_TRUE(quat_near(r, Rotation(CoordinateAxis::Z, 30.0).get_quaternion(), 1e-15));

    // A rotation by 0 has no axis of its own, yet it must still count as sharing the x axis: 0.25
    // * 0 + 0.75 * 80 = 60 degrees.
    r.interpolate_shared_axis(quarter, {Rotation(CoordinateAxis::X, 0.0), Rotation(CoordinateAxis::X, 80.0)});
    EXPECT_TRUE(quat_near(r, Rotation(CoordinateAxis::X, 60.0).get_quaternion(), 1e-15));

    // The second rotation stored as -q: still 30 degrees about z, not -10.
    const auto q50 = Rotation(CoordinateAxis::Z, 50.0).get_quaternion();
    r.interpolate_shared_axis(
        half, {Rotation(CoordinateAxis::Z, 10.0), Rotation(-q50[0], -q50[1], -q50[2], -q50[3])});
    EXPECT_TRUE(quat_near(r, Rotation(CoordinateAxis::Z, 30.0).get_quaternion(), 1e-15, true));

    const Rotation first(std::vector<double>{1.0, 2.0, 3.0}, 40.0);
    // Equal inputs must come back bit for bit, so the comparison has no tolerance.
    r.interpolate_shared_axis(half, {first, first});
    EXPECT_EQ(r.get_quaternion(), first.get_quaternion());

    // The x and y axes are not shared, so there is no common angle to blend. The result must then
    // be exactly that of set_weighted_average with the same weights.
    const std::vector<Rotation> unrelated = {Rotation(CoordinateAxis::X, 30.0),
                                             Rotation(CoordinateAxis::Y, 50.0)};
    Rotation average;
    average.set_weighted_average(quarter, unrelated);
    r.interpolate_shared_axis(quarter, unrelated);
    EXPECT_EQ(r.get_quaternion(), average.get_quaternion());

    // The number of weights sets how many rotations are required: two weights with one rotation
    // are refused.
    EXPECT_TRUE(throws_orvik(
        [&] { r.interpolate_shared_axis(half, {first}); }, OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
        "Expected at least 2 rotations to interpolate but received 1.", " function interpolate_shared_axis"));
    // Empty weights do not lower the requirement to zero; at least one rotation is still asked
    // for.
    EXPECT_TRUE(throws_orvik([&] { r.interpolate_shared_axis(Eigen::VectorXd(), {}); },
                             OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                             "Expected at least 1 rotations to interpolate but received 0.",
                             " function interpolate_shared_axis"));
}

TEST(RotationEuler, KnownAngles) {
    std::vector<double> angles;
    // The vector starts empty, so the call has to size it to three entries itself.
    EXPECT_TRUE(Rotation().get_euler_angles_321(angles));
    EXPECT_EQ(angles, (std::vector<double>{0.0, 0.0, 0.0}));

    EXPECT_TRUE(Rotation(CoordinateAxis::Z, 30.0).get_euler_angles_321(angles));
    // The first angle belongs to z and has the opposite sign of the angle the rotation was built
    // with.
    EXPECT_NEAR(angles[0], -30.0, 1e-13);
    EXPECT_NEAR(angles[1], 0.0, 1e-13);
    EXPECT_NEAR(angles[2], 0.0, 1e-13);

    // Gimbal lock: false, nothing written (entries that existed keep their values, new ones are 0).
    std::vector<double> kept = {7.0, 8.0};
    EXPECT_FALSE(Rotation(CoordinateAxis::Y, 90.0).get_euler_angles_321(kept));
    // The vector is brought to three entries even when the call returns false, so callers must
    // test the return value and not the size.
    EXPECT_EQ(kept, (std::vector<double>{7.0, 8.0, 0.0}));
}

TEST(RotationEuler, GimbalLockBandFromBothSides) {
    // About y by 90 - d: |M(2,0)| = cos d, so 1 - |M(2,0)| is about d^2 / 2 against the band 1e-8.
    const double pi = 3.141592653589793;
    struct Case {
        double d;
        bool expected;
    };
    // For d = 1e-4 the gap is d^2 / 2 = 5e-9, inside the band of 1e-8, so the call must fail. For
    // d = 2e-4 it is 2e-8, outside the band, and the angles are available. Negative d approaches
    // from beyond 90 degrees.
    const Case cases[] = {{1e-4, false}, {2e-4, true}, {-1e-4, false}, {-2e-4, true}};
    for (const auto& c : cases) {
        // The sign repeats each case near -90 degrees, where M(2,0) has the opposite sign, so a
        // check without the absolute value would miss one side.
        for (double sign : {1.0, -1.0}) {
            std::vector<double> angles;
            const Rotation r(CoordinateAxis::Y, sign * (90.0 - c.d * 180.0 / pi));
            EXPECT_EQ(r.get_euler_angles_321(angles), c.expected) << "d " << c.d << " sign " << sign;
        }
    }
}

TEST(RotationApply, RotateVector) {
    const Rotation z90(CoordinateAxis::Z, 90.0);
    Eigen::VectorXd out;
    z90.rotate_vector(Eigen::Vector3d(1, 0, 0), out);
    // Global x in a frame whose local x is global y: local components (0, -1, 0).
    EXPECT_LT((out - Eigen::Vector3d(0, -1, 0)).norm(), 1e-15);

    Eigen::VectorXd inPlace = Eigen::Vector3d(0, 1, 0);
    // Input and output are the same object, so the product has to be complete before the result is
    // stored. Otherwise later components would be computed from entries already overwritten.
    z90.rotate_vector(inPlace, inPlace);
    EXPECT_LT((inPlace - Eigen::Vector3d(1, 0, 0)).norm(), 1e-15);

    // The identity passes a vector of any length through unchanged, while the same five entries
    // are refused below once there is a real rotation.
    Eigen::VectorXd five = Eigen::VectorXd::LinSpaced(5, 1, 5);
    Rotation().rotate_vector(five, out);
    EXPECT_EQ(out, five);

    EXPECT_TRUE(
        throws_orvik([&] { z90.rotate_vector(five, out); }, OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                     "Expected a vector of 3 entries to rotate but received 5.", " function rotate_vector"));
}

TEST(RotationApply, RotateTensor) {
    // The axis has no zero component, so no entry of the matrix vanishes and a swapped index or a
    // missing transpose shows in the result.
    const Rotation q(std::vector<double>{0.3, -1.0, 2.0}, 47.0);
    Eigen::MatrixXd t(3, 3);
    t << 1, 2, 3, 2, 5, 6, 3, 6, 9;
    Eigen::MatrixXd out;
    q.rotate_tensor(t, out);
    const Eigen::Matrix3d M = q.get_DCM();
    EXPECT_LT((out - M * t * M.transpose()).cwiseAbs().maxCoeff(), 1e-13);
    // Rotating in place must give exactly the same numbers as writing to a separate output.
    q.rotate_tensor(t, t);
    EXPECT_EQ(out, t);

    // Only the identity accepts this 2x4 shape; the same matrix with q must be refused.
    Eigen::MatrixXd odd = Eigen::MatrixXd::Constant(2, 4, 3.0);
    Rotation().rotate_tensor(odd, out);
    EXPECT_EQ(out, odd);
    EXPECT_TRUE(throws_orvik([&] { q.rotate_tensor(odd, out); }, OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                             "Expected a 3x3 tensor to rotate but received 2x4.", " function rotate_tensor"));
}

TEST(RotationApply, VoigtMatricesExampleRows) {
    const Rotation q(std::vector<double>{1.0, 0.4, -0.6}, 71.0);
    const Eigen::Matrix3d M = q.get_DCM();
    Eigen::MatrixXd Ts;
    Eigen::MatrixXd Te;
    q.get_stress_transformation(Ts);
    q.get_strain_transformation(Te);
    // The rows are indexed below, so a wrong size has to end the test here.
    ASSERT_EQ(Ts.rows(), 6);
    ASSERT_EQ(Te.cols(), 6);
    Eigen::RowVectorXd row0(6);
    // The columns run 11, 22, 33, 12, 23, 13. In M t M^T each off-diagonal stress appears twice,
    // as 12 and 21, which gives the factor 2 in the three shear columns.
    row0 << M(0, 0) * M(0, 0), M(0, 1) * M(0, 1), M(0, 2) * M(0, 2), 2 * M(0, 0) * M(0, 1),
        2 * M(0, 1) * M(0, 2), 2 * M(0, 0) * M(0, 2);
    EXPECT_LT((Ts.row(0) - row0).cwiseAbs().maxCoeff(), 1e-15);
    Eigen::RowVectorXd row3(6);
    // The shear entries of the strain vector hold twice the tensor component. The factor 2
    // therefore moves to the normal columns of a shear row, and the shear columns have none.
    row3 << 2 * M(0, 0) * M(1, 0), 2 * M(0, 1) * M(1, 1), 2 * M(0, 2) * M(1, 2),
        M(0, 0) * M(1, 1) + M(0, 1) * M(1, 0), M(0, 1) * M(1, 2) + M(0, 2) * M(1, 1),
        M(0, 0) * M(1, 2) + M(0, 2) * M(1, 0);
    EXPECT_LT((Te.row(3) - row3).cwiseAbs().maxCoeff(), 1e-15);
    // For an orthonormal M, T_epsilon is the inverse transpose of T_sigma.
    EXPECT_LT((Te - Ts.inverse().transpose()).cwiseAbs().maxCoeff(), 1e-13);

    // The 3x3 forms read only the in-plane entries M(0,0), M(0,1), M(1,0), M(1,1).
    Eigen::MatrixXd Ts2;
    Eigen::MatrixXd Te2;
    q.get_stress_transformation_2D(Ts2);
    q.get_strain_transformation_2D(Te2);
    Eigen::MatrixXd expected2(3, 3);
    // Rows and columns run 11, 22, 12, so the shear terms stand in the last row and column.
    expected2 << M(0, 0) * M(0, 0), M(0, 1) * M(0, 1), 2 * M(0, 0) * M(0, 1), M(1, 0) * M(1, 0),
        M(1, 1) * M(1, 1), 2 * M(1, 0) * M(1, 1), M(0, 0) * M(1, 0), M(0, 1) * M(1, 1),
        M(0, 0) * M(1, 1) + M(0, 1) * M(1, 0);
    EXPECT_LT((Ts2 - expected2).cwiseAbs().maxCoeff(), 1e-15);
    // Turns the stress form into the strain form: the shear row is doubled and the shear column
    // halved. 2 * M(0,0) * M(0,1) becomes M(0,0) * M(0,1), while the corner entry gets both
    // factors and stays as it was.
    expected2.row(2) *= 2.0;
    expected2.col(2) /= 2.0;
    EXPECT_LT((Te2 - expected2).cwiseAbs().maxCoeff(), 1e-15);
}

TEST(RotationApply, TransformCMatSizesAndAxes) {
    Eigen::MatrixXd C2(3, 3);
    // The two normal stiffnesses, 140 and 10, are far apart, so an exchange of directions 1 and 2
    // is easy to see.
    C2 << 140, 3, 0, 3, 10, 0, 0, 0, 5;
    Eigen::MatrixXd out;

    // The identity copies C of any size.
    const Eigen::MatrixXd any = Eigen::MatrixXd::Constant(4, 5, 2.0);
    Rotation().transform_CMat(any, out);
    EXPECT_EQ(out, any);

    // About z by 90: the fibre direction turns from 1 to 2.
    Rotation(CoordinateAxis::Z, 90.0).transform_CMat(C2, out);
    Eigen::MatrixXd swapped(3, 3);
    // A quarter turn exchanges the two normal stiffnesses and leaves the coupling term 3 and the
    // shear term 5 in place.
    swapped << 10, 3, 0, 3, 140, 0, 0, 0, 5;
    EXPECT_LT((out - swapped).cwiseAbs().maxCoeff(), 1e-12);

    // Marks the output with a size and value that no successful call below could leave, so a write
    // made before a refusal would be noticed.
    out = Eigen::MatrixXd::Constant(1, 1, -1.0);
    const char* notZ =
        "You are trying to rotate a 2D material about an axis other than z! This does not make sense";
    // Both directions of turn are tried, because the test for an axis other than z must not depend
    // on the sign of the quaternion's x component.
    for (double angle : {90.0, -90.0}) {
        EXPECT_TRUE(throws_orvik([&] { Rotation(CoordinateAxis::X, angle).transform_CMat(C2, out); },
                                 OrvikErrorCode::ERR_GENERAL, notZ, kCMatLine))
            << angle;
    }
    // The turn is about z but is not the identity, so neither the copy of any size nor the 2D axis
    // error applies and the size check decides.
    const Rotation q(CoordinateAxis::Z, 30.0);
    EXPECT_TRUE(throws_orvik([&] { q.transform_CMat(Eigen::MatrixXd::Identity(4, 4), out); },
                             OrvikErrorCode::ERR_GENERAL,
                             "Expected to rotate 6x6 stiffness tensor but received 4x4 instead!", kCMatLine));
    // The row count is right and only the column count is wrong, so both dimensions have to be
    // checked.
    EXPECT_TRUE(throws_orvik([&] { q.transform_CMat(Eigen::MatrixXd::Identity(6, 5), out); },
                             OrvikErrorCode::ERR_GENERAL,
                             "Expected to rotate 6x6 stiffness tensor but received 6x5 instead!", kCMatLine));
    EXPECT_EQ(out, Eigen::MatrixXd::Constant(1, 1, -1.0)); // untouched by the failures
}
