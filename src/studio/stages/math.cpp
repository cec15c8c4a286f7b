/*
 * Rotation and angle helpers in the compiler's float arithmetic. Degrees become float radians,
 * then float sines and cosines through sin_cos. rotation_of builds the nine entries once;
 * angle_matrix copies them as they are and angle_inverse_matrix transposes them, each with a zero
 * translation column for callers to fill.
 */
#include "studio/stages/math.hpp"

#include <cmath>

namespace brushcast {

namespace {

// The radians are stored as float before their sine and cosine are taken.
SinCos sin_cos_of_degrees(float degrees) noexcept {
    // Example: 90 degrees becomes the float nearest pi/2, which sin_cos then widens to double
    // again.
    return sin_cos(static_cast<float>(degrees * (STUDIO_PI * 2 / 360)));
}

struct AngleTerms {
    SinCos yaw;
    SinCos pitch;
    SinCos roll;
};

// Yaw comes from the third angle, pitch from the second, roll from the first.
AngleTerms terms_of(const Float3& degrees) noexcept {
    return {sin_cos_of_degrees(degrees[2]), sin_cos_of_degrees(degrees[1]),
            sin_cos_of_degrees(degrees[0])};
}

// The nine products of the rotation, in the compiler's order of operations; entry [r][c]
// of the matrix (not of its transpose).
std::array<std::array<float, 3>, 3> rotation_of(const Float3& degrees) noexcept {
    const AngleTerms a = terms_of(degrees);
    const float sy = a.yaw.sin, cy = a.yaw.cos;
    const float sp = a.pitch.sin, cp = a.pitch.cos;
    const float sr = a.roll.sin, cr = a.roll.cos;
    std::array<std::array<float, 3>, 3> m{};
    m[0][0] = cp * cy;
    m[1][0] = cp * sy;
    m[2][0] = -sp;
    m[0][1] = sr * sp * cy + cr * -sy;
    m[1][1] = sr * sp * sy + cr * cy;
    m[2][1] = sr * cp;
    m[0][2] = cr * sp * cy + -sr * -sy;
    m[1][2] = cr * sp * sy + -sr * cy;
    m[2][2] = cr * cp;
    return m;
}

} // namespace

SinCos sin_cos(float radians) noexcept {
    // Widening to double selects the double overloads of std::sin and std::cos; each result is
    // rounded to float once.
    const double angle = radians;
    return {static_cast<float>(std::sin(angle)), static_cast<float>(std::cos(angle))};
}

Matrix3x4 angle_matrix(const Float3& degrees) noexcept {
    const auto r = rotation_of(degrees);
    Matrix3x4 m{};
    for (std::size_t row = 0; row < 3; ++row) {
        m[row] = {r[row][0], r[row][1], r[row][2], 0.0F};
    }
    return m;
}

Matrix3x4 angle_inverse_matrix(const Float3& degrees) noexcept {
    const auto r = rotation_of(degrees);
    Matrix3x4 m{};
    for (std::size_t row = 0; row < 3; ++row) {
        // The result's rows are the rotation's columns; the translation column stays zero.
        m[row] = {r[0][row], r[1][row], r[2][row], 0.0F};
    }
    return m;
}

Float3 transform(const Float3& v, const Matrix3x4& m) noexcept {
    Float3 out{};
    for (std::size_t row = 0; row < 3; ++row) {
        out[row] = v[0] * m[row][0] + v[1] * m[row][1] + v[2] * m[row][2] + m[row][3];
    }
    return out;
}

Float3 degrees_of(const Float3& radians) noexcept {
    Float3 out{};
    for (std::size_t k = 0; k < 3; ++k) {
        out[k] = static_cast<float>(radians[k] * (180.0 / STUDIO_PI));
    }
    return out;
}

// Each turn is subtracted in double and rounded back to float, e.g. 4.0 becomes about -2.283. An
// angle needing more than 64 turns comes back still outside [-pi, pi).
float clip_angle(float radians) noexcept {
    // A finite angle needs few turns; the bound keeps a huge one from looping for long.
    for (int turns = 0; radians >= STUDIO_PI && turns < 64; ++turns) {
        radians = static_cast<float>(radians - STUDIO_PI * 2);
    }
    for (int turns = 0; radians < -STUDIO_PI && turns < 64; ++turns) {
        radians = static_cast<float>(radians + STUDIO_PI * 2);
    }
    return radians;
}

float dot(const Float3& a, const Float3& b) noexcept {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

bool all_finite(const Float3& v) noexcept {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

} // namespace brushcast
