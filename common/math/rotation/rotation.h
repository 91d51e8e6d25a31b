// Rotation: the orientation value of the whole system, a unit quaternion (w, x, y, z) stored w first,
// and CoordinateAxis, the 1-based code of a global axis. Both live in the global namespace.
//
// Conventions (read these before using any member):
// - Angles are in degrees at every interface; radians exist only inside the operations.
// - The direction-cosine matrix (DCM) M of a rotation is 3x3, row i is local axis i (x, y, z) written in
//   global coordinates, so M maps global components to local ones: v_local = M * v_global. Every frame
//   handed to a Rotation as a matrix follows this convention.
// - q and -q describe the same rotation. Only the construction from a DCM makes w non-negative; the
//   averages align the signs of their inputs with the first one before summing.
// - Unit length is expected but not enforced: the axis/angle constructors and the averages produce
//   unit quaternions, the four-value constructor and set_quaternion keep what they are given.
// - CoordinateAxis numbers the global axes 1, 2, 3. The zero-based axis index 0, 1, 2 of mirror and
//   stretch is a different encoding.
// - Voigt order of symmetric quantities: 11, 22, 33, 12, 23, 13 (2-D: 11, 22, 12). Strain vectors carry
//   engineering shear strains.
//
// Failures throw OrvikMesh::OrvikException. The constructors from an axis code, an axis vector and a
// matrix, and transform_CMat, report the class name "class Rotation" (function name "Rotation" for the
// constructors); every other throw site reports an empty class name and its own function name.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <vector>

// The Eigen types of the interface, declared only: every element of a mesh holds rotations, so this
// header reaches most of the code, which never calls the members below that take or return matrices.
// Reading <Eigen/Core> costs about two seconds of every compilation; the files that call those members
// include it themselves. The arguments are those of Eigen's own aliases (column-major storage, the
// default), so that these names and Eigen's denote the same types; a build that changed Eigen's
// default storage order would stop at these lines.
namespace Eigen {
template <typename Scalar, int Rows, int Cols, int Options, int MaxRows, int MaxCols>
class Matrix;
using VectorXd = Matrix<double, -1, 1, 0, -1, 1>;
using MatrixXd = Matrix<double, -1, -1, 0, -1, -1>;
using Matrix3d = Matrix<double, 3, 3, 0, 3, 3>;
} // namespace Eigen

// Code of a global coordinate axis: 1 = x, 2 = y, 3 = z. Any other value is refused where it is used.
enum class CoordinateAxis : std::int32_t { X = 1, Y = 2, Z = 3 };

class Rotation {
public:
    // The identity (1, 0, 0, 0).
    Rotation() = default;

    // Rotation by `angle` degrees about a global axis: (cos h, sin h along the axis), h = angle / 2.
    // Throws ERR_GENERAL "Invalid value for CoordinateAxis." for a value other than 1, 2, 3.
    Rotation(CoordinateAxis axis, double angle);

    // Rotation by `angle` degrees about the direction of axis[0..2] (need not be of unit length; further
    // entries are ignored). Throws ERR_PARAMETER_INVALID_VALUE when `axis` has fewer than three entries
    // and, with the message "Input rotation axis has zero length.", when those three are all zero.
    Rotation(const std::vector<double>& axis, double angle);

    // The four components as given (w first), not normalised.
    Rotation(double w, double x, double y, double z);

    // The weighted average of `rotations` (see set_weighted_average, which this calls).
    Rotation(const Eigen::VectorXd& weights, const std::vector<Rotation>& rotations);

    // The rotation whose DCM is `dcm` (rows are the local axes in global coordinates). A 1x1 matrix gives
    // the identity, a 2x2 matrix is the in-plane frame (M(2,2) = 1), a 3x3 matrix is used as it is.
    // The result has w >= 0 and is not normalised again (it is a unit quaternion for an orthonormal,
    // right-handed matrix). Throws ERR_GENERAL "You're trying to create a rotation with an improper-sized
    // DCM." for any other size, and for a 2x2 or 3x3 row count with a different column count.
    explicit Rotation(const Eigen::MatrixXd& dcm);

    // --- Composition and averages -------------------------------------------------------------------

    // this = this (x) other (Hamilton product, this on the left). `other` may be *this.
    void post_multiply(const Rotation& other);
    // this = other (x) this. `other` may be *this.
    void pre_multiply(const Rotation& other);
    // The conjugate (w, -x, -y, -z); no division by the norm. This rotation is unchanged.
    Rotation inverse() const;

    // this = the normalised mean of a and b, with b negated first when a . b < 0 (so that two rotations
    // close to each other average to a rotation close to both, whatever their signs). Throws
    // ERR_PARAMETER_INVALID_VALUE when the sum has zero length.
    void set_average(const Rotation& a, const Rotation& b);
    // this = the normalised sum of weights[i] * rotations[i], each rotation negated first when its dot
    // product with rotations[0] is negative. The weights need not be normalised. Throws
    // ERR_PARAMETER_INVALID_VALUE when there are fewer rotations than weights or the sum has zero length.
    void set_weighted_average(const Eigen::VectorXd& weights, const std::vector<Rotation>& rotations);

    // this = this (x) the rotation by -angle degrees about axis[0..2] (the constructor's rules and
    // failures apply; on failure this rotation is unchanged).
    void apply_additional_rotation(const std::vector<double>& axis, const double& angle);
    // this = this (x) the rotation by -angle degrees about a global axis.
    void apply_additional_rotation(const CoordinateAxis& axis, const double& angle);

    // Divides the four components by their Euclidean norm. Throws ERR_PARAMETER_INVALID_VALUE when all
    // four are zero.
    void normalize();

    // True exactly when w == 1.0; x, y and z are not examined.
    bool is_identity() const { return w == 1.0; }

    // (w, x, y, z).
    std::array<double, 4> get_quaternion() const { return {w, x, y, z}; }
    // Sets (w, x, y, z) from elements 0..3, unchanged.
    void set_quaternion(const std::array<double, 4>& q);
    void set_quaternion(double w, double x, double y, double z);

    // Axis (resized to 3) and angle in degrees, 0 <= angle <= 360: angle = 2 acos(w) with w clamped to
    // [-1, 1], and axis = (x, y, z) / sin(angle / 2). For a unit quaternion (length within 1e-12 of 1)
    // the same values are computed as 2 atan2(|(x, y, z)|, w) and (x, y, z) / |(x, y, z)|, which keeps
    // the digits of small angles and of angles near 360 degrees; a quaternion of any other length gets
    // the acos form, so (0.5, 0.5, 0, 0) gives 120 degrees about (0.577..., 0, 0). A null rotation
    // (angle below 1e-8 degrees) and a quaternion whose vector part is zero give the axis (1, 0, 0).
    // print, write_text and write_binary write these values.
    void get_axis_angle(std::vector<double>& axis, double& angle) const;

    // --- Text and binary forms (all by axis and angle, in the stream's current formatting) -----------

    // " Axis = <a0, a1, a2>\tAngle = <angle>", no line end.
    void print(std::ostream& os) const;
    // "a0\ta1\ta2\tangle", no line end.
    void write_text(std::ostream& os) const;
    // 32 bytes: the three axis components, then the angle in degrees, as little-endian IEEE doubles.
    void write_binary(std::ostream& os) const;
    // Reads a record of write_binary and sets this rotation as the axis/angle constructor builds it.
    // Throws ERR_GENERAL when the stream ends or fails before the 32 bytes are read, and the
    // constructor's failures for a zero axis; this rotation is unchanged then.
    void read_binary(std::istream& is);

    // --- Direction-cosine matrix -----------------------------------------------------------------------

    // M, rows = local axes in global coordinates.
    Eigen::Matrix3d get_DCM() const;
    void get_DCM(Eigen::Matrix3d& dcm) const;

    // Interpolates frames that share a local axis. With n = weights.size(): a column of the DCM is shared
    // when it differs from that of rotations[0] by at most 1e-8 in every entry for all n rotations.
    // All columns shared: this = rotations[0]. Otherwise the first shared column c gives the global axis
    // c + 1, and this is rotations[0] turned about that axis by the weighted sum of each rotation's angle
    // from rotations[0] (the shorter way round). No column shared: set_weighted_average. Throws
    // ERR_PARAMETER_INVALID_VALUE when there are fewer than max(n, 1) rotations.
    void interpolate_shared_axis(const Eigen::VectorXd& weights, const std::vector<Rotation>& rotations);

    // The frame after scaling by `factor` along global axis `axis` (0, 1, 2): the local x axis is scaled
    // and renormalised, the local y axis becomes e_z x (local x) normalised (e_y x (local x) when the
    // local x axis lies along e_z, |e_z x (local x)| < 1e-12), the local z axis x cross y. Throws
    // ERR_PARAMETER_INVALID_VALUE for an axis index outside 0..2 or when the scaled local x axis has zero
    // length.
    void stretch(const int& axis, const double& factor);
    // The frame after a reflection in the plane normal to global axis `axis` (0, 1, 2): that component of
    // every local axis changes sign and the local y axis is reversed to keep the frame right-handed.
    // Throws ERR_PARAMETER_INVALID_VALUE for an axis index outside 0..2.
    void mirror(const int& axis);
    // Flips local axes so that they point into the positive half-spaces (tolerance 1e-10): local x is
    // negated when its first non-negligible global component (x, then y, then z) is negative, local z
    // likewise in the order z, x, y; local y is then rebuilt as z cross x.
    void make_axes_positive();

    // 3-2-1 Euler angles in degrees (resized to 3): angles[0] = atan2(M(1,0), M(0,0)),
    // angles[1] = -asin(M(2,0)), angles[2] = atan2(M(2,1), M(2,2)). The rotation equals, up to sign,
    // R(X, -angles[2]) (x) R(Y, -angles[1]) (x) R(Z, -angles[0]). Returns false and writes no angle when
    // |M(2,0)| is within 1e-8 of 1 (gimbal lock).
    bool get_euler_angles_321(std::vector<double>& angles) const;

    // --- Tensor transforms ---------------------------------------------------------------------------

    // 6x6 T_sigma: maps a global Voigt stress vector to the local one (components of M sigma M^T).
    void get_stress_transformation(Eigen::MatrixXd& T) const;
    // 6x6 T_epsilon: the same for strain vectors with engineering shear; equals T_sigma^-T.
    void get_strain_transformation(Eigen::MatrixXd& T) const;
    // 3x3 in-plane forms (pairs 11, 22, 12); they read only M(0,0), M(0,1), M(1,0), M(1,1).
    void get_stress_transformation_2D(Eigen::MatrixXd& T) const;
    void get_strain_transformation_2D(Eigen::MatrixXd& T) const;

    // output = M * input (global to local). The identity copies input of any size. Throws
    // ERR_PARAMETER_INVALID_VALUE when input does not have 3 entries. input and output may be the same.
    void rotate_vector(const Eigen::VectorXd& input, Eigen::VectorXd& output) const;
    // output = M * input * M^T. The identity copies input of any size. Throws ERR_PARAMETER_INVALID_VALUE
    // when input is not 3x3. input and output may be the same.
    void rotate_tensor(const Eigen::MatrixXd& input, Eigen::MatrixXd& output) const;
    // Rotates a stiffness matrix into the local frame: output = T C T^T with T = T_sigma (6x6 C) or the
    // in-plane T_sigma (3x3 C, a 2-D material). The identity copies C of any size. Throws ERR_GENERAL
    // "You are trying to rotate a 2D material about an axis other than z! This does not make sense" for a
    // 3x3 C and a rotation about another axis, and "Expected to rotate 6x6 stiffness tensor but received
    // RxC instead!" for other sizes (non-square C included). output is unchanged when it throws.
    void transform_CMat(const Eigen::MatrixXd& C, Eigen::MatrixXd& output) const;

private:
    double w = 1.0;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};
