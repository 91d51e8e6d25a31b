/*
 * Builds, combines and converts orientations held as four quaternion components, kept in degrees
 * outside and radians inside. Two methods carry most of the traffic. get_DCM feeds the tensor
 * transforms, the Euler angles and the frame edits, which invert the matrix, change its columns
 * and return through the matrix constructor. get_axis_angle feeds the text and binary writers, and
 * read_binary returns through the axis constructor. Products and set_quaternion do not restore
 * unit length; normalize does so on request. Members that change an existing rotation raise their
 * failures before they assign any component.
 */
#include "common/math/rotation/rotation.h"

#include "common/utility/orvikexception.h"

#include <Eigen/Dense>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <istream>
#include <ostream>
#include <sstream>
#include <string>

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kPi = 3.141592653589793;

double rad_to_deg(double radians) {
    return radians * 180.0 / kPi;
}

std::string dims_text(Eigen::Index rows, Eigen::Index cols) {
    return std::to_string(rows) + "x" + std::to_string(cols);
}

std::string axis_index_message(int axis) {
    return "Axis index must be 0, 1 or 2 but is " + std::to_string(axis) + ".";
}

// Index pairs of the Voigt order: 11, 22, 33, 12, 23, 13 in three dimensions, 11, 22, 12 in two.
constexpr int kPairs3D[6][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {1, 2}, {0, 2}};
constexpr int kPairs2D[3][2] = {{0, 0}, {1, 1}, {0, 1}};

// Fills T with the stress (strain = false) or strain (strain = true) transformation over `n` Voigt pairs.
template <int N>
void fill_voigt_transformation(const Eigen::Matrix3d& M, const int (&pairs)[N][2], bool strain,
                               Eigen::MatrixXd& T) {
    // The factors below come from s'_ab = sum over c, d of M(a,c) M(b,d) s_cd. A shear pair stands
    // for both cd and dc, which doubles its term for stress. Strain vectors hold twice the tensor
    // shear, which cancels that 2 in shear columns and moves it to shear rows.
    T.resize(N, N);
    for (int I = 0; I < N; ++I) {
        const int a = pairs[I][0];
        const int b = pairs[I][1];
        for (int J = 0; J < N; ++J) {
            const int c = pairs[J][0];
            const int d = pairs[J][1];
            double value;
            if (a == b && c == d) {
                value = M(a, c) * M(a, c);
            } else if (a == b) {
                // For 45 degrees about z, M(0,0) = M(0,1) = 0.7071, so the entry of row 11, column
                // 12 is 2 * 0.5 = 1 for stress and 0.5 for strain.
                value = (strain ? 1.0 : 2.0) * M(a, c) * M(a, d);
            } else if (c == d) {
                // Same 45 degree case with M(1,0) = -0.7071: the entry of row 12, column 11 is
                // -0.5 for stress and -1 for strain.
                value = (strain ? 2.0 : 1.0) * M(a, c) * M(b, c);
            } else {
                // Shear to shear needs no strain factor: the 2 of the output row and the 1/2 of
                // the input column cancel.
                value = M(a, c) * M(b, d) + M(a, d) * M(b, c);
            }
            T(I, J) = value;
        }
    }
}

void write_double_le(std::ostream& os, double value) {
    // Shifting the integer image instead of copying memory makes the byte order independent of the
    // host. 1.0 has the bits 0x3FF0000000000000 and goes out as six zero bytes, then F0, then 3F.
    const auto bits = std::bit_cast<std::uint64_t>(value);
    char bytes[8];
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<char>((bits >> (8 * i)) & 0xFFu);
    }
    os.write(bytes, 8);
}

// Reads one little-endian double; false when the stream cannot deliver all 8 bytes.
bool read_double_le(std::istream& is, double& value) {
    // Unsigned on purpose: a signed byte of 0x80 or more would be sign-extended when widened to 64
    // bits and would overwrite the higher bytes through the OR.
    unsigned char bytes[8];
    if (!is.read(reinterpret_cast<char*>(bytes), 8)) {
        return false;
    }
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) {
        bits |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    }
    value = std::bit_cast<double>(bits);
    return true;
}

} // namespace

// --- Constructors ---------------------------------------------------------------------------------------

Rotation::Rotation(CoordinateAxis axis, double angle) {
    // The quaternion carries the half angle: 90 degrees gives h = 45 degrees, so w and the
    // component on the axis are both 0.7071. The other two components keep their zero member
    // defaults.
    const double h = kDegToRad * angle / 2.0;
    const double s = std::sin(h);
    // The enum has a fixed 32-bit base, so a cast can put any integer in it. Switching on the
    // number sends such values to the throw.
    switch (static_cast<std::int32_t>(axis)) {
    case 1:
        x = s;
        break;
    case 2:
        y = s;
        break;
    case 3:
        z = s;
        break;
    default:
        ORVIK_THROW(ERR_GENERAL, "Invalid value for CoordinateAxis.",
                    .className = ::OrvikMesh::class_name_of(*this));
    }
    w = std::cos(h);
}

Rotation::Rotation(const std::vector<double>& axis, double angle) {
    // Must come before the norm, which reads elements 0 to 2 unchecked.
    if (axis.size() < 3) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE,
                    "A rotation axis needs three components but received " + std::to_string(axis.size()) +
                        ".",
                    .className = ::OrvikMesh::class_name_of(*this));
    }
    const double h = kDegToRad * angle / 2.0;
    // Dividing by the length makes only the direction count: {0, 0, 2} with 90 degrees gives the
    // same (0.7071, 0, 0, 0.7071) as {0, 0, 1}. The zero test below keeps this division from
    // producing NaN.
    const double n = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    if (n == 0.0) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "Input rotation axis has zero length.",
                    .className = ::OrvikMesh::class_name_of(*this));
    }
    const double s = std::sin(h);
    w = std::cos(h);
    x = axis[0] / n * s;
    y = axis[1] / n * s;
    z = axis[2] / n * s;
}

Rotation::Rotation(double w_, double x_, double y_, double z_) : w(w_), x(x_), y(y_), z(z_) {}

Rotation::Rotation(const Eigen::VectorXd& weights, const std::vector<Rotation>& rotations)
    : w(0.0), x(0.0), y(0.0), z(0.0) {
    set_weighted_average(weights, rotations);
}

Rotation::Rotation(const Eigen::MatrixXd& dcm) {
    const Eigen::Index r = dcm.rows();
    // Returning early is enough here, since the member defaults already form the identity. The
    // value of the single entry is not read.
    if (r == 1) {
        return;
    }
    if ((r != 2 && r != 3) || dcm.cols() != r) {
        ORVIK_THROW(ERR_GENERAL, "You're trying to create a rotation with an improper-sized DCM.",
                    .className = ::OrvikMesh::class_name_of(*this));
    }
    // Starting from the identity supplies the out-of-plane row and column for the 2x2 case, so
    // both sizes share the extraction below.
    Eigen::Matrix3d M = Eigen::Matrix3d::Identity();
    if (r == 2) {
        M.topLeftCorner<2, 2>() = dcm;
    } else {
        M = dcm;
    }

    // The candidates are w*w, x*x, y*y and z*z expressed through the diagonal. They sum to 1
    // whatever the diagonal holds, so with ordinary finite entries the largest is at least 1/4 and
    // the divisor d below is at least 2. Picking it avoids dividing by a component near zero. For
    // 180 degrees about z, the diagonal (-1, -1, 1) gives 0, 0, 0, 1, and z is chosen.
    const double t = (M(0, 0) + M(1, 1)) + M(2, 2);
    const double candidates[4] = {(1.0 + t) / 4.0, (1.0 + 2.0 * M(0, 0) - t) / 4.0,
                                  (1.0 + 2.0 * M(1, 1) - t) / 4.0, (1.0 + 2.0 * M(2, 2) - t) / 4.0};
    int chosen = -1;
    double best = 0.0;
    for (int i = 0; i < 4; ++i) {
        // The strict comparison lets the earlier candidate win a tie, so w is preferred. A NaN on
        // the diagonal spreads through the trace to all four candidates and fails each comparison,
        // which leads to the identity return below.
        if (candidates[i] > best) {
            best = candidates[i];
            chosen = i;
        }
    }
    if (chosen < 0) {
        return; // no candidate above zero: the identity stays
    }
    // Each remaining component follows from a sum or difference of mirrored off-diagonal entries.
    // By the formulas in get_DCM, M(1,2) - M(2,1) = 4wx, so dividing by 4w leaves x; the other
    // cases work the same way around their own root.
    const double root = std::sqrt(best);
    const double d = 4.0 * root;
    switch (chosen) {
    case 0:
        w = root;
        x = (M(1, 2) - M(2, 1)) / d;
        y = (M(2, 0) - M(0, 2)) / d;
        z = (M(0, 1) - M(1, 0)) / d;
        break;
    case 1:
        w = (M(1, 2) - M(2, 1)) / d;
        x = root;
        y = (M(0, 1) + M(1, 0)) / d;
        z = (M(2, 0) + M(0, 2)) / d;
        break;
    case 2:
        w = (M(2, 0) - M(0, 2)) / d;
        x = (M(0, 1) + M(1, 0)) / d;
        y = root;
        z = (M(2, 1) + M(1, 2)) / d;
        break;
    default:
        w = (M(0, 1) - M(1, 0)) / d;
        x = (M(2, 0) + M(0, 2)) / d;
        y = (M(2, 1) + M(1, 2)) / d;
        z = root;
        break;
    }
    // Negating all four components keeps the rotation and fixes its sign. Only the cases that
    // solved for x, y or z can arrive here with a negative w.
    if (w < 0.0) {
        w = -w;
        x = -x;
        y = -y;
        z = -z;
    }
}

// --- Composition and averages ---------------------------------------------------------------------------

namespace {

// Both operands are w-first arrays and the order matters. With this document's matrix convention
// the factors appear reversed: the DCM of p (x) q is DCM(q) * DCM(p).
Rotation hamilton(const std::array<double, 4>& p, const std::array<double, 4>& q) {
    return Rotation(p[0] * q[0] - p[1] * q[1] - p[2] * q[2] - p[3] * q[3],
                    p[0] * q[1] + p[1] * q[0] + p[2] * q[3] - p[3] * q[2],
                    p[0] * q[2] - p[1] * q[3] + p[2] * q[0] + p[3] * q[1],
                    p[0] * q[3] + p[1] * q[2] - p[2] * q[1] + p[3] * q[0]);
}

double dot4(const std::array<double, 4>& a, const std::array<double, 4>& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
}

} // namespace

// The DCM becomes DCM(other) * DCM(this), so other acts on components already expressed in the
// local frame. get_quaternion returns copies, which is why passing the object itself works.
void Rotation::post_multiply(const Rotation& other) {
    *this = hamilton(get_quaternion(), other.get_quaternion());
}

// The mirror case of post_multiply: the DCM becomes DCM(this) * DCM(other), so other is applied to
// global components first.
void Rotation::pre_multiply(const Rotation& other) {
    *this = hamilton(other.get_quaternion(), get_quaternion());
}

// The conjugate undoes the rotation exactly only at unit length. For a quaternion of length L the
// product with it is (L*L, 0, 0, 0), not the identity.
Rotation Rotation::inverse() const {
    return Rotation(w, -x, -y, -z);
}

void Rotation::set_average(const Rotation& a, const Rotation& b) {
    // Working on copies allows a or b to be this object.
    const auto qa = a.get_quaternion();
    auto qb = b.get_quaternion();
    // Without this flip, q and -q, which are the same rotation, would cancel to zero. Averaging 0
    // and 90 degrees about z sums to (0.8536, 0, 0, 0.3536), which normalises to (0.9239, 0, 0,
    // 0.3827), or 45 degrees.
    if (dot4(qa, qb) < 0.0) {
        for (double& c : qb) {
            c = -c;
        }
    }
    const double sw = (qa[0] + qb[0]) / 2.0;
    const double sx = (qa[1] + qb[1]) / 2.0;
    const double sy = (qa[2] + qb[2]) / 2.0;
    const double sz = (qa[3] + qb[3]) / 2.0;
    const double n = std::sqrt(sw * sw + sx * sx + sy * sy + sz * sz);
    if (n == 0.0) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "The average of the two rotations has zero length.");
    }
    w = sw / n;
    x = sx / n;
    y = sy / n;
    z = sz / n;
}

void Rotation::set_weighted_average(const Eigen::VectorXd& weights, const std::vector<Rotation>& rotations) {
    // The number of weights decides how many rotations take part; surplus rotations are ignored.
    // With no weights the sum stays zero and the length check below throws.
    const auto count = static_cast<std::size_t>(weights.size());
    if (rotations.size() < count) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE,
                    "Expected at least as many rotations as weights but received " +
                        std::to_string(rotations.size()) + " rotations for " + std::to_string(count) +
                        " weights.");
    }
    std::array<double, 4> sum = {0.0, 0.0, 0.0, 0.0};
    if (count > 0) {
        const auto first = rotations[0].get_quaternion();
        for (std::size_t i = 0; i < count; ++i) {
            const auto q = rotations[i].get_quaternion();
            // The first rotation is the sign reference for all others, so the result can depend on
            // which one comes first when rotations lie far apart. Moving the sign to the weight
            // equals negating the quaternion.
            const double weight = dot4(first, q) < 0.0 ? -weights[static_cast<Eigen::Index>(i)]
                                                       : weights[static_cast<Eigen::Index>(i)];
            for (int c = 0; c < 4; ++c) {
                sum[c] += weight * q[c];
            }
        }
    }
    const double n = std::sqrt(dot4(sum, sum));
    if (n == 0.0) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "The weighted sum of the rotations has zero length.");
    }
    w = sum[0] / n;
    x = sum[1] / n;
    y = sum[2] / n;
    z = sum[3] / n;
}

void Rotation::apply_additional_rotation(const std::vector<double>& axis, const double& angle) {
    // The angle is negated before composing: from the identity, 90 degrees about z gives (0.7071,
    // 0, 0, -0.7071). The temporary is built first, so a rejected axis leaves this rotation as it
    // was.
    post_multiply(Rotation(axis, -angle));
}

void Rotation::apply_additional_rotation(const CoordinateAxis& axis, const double& angle) {
    post_multiply(Rotation(axis, -angle));
}

void Rotation::normalize() {
    const double n = std::sqrt(w * w + x * x + y * y + z * z);
    if (n == 0.0) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE,
                    "Cannot normalize a rotation whose four components are all zero.");
    }
    w /= n;
    x /= n;
    y /= n;
    z /= n;
}

void Rotation::set_quaternion(const std::array<double, 4>& q) {
    w = q[0];
    x = q[1];
    y = q[2];
    z = q[3];
}

void Rotation::set_quaternion(double w_, double x_, double y_, double z_) {
    w = w_;
    x = x_;
    y = y_;
    z = z_;
}

void Rotation::get_axis_angle(std::vector<double>& axis, double& angle) const {
    const double s = std::sqrt(x * x + y * y + z * z);
    const double length = std::sqrt(w * w + s * s);
    // For a unit quaternion, sin of the half angle is |(x, y, z)|: atan2 then gives the half angle
    // to full precision, where acos(w) loses half the digits near 0 and 360 degrees. Off unit length
    // the two differ, and the angle is that of w alone.
    const bool unit = std::abs(length - 1.0) <= 1e-12;
    // The half angle spans 0 to 180 degrees, so the full angle can exceed 180 and the sign of the
    // quaternion survives. For (-0.7071, 0, 0, 0.7071) the result is 270 degrees about z, and the
    // axis constructor turns that back into the same four values.
    const double halfAngle = unit ? std::atan2(s, w) : std::acos(std::clamp(w, -1.0, 1.0));
    angle = rad_to_deg(2.0 * halfAngle);
    axis.resize(3);
    // A unit axis is supplied even when there is no direction to report, because the axis
    // constructor rejects a zero vector and read_binary has to accept the record of a null
    // rotation. For (-1, 0, 0, 0) the angle is 360 and s is 0, so this branch also prevents a
    // division by zero.
    if (angle < 1e-8 || s == 0.0) {
        axis[0] = 1.0;
        axis[1] = 0.0;
        axis[2] = 0.0;
        return;
    }
    const double divisor = unit ? s : std::sin(halfAngle);
    axis[0] = x / divisor;
    axis[1] = y / divisor;
    axis[2] = z / divisor;
}

// --- Text and binary forms ------------------------------------------------------------------------------

void Rotation::print(std::ostream& os) const {
    std::vector<double> axis;
    double angle = 0.0;
    get_axis_angle(axis, angle);
    os << " Axis = <" << axis[0] << ", " << axis[1] << ", " << axis[2] << ">"
       << "\tAngle = " << angle;
}

void Rotation::write_text(std::ostream& os) const {
    std::vector<double> axis;
    double angle = 0.0;
    get_axis_angle(axis, angle);
    // Digits follow the stream's precision: at the default of 6, a component of 1/3 comes out as
    // 0.333333. write_binary keeps the full doubles.
    os << axis[0] << '\t' << axis[1] << '\t' << axis[2] << '\t' << angle;
}

void Rotation::write_binary(std::ostream& os) const {
    std::vector<double> axis;
    double angle = 0.0;
    get_axis_angle(axis, angle);
    for (double a : axis) {
        write_double_le(os, a);
    }
    write_double_le(os, angle);
}

void Rotation::read_binary(std::istream& is) {
    // Everything is read into locals and the object is assigned only at the end, so a short record
    // cannot leave it half changed. Because the axis constructor rebuilds it, the result has unit
    // length even if the written rotation did not: (0.5, 0.5, 0, 0) is stored as 120 degrees about
    // x and returns as (0.5, 0.866, 0, 0).
    std::vector<double> axis(3);
    double angle = 0.0;
    for (double& a : axis) {
        if (!read_double_le(is, a)) {
            ORVIK_THROW(ERR_GENERAL,
                        "Could not read the 32 bytes of a rotation record: the stream ended or failed.");
        }
    }
    if (!read_double_le(is, angle)) {
        ORVIK_THROW(ERR_GENERAL,
                    "Could not read the 32 bytes of a rotation record: the stream ended or failed.");
    }
    *this = Rotation(axis, angle);
}

// --- Direction-cosine matrix ----------------------------------------------------------------------------

Eigen::Matrix3d Rotation::get_DCM() const {
    Eigen::Matrix3d M;
    get_DCM(M);
    return M;
}

void Rotation::get_DCM(Eigen::Matrix3d& M) const {
    // The entries are quadratic in the components and are not divided by the norm, so a quaternion
    // of length L yields L*L times a rotation matrix. For 90 degrees about z the first row is (0,
    // 1, 0): local x points along global y.
    M(0, 0) = w * w + x * x - y * y - z * z;
    M(0, 1) = 2.0 * (x * y + w * z);
    M(0, 2) = 2.0 * (x * z - w * y);
    M(1, 0) = 2.0 * (x * y - w * z);
    M(1, 1) = (w * w - x * x) + y * y - z * z;
    M(1, 2) = 2.0 * (y * z + w * x);
    M(2, 0) = 2.0 * (x * z + w * y);
    M(2, 1) = 2.0 * (y * z - w * x);
    M(2, 2) = (w * w - x * x) - y * y + z * z;
}

void Rotation::interpolate_shared_axis(const Eigen::VectorXd& weights,
                                       const std::vector<Rotation>& rotations) {
    const auto n = static_cast<std::size_t>(weights.size());
    // rotations[0] is read even when there are no weights, so at least one rotation is required.
    const std::size_t needed = n > 0 ? n : 1;
    if (rotations.size() < needed) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "Expected at least " + std::to_string(needed) +
                                                     " rotations to interpolate but received " +
                                                     std::to_string(rotations.size()) + ".");
    }
    // Column c of a DCM is global axis c seen from the local frame. If it is equal in two frames,
    // the turn between them leaves that global axis fixed, which is what makes a single angle
    // enough further down.
    const Eigen::Matrix3d M0 = rotations[0].get_DCM();
    bool shared[3] = {true, true, true};
    for (std::size_t i = 1; i < n; ++i) {
        const Eigen::Matrix3d Mi = rotations[i].get_DCM();
        for (int c = 0; c < 3; ++c) {
            for (int r = 0; r < 3; ++r) {
                // Written as a negated <= so that a NaN entry counts as not shared.
                if (!(std::abs(Mi(r, c) - M0(r, c)) <= 1e-8)) {
                    shared[c] = false;
                }
            }
        }
    }
    // With zero or one weight the loop above does not run, so this returns the first rotation and
    // the weight's value has no effect.
    if (shared[0] && shared[1] && shared[2]) {
        *this = rotations[0];
        return;
    }
    int column = -1;
    for (int c = 0; c < 3; ++c) {
        if (shared[c]) {
            column = c;
            break;
        }
    }
    if (column < 0) {
        set_weighted_average(weights, rotations);
        return;
    }
    // One number serves twice: it is the CoordinateAxis code and the index of that axis in the
    // w-first quaternion. Column 2 gives k = 3, which is Z and q[3].
    const int k = column + 1;
    double total = 0.0; // a_0 = 0
    for (std::size_t i = 1; i < n; ++i) {
        Rotation relative = rotations[0];
        // For a start at the identity and a second rotation of 90 degrees about z, relative is -90
        // degrees about z. A second weight of 0.5 makes total -45 degrees, and the final inversion
        // turns that into +45.
        relative.post_multiply(rotations[i].inverse());
        // q and -q are the same rotation: measure the angle the shorter way round.
        const auto q = relative.get_quaternion();
        const double sign = q[0] < 0.0 ? -1.0 : 1.0;
        const double a = 2.0 * std::asin(sign * q[k]);
        // The first weight never enters, since the first rotation is the zero of the angle scale.
        // The weights are not normalised, so a sum of the others above 1 carries the result past
        // the given frames.
        total += weights[static_cast<Eigen::Index>(i)] * a;
    }
    Rotation result = rotations[0].inverse();
    result.post_multiply(Rotation(static_cast<CoordinateAxis>(k), total * 180.0 / kPi));
    *this = result.inverse();
}

void Rotation::stretch(const int& axis, const double& factor) {
    if (axis < 0 || axis > 2) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, axis_index_message(axis));
    }
    // Rows of the DCM are the local axes; after inversion they are the columns, which can be
    // edited as plain global vectors.
    const Eigen::Matrix3d A = get_DCM().inverse();
    Eigen::Vector3d u = A.col(0);
    // Only local x is stretched. For a frame at 45 degrees about z, axis 0 and factor 2, u goes
    // from (0.7071, 0.7071, 0) to (1.414, 0.7071, 0), and the new frame stands at 26.57 degrees.
    u[axis] *= factor;
    if (u.norm() == 0.0) {
        std::ostringstream text;
        text << "Stretching by " << factor << " along axis " << axis
             << " collapses the local x axis to zero length.";
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, text.str());
    }
    u /= u.norm();
    // Local y is rebuilt from local x alone, so any twist about local x is dropped: a frame turned
    // 90 degrees about x comes back as the identity even with factor 1.
    Eigen::Vector3d v = Eigen::Vector3d::UnitZ().cross(u);
    if (v.norm() < 1e-12) {
        // Local x along the global z axis (up to rounding): take the global y axis as the reference.
        v = Eigen::Vector3d::UnitY().cross(u);
    }
    v /= v.norm();
    const Eigen::Vector3d n = u.cross(v);
    // The axes are collected as columns, while the matrix constructor expects them as rows; the
    // inverse of an orthonormal frame is its transpose and makes that switch.
    Eigen::Matrix3d frame;
    frame.col(0) = u;
    frame.col(1) = v;
    frame.col(2) = n;
    *this = Rotation(Eigen::MatrixXd(frame.inverse()));
}

void Rotation::mirror(const int& axis) {
    if (axis < 0 || axis > 2) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, axis_index_message(axis));
    }
    Eigen::Matrix3d A = get_DCM().inverse();
    // Row `axis` holds that global component of all three local axes. Negating it alone turns the
    // determinant to -1, which no quaternion can represent; negating column 1 restores +1.
    // Mirroring the identity with axis 0 gives diag(-1, -1, 1), a half turn about z.
    A.row(axis) *= -1.0;
    A.col(1) *= -1.0;
    *this = Rotation(Eigen::MatrixXd(A.inverse()));
}

void Rotation::make_axes_positive() {
    constexpr double eps = 1e-10;
    const Eigen::Matrix3d A = get_DCM().inverse();
    Eigen::Vector3d u = A.col(0);
    Eigen::Vector3d n = A.col(2);

    // A component within eps of zero is treated as undecided and passes the choice to the next
    // one, so rounding noise in x cannot flip an axis that really points along y or z.
    const bool flipU = u[0] <= -eps || (std::abs(u[0]) < eps && u[1] <= -eps) ||
                       (std::abs(u[0]) < eps && std::abs(u[1]) < eps && u[2] < 0.0);
    if (flipU) {
        u = -u;
    }
    // Local z: by its z component first; when it lies in the global xy plane, by x, then y.
    const bool flipN = n[2] <= -eps || (std::abs(n[2]) < eps && n[0] <= -eps) ||
                       (std::abs(n[2]) < eps && std::abs(n[0]) < eps && n[1] < 0.0);
    if (flipN) {
        n = -n;
    }
    // Recomputing local y keeps the frame right-handed whichever of the two flips happened. A half
    // turn about z has u = (-1, 0, 0), which flips to (1, 0, 0); with n = (0, 0, 1) this gives v =
    // (0, 1, 0), the identity.
    const Eigen::Vector3d v = n.cross(u);
    Eigen::Matrix3d frame;
    frame.col(0) = u;
    frame.col(1) = v;
    frame.col(2) = n;
    *this = Rotation(Eigen::MatrixXd(frame.inverse()));
}

bool Rotation::get_euler_angles_321(std::vector<double>& angles) const {
    const Eigen::Matrix3d M = get_DCM();
    angles.resize(3);
    // Here the cosine of the middle angle vanishes and both atan2 calls would receive arguments
    // near zero, leaving the first and third angles undetermined. The vector has already been
    // resized, so callers must go by the return value, not by its size.
    if (std::abs(std::abs(M(2, 0)) - 1.0) < 1e-8) {
        return false;
    }
    // Signs run opposite to the axis constructor: 30 degrees about z has M(1,0) = -0.5 and M(0,0)
    // = 0.866, so angles[0] is -30.
    angles[0] = std::atan2(M(1, 0), M(0, 0)) * 180.0 / kPi;
    angles[1] = std::asin(M(2, 0)) * -180.0 / kPi;
    angles[2] = std::atan2(M(2, 1), M(2, 2)) * 180.0 / kPi;
    return true;
}

// --- Tensor transforms ----------------------------------------------------------------------------------

void Rotation::get_stress_transformation(Eigen::MatrixXd& T) const {
    fill_voigt_transformation(get_DCM(), kPairs3D, false, T);
}

void Rotation::get_strain_transformation(Eigen::MatrixXd& T) const {
    fill_voigt_transformation(get_DCM(), kPairs3D, true, T);
}

void Rotation::get_stress_transformation_2D(Eigen::MatrixXd& T) const {
    fill_voigt_transformation(get_DCM(), kPairs2D, false, T);
}

void Rotation::get_strain_transformation_2D(Eigen::MatrixXd& T) const {
    fill_voigt_transformation(get_DCM(), kPairs2D, true, T);
}

void Rotation::rotate_vector(const Eigen::VectorXd& input, Eigen::VectorXd& output) const {
    // This shortcut comes before the size check, so an identity accepts vectors of other lengths
    // while any other rotation insists on 3.
    if (is_identity()) {
        output = input;
        return;
    }
    if (input.size() != 3) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "Expected a vector of 3 entries to rotate but received " +
                                                     std::to_string(input.size()) + ".");
    }
    // The product goes to a fixed-size local first, so writing output cannot disturb input when
    // both are the same object.
    const Eigen::Vector3d result = get_DCM() * Eigen::Vector3d(input);
    output = result;
}

void Rotation::rotate_tensor(const Eigen::MatrixXd& input, Eigen::MatrixXd& output) const {
    if (is_identity()) {
        output = input;
        return;
    }
    if (input.rows() != 3 || input.cols() != 3) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "Expected a 3x3 tensor to rotate but received " +
                                                     dims_text(input.rows(), input.cols()) + ".");
    }
    const Eigen::Matrix3d M = get_DCM();
    // One factor of M per tensor index; the transpose on the right handles the second index.
    const Eigen::Matrix3d result = (M * Eigen::Matrix3d(input)) * M.transpose();
    output = result;
}

void Rotation::transform_CMat(const Eigen::MatrixXd& C, Eigen::MatrixXd& output) const {
    if (is_identity()) {
        output = C;
        return;
    }
    const Eigen::Index n = C.rows();
    Eigen::MatrixXd T;
    if (n == 3 && C.cols() == 3) {
        // A 3x3 matrix describes in-plane behaviour, so only a turn about z keeps it meaningful. A
        // tilt in x or y is tolerated when the whole rotation is tiny; this limit is in radians,
        // unlike the one in get_axis_angle, which is in degrees.
        if ((std::abs(x) > 1e-8 || std::abs(y) > 1e-8) && 2.0 * std::acos(w) > 1e-8) {
            ORVIK_THROW(ERR_GENERAL,
                        "You are trying to rotate a 2D material about an axis other than z! This does not "
                        "make sense",
                        .className = ::OrvikMesh::class_name_of(*this));
        }
        get_stress_transformation_2D(T);
    } else if (n == 6 && C.cols() == 6) {
        get_stress_transformation(T);
    } else {
        ORVIK_THROW(ERR_GENERAL,
                    "Expected to rotate 6x6 stiffness tensor but received " + dims_text(n, C.cols()) +
                        " instead!",
                    .className = ::OrvikMesh::class_name_of(*this));
    }
    // The stress transformation serves on both sides: local stress is T * stress, and global
    // strain is T^T * local strain because the strain transformation is the inverse transpose of
    // T. Substituting both into stress = C * strain gives T C T^T.
    const Eigen::MatrixXd result = (T * C) * T.transpose();
    output = result;
}
