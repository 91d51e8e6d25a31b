// Ray and the ray-triangle test of the boolean engine's inside/outside classification.
#pragma once

#include "kerf/vec3.h"

namespace OrvikKerf {

// A ray from origin along direction (not necessarily of unit length).
struct Ray {
    Vec3<double> origin;
    Vec3<double> direction;
};

// Whether the ray hits the triangle (q0, q1, q2). On a hit, *t receives the ray parameter (the hit
// point is origin + t * direction, t > 0) and *bary the barycentric coordinates of the hit point with
// respect to (q0, q1, q2). Works for either orientation of the triangle. A hit exactly on an edge or
// a corner counts, so a ray through an edge shared by two triangles hits both; callers that need one
// answer per shared edge pass the corners in a canonical order. A ray parallel to the triangle's
// plane misses, and so does a ray whose origin lies in that plane (t = 0). *t may be written on a miss.
// Both outputs must be given: a null t or bary is a failed consistency check ("t", "bary"), which
// writes its report and throws KerfError.
bool rayHitsTriangle(const Ray& ray, Vec3<double> q0, Vec3<double> q1, Vec3<double> q2, double* t,
                     Vec3<double>* bary);

} // namespace OrvikKerf
