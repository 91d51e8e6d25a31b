// The shape measures of one tow cross-section (see meshcreationtextile/section.h).
#include "source/algorithms/meshcreationtextile/section.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstddef>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <Eigen/Eigenvalues>

#include "common/utility/orvikexception.h"
#include "source/misc/utility.h"
#include "source/topology/elementtopology.h"
#include "source/topology/geomtypes.h"
#include "source/topology/mesh.h"
#include "source/topology/nodetopology.h"

namespace OrvikMesh {

namespace {

// The file the failures of the shape measures name (they began with the tow data).
constexpr const char* kTowDataFile = "source/algorithms/meshcreationtextile_towdata";

// The six design values of a point for the conic fit.
Eigen::Matrix<double, 6, 1> conic_design_row(double x, double y) {
    // The order fixes the coefficient positions used everywhere below: 0 to 2 are the quadratic
    // terms that the constraint matrix addresses, 3 to 5 the linear and constant ones. The point
    // (2, 3) gives 4, 6, 9, 2, 3, 1.
    Eigen::Matrix<double, 6, 1> row;
    row << x * x, x * y, y * y, x, y, 1.0;
    return row;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Cross-section shape measures

template <class MeshT>
SectionProjection project_to_plane(const MeshT& section, std::vector<double> normal) {
    // Must come first: the next check reads the first node, and the means below divide by the
    // number of points.
    if (section.get_num_nodes() == 0) {
        ORVIK_THROW(ERR_VALUE_GENERAL, "Degenerate tow cross-section: the section has no nodes.",
                    .file = kTowDataFile, .function = "project_to_plane");
    }
    if (section.get_first_node()->get_coords().size() != 3) {
        ORVIK_THROW(OrvikErrorCode::ERR_GENERAL, "Only valid for 3D slice.",
                    .file = "algorithms/meshcreationtextile", .function = "project_to_plane", .line = 829);
    }
    // The size is tested before magnitude and the component reads. The vector is used as given,
    // not normalised, so the caller must pass unit length for the rows of the rotation to be
    // orthonormal.
    if (normal.size() != 3 || magnitude(normal) == 0.0) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE,
                    "The section plane needs a normal of three components and "
                    "non-zero length.",
                    .file = kTowDataFile);
    }
    const Eigen::Vector3d axis3(normal[0], normal[1], normal[2]);
    // The global axis least aligned with the normal is chosen, so that removing its part along the
    // normal leaves a vector well away from zero. For the normal (0, 0, 1) k stays 0, axis2 is (1,
    // 0, 0) and axis1 is (0, -1, 0): a point (x, y, z) projects to (-y, x).
    int k = 0;
    for (int i = 1; i < 3; ++i) {
        if (std::abs(axis3[i]) < std::abs(axis3[k])) {
            k = i;
        }
    }
    Eigen::Vector3d axis2 = Eigen::Vector3d::Unit(k) - axis3[k] * axis3;
    axis2.normalize();
    // This order of the product makes the frame right-handed: axis1 x axis2 = axis3.
    const Eigen::Vector3d axis1 = axis2.cross(axis3);

    SectionProjection proj;
    proj.rotation.row(0) = axis1.transpose();
    proj.rotation.row(1) = axis2.transpose();
    proj.rotation.row(2) = axis3.transpose();
    proj.points.reserve(section.get_num_nodes());
    for (const auto& node : section.get_nodes()) {
        const std::vector<double>& x = node->get_coords();
        if (x.size() != 3) {
            ORVIK_THROW(OrvikErrorCode::ERR_GENERAL, "Only valid for 3D slice.",
                        .file = "algorithms/meshcreationtextile", .function = "project_to_plane",
                        .line = 829);
        }
        const Eigen::Vector3d q = proj.rotation * Eigen::Vector3d(x[0], x[1], x[2]);
        proj.points.push_back({q[0], q[1]});
        // Each node overwrites the value; in a plane section they agree up to rounding, so one is
        // enough to lift the fitted centre back into space.
        proj.planeOffset = q[2];
    }
    proj.centroid = mean_coord(proj.points);
    for (const auto& p : proj.points) {
        const Eigen::Vector2d d(p[0] - proj.centroid[0], p[1] - proj.centroid[1]);
        proj.covariance += d * d.transpose();
    }
    proj.covariance /= static_cast<double>(proj.points.size());
    return proj;
}

double natural_aspect_ratio_of_section(SectionProjection projection) {
    if (projection.points.size() < 3) {
        ORVIK_THROW(ERR_VALUE_GENERAL, "Degenerate tow cross-section: fewer than three points.",
                    .file = kTowDataFile, .function = "natural_aspect_ratio_of_section");
    }
    // No eigenvectors are asked for. The covariance is symmetric, so its eigenvalues are real, but
    // their order is not fixed, hence the min and max below.
    const Eigen::EigenSolver<Eigen::Matrix2d> solver(projection.covariance, false);
    const double l1 = solver.eigenvalues()[0].real();
    const double l2 = solver.eigenvalues()[1].real();
    // Eigenvalues are variances, so the ratio goes with the square of the widths: the four points
    // (±3, ±1) have variances 9 and 1 and give 1/9, not 1/3.
    const double ratio = std::min(l1, l2) / std::max(l1, l2);
    // Coinciding points give 0 / 0, which the finite test catches; the negated comparisons also
    // refuse not-a-number.
    if (!std::isfinite(ratio) || !(std::max(l1, l2) > 0.0) || !(ratio > 1e-12)) {
        ORVIK_THROW(ERR_VALUE_GENERAL,
                    "Degenerate tow cross-section: its points lie on one point or one line.",
                    .file = kTowDataFile, .function = "natural_aspect_ratio_of_section");
    }
    return ratio;
}

void conic_to_ellipse(SectionEllipse& ellipse, double a, double b, double c, double d, double f, double g) {
    // Negative for an ellipse, zero for a parabola, where the divisions give values that are not
    // finite and the caller must refuse them. For x^2/4 + y^2 = 1 (a = 0.25, c = 1, g = -1) den is
    // -0.25, num 0.5 and root 0.75, giving semi-axes 2 and 1 and angle 0.
    const double den = b * b - a * c;
    ellipse.centre = {(c * d - b * f) / den, (a * f - b * d) / den};
    const double num = 2.0 * (a * f * f + c * d * d + g * b * b - 2.0 * b * d * f - a * c * g);
    const double root = std::sqrt((a - c) * (a - c) + 4.0 * b * b);
    ellipse.firstSemiAxis = std::sqrt(num / (den * (root - (a + c))));
    ellipse.secondSemiAxis = std::sqrt(num / (den * (-root - (a + c))));
    constexpr double halfPi = 1.5707963267948966;
    // Without a cross term the axes are parallel to the section axes. Taking this case apart also
    // avoids 0 / 0 for a circle (a == c), which gets the angle pi/2.
    if (b == 0.0) {
        ellipse.angle = a < c ? 0.0 : halfPi;
    } else if (a < c) {
        ellipse.angle = std::atan(2.0 * b / (a - c)) / 2.0;
    } else {
        // Also covers a == c with b not zero: the quotient is then infinite and atan gives plus or
        // minus pi/2, so b > 0 yields 3pi/4 and b < 0 yields pi/4.
        ellipse.angle = halfPi + std::atan(2.0 * b / (a - c)) / 2.0;
    }
}

SectionEllipse fit_cross_section_ellipse(SectionProjection projection) {
    using Matrix6d = Eigen::Matrix<double, 6, 6>;
    using Vector6d = Eigen::Matrix<double, 6, 1>;
    const auto& points = projection.points;
    // A conic has six coefficients but only their ratios count, so five points are the fewest that
    // can determine one.
    if (points.size() < 5) {
        ORVIK_THROW(ERR_VALUE_GENERAL,
                    "Degenerate tow cross-section: fewer than five points for an ellipse fit.",
                    .file = kTowDataFile, .function = "fit_cross_section_ellipse");
    }
    // Centre and scale the points: the conic found is the same, the scatter matrix far better
    // conditioned.
    const double cx = projection.centroid[0];
    const double cy = projection.centroid[1];
    double sumSquares = 0.0;
    for (const auto& p : points) {
        sumSquares += (p[0] - cx) * (p[0] - cx) + (p[1] - cy) * (p[1] - cy);
    }
    const double sigma = std::sqrt(sumSquares / static_cast<double>(points.size()));
    // Sigma divides every coordinate below, so zero or a value that is not finite has to stop
    // here.
    if (!(sigma > 0.0) || !std::isfinite(sigma)) {
        ORVIK_THROW(ERR_VALUE_GENERAL, "Degenerate tow cross-section: all points coincide.",
                    .file = kTowDataFile, .function = "fit_cross_section_ellipse");
    }
    Matrix6d scaledS = Matrix6d::Zero();
    for (const auto& p : points) {
        const Vector6d row = conic_design_row((p[0] - cx) / sigma, (p[1] - cy) / sigma);
        scaledS += row * row.transpose();
    }
    // The quadratic form of this matrix is positive just for ellipses: a circle (A = C = 1, B = 0)
    // gives 4, the hyperbola A = 1, C = -1 gives -4.
    Matrix6d constraint = Matrix6d::Zero();
    constraint(0, 2) = 2.0;
    constraint(2, 0) = 2.0;
    constraint(1, 1) = -1.0;

    Vector6d scaledConic;
    const Eigen::SelfAdjointEigenSolver<Matrix6d> scatter(scaledS);
    const auto& scatterValues = scatter.eigenvalues(); // ascending
    const double largest = scatterValues[5];
    // Each near-zero eigenvalue stands for an independent conic through all the points. A second
    // one leaves the choice between them open, so it is refused before the single-conic case is
    // considered.
    if (!(largest > 0.0) || !std::isfinite(largest) || scatterValues[1] <= 1e-12 * largest) {
        ORVIK_THROW(ERR_VALUE_GENERAL,
                    "Degenerate tow cross-section: its points lie on a line or on more than one conic.",
                    .file = kTowDataFile, .function = "fit_cross_section_ellipse");
    }
    // The scatter matrix is singular here and must not be inverted. The conic may still be no
    // ellipse, such as a hyperbola; the check of the semi-axes at the end refuses that.
    if (scatterValues[0] <= 1e-12 * largest) {
        // The points lie on one conic to working precision: that conic is the fit.
        scaledConic = scatter.eigenvectors().col(0);
    } else {
        const Matrix6d m = scaledS.partialPivLu().inverse() * constraint;
        const Eigen::EigenSolver<Matrix6d> solver(m, true);
        int k = 0;
        // This solver does not sort its eigenvalues, unlike the symmetric one above, so the
        // largest is searched for.
        for (int i = 1; i < 6; ++i) {
            if (solver.eigenvalues()[i].real() > solver.eigenvalues()[k].real()) {
                k = i;
            }
        }
        // With a positive definite scatter matrix, a positive eigenvalue means that its vector
        // meets the ellipse constraint.
        if (!(solver.eigenvalues()[k].real() > 0.0)) {
            ORVIK_THROW(ERR_VALUE_GENERAL, "Degenerate tow cross-section: no ellipse fits its points.",
                        .file = kTowDataFile, .function = "fit_cross_section_ellipse");
        }
        scaledConic = solver.eigenvectors().col(k).real();
    }
    // Back to section coordinates: x' = (x - cx) / sigma, the equation multiplied by sigma^2.
    const double A = scaledConic[0];
    const double B = scaledConic[1];
    const double C = scaledConic[2];
    const double D = scaledConic[3];
    const double E = scaledConic[4];
    const double F = scaledConic[5];
    Vector6d v;
    v << A, B, C, -2.0 * A * cx - B * cy + D * sigma, -B * cx - 2.0 * C * cy + E * sigma,
        A * cx * cx + B * cx * cy + C * cy * cy - D * sigma * cx - E * sigma * cy + F * sigma * sigma;
    // An eigenvector is fixed only up to a factor. Unit length in section coordinates settles it,
    // and the residual below depends on that scale.
    const double length = v.norm();
    if (!(length > 0.0) || !std::isfinite(length)) {
        ORVIK_THROW(ERR_VALUE_GENERAL, "Degenerate tow cross-section: no ellipse fits its points.",
                    .file = kTowDataFile, .function = "fit_cross_section_ellipse");
    }
    // The sign: a + c > 0, so that the first semi-axis is the major one and the angle that of the major
    // axis, in (-pi/4, 3pi/4), the same at every station of a tow (the fit is interpolated between them).
    v /= v[0] + v[2] < 0.0 ? -length : length;

    SectionEllipse ellipse;
    // The cross and linear coefficients are halved because conic_to_ellipse takes the form with
    // 2b, 2d and 2f.
    conic_to_ellipse(ellipse, v[0], v[1] / 2.0, v[2], v[3] / 2.0, v[4] / 2.0, v[5]);
    // The transpose undoes the rotation because its rows are orthonormal.
    const Eigen::Vector3d centre =
        projection.rotation.transpose() *
        Eigen::Vector3d(ellipse.centre[0], ellipse.centre[1], projection.planeOffset);
    ellipse.centreInSpace = {centre[0], centre[1], centre[2]};
    // v^T S v as the sum of the squared conic values at the points.
    double residualSquared = 0.0;
    // Uses the unscaled points to match v, which is already in section coordinates; the residual
    // is a sum over the points, not a mean.
    for (const auto& p : points) {
        const double value = v.dot(conic_design_row(p[0], p[1]));
        residualSquared += value * value;
    }
    ellipse.residual = std::sqrt(residualSquared);
    // conic_to_ellipse reports nothing itself, so a conic that is no ellipse shows up only here,
    // as semi-axes that are not a number or not positive.
    const bool finite = std::isfinite(ellipse.centre[0]) && std::isfinite(ellipse.centre[1]) &&
                        std::isfinite(ellipse.firstSemiAxis) && std::isfinite(ellipse.secondSemiAxis) &&
                        std::isfinite(ellipse.angle) && std::isfinite(ellipse.residual);
    if (!finite || !(ellipse.firstSemiAxis > 0.0) || !(ellipse.secondSemiAxis > 0.0)) {
        ORVIK_THROW(ERR_VALUE_GENERAL, "Degenerate tow cross-section: no ellipse fits its points.",
                    .file = kTowDataFile, .function = "fit_cross_section_ellipse");
    }
    return ellipse;
}

template <class MeshT>
double get_min_boundary_angle(MeshT& loop) {
    // The parent lists read below must match the current elements, so they are rebuilt first; this
    // is why the loop is not const.
    loop.update_parents();
    // Above any angle acos can return (at most pi), so the first node replaces it.
    double minAngle = 100.0;
    for (auto& nodePtr : loop.get_nodes()) {
        auto* n = nodePtr.get();
        const auto& parents = loop.get_parent_elements_of_node(n);
        // The iterator moves on only after a first parent was found, so a node with no or one
        // parent leaves a null pointer instead of reading past the end.
        auto it = parents.begin();
        const auto* first = it != parents.end() ? *it++ : nullptr;
        const auto* second = it != parents.end() ? *it : nullptr;
        if (first == nullptr || second == nullptr) {
            ORVIK_THROW(ERR_VALUE_GENERAL,
                        "Degenerate tow cross-section: the loop is open at node " +
                            to_string(n->get_number()) + ", which lies in fewer than two line elements.",
                        .file = kTowDataFile, .function = "get_min_boundary_angle");
        }
        const auto other = [n](const auto* element) {
            const auto& conn = element->get_connectivity();
            return conn[0] == n ? conn[1] : conn[0];
        };
        const std::vector<double>& x = n->get_coords();
        const std::vector<double>& xa = other(first)->get_coords();
        const std::vector<double>& xb = other(second)->get_coords();
        // a and b are the sides meeting at the node, c the one opposite. Neighbours at distances 3
        // and 4 that lie 5 apart give the cosine 0, an angle of pi/2.
        const double a = distance(xb, x);
        const double b = distance(xa, x);
        const double c = distance(xa, xb);
        // A side of zero length has no direction and would make the division below 0 / 0.
        if (!(a > 0.0) || !(b > 0.0)) {
            ORVIK_THROW(ERR_VALUE_GENERAL,
                        "Degenerate tow cross-section: node " + to_string(n->get_number()) +
                            " coincides with a neighbour on the loop.",
                        .file = kTowDataFile, .function = "get_min_boundary_angle");
        }
        // Rounding can push the cosine of nearly collinear nodes just outside [-1, 1], where acos
        // gives not-a-number; the clamp prevents it.
        const double cosine = std::clamp((c * c - a * a - b * b) / (-2.0 * a * b), -1.0, 1.0);
        minAngle = std::min(minAngle, std::acos(cosine));
    }
    return minAngle;
}

// The templates of the section measures for one mesh form.
#define ORVIK_INSTANTIATE_TEXTILE_SECTION(MeshT)                                                             \
    template SectionProjection project_to_plane(const MeshT&, std::vector<double>);                          \
    template double get_min_boundary_angle(MeshT&);

// The template bodies are visible only in this source file, so a further mesh form needs its own
// line here or its callers will not link.
ORVIK_INSTANTIATE_TEXTILE_SECTION(StandardMesh)
ORVIK_INSTANTIATE_TEXTILE_SECTION(FMMesh)

#undef ORVIK_INSTANTIATE_TEXTILE_SECTION

} // namespace OrvikMesh
