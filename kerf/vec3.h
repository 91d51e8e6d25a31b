// Vec3: the boolean engine's 3-vector, separate from the coordinate vectors of the mesh library, with
// its arithmetic and measures. The engine uses Vec3<double> throughout.
//
// Everything follows plain floating-point arithmetic in the order written below (division by zero
// gives infinities or NaN); nothing reports failure. Formulas that the exact arithmetic relies on
// (cross, determinant) are evaluated exactly in the stated order.
#pragma once

#include <algorithm>
#include <cmath>
#include <ostream>
#include <type_traits>

namespace OrvikKerf {

template <class T>
struct Vec3 {
    T x;
    T y;
    T z;

    // Leaves the components unset.
    Vec3() = default;
    Vec3(T x_, T y_, T z_) : x(x_), y(y_), z(z_) {}

    // Component i: 0 is x, 1 is y, 2 is z (i is not checked).
    T& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    const T& operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

    Vec3& operator+=(const Vec3& w) {
        x += w.x;
        y += w.y;
        z += w.z;
        return *this;
    }
    Vec3& operator-=(const Vec3& w) {
        x -= w.x;
        y -= w.y;
        z -= w.z;
        return *this;
    }
    Vec3& operator*=(T s) {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    Vec3& operator/=(T s) {
        x /= s;
        y /= s;
        z /= s;
        return *this;
    }

    // Componentwise equality (as doubles compare: -0 equals 0, NaN equals nothing).
    friend bool operator==(const Vec3& v, const Vec3& w) { return v.x == w.x && v.y == w.y && v.z == w.z; }
};

template <class T>
Vec3<T> operator+(const Vec3<T>& v, const Vec3<T>& w) {
    return Vec3<T>(v.x + w.x, v.y + w.y, v.z + w.z);
}

template <class T>
Vec3<T> operator-(const Vec3<T>& v, const Vec3<T>& w) {
    return Vec3<T>(v.x - w.x, v.y - w.y, v.z - w.z);
}

template <class T>
Vec3<T> operator-(const Vec3<T>& v) {
    return Vec3<T>(-v.x, -v.y, -v.z);
}

// Scalar first: s * v.
template <class T>
Vec3<T> operator*(std::type_identity_t<T> s, const Vec3<T>& v) {
    return Vec3<T>(s * v.x, s * v.y, s * v.z);
}

template <class T>
Vec3<T> operator/(const Vec3<T>& v, std::type_identity_t<T> s) {
    return Vec3<T>(v.x / s, v.y / s, v.z / s);
}

// vx*wx + vy*wy + vz*wz.
template <class T>
T dot(const Vec3<T>& v, const Vec3<T>& w) {
    return v.x * w.x + v.y * w.y + v.z * w.z;
}

// (vy*wz - vz*wy, vz*wx - vx*wz, vx*wy - vy*wx).
template <class T>
Vec3<T> cross(const Vec3<T>& v, const Vec3<T>& w) {
    return Vec3<T>(v.y * w.z - v.z * w.y, v.z * w.x - v.x * w.z, v.x * w.y - v.y * w.x);
}

// The determinant with rows a, b, c, evaluated as
// (ax*by - ay*bx)*cz - (ax*bz - az*bx)*cy + (ay*bz - az*by)*cx.
template <class T>
T determinant(const Vec3<T>& a, const Vec3<T>& b, const Vec3<T>& c) {
    return (a.x * b.y - a.y * b.x) * c.z - (a.x * b.z - a.z * b.x) * c.y + (a.y * b.z - a.z * b.y) * c.x;
}

template <class T>
T lengthSquared(const Vec3<T>& v) {
    return v.x * v.x + v.y * v.y + v.z * v.z;
}

template <class T>
T length(const Vec3<T>& v) {
    return std::sqrt(lengthSquared(v));
}

// (|x|, |y|, |z|).
template <class T>
Vec3<T> absolute(const Vec3<T>& v) {
    return Vec3<T>(std::fabs(v.x), std::fabs(v.y), std::fabs(v.z));
}

// Componentwise larger value; on equality (and where w's component is NaN) v's.
template <class T>
Vec3<T> componentMax(const Vec3<T>& v, const Vec3<T>& w) {
    return Vec3<T>(w.x > v.x ? w.x : v.x, w.y > v.y ? w.y : v.y, w.z > v.z ? w.z : v.z);
}

// Componentwise smaller value; on equality (and where w's component is NaN) v's.
template <class T>
Vec3<T> componentMin(const Vec3<T>& v, const Vec3<T>& w) {
    return Vec3<T>(w.x < v.x ? w.x : v.x, w.y < v.y ? w.y : v.y, w.z < v.z ? w.z : v.z);
}

// max(x, max(y, z)).
template <class T>
T largestComponent(const Vec3<T>& v) {
    return std::max(v.x, std::max(v.y, v.z));
}

// The axis of the largest component, ties to the lower index: 0 when x >= y and z <= x, 1 when
// x < y and z <= y, otherwise 2.
template <class T>
int largestAxis(const Vec3<T>& v) {
    if (v.x >= v.y && v.z <= v.x) {
        return 0;
    }
    if (v.x < v.y && v.z <= v.y) {
        return 1;
    }
    return 2;
}

// "[x,y,z]" without spaces, each component in the stream's current formatting.
template <class T>
std::ostream& operator<<(std::ostream& out, const Vec3<T>& v) {
    return out << '[' << v.x << ',' << v.y << ',' << v.z << ']';
}

} // namespace OrvikKerf
