// Rotation against an independent reference: 1000 random rotations whose matrices, products, axis/angle
// and Euler angles were computed once with SciPy (scripts/make_rotation_reference.py) and committed as
// tests/data/rotation/scipy_reference.txt; and the Voigt transforms against direct tensor algebra.
#include "rotation_test_util.h"

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "support/testpaths.h"

using namespace rotation_test;

namespace {

// Checks Rotation against precomputed numbers and hand-written tensor sums instead of against its
// own results. The table is parsed once, on the first call of reference_rows, and that one vector
// is shared by the tests that loop over it; next_row supplies the partner b for the two products.
// The other helpers build stiffness matrices and Voigt vectors and rotate a stiffness index by
// index, which gives the 6x6 transforms something to be compared with. A loop over an empty table
// would pass without checking anything, which is why TableIsComplete insists on the row count.
constexpr double kTol = 1e-12;
constexpr double kPi = 3.141592653589793;

// The vectors are sized to three up front because the reader fills them in place and never
// appends. The length of rotvec is the angle in radians, while euler is in degrees; ab and ba are
// the products with the row that next_row returns.
struct ReferenceRow {
    int index = 0;
    std::array<double, 4> a{};
    std::vector<double> rotvec = std::vector<double>(3);
    Eigen::Matrix3d dcm;
    std::array<double, 4> ab{};
    std::array<double, 4> ba{};
    std::vector<double> euler = std::vector<double>(3);
};

const std::vector<ReferenceRow>& reference_rows() {
    // A function-local static is initialised once, so the file is read a single time and the
    // returned reference stays valid for the tests. A file that cannot be opened gives an empty
    // vector and no failure at this point.
    static const std::vector<ReferenceRow> rows = [] {
        std::vector<ReferenceRow> result;
        std::ifstream in(OrvikTest::test_data_dir() + "/rotation/scipy_reference.txt");
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') {
                continue;
            }
            std::istringstream fields(line);
            ReferenceRow row;
            fields >> row.index;
            for (double& v : row.a) {
                fields >> v;
            }
            for (double& v : row.rotvec) {
                fields >> v;
            }
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c) {
                    fields >> row.dcm(r, c);
                }
            }
            for (double& v : row.ab) {
                fields >> v;
            }
            for (double& v : row.ba) {
                fields >> v;
            }
            for (double& v : row.euler) {
                fields >> v;
            }
            // A failed extraction sticks to the stream, so one check after the last field covers
            // all 28 numbers (1 + 4 + 3 + 9 + 4 + 4 + 3). Reaching the end of the line on the last
            // number sets only eofbit, which is not a failure. A bad row ends the reading; the
            // rows before it are kept.
            if (!fields) {
                ADD_FAILURE() << "malformed reference row: " << line.substr(0, 40);
                break;
            }
            result.push_back(row);
        }
        return result;
    }();
    return rows;
}

Rotation rotation_of(const std::array<double, 4>& q) {
    return Rotation(q[0], q[1], q[2], q[3]);
}

// Partner b of row i in the products ab and ba. The index wraps, so row 999 of 1000 is paired with
// row 0. The table must not be empty, since the modulus would then be zero.
const ReferenceRow& next_row(std::size_t i) {
    const auto& rows = reference_rows();
    return rows[(i + 1) % rows.size()];
}

// Difference of two angles in degrees, brought into [-180, 180] so that values on either side of
// the half turn compare as close: 179.5 and -179.5 differ by 359, which becomes -1.
double wrapped_difference(double a, double b) {
    double d = std::fmod(a - b, 360.0);
    if (d > 180.0) {
        d -= 360.0;
    } else if (d < -180.0) {
        d += 360.0;
    }
    return d;
}

// Voigt position of the tensor index pair (i, j) in the order 11, 22, 33, 12, 23, 13.
constexpr int kVoigt[3][3] = {{0, 3, 5}, {3, 1, 4}, {5, 4, 2}};

// Rotates a Voigt stiffness (engineering shear strains) as the fourth-order tensor it stands for:
// C'_ijkl = M_ip M_jq M_kr M_ls C_pqrs.
Eigen::MatrixXd rotate_stiffness_as_tensor(const Eigen::Matrix3d& M, const Eigen::MatrixXd& C) {
    Eigen::MatrixXd out = Eigen::MatrixXd::Zero(6, 6);
    for (int i = 0; i < 3; ++i) {
        // Only j >= i and l >= k are visited: six pairs each, so each of the 36 Voigt entries is
        // written once.
        for (int j = i; j < 3; ++j) {
            for (int k = 0; k < 3; ++k) {
                for (int l = k; l < 3; ++l) {
                    double sum = 0.0;
                    // The inner sum runs over all 81 index combinations, not just the ordered
                    // pairs. A shear entry is thus picked up through both (p, q) and (q, p), which
                    // supplies the factor 2 of engineering strain; C itself needs no extra factor.
                    for (int p = 0; p < 3; ++p) {
                        for (int q = 0; q < 3; ++q) {
                            for (int r = 0; r < 3; ++r) {
                                for (int s = 0; s < 3; ++s) {
                                    sum +=
                                        M(i, p) * M(j, q) * M(k, r) * M(l, s) * C(kVoigt[p][q], kVoigt[r][s]);
                                }
                            }
                        }
                    }
                    out(kVoigt[i][j], kVoigt[k][l]) = sum;
                }
            }
        }
    }
    return out;
}

// Orthotropic stiffness of a carbon/epoxy-like ply (GPa), in the Voigt order above.
Eigen::MatrixXd orthotropic_stiffness() {
    const double E1 = 150.0, E2 = 10.0, E3 = 9.0, G12 = 5.0, G23 = 3.5, G13 = 5.2;
    const double nu12 = 0.3, nu13 = 0.28, nu23 = 0.45;
    // The constants are entered as a compliance, where each one has its own simple place, and
    // inverted at the end. Poisson's ratios are divided by the modulus of their first index and
    // mirrored to keep the matrix symmetric: S(0, 1) = S(1, 0) = -0.3 / 150 = -0.002.
    Eigen::MatrixXd S = Eigen::MatrixXd::Zero(6, 6);
    S(0, 0) = 1.0 / E1;
    S(1, 1) = 1.0 / E2;
    S(2, 2) = 1.0 / E3;
    S(0, 1) = S(1, 0) = -nu12 / E1;
    S(0, 2) = S(2, 0) = -nu13 / E1;
    S(1, 2) = S(2, 1) = -nu23 / E2;
    S(3, 3) = 1.0 / G12;
    S(4, 4) = 1.0 / G23;
    S(5, 5) = 1.0 / G13;
    return S.inverse();
}

Eigen::MatrixXd isotropic_stiffness() {
    // Gives 92 on the normal diagonal, 40 beside it and 26 for shear. Since (92 - 40) / 2 = 26,
    // the matrix is truly isotropic, and a rotation has to leave it as it is.
    const double lambda = 40.0, mu = 26.0;
    Eigen::MatrixXd C = Eigen::MatrixXd::Zero(6, 6);
    C.topLeftCorner(3, 3).setConstant(lambda);
    for (int i = 0; i < 3; ++i) {
        C(i, i) += 2.0 * mu;
        C(i + 3, i + 3) = mu;
    }
    return C;
}

// Voigt vector of a symmetric tensor; shear entries doubled when `engineering`.
Eigen::VectorXd voigt(const Eigen::Matrix3d& t, bool engineering) {
    const double f = engineering ? 2.0 : 1.0;
    Eigen::VectorXd v(6);
    v << t(0, 0), t(1, 1), t(2, 2), f * t(0, 1), f * t(1, 2), f * t(0, 2);
    return v;
}

} // namespace

TEST(RotationReference, TableIsComplete) {
    const auto& rows = reference_rows();
    ASSERT_EQ(rows.size(), 1000u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The products pair rows by position through next_row, so a missing or reordered row would
        // be compared with the wrong partner.
        ASSERT_EQ(rows[i].index, static_cast<int>(i));
    }
}

TEST(RotationReference, DirectionCosineMatrixBothWays) {
    for (const auto& row : reference_rows()) {
        SCOPED_TRACE("reference row " + std::to_string(row.index));
        const Rotation a = rotation_of(row.a);
        EXPECT_LT((a.get_DCM() - row.dcm).cwiseAbs().maxCoeff(), kTol);
        // Back from the matrix: w >= 0, as the table's quaternions are.
        EXPECT_TRUE(quat_near(Rotation(Eigen::MatrixXd(row.dcm)), row.a, kTol));
        // Rows are the local axes: rotate_vector of the global axes gives the DCM's columns.
        for (int j = 0; j < 3; ++j) {
            Eigen::VectorXd local;
            a.rotate_vector(Eigen::Vector3d::Unit(j), local);
            EXPECT_LT((local - row.dcm.col(j)).cwiseAbs().maxCoeff(), kTol);
        }
    }
}

TEST(RotationReference, ProductsInBothOrders) {
    const auto& rows = reference_rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("reference row " + std::to_string(i));
        const Rotation b = rotation_of(next_row(i).a);
        Rotation post = rotation_of(rows[i].a);
        post.post_multiply(b);
        EXPECT_TRUE(quat_near(post, rows[i].ab, kTol, true));
        Rotation pre = rotation_of(rows[i].a);
        pre.pre_multiply(b);
        EXPECT_TRUE(quat_near(pre, rows[i].ba, kTol, true));
        // Undo b on the right: (a (x) b) (x) b^-1 = a, through the negated additional rotation.
        const auto& rv = next_row(i).rotvec;
        Rotation undone = rotation_of(rows[i].ab);
        // The additional rotation takes degrees, whereas the length of rv is in radians, hence the
        // conversion. rv itself can serve as the axis because its length does not affect the
        // direction.
        undone.apply_additional_rotation(rv, std::sqrt(rv[0] * rv[0] + rv[1] * rv[1] + rv[2] * rv[2]) *
                                                 180.0 / kPi);
        EXPECT_TRUE(quat_near(undone, rows[i].a, kTol, true));
    }
}

TEST(RotationReference, AxisAngle) {
    for (const auto& row : reference_rows()) {
        SCOPED_TRACE("reference row " + std::to_string(row.index));
        const double radians = std::sqrt(row.rotvec[0] * row.rotvec[0] + row.rotvec[1] * row.rotvec[1] +
                                         row.rotvec[2] * row.rotvec[2]);
        // The rotation vector (not of unit length) serves as the axis.
        EXPECT_TRUE(quat_near(Rotation(row.rotvec, radians * 180.0 / kPi), row.a, kTol, true));

        std::vector<double> axis;
        double angle = 0.0;
        // With w >= 0 the angle 2 acos(w) is at most 180 degrees, so axis times angle comes back
        // with the same sign as the table's rotation vector. A negative w would give the longer
        // way round about the opposite axis.
        rotation_of(row.a).get_axis_angle(axis, angle);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(axis[c] * angle * kPi / 180.0, row.rotvec[c], kTol) << "component " << c;
        }
    }
}

TEST(RotationReference, EulerAngles321AndRecomposition) {
    for (const auto& row : reference_rows()) {
        SCOPED_TRACE("reference row " + std::to_string(row.index));
        std::vector<double> angles;
        ASSERT_TRUE(rotation_of(row.a).get_euler_angles_321(angles));
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(wrapped_difference(angles[c], row.euler[c]), 0.0, kTol) << "angle " << c;
        }
        // The angles come in the order z, y, x and are put back in reverse, each negated:
        // X(-angles[2]) (x) Y(-angles[1]) (x) Z(-angles[0]). Changing the order or a sign
        // describes a different rotation.
        Rotation recomposed(CoordinateAxis::X, -angles[2]);
        recomposed.post_multiply(Rotation(CoordinateAxis::Y, -angles[1]));
        recomposed.post_multiply(Rotation(CoordinateAxis::Z, -angles[0]));
        EXPECT_TRUE(quat_near(recomposed, row.a, kTol, true));
    }
}

TEST(RotationReference, TextAndBinaryRecordsRoundTrip) {
    for (const auto& row : reference_rows()) {
        SCOPED_TRACE("reference row " + std::to_string(row.index));
        const Rotation a = rotation_of(row.a);

        std::stringstream binary;
        a.write_binary(binary);
        ASSERT_EQ(binary.str().size(), 32u);
        Rotation fromBinary;
        fromBinary.read_binary(binary);
        EXPECT_TRUE(quat_near(fromBinary, row.a, kTol, true));

        std::stringstream text;
        // Seventeen significant digits are enough to restore a double exactly. The default of six
        // would miss kTol, and the printed text below could not be rebuilt from the parsed values.
        text.precision(17);
        a.write_text(text);
        std::vector<double> axis(3);
        double angle = 0.0;
        text >> axis[0] >> axis[1] >> axis[2] >> angle;
        // Reading the last number reaches the end of the text, but only a failed extraction makes
        // the stream test false.
        ASSERT_TRUE(text) << text.str();
        EXPECT_TRUE(quat_near(Rotation(axis, angle), row.a, kTol, true));

        std::ostringstream printed;
        printed.precision(17);
        a.print(printed);
        std::ostringstream expected;
        expected.precision(17);
        expected << " Axis = <" << axis[0] << ", " << axis[1] << ", " << axis[2] << ">\tAngle = " << angle;
        EXPECT_EQ(printed.str(), expected.str());
    }
}

TEST(RotationTensor, StiffnessAgreesWithTensorAlgebra) {
    const Eigen::MatrixXd orthotropic = orthotropic_stiffness();
    const Eigen::MatrixXd isotropic = isotropic_stiffness();
    // Rounding errors grow with the size of the entries, so the tolerance is scaled by the largest
    // one.
    const double scale = orthotropic.cwiseAbs().maxCoeff();
    for (const auto& row : reference_rows()) {
        SCOPED_TRACE("reference row " + std::to_string(row.index));
        const Rotation a = rotation_of(row.a);
        Eigen::MatrixXd rotated;
        a.transform_CMat(orthotropic, rotated);
        EXPECT_LT((rotated - rotate_stiffness_as_tensor(row.dcm, orthotropic)).cwiseAbs().maxCoeff(),
                  kTol * scale);
        EXPECT_LT((rotated - rotated.transpose()).cwiseAbs().maxCoeff(), kTol * scale);

        a.transform_CMat(isotropic, rotated);
        EXPECT_LT((rotated - isotropic).cwiseAbs().maxCoeff(), kTol * isotropic.cwiseAbs().maxCoeff());
    }
}

TEST(RotationTensor, StressAndStrainVectorsAgreeWithTensorRotation) {
    const unsigned seed = 4711;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> value(-100.0, 100.0);
    for (const auto& row : reference_rows()) {
        SCOPED_TRACE("reference row " + std::to_string(row.index));
        Eigen::Matrix3d t;
        for (int i = 0; i < 3; ++i) {
            for (int j = i; j < 3; ++j) {
                // Both triangles get the same draw, since a Voigt vector can only represent a
                // symmetric tensor.
                t(i, j) = t(j, i) = value(random);
            }
        }
        const Rotation a = rotation_of(row.a);
        const Eigen::Matrix3d local = row.dcm * t * row.dcm.transpose();
        Eigen::MatrixXd Ts;
        Eigen::MatrixXd Te;
        a.get_stress_transformation(Ts);
        a.get_strain_transformation(Te);
        // Stress uses plain shear entries and strain doubled ones, so the two transformations are
        // different matrices and each must be given its own kind of vector. The factor 100 matches
        // the range of the random entries.
        EXPECT_LT((Ts * voigt(t, false) - voigt(local, false)).cwiseAbs().maxCoeff(), 1e-12 * 100.0);
        EXPECT_LT((Te * voigt(t, true) - voigt(local, true)).cwiseAbs().maxCoeff(), 1e-12 * 100.0);

        Eigen::MatrixXd tensorOut;
        a.rotate_tensor(Eigen::MatrixXd(t), tensorOut);
        EXPECT_LT((tensorOut - local).cwiseAbs().maxCoeff(), 1e-12 * 100.0);
    }
}

TEST(RotationTensor, InPlaneFormsMatchTheThreeDimensionalOnesAboutZ) {
    const unsigned seed = 1234;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> degrees(-180.0, 180.0);
    const Eigen::MatrixXd C = orthotropic_stiffness();
    // A rotation about z mixes 11, 22 and 12 only among themselves, so this 3x3 block of the
    // six-component result depends on the same block of the input alone. C2 is therefore cut
    // straight out of C, without a plane-stress reduction.
    const int inPlane[3] = {0, 1, 3}; // 11, 22, 12 in the three-dimensional order
    Eigen::MatrixXd C2(3, 3);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            C2(i, j) = C(inPlane[i], inPlane[j]);
        }
    }
    for (int n = 0; n < 200; ++n) {
        const double angle = degrees(random);
        SCOPED_TRACE("angle " + std::to_string(angle));
        const Rotation r(CoordinateAxis::Z, angle);
        Eigen::MatrixXd rotated6;
        Eigen::MatrixXd rotated3;
        r.transform_CMat(C, rotated6);
        // The same method handles both forms and is given a 3x3 matrix here instead of a 6x6 one.
        r.transform_CMat(C2, rotated3);
        Eigen::MatrixXd Ts6, Ts3, Te6, Te3;
        r.get_stress_transformation(Ts6);
        r.get_stress_transformation_2D(Ts3);
        r.get_strain_transformation(Te6);
        r.get_strain_transformation_2D(Te3);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                // The stiffness entries reach about 153, hence the factor 200; the entries of the
                // transformation matrices are of order one and use kTol unscaled.
                EXPECT_NEAR(rotated3(i, j), rotated6(inPlane[i], inPlane[j]), kTol * 200.0);
                EXPECT_NEAR(Ts3(i, j), Ts6(inPlane[i], inPlane[j]), kTol);
                EXPECT_NEAR(Te3(i, j), Te6(inPlane[i], inPlane[j]), kTol);
            }
        }
    }
}
