// Ray and the ray-triangle tests of the boolean engine's inside/outside classification.
#pragma once

#include "kerf/vec3.h"

namespace OrvikKerf {

// A ray from origin along direction (not necessarily of unit length).
struct Ray {
    Vec3<double> origin;
    Vec3<double> direction;
};

// How a ray meets one triangle, decided exactly (rayMeeting).
struct RayMeeting {
    enum Kind {
        Misses,     // passes beside it, crosses its plane behind the origin, or starts in its plane
                    // off the triangle
        Crosses,    // passes through its inside, ahead of the origin
        Boundary,   // passes through one of its edges or corners, ahead of the origin
        OnTriangle, // the origin lies on the closed triangle
        AlongPlane, // the ray runs in the triangle's plane (nothing decided about meeting it)
    };
    Kind kind = Misses;
    // For Crosses and Boundary: +1 when the ray leaves through the side the triangle faces (its
    // normal by the right-hand rule points along the ray), -1 when it enters through it.
    int facing = 0;
};

// How the ray from `origin` through the point `through` (any point other than the origin) meets the
// triangle (q0, q1, q2). Every decision is an exact orientation test on the five points as given
// (kerf/orientation.h): no tolerance, whatever the figure's size or flatness. A triangle without area
// (its corners on one line or at one point) is missed unless the ray's line lies in one plane with it
// (AlongPlane then).
RayMeeting rayMeeting(const Vec3<double>& origin, const Vec3<double>& through, const Vec3<double>& q0,
                      const Vec3<double>& q1, const Vec3<double>& q2);

// Whether the ray hits the triangle (q0, q1, q2). The hit is decided exactly (rayMeeting) on the ray
// from the origin through origin + direction (the sum rounded once); a hit exactly on an edge or a
// corner counts, so a ray through an edge shared by two triangles hits both; callers that need one
// answer per shared edge pass the corners in a canonical order. A ray in the triangle's plane misses,
// and so does a ray whose origin lies in that plane. On a hit, *t receives the ray parameter (the hit
// point is origin + t * direction, t > 0) and *bary the barycentric coordinates of the hit point with
// respect to (q0, q1, q2), both computed in doubles. Works for either orientation of the triangle. *t
// may be written on a miss.
// Both outputs must be given: a null t or bary is a failed consistency check ("t", "bary"), which
// writes its report and throws KerfError.
bool rayHitsTriangle(const Ray& ray, Vec3<double> q0, Vec3<double> q1, Vec3<double> q2, double* t,
                     Vec3<double>* bary);

} // namespace OrvikKerf
