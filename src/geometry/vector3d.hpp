#pragma once
// The one numeric type of the geometry. Vectors compare in two named ways: near() is the
// tolerance (EPSILON per component) that the whole pipeline rests on (duplicate removal,
// matching triangle corners back to vertices, welding, degenerate corners); same() is exact.
// Vectors are values: arithmetic always makes new ones.

#include "platform/errors.hpp"

#include <cmath>
#include <cstddef>
#include <functional>
#include <string>
#include <tuple>

namespace brushcast {

// 2^-10: tolerance of vector equality, of the plane side test, of the three-plane
// intersection and of the ear test.
inline constexpr double EPSILON = 0.0009765625;

inline constexpr double PI = 3.141592653589793;
inline constexpr double DEG2RAD = PI / 180.0;

class Vector3D {
public:
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    constexpr Vector3D() noexcept = default;
    constexpr Vector3D(double x_, double y_, double z_) noexcept : x(x_), y(y_), z(z_) {}

    [[nodiscard]] static constexpr Vector3D zero() noexcept { return {}; }

    [[nodiscard]] constexpr double& operator[](std::size_t i) noexcept {
        return i == 0 ? x : (i == 1 ? y : z);
    }
    [[nodiscard]] constexpr double operator[](std::size_t i) const noexcept {
        return i == 0 ? x : (i == 1 ? y : z);
    }
    [[nodiscard]] static constexpr std::size_t size() noexcept { return 3; }

    // Lengths and products, evaluated in the documented order.
    [[nodiscard]] double mag() const noexcept { return std::sqrt((x * x + y * y) + z * z); }
    [[nodiscard]] Vector3D normalized() const {
        const double m = mag();
        if (m == 0.0) {
            throw DivisionByZeroError("division by zero: cannot normalize a zero-length vector");
        }
        return {x / m, y / m, z / m};
    }
    [[nodiscard]] constexpr double dot(const Vector3D& b) const noexcept {
        return (x * b.x + y * b.y) + z * b.z;
    }
    [[nodiscard]] constexpr Vector3D cross(const Vector3D& b) const noexcept {
        return {y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x};
    }

    // No component is infinite or NaN.
    [[nodiscard]] bool finite() const noexcept {
        return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
    }
    // "(x, y, z)" with printf's %f for each component.
    [[nodiscard]] std::string text() const;
    // "X Y Z", each as float_text writes it: an entity key's value, a .qc's offset.
    [[nodiscard]] std::string key_text() const;

    [[nodiscard]] constexpr Vector3D operator-() const noexcept { return {-x, -y, -z}; }
    [[nodiscard]] constexpr Vector3D operator+(const Vector3D& b) const noexcept {
        return {x + b.x, y + b.y, z + b.z};
    }
    [[nodiscard]] constexpr Vector3D operator-(const Vector3D& b) const noexcept {
        return {x - b.x, y - b.y, z - b.z};
    }
    [[nodiscard]] constexpr Vector3D operator*(const Vector3D& b) const noexcept {
        return {x * b.x, y * b.y, z * b.z};
    }
    [[nodiscard]] constexpr Vector3D operator+(double s) const noexcept {
        return {x + s, y + s, z + s};
    }
    [[nodiscard]] constexpr Vector3D operator-(double s) const noexcept {
        return {x - s, y - s, z - s};
    }
    [[nodiscard]] constexpr Vector3D operator*(double s) const noexcept {
        return {x * s, y * s, z * s};
    }
    [[nodiscard]] Vector3D operator/(double s) const {
        if (s == 0.0) {
            throw DivisionByZeroError("division by zero: vector divided by 0");
        }
        return {x / s, y / s, z / s};
    }
    constexpr Vector3D& operator+=(const Vector3D& b) noexcept { return *this = *this + b; }
    constexpr Vector3D& operator-=(const Vector3D& b) noexcept { return *this = *this - b; }

    // Tolerance equality: every component differs by less than EPSILON (strict).
    [[nodiscard]] constexpr bool near(const Vector3D& b) const noexcept {
        return close(x, b.x) && close(y, b.y) && close(z, b.z);
    }
    // Exact equality: no numeric difference at all (0 and -0 are the same number).
    [[nodiscard]] constexpr bool same(const Vector3D& b) const noexcept {
        return x == b.x && y == b.y && z == b.z;
    }

    template <std::size_t I> [[nodiscard]] constexpr double get() const noexcept {
        return (*this)[I];
    }

private:
    [[nodiscard]] static constexpr bool close(double a, double b) noexcept {
        const double d = a - b;
        return (d < 0 ? -d : d) < EPSILON;
    }
};

[[nodiscard]] constexpr Vector3D operator*(double s, const Vector3D& v) noexcept {
    return v * s;
}

// Iteration gives x, y, z.
[[nodiscard]] inline const double* begin(const Vector3D& v) noexcept {
    return &v.x;
}
[[nodiscard]] inline const double* end(const Vector3D& v) noexcept {
    return &v.x + 3;
}

} // namespace brushcast

template <> struct std::tuple_size<brushcast::Vector3D> : std::integral_constant<std::size_t, 3> {};
template <std::size_t I> struct std::tuple_element<I, brushcast::Vector3D> { using type = double; };
