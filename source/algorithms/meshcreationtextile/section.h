// The shape measures of one tow cross-section (namespace OrvikMesh; bodies in
// meshcreationtextile/section.cpp, the mesh templates instantiated for StandardMesh and FMMesh). The tow
// path fit (meshcreationtextile/towdata.h) measures every station's section with them. A section is a
// closed loop of L1D2N line elements lying in one plane. Failures without a fixed place name the file
// source/algorithms/meshcreationtextile_towdata.
#pragma once

#include <array>
#include <vector>

#include <Eigen/Core>

namespace OrvikMesh {

struct SectionProjection {
    // Rows axis1, axis2, axis3: global coordinates to section coordinates.
    Eigen::Matrix3d rotation = Eigen::Matrix3d::Identity();
    // Third section coordinate of the last node projected.
    double planeOffset = 0.0;
    std::vector<std::array<double, 2>> points;
    std::array<double, 2> centroid{0.0, 0.0};
    Eigen::Matrix2d covariance = Eigen::Matrix2d::Zero();
};

struct SectionEllipse {
    std::array<double, 2> centre{0.0, 0.0};
    std::array<double, 3> centreInSpace{0.0, 0.0, 0.0};
    double firstSemiAxis = 0.0;
    double secondSemiAxis = 0.0;
    // Direction of the first semi-axis from the first section axis, radians.
    double angle = 0.0;
    double residual = 0.0;
};

// The section's points in its own plane.
// Takes: the section and the plane's normal (expected of unit length).
// Returns: the section frame: axis3 = normal, axis2 = e_k - normal[k] normal normalised (k the index of
// the smallest |normal[i]|, the first on ties), axis1 = axis2 x axis3; `rotation` has the rows axis1,
// axis2, axis3; `points` are (axis1 . x, axis2 . x) of every node in list order, `planeOffset` the axis3
// coordinate of the last node, `centroid` their mean, `covariance` the population covariance of the
// points.
// Refuses: ERR_GENERAL "Only valid for 3D slice." (file algorithms/meshcreationtextile, function
// project_to_plane, line 829) for a node without three coordinates, ERR_VALUE_GENERAL for a section
// without nodes and ERR_PARAMETER_INVALID_VALUE for a normal that has not three components or has zero
// length. Writes: nothing.
template <class MeshT>
SectionProjection project_to_plane(const MeshT& section, std::vector<double> normal);

// The natural aspect ratio of the section.
// Returns: smaller / larger eigenvalue of the projection's covariance, in (0, 1]: 1 for a circle, 0.25
// for an ellipse with semi-axes 2 and 1 sampled evenly in its parameter.
// Refuses: ERR_VALUE_GENERAL for a degenerate section: fewer than three points, all points on one point
// or one line (ratio below 1e-12), values that are not finite. Writes: nothing.
double natural_aspect_ratio_of_section(SectionProjection projection);

// Centre, semi-axes and angle of the conic a x^2 + 2b xy + c y^2 + 2d x + 2f y + g = 0 (formulas of the
// direct fit), written into `ellipse`; not-a-number semi-axes when the conic is not an ellipse.
// Refuses: nothing (checks nothing). Writes: nothing.
void conic_to_ellipse(SectionEllipse& ellipse, double a, double b, double c, double d, double f, double g);

// The direct least-squares ellipse of the section's points.
// Takes: the projection of the section (project_to_plane).
// Returns: the ellipse of the design rows x^2, xy, y^2, x, y, 1 (scatter S = D^T D; constraint 4ac - b^2
// through C(0,2) = C(2,0) = 2, C(1,1) = -1; the eigenvector of S^-1 C with the largest real
// eigenvalue). The fit is solved on the points centred on their centroid and scaled to unit RMS radius,
// then mapped back to the section coordinates (the same conic in exact arithmetic; without it S of
// sections a millimetre across is singular to working precision); when the points lie on one conic to
// working precision, that conic is taken. The coefficient vector v (unit length) gives
// conic_to_ellipse(a = v0, b = v1 / 2, c = v2, d = v3 / 2, f = v4 / 2, g = v5), the centre in space
// rotation^T (x0, y0, planeOffset) and the residual sqrt(v^T S v) in section coordinates. The sign of v
// is chosen with a + c > 0: the first semi-axis is then the major one and the angle (radians, in
// (-pi/4, 3pi/4)) the direction of the major axis, the same choice at every station of a tow.
// Refuses: ERR_VALUE_GENERAL for a degenerate section (fewer than five points, points on a line or on
// more than one conic, no ellipse through them, a result that is not finite). Writes: nothing.
SectionEllipse fit_cross_section_ellipse(SectionProjection projection);

// The smallest interior angle of a closed loop of line elements.
// Returns: the smallest interior angle (radians, law of cosines) of the loop at its nodes, each node
// taken with its first two parent elements; 100.0 for a loop without nodes. Builds the loop's parent
// lists.
// Refuses: ERR_VALUE_GENERAL for an open loop (a node in fewer than two line elements) and for a node
// that coincides with a neighbour. Writes: nothing.
template <class MeshT>
double get_min_boundary_angle(MeshT& loop);

} // namespace OrvikMesh
