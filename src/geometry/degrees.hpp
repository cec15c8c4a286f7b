#pragma once
// Angles in degrees as models and entity keys hold them: within [0, 360).

#include <cmath>

namespace brushcast {

// (angle + turn) modulo 360, from 0 up to but not including 360; a zero is +0.
[[nodiscard]] inline double turned_degrees(double angle, double turn) noexcept {
    constexpr double FULL_TURN = 360.0;
    double r = std::fmod(angle + turn, FULL_TURN);
    if (r < 0.0) {
        r += FULL_TURN;
    }
    // A tiny negative remainder rounds up to 360 when wrapped.
    return (r == 0.0 || r >= FULL_TURN) ? 0.0 : r;
}

} // namespace brushcast
