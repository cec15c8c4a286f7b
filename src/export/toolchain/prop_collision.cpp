/*
 * Turns a prop model's CLIP brushes, or a box around its polygons, into brushes that stand where
 * the game shows the model. collision_choice picks clip, box or none. collision_brushes gathers
 * the source texts and, only when it has some, calls the pose once to build a Placer. The Placer
 * shifts points from the model's origin to the prop's and turns points and texture axes by the
 * pose's yaw. posed_brush writes the results back as Valve-220 lines. closing_line_start tells the
 * map rewrite where to insert them in the world entity.
 */
#include "export/toolchain/prop_collision.hpp"

#include "export/model/entity_values.hpp"
#include "formats/map_reader.hpp"
#include "geometry/bounds.hpp"
#include "geometry/degrees.hpp"
#include "platform/errors.hpp"
#include "platform/text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <numbers>
#include <vector>

namespace brushcast {

namespace {

constexpr std::string_view CLIP = "clip";

// cos and sin of a turn; exact for quarter turns, so that their copies keep whole numbers.
struct Turn {
    double cos = 1.0;
    double sin = 0.0;
};

// Multiples of 90 come from the table, indexed by angle / 90 (90 gives index 1: cos 0, sin 1).
// std::cos of pi/2 is a tiny nonzero value and would turn whole coordinates into fractions.
Turn turn_of(double degrees) {
    const double angle = turned_degrees(0.0, degrees);
    constexpr std::array<Turn, 4> QUARTERS{{{1.0, 0.0}, {0.0, 1.0}, {-1.0, 0.0}, {0.0, -1.0}}};
    constexpr double QUARTER = 90.0;
    if (std::fmod(angle, QUARTER) == 0.0) {
        return QUARTERS[static_cast<std::size_t>(angle / QUARTER)];
    }
    const double radians = angle * std::numbers::pi / 180.0;
    return {std::cos(radians), std::sin(radians)};
}

Vector3D turned(const Vector3D& v, const Turn& turn) {
    return {turn.cos * v.x - turn.sin * v.y, turn.sin * v.x + turn.cos * v.y, v.z};
}

// Points are taken relative to pose.from, turned, and placed at pose.to; axes are directions and
// are only turned.
class Placer {
public:
    explicit Placer(const PropPose& pose) : pose_(pose), turn_(turn_of(pose.degrees)) {}

    [[nodiscard]] Vector3D point(const Vector3D& p) const {
        // With no turn the point only shifts: from 8 0 0 to 72 16 0 moves 10 4 2 to 74 20 2.
        if (turn_.cos == 1.0) {
            return p + (pose_.to - pose_.from); // whole numbers stay whole
        }
        // From 0 0 0 to 100 0 0 turned 90 degrees, the point 10 0 0 becomes 100 10 0.
        return pose_.to + turned(p - pose_.from, turn_);
    }
    [[nodiscard]] Vector3D axis(const Vector3D& a) const { return turned(a, turn_); }

private:
    PropPose pose_;
    Turn turn_;
};

// The shortest text that reads back to the same number, without an exponent: a whole number
// has no decimals.
std::string number_text(double value) {
    if (value == 0.0) {
        return "0"; // not "-0"
    }
    // to_chars without a precision gives the shortest text that reads back to the value. A
    // double's fixed form can run past 300 digits, hence the 400-character buffer.
    std::array<char, 400> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed);
    return {buffer.data(), result.ptr};
}

void append_numbers(std::string& line, const Vector3D& v) {
    line.append(number_text(v.x))
        .append(" ")
        .append(number_text(v.y))
        .append(" ")
        .append(number_text(v.z));
}

// One plane line of a brush's text, posed; the texture's name, shifts, rotation and scales as
// they were (CLIP shows nothing).
std::string posed_plane(const PlaneTokens& tokens, const Placer& placer) {
    // The texture axes turn with the brush, while the shifts (tokens 20 and 26), the rotation and
    // the scales (28 to 30) are copied as text.
    const std::array<Vector3D, 3> points = plane_points(tokens);
    const Texture texture = plane_texture(tokens);
    std::string line;
    for (const Vector3D& p : points) {
        line.append("( ");
        append_numbers(line, placer.point(p));
        line.append(" ) ");
    }
    line.append(plane_texture_name(tokens)).append(" [ ");
    append_numbers(line, placer.axis(texture.rightaxis));
    line.append(" ").append(tokens[20]).append(" ] [ ");
    append_numbers(line, placer.axis(texture.downaxis));
    line.append(" ").append(tokens[26]).append(" ] ");
    line.append(tokens[28]).append(" ").append(tokens[29]).append(" ").append(tokens[30]);
    return line.append("\n");
}

// A brush's Valve-220 text with each plane line posed; other lines (comments) are left out.
std::string posed_brush(std::string_view brush_text, const Placer& placer) {
    std::string text = "{\n";
    for (const std::string_view line : split(brush_text, '\n')) {
        const std::string_view trimmed = trim(line);
        // Braces and comment lines are dropped; the braces are written anew around the posed
        // planes.
        if (!trimmed.starts_with('(')) {
            continue;
        }
        const std::optional<PlaneTokens> tokens = plane_tokens(trimmed);
        // A line that starts with "(" but does not parse stops the rewrite, rather than letting it
        // write a brush short of a plane.
        if (!tokens) {
            throw ParseError("Cannot copy the clip brush plane \"" + std::string(trimmed) +
                             "\": it is no Valve-220 plane line");
        }
        text.append(posed_plane(*tokens, placer));
    }
    return text.append("}\n");
}

std::string point_text(double x, double y, double z) {
    return "( " + number_text(x) + " " + number_text(y) + " " + number_text(z) + " ) ";
}

// A CLIP box as editors write one: six planes, three points each, seen from outside
// clockwise.
std::string box_brush(const Bounds& box) {
    // Each plane runs through a corner and two points one unit from it: for the box 0 0 0 to 32 32
    // 32 the bottom goes through 1 0 0, 0 1 0 and 0 0 0.
    const auto [lx, ly, lz] = std::array{box.min.x, box.min.y, box.min.z};
    const auto [hx, hy, hz] = std::array{box.max.x, box.max.y, box.max.z};
    const std::array<std::string, 6> planes{
        point_text(lx + 1, ly, lz) + point_text(lx, ly + 1, lz) + point_text(lx, ly, lz) +
            "CLIP [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1",
        point_text(lx, ly + 1, hz) + point_text(lx + 1, ly, hz) + point_text(lx, ly, hz) +
            "CLIP [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1",
        point_text(lx, ly + 1, lz) + point_text(lx, ly, lz + 1) + point_text(lx, ly, lz) +
            "CLIP [ 0 1 0 0 ] [ 0 0 -1 0 ] 0 1 1",
        point_text(hx, ly, lz + 1) + point_text(hx, ly + 1, lz) + point_text(hx, ly, lz) +
            "CLIP [ 0 1 0 0 ] [ 0 0 -1 0 ] 0 1 1",
        point_text(lx, ly, lz + 1) + point_text(lx + 1, ly, lz) + point_text(lx, ly, lz) +
            "CLIP [ 1 0 0 0 ] [ 0 0 -1 0 ] 0 1 1",
        point_text(lx + 1, hy, lz) + point_text(lx, hy, lz + 1) + point_text(lx, hy, lz) +
            "CLIP [ 1 0 0 0 ] [ 0 0 -1 0 ] 0 1 1",
    };
    std::string text;
    for (const std::string& plane : planes) {
        text.append(plane).append("\n");
    }
    return text;
}

// The bounds of the model's polygons (tool faces have none); nothing without any.
std::optional<Bounds> model_bounds(const BaseEntity& entity) {
    std::vector<Vector3D> points;
    for (const auto& brush : entity.brushes) {
        for (const Polygon* polygon : brush->all_polygons()) {
            for (const Vertex* vertex : polygon->vertices) {
                points.push_back(vertex->v);
            }
        }
    }
    if (points.empty()) {
        return std::nullopt;
    }
    return bounds_from_points(points);
}

bool is_clip_brush(const BaseBrush& brush) {
    return !brush.faces().empty() && brush.is_tool_brush(CLIP);
}

} // namespace

Collision collision_choice(const BaseEntity& entity, std::string_view replacement_class) {
    const std::string* value = entity.properties.non_empty("collision");
    if (value == nullptr) {
        // Without the key, a monster_ class gets no collision brushes and any other class gets
        // CLIP. Values compare without case, and anything else throws.
        return replacement_class.starts_with("monster_") ? Collision::None : Collision::Clip;
    }
    const std::string lower = ascii_lower(*value);
    if (lower == CLIP) {
        return Collision::Clip;
    }
    if (lower == "box") {
        return Collision::Box;
    }
    if (lower == "none") {
        return Collision::None;
    }
    throw ParseError(value_message(entity, "collision", *value,
                                   "is not one of clip, box and none; choose one or remove the "
                                   "key"));
}

Vector3D origin_point(const BaseEntity& entity) {
    const std::string* origin = entity.properties.non_empty("origin");
    if (origin == nullptr) {
        return Vector3D::zero();
    }
    // The split is at single blanks, so "0  0 0" gives four fields and throws.
    const auto fields = split(*origin, ' ');
    if (fields.size() != 3) {
        throw ParseError(value_message(entity, "origin", *origin,
                                       "is not three numbers; write X Y Z, such as \"0 0 0\""));
    }
    return {real_value(entity, "origin", fields[0]), real_value(entity, "origin", fields[1]),
            real_value(entity, "origin", fields[2])};
}

std::vector<std::string> collision_brushes(const BaseEntity& model_entity, Collision choice,
                                           const std::function<PropPose()>& pose) {
    if (choice == Collision::None) {
        return {};
    }
    std::vector<std::string> sources;
    for (const auto& brush : model_entity.brushes) {
        // Modelled CLIP brushes win: a box is built only for Box when the model has none, so Clip
        // without CLIP brushes gives nothing.
        if (is_clip_brush(*brush)) {
            sources.push_back(brush->raw());
        }
    }
    if (sources.empty() && choice == Collision::Box) {
        if (const auto box = model_bounds(model_entity)) {
            sources.push_back(box_brush(*box));
        }
    }
    if (sources.empty()) {
        return {};
    }
    // The pose is computed only here. Its callback parses origins and angles, which can throw, so
    // a prop without collision brushes never reaches those checks.
    const Placer placer(pose());
    std::vector<std::string> brushes;
    brushes.reserve(sources.size());
    for (const std::string& source : sources) {
        brushes.push_back(posed_brush(source, placer));
    }
    return brushes;
}

std::size_t closing_line_start(std::string_view entity_text) {
    std::string_view lines = entity_text;
    // The trailing break is dropped so that rfind finds the break before the closing line. For
    // "{\n...\n}\n" the result is the index of "}", and a one-line text gives 0.
    if (lines.ends_with('\n')) {
        lines.remove_suffix(1);
    }
    const std::size_t last_break = lines.rfind('\n');
    return last_break == std::string_view::npos ? 0 : last_break + 1;
}

} // namespace brushcast
