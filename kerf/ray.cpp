#include "kerf/ray.h"

#include "kerf/orientation.h"
#include "kerf/report.h"

namespace OrvikKerf {

RayMeeting rayMeeting(const Vec3<double>& origin, const Vec3<double>& through, const Vec3<double>& q0,
                      const Vec3<double>& q1, const Vec3<double>& q2) {
    // With the origin o as the apex: `volume` is the orientation of the tetrahedron (o, q0, q1, q2), and
    // the three side signs say on which side of each plane through o and a side of the triangle the
    // point `through` lies. The ray passes through the triangle's closed region ahead of o exactly when
    // no side sign opposes the volume's sign (and not all are 0).
    const int volume = orientationSign(origin, q0, q1, q2);
    const int side0 = orientationSign(origin, q0, q1, through);
    const int side1 = orientationSign(origin, q1, q2, through);
    const int side2 = orientationSign(origin, q2, q0, through);
    RayMeeting meeting;
    if (volume == 0) {
        // The origin lies in the triangle's plane (or the triangle has no area).
        if (orientationSign(q0, q1, q2, through) == 0) {
            // The ray's line lies in the triangle's plane, or the triangle has no area. A triangle
            // without area (its corners on one line) that the ray's line met would lie in one plane with
            // it, every side sign 0: a side sign other than 0 says the ray passes it by.
            const bool allInOnePlane = side0 == 0 && side1 == 0 && side2 == 0;
            meeting.kind = allInOnePlane ? RayMeeting::AlongPlane : RayMeeting::Misses;
            return meeting;
        }
        // The ray leaves the plane at the origin: it meets the closed triangle only there, which the side
        // signs tell (the ray's line pierces the plane at the origin).
        const bool anyPositive = side0 > 0 || side1 > 0 || side2 > 0;
        const bool anyNegative = side0 < 0 || side1 < 0 || side2 < 0;
        const bool degenerate = side0 == 0 && side1 == 0 && side2 == 0;
        meeting.kind =
            (anyPositive && anyNegative) || degenerate ? RayMeeting::Misses : RayMeeting::OnTriangle;
        return meeting;
    }
    if (side0 == -volume || side1 == -volume || side2 == -volume ||
        (side0 == 0 && side1 == 0 && side2 == 0)) {
        return meeting; // beside the triangle, or its plane crossed behind the origin
    }
    meeting.kind = side0 == 0 || side1 == 0 || side2 == 0 ? RayMeeting::Boundary : RayMeeting::Crosses;
    // The origin lies behind the triangle (volume > 0 with o as the first point means it lies on the side
    // the triangle's normal points away from), so the ray leaves through the front.
    meeting.facing = volume;
    return meeting;
}

bool rayHitsTriangle(const Ray& ray, Vec3<double> q0, Vec3<double> q1, Vec3<double> q2, double* t,
                     Vec3<double>* bary) {
    KERF_ENSURE(t);
    KERF_ENSURE(bary);

    const RayMeeting meeting = rayMeeting(ray.origin, ray.origin + ray.direction, q0, q1, q2);
    if (meeting.kind != RayMeeting::Crosses && meeting.kind != RayMeeting::Boundary) {
        return false;
    }
    // The hit's place in doubles: with the origin at zero, the signed volumes of the ray with each side
    // weigh the corners.
    q0 -= ray.origin;
    q1 -= ray.origin;
    q2 -= ray.origin;
    const Vec3<double>& r = ray.direction;
    const double a = determinant(q0, q1, r);
    const double b = determinant(q1, q2, r);
    const double c = -determinant(q0, q2, r);
    const double sum = a + b + c;
    *t = sum != 0.0 ? determinant(q0, q1, q2) / sum : 0.0;
    *bary = sum != 0.0 ? Vec3<double>(b / sum, c / sum, a / sum) : Vec3<double>(1.0 / 3, 1.0 / 3, 1.0 / 3);
    return true;
}

} // namespace OrvikKerf
