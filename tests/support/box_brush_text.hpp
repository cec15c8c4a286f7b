#pragma once
// Axis-aligned box brushes as level editors write them in Valve-220 .map text.

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace brushcast::test {

constexpr const char* EDITOR_AXES = " [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1";

// The plane lines of the box lo..hi (whole numbers): six planes of three points each, seen
// from outside clockwise; one texture for all six, or one per plane (-z, +z, -x, +x, -y, +y),
// each followed by `axes` (texture axes, rotation and scales).
inline std::string box_plane_lines(const std::array<double, 3>& lo, const std::array<double, 3>& hi,
                                   std::vector<std::string> textures,
                                   const std::string& axes = EDITOR_AXES) {
    if (textures.size() == 1) {
        textures.assign(6, textures.front());
    }
    const auto point = [](double x, double y, double z) {
        const auto number = [](double value) {
            return std::to_string(static_cast<long long>(value));
        };
        return "( " + number(x) + " " + number(y) + " " + number(z) + " ) ";
    };
    const auto& [lx, ly, lz] = lo;
    const auto& [hx, hy, hz] = hi;
    const std::array<std::string, 6> points{
        point(lx + 1, ly, lz) + point(lx, ly + 1, lz) + point(lx, ly, lz),
        point(lx, ly + 1, hz) + point(lx + 1, ly, hz) + point(lx, ly, hz),
        point(lx, ly + 1, lz) + point(lx, ly, lz + 1) + point(lx, ly, lz),
        point(hx, ly, lz + 1) + point(hx, ly + 1, lz) + point(hx, ly, lz),
        point(lx, ly, lz + 1) + point(lx + 1, ly, lz) + point(lx, ly, lz),
        point(lx + 1, hy, lz) + point(lx, hy, lz + 1) + point(lx, hy, lz),
    };
    std::string text;
    for (std::size_t i = 0; i < points.size(); ++i) {
        text += points[i] + textures[i] + axes + "\n";
    }
    return text;
}

// The box as a brush: its plane lines between braces.
inline std::string box_brush_text(const std::array<double, 3>& lo, const std::array<double, 3>& hi,
                                  std::vector<std::string> textures,
                                  const std::string& axes = EDITOR_AXES) {
    return "{\n" + box_plane_lines(lo, hi, std::move(textures), axes) + "}\n";
}

} // namespace brushcast::test
