// In-map compilation as the game shows it: each model written by the built-in writer, posed as
// the engine draws it (sequence 0, frame 0, then the replacing entity's yaw about Z and its
// origin), stands where the func_brushcast's brushes stand, turned once by the designer's turn.

#include "app_test_support.hpp"
#include "platform/paths.hpp"
#include "support/files.hpp"
#include "support/map_entities.hpp"
#include "support/studio_model_check.hpp"
#include "textures/bmp.hpp"
#include "textures/wad_test_writer.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace brushcast {
namespace {

namespace fs = std::filesystem;
using Point = std::array<double, 3>;

struct Box {
    Point lo;
    Point hi;
};

std::string brush_text(const Box& box, const std::string& texture) {
    return test::box_brush(box.lo, box.hi, texture + " [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1");
}

// An L of two boxes (no turn maps it onto itself) with its lower corner at `at`, and an
// ORIGIN brush centred at `at` + (16, 16, 8).
std::vector<Box> prop_boxes(const Point& at) {
    const auto moved = [&at](Point lo, Point hi) {
        for (std::size_t k = 0; k < 3; ++k) {
            lo[k] += at[k];
            hi[k] += at[k];
        }
        return Box{lo, hi};
    };
    return {moved({0, 0, 0}, {64, 32, 16}), moved({48, 32, 0}, {64, 48, 32})};
}

Point prop_origin(const Point& at) {
    return {at[0] + 16, at[1] + 16, at[2] + 8};
}

std::string prop_entity(const std::string& keys, const Point& at) {
    std::string text = "{\n\"classname\" \"func_brushcast\"\n" + keys;
    for (const Box& box : prop_boxes(at)) {
        text += brush_text(box, "CRATE");
    }
    const Point origin = prop_origin(at);
    text += brush_text({{origin[0] - 8, origin[1] - 8, origin[2] - 8},
                        {origin[0] + 8, origin[1] + 8, origin[2] + 8}},
                       "ORIGIN");
    return text + "}\n";
}

Point turned(const Point& p, double degrees) {
    const double a = degrees * std::numbers::pi / 180.0;
    return {std::cos(a) * p[0] - std::sin(a) * p[1], std::sin(a) * p[0] + std::cos(a) * p[1], p[2]};
}

// The corners of the boxes, turned about `origin` by `degrees`: where the game should show them.
std::vector<Point> expected_corners(const std::vector<Box>& boxes, const Point& origin,
                                    double degrees) {
    std::vector<Point> corners;
    for (const Box& box : boxes) {
        for (int i = 0; i < 8; ++i) {
            const Point local{((i & 1) != 0 ? box.hi[0] : box.lo[0]) - origin[0],
                              ((i & 2) != 0 ? box.hi[1] : box.lo[1]) - origin[1],
                              ((i & 4) != 0 ? box.hi[2] : box.lo[2]) - origin[2]};
            const Point t = turned(local, degrees);
            corners.push_back({t[0] + origin[0], t[1] + origin[1], t[2] + origin[2]});
        }
    }
    return corners;
}

std::optional<std::string> value_of(const test::MapEntity& entity, const std::string& key) {
    const std::string prefix = "\"" + key + "\" \"";
    for (const std::string& line : entity.keys) {
        if (line.starts_with(prefix) && line.ends_with('"')) {
            return line.substr(prefix.size(), line.size() - prefix.size() - 1);
        }
    }
    return std::nullopt;
}

std::vector<double> numbers_in(const std::string& text) {
    std::vector<double> values;
    for (const std::string_view field : split(text, ' ')) {
        values.push_back(std::stod(std::string(field)));
    }
    return values;
}

// Every triangle corner of the replacement's model, posed by the engine: the model's own pose
// (its bone turned and moved as the .qc's $origin made it), then the entity's angles (pitch and
// roll a whole turn each, so only the yaw about Z counts) and its origin.
std::vector<Point> posed_corners(const fs::path& mod, const test::MapEntity& entity) {
    const std::vector<double> angles = numbers_in(value_of(entity, "angles").value_or("0 0 0"));
    const std::vector<double> origin = numbers_in(value_of(entity, "origin").value());
    EXPECT_EQ(std::fmod(angles.at(0), 360.0), 0.0);
    EXPECT_EQ(std::fmod(angles.at(2), 360.0), 0.0);
    const auto bytes =
        test::read_bytes<test::Bytes>(mod / to_path(value_of(entity, "model").value()));
    EXPECT_EQ(test::check_studio_model(bytes), std::vector<std::string>{});
    std::vector<Point> corners;
    for (const test::PosedTriangle& triangle :
         test::pose_triangles(test::decode_studio_model(bytes))) {
        for (const test::PosedCorner& corner : triangle.corners) {
            const Point t = turned(corner.position, angles[1]);
            corners.push_back({t[0] + origin[0], t[1] + origin[1], t[2] + origin[2]});
        }
    }
    return corners;
}

bool near(const Point& a, const Point& b) {
    // The compiler keeps hundredths of a unit, and the frame's turn and offset are stored in
    // steps of about 0.004 units and 2e-5 radians.
    constexpr double TOLERANCE = 0.02;
    return std::abs(a[0] - b[0]) <= TOLERANCE && std::abs(a[1] - b[1]) <= TOLERANCE &&
           std::abs(a[2] - b[2]) <= TOLERANCE;
}

std::string text_of(const Point& p) {
    return "(" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]) +
           ")";
}

// Points of `from` with no point of `in` near them.
std::vector<std::string> strays(const std::vector<Point>& from, const std::vector<Point>& in) {
    std::vector<std::string> lost;
    for (const Point& p : from) {
        if (std::none_of(in.begin(), in.end(), [&p](const Point& q) { return near(p, q); })) {
            lost.push_back(text_of(p));
        }
    }
    return lost;
}

// An own model turned by its "angles", a template turned by its own, and two of its children,
// one with a turn of its own and one without: each shows its brushes turned once by what the
// designer asked for (a child: its template's turn and then its own).
TEST(PosedProps, EachPropStandsWhereItsBrushesStandTurnedOnce) {
    const test::TempDir exe;
    const test::TempDir maps;
    const fs::path mod = maps / "steam" / "steamapps" / "common" / "G" / "m";
    fs::create_directories(mod / "models");
    test::write_bytes(exe / "config.ini",
                      "[default]\ngame config = g\nautocompile = no\noutput directory = props\n"
                      "steam directory = " +
                          path_text(maps / "steam") + "\n[g]\ngame = G\nmod = m\n");
    write_bmp8(maps / "CRATE.bmp", test::test_image(64, 64));
    struct Prop {
        const char* keys;
        Point at;
        double expected_turn;
    };
    const Prop props[] = {
        {"\"angles\" \"0 30 0\"\n", {0, 0, 0}, 30},
        {"\"targetname\" \"tpl\"\n\"angles\" \"0 90 0\"\n", {200, 0, 0}, 90},
        {"\"parent_model\" \"tpl\"\n\"angles\" \"0 45 0\"\n", {400, 0, 0}, 135},
        {"\"parent_model\" \"tpl\"\n", {600, 0, 0}, 90},
    };
    std::string level = "{\n\"classname\" \"worldspawn\"\n}\n";
    for (const Prop& prop : props) {
        level += prop_entity(prop.keys, prop.at);
    }
    test::write_bytes(maps / "a.map", level);

    const auto run =
        test::run_brushcast(exe.path(), {path_text(maps / "a.map"), "-c", "-a", "-m", "builtin"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;

    const std::vector<test::MapEntity> entities =
        test::map_entities(test::read_text(maps / "a.map"));
    ASSERT_EQ(entities.size(), 1 + std::size(props));
    for (std::size_t i = 0; i < std::size(props); ++i) {
        const Prop& prop = props[i];
        const test::MapEntity& entity = entities[i + 1];
        SCOPED_TRACE(prop.keys);
        EXPECT_EQ(entity.classname, "env_sprite");
        EXPECT_EQ(entity.brushes.size(), 0U);
        const std::vector<Point> posed = posed_corners(mod, entity);
        const std::vector<Point> expected =
            expected_corners(prop_boxes(prop.at), prop_origin(prop.at), prop.expected_turn);
        EXPECT_EQ(strays(expected, posed), std::vector<std::string>{});
        EXPECT_EQ(strays(posed, expected), std::vector<std::string>{});
    }
    // The named template shows from the start.
    EXPECT_EQ(value_of(entities[2], "spawnflags"), "1");
}

} // namespace
} // namespace brushcast
