#pragma once
// The generated levels of the benchmarks: brushes fill the cells of a block (cubes, wedges
// and twelve-sided cylinders in five textures, all in the worldspawn), touching their
// neighbours so that corners are shared as in a built level.

#include "geometry/vector3d.hpp"
#include "platform/text.hpp"
#include "textures/bmp.hpp"

#include <array>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>

namespace bench {

namespace fs = std::filesystem;
using brushcast::general6;
using brushcast::Vector3D;

inline constexpr std::array<const char*, 5> TEXTURES{"BRICK", "STONE", "METAL", "WOOD", "CONCRETE"};
inline constexpr double CELL = 64.0;

struct Axis {
    Vector3D u;
    Vector3D v;
};

inline std::string point(const Vector3D& p) {
    return "( " + general6(p.x) + " " + general6(p.y) + " " + general6(p.z) + " )";
}

// A plane line through p2 whose normal is a x b, its texture at the given scale.
inline std::string plane(const Vector3D& p2, const Vector3D& a, const Vector3D& b,
                         const char* texture, const Axis& axis, double scale = 1.0) {
    const auto vec = [](const Vector3D& w) {
        return general6(w.x) + " " + general6(w.y) + " " + general6(w.z);
    };
    return point(p2 + a) + " " + point(p2) + " " + point(p2 + b) + " " + texture + " [ " +
           vec(axis.u) + " 0 ] [ " + vec(axis.v) + " 0 ] 0 " + general6(scale) + " " +
           general6(scale) + "\n";
}

inline const Axis FLOOR_AXIS{{1, 0, 0}, {0, -1, 0}};
inline const Axis WALL_X{{0, 1, 0}, {0, 0, -1}};
inline const Axis WALL_Y{{1, 0, 0}, {0, 0, -1}};

inline std::string box_planes(const Vector3D& lo, const Vector3D& hi, const char* t,
                              bool top = true, double scale = 1.0) {
    const double s = 16.0;
    std::string text;
    text += plane(lo, {0, 0, s}, {0, s, 0}, t, WALL_X, scale);                 // -x
    text += plane({hi.x, lo.y, lo.z}, {0, s, 0}, {0, 0, s}, t, WALL_X, scale); // +x
    text += plane(lo, {s, 0, 0}, {0, 0, s}, t, WALL_Y, scale);                 // -y
    text += plane({lo.x, hi.y, lo.z}, {0, 0, s}, {s, 0, 0}, t, WALL_Y, scale); // +y
    text += plane(lo, {0, s, 0}, {s, 0, 0}, t, FLOOR_AXIS, scale);             // -z
    if (top) {
        text += plane({lo.x, lo.y, hi.z}, {s, 0, 0}, {0, s, 0}, t, FLOOR_AXIS, scale); // +z
    }
    return text;
}

inline std::string cube(const Vector3D& lo, const char* t) {
    return "{\n" + box_planes(lo, lo + CELL, t) + "}\n";
}

// A box without its +x wall and top, closed by a slope from the top of -x to the foot of +x.
inline std::string wedge(const Vector3D& lo, const char* t) {
    const double s = 16.0;
    std::string text = "{\n";
    text += plane(lo, {0, 0, s}, {0, s, 0}, t, WALL_X);
    text += plane(lo, {s, 0, 0}, {0, 0, s}, t, WALL_Y);
    text += plane({lo.x, lo.y + CELL, lo.z}, {0, 0, s}, {s, 0, 0}, t, WALL_Y);
    text += plane(lo, {0, s, 0}, {s, 0, 0}, t, FLOOR_AXIS);
    text += plane({lo.x, lo.y, lo.z + CELL}, {CELL, 0, -CELL}, {0, s, 0}, t, FLOOR_AXIS);
    return text + "}\n";
}

// A twelve-sided prism inside the cell.
inline std::string cylinder(const Vector3D& lo, const char* t) {
    constexpr int SIDES = 12;
    const double radius = CELL / 2.0;
    const Vector3D centre = lo + Vector3D(radius, radius, 0);
    const auto rim = [&](int k) {
        const double angle = 2.0 * brushcast::PI * k / SIDES;
        // Three decimals, as editors keep vertex positions short.
        const auto round3 = [](double x) { return std::round(x * 1000.0) / 1000.0; };
        return Vector3D(round3(centre.x + radius * std::cos(angle)),
                        round3(centre.y + radius * std::sin(angle)), lo.z);
    };
    std::string text = "{\n";
    for (int k = 0; k < SIDES; ++k) {
        const Vector3D p0 = rim(k);
        const Vector3D tangent = rim(k + 1) - p0;
        const double angle = 2.0 * brushcast::PI * (k + 0.5) / SIDES;
        const Axis side{
            {std::round(-std::sin(angle) * 1e6) / 1e6, std::round(std::cos(angle) * 1e6) / 1e6, 0},
            {0, 0, -1}};
        text += plane(p0, tangent, {0, 0, 16}, t, side);
    }
    text += plane(lo, {0, 16, 0}, {16, 0, 0}, t, FLOOR_AXIS);
    text += plane(lo + Vector3D(0, 0, CELL), {16, 0, 0}, {0, 16, 0}, t, FLOOR_AXIS);
    return text + "}\n";
}

// Large slabs whose textures repeat many times: 512 x 512 x 32 units, textures at scale 0.25,
// so that a 64-pixel texture tiles 32 times along each side of the top and bottom.
inline constexpr double SLAB = 512.0;
inline constexpr double SLAB_SCALE = 0.25;
// One slab for so many brushes of the block.
inline constexpr int BRUSHES_PER_SLAB = 100;

inline std::string slab(const Vector3D& lo, const char* t) {
    return "{\n" + box_planes(lo, lo + Vector3D(SLAB, SLAB, 32.0), t, true, SLAB_SCALE) + "}\n";
}

// Brushes of a prop of its own, when a level is made of props.
inline constexpr int BRUSHES_PER_PROP = 100;

// Where the brushes of a level go: all into the worldspawn, or into props of
// BRUSHES_PER_PROP brushes each (func_brushcast entities with a model of their own), each
// prop with the slab under it.
class LevelText {
public:
    explicit LevelText(bool props) : props_(props) {
        text_ = "{\n\"classname\" \"worldspawn\"\n\"mapversion\" \"220\"\n";
        if (props_) {
            text_ += "}\n";
        }
    }
    void start_prop(int index) {
        if (!props_) {
            return;
        }
        end_prop();
        text_ += "{\n\"classname\" \"func_brushcast\"\n\"own_model\" \"1\"\n\"outname\" \"prop" +
                 std::to_string(index) + "\"\n";
        open_ = true;
    }
    void add(const std::string& brush) { text_ += brush; }
    std::string finish() {
        end_prop();
        return props_ ? text_ : text_ + "}\n";
    }

private:
    void end_prop() {
        if (open_) {
            text_ += "}\n";
            open_ = false;
        }
    }
    bool props_;
    bool open_ = false;
    std::string text_;
};

// Brushes fill the cells of a block, touching their neighbours, so that corners are shared
// as in a built level. With `slabs`, a floor of large tiled slabs lies under the block. With
// `props`, every BRUSHES_PER_PROP brushes (and the slab under them) are a prop of their own.
inline std::string level_text(int brushes, bool slabs = false, bool props = false) {
    const int side = static_cast<int>(std::ceil(std::cbrt(brushes)));
    std::mt19937 random(1);
    LevelText text(props);
    const int slab_count = slabs ? brushes / BRUSHES_PER_SLAB : 0;
    const int slab_side = static_cast<int>(std::ceil(std::sqrt(slab_count)));
    if (!props) {
        for (int i = 0; i < slab_count; ++i) {
            const Vector3D lo(SLAB * (i % slab_side), SLAB * (i / slab_side), -64.0);
            text.add(slab(lo, TEXTURES[i % TEXTURES.size()]));
        }
    }
    static_assert(BRUSHES_PER_PROP == BRUSHES_PER_SLAB);
    for (int i = 0; i < brushes; ++i) {
        if (i % BRUSHES_PER_PROP == 0) {
            const int k = i / BRUSHES_PER_PROP;
            text.start_prop(k);
            if (props && k < slab_count) {
                const Vector3D lo(SLAB * (k % slab_side), SLAB * (k / slab_side), -64.0);
                text.add(slab(lo, TEXTURES[k % TEXTURES.size()]));
            }
        }
        const Vector3D lo(CELL * (i % side), CELL * ((i / side) % side),
                          CELL * (i / (side * side)));
        const char* texture = TEXTURES[random() % TEXTURES.size()];
        switch (random() % 3) {
        case 0:
            text.add(cube(lo, texture));
            break;
        case 1:
            text.add(wedge(lo, texture));
            break;
        default:
            text.add(cylinder(lo, texture));
            break;
        }
    }
    return text.finish();
}

inline void write_textures(const fs::path& folder) {
    brushcast::IndexedImage image;
    image.width = 64;
    image.height = 64;
    image.pixels.assign(64 * 64, 7);
    for (const char* name : TEXTURES) {
        brushcast::write_bmp8(folder / (std::string(name) + ".bmp"), image);
    }
}

} // namespace bench
