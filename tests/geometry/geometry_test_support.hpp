#pragma once
// Small helpers shared by the geometry tests.

#include "geometry/texture.hpp"

#include <cmath>
#include <cstddef>
#include <string>

namespace brushcast::test {

inline Texture named(const std::string& name) {
    Texture texture;
    texture.name = name;
    return texture;
}

// Bitwise identity of the components, so that -0 and +0 differ.
inline bool identical(const Vector3D& a, const Vector3D& b) {
    for (std::size_t i = 0; i < 3; ++i) {
        if (a[i] != b[i] || std::signbit(a[i]) != std::signbit(b[i])) {
            return false;
        }
    }
    return true;
}

} // namespace brushcast::test
