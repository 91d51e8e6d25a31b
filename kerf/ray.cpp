#include "kerf/ray.h"

#include "kerf/report.h"

namespace OrvikKerf {

bool rayHitsTriangle(const Ray& ray, Vec3<double> q0, Vec3<double> q1, Vec3<double> q2, double* t,
                     Vec3<double>* bary) {
    KERF_ENSURE(t);
    KERF_ENSURE(bary);

    // With the origin at zero, the signed volumes of the ray with each side decide which side of each
    // edge the ray's line passes; all must agree in sign with the triangle's volume.
    q0 -= ray.origin;
    q1 -= ray.origin;
    q2 -= ray.origin;
    const Vec3<double>& r = ray.direction;
    const double a = determinant(q0, q1, r);
    const double b = determinant(q1, q2, r);
    const double c = -determinant(q0, q2, r);
    const double vol = determinant(q0, q1, q2);
    if (a * vol < 0.0 || b * vol < 0.0 || c * vol < 0.0) {
        return false; // passes outside, or crosses the plane behind the origin
    }
    const double sum = a + b + c;
    if (sum == 0.0) {
        return false; // parallel to the triangle's plane
    }
    *t = vol / sum;
    if (*t <= 0.0) {
        return false; // the origin lies in the triangle's plane
    }
    *bary = Vec3<double>(b / sum, c / sum, a / sum);
    return true;
}

} // namespace OrvikKerf
