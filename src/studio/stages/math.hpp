#pragma once
// The model compiler's arithmetic, step for step: single precision with rounding after every
// operation, sines and cosines taken in double and rounded where they are stored. Bytes of
// the model file depend on every one of these roundings.

#include "studio/float3.hpp"

#include <array>
#include <numbers>

namespace brushcast {

using Matrix3x4 = std::array<std::array<float, 4>, 3>;

inline constexpr double STUDIO_PI = std::numbers::pi;

struct SinCos {
    float sin;
    float cos;
};

// The sine and cosine of a float angle as the compiler takes them: the angle widened to
// double, the results rounded to float (the float overloads differ in the last bit at some
// turns, e.g. 225 and 330 degrees).
[[nodiscard]] SinCos sin_cos(float radians) noexcept;

// Rotation from angles in degrees (roll about x, pitch about y, yaw about z) as the compiler
// builds it: (Z * Y) * X, with no translation.
[[nodiscard]] Matrix3x4 angle_matrix(const Float3& degrees) noexcept;
// Its transpose, built from the same products.
[[nodiscard]] Matrix3x4 angle_inverse_matrix(const Float3& degrees) noexcept;
// Each row of the matrix applied to `v`, plus the row's last column.
[[nodiscard]] Float3 transform(const Float3& v, const Matrix3x4& m) noexcept;
// Radians to degrees, rounded to float per angle.
[[nodiscard]] Float3 degrees_of(const Float3& radians) noexcept;
// An angle brought into [-pi, pi) by whole turns.
[[nodiscard]] float clip_angle(float radians) noexcept;
[[nodiscard]] float dot(const Float3& a, const Float3& b) noexcept;
// Whether no component is infinite or NaN.
[[nodiscard]] bool all_finite(const Float3& v) noexcept;

} // namespace brushcast
