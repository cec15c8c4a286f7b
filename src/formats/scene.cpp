/*
 * Builds brushes and entities from faces that readers have already cut, and writes them back as
 * Valve-220 map text. A face's polygons point into that face's own vertices, and a brush's polygon
 * list points into its faces' polygons. So each face must be fully cut before its brush is built,
 * and neither vector may grow afterwards. Properties keep keys in insertion order behind a hash
 * index. Entity text is the classname, then the properties in order, then each brush with one line
 * per face.
 */
#include "formats/scene.hpp"

#include "geometry/bounds.hpp"
#include "geometry/faces.hpp"
#include "geometry/records.hpp"
#include "geometry/texture.hpp"
#include "geometry/vector_lists.hpp"
#include "platform/errors.hpp"
#include "platform/logger.hpp"
#include "platform/paths.hpp"
#include "platform/text.hpp"
#include "textures/texture_names.hpp"

#include <algorithm>

namespace brushcast {

namespace {

bool is_tool_face(const BaseFace& face) {
    return is_tool_texture(face.texture().name);
}

// Each coordinate goes through general6. The trailing space lets points, name and axes be joined
// into a face line with no further separators.
void append_point(std::string& line, const Vector3D& p) {
    line.append("( ")
        .append(general6(p.x))
        .append(" ")
        .append(general6(p.y))
        .append(" ")
        .append(general6(p.z))
        .append(" ) ");
}

void append_axis(std::string& line, const Vector3D& axis, double shift) {
    line.append("[ ")
        .append(general6(axis.x))
        .append(" ")
        .append(general6(axis.y))
        .append(" ")
        .append(general6(axis.z))
        .append(" ")
        .append(general6(shift))
        .append(" ] ");
}

// One Valve-220 face line: the first three points ordered so that reading them back gives
// the face normal.
std::string face_line(const BaseFace& face) {
    const auto& points = face.points();
    // At most three points are passed on. A face with fewer writes fewer points, and points past
    // the third never reach the text.
    const std::size_t count = std::min<std::size_t>(points.size(), 3);
    const std::vector<Vector3D> sorted =
        sort_vertices(std::span<const Vector3D>(points.data(), count), -face.normal());
    const Texture& texture = face.texture();
    std::string line;
    for (const Vector3D& p : sorted) {
        append_point(line, p);
    }
    // The texture fields follow in Valve-220 order: name, right axis with shiftx, down axis with
    // shifty, then angle, scalex and scaley.
    line.append(texture.name).append(" ");
    append_axis(line, texture.rightaxis, texture.shiftx);
    append_axis(line, texture.downaxis, texture.shifty);
    line.append(general6(texture.angle))
        .append(" ")
        .append(general6(texture.scalex))
        .append(" ")
        .append(general6(texture.scaley))
        .append(" \n");
    return line;
}

} // namespace

// Corners are matched with near(), so when two vertices lie within tolerance of a corner, the
// earlier one wins. The Polygon keeps that vertex's address, which stays valid only while
// vertices_ is not resized.
void BaseFace::add_triangle(const std::array<Vector3D, 3>& corners) {
    Polygon polygon;
    polygon.texture = texture_.name;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const Vector3D& corner = corners[i];
        const auto match =
            std::find_if(vertices_.begin(), vertices_.end(),
                         [&](const Vertex& vertex) { return vertex.v.near(corner); });
        if (match == vertices_.end()) {
            throw Error("triangle corner " + corner.text() + " matches no vertex of its face");
        }
        polygon.vertices[i] = &*match;
    }
    polygons_.push_back(std::move(polygon));
}

void BaseFace::add_triangles(std::span<const std::array<Vector3D, 3>> triangles) {
    // Reserving once keeps polygons_ from moving during the loop. Once the face is handed to a
    // BaseBrush it must not grow, because the brush stores pointers to these polygons.
    polygons_.reserve(polygons_.size() + triangles.size());
    for (const auto& triangle : triangles) {
        add_triangle(triangle);
    }
}

BaseBrush::BaseBrush(std::vector<std::unique_ptr<BaseFace>> faces) : faces_(std::move(faces)) {
    // This count includes tool faces, so the reservation is an upper bound on what all_polygons_
    // receives.
    std::size_t polygons = 0;
    for (const auto& face : faces_) {
        polygons += face->polygons().size();
    }
    all_polygons_.reserve(polygons);
    for (const auto& face : faces_) {
        // Tool faces stay in faces_, and so in raw(), all_points() and has_contentwater(). They
        // contribute no polygons and no masked textures.
        if (is_tool_face(*face)) {
            continue;
        }
        for (Polygon& polygon : face->polygons()) {
            all_polygons_.push_back(&polygon);
        }
        const std::string& name = face->texture().name;
        // Example: faces textured {fence, wall, {fence give maskedtextures = {fence, listed once.
        // A linear search suffices for the few names one brush carries.
        if (!name.empty() && name.front() == '{' &&
            std::find(maskedtextures_.begin(), maskedtextures_.end(), name) ==
                maskedtextures_.end()) {
            maskedtextures_.push_back(name);
        }
    }
}

bool BaseBrush::is_tool_brush(std::string_view tool_texture) const {
    return std::all_of(faces_.begin(), faces_.end(), [&](const auto& face) {
        return lowers_to(face->texture().name, tool_texture);
    });
}

bool BaseBrush::has_contentwater() const {
    return std::any_of(faces_.begin(), faces_.end(), [](const auto& face) {
        return lowers_to(face->texture().name, "contentwater");
    });
}

std::vector<Vector3D> BaseBrush::all_points() const {
    // Two passes: the first sizes the result exactly, so the inserts never reallocate.
    std::size_t count = 0;
    for (const auto& face : faces_) {
        count += face->points().size();
    }
    std::vector<Vector3D> points;
    points.reserve(count);
    for (const auto& face : faces_) {
        points.insert(points.end(), face->points().begin(), face->points().end());
    }
    return points;
}

bool BaseBrush::has_points() const noexcept {
    return std::any_of(faces_.begin(), faces_.end(),
                       [](const auto& face) { return !face->points().empty(); });
}

Bounds BaseBrush::bounds() const {
    // Each call rebuilds the full point list, tool-face points included; center() does the same.
    return bounds_from_points(all_points());
}

Vector3D BaseBrush::center() const {
    return geometric_center(all_points());
}

std::string BaseBrush::raw() const {
    std::string text = "{\n";
    for (const auto& face : faces_) {
        text.append(face_line(*face));
    }
    text.append("}\n");
    return text;
}

const std::string* Properties::get(std::string_view key) const {
    // The key is copied into a std::string for the lookup. The returned pointer aims into items_
    // and is invalidated when set() adds a new key.
    const auto found = index_.find(std::string(key));
    return found == index_.end() ? nullptr : &items_[found->second].second;
}

const std::string* Properties::non_empty(std::string_view key) const {
    const std::string* value = get(key);
    return value != nullptr && !value->empty() ? value : nullptr;
}

void Properties::set(std::string_view key, std::string value) {
    // try_emplace records the index the pair will take before it is appended. Keys are
    // case-sensitive, so "Spawnflags" and "spawnflags" are separate entries.
    const auto [found, added] = index_.try_emplace(std::string(key), items_.size());
    if (!added) {
        items_[found->second].second = std::move(value);
        return;
    }
    items_.emplace_back(std::string(key), std::move(value));
}

BaseEntity::BaseEntity(std::string classname_, Properties properties_,
                       std::vector<std::unique_ptr<BaseBrush>> brushes_)
    : classname(std::move(classname_)), properties(std::move(properties_)),
      brushes(std::move(brushes_)) {}

void append_keyvalue_line(std::string& text, std::string_view key, std::string_view value) {
    text.append("\"").append(key).append("\" \"").append(value).append("\"\n");
}

std::string BaseEntity::raw() const {
    std::string text = "{\n";
    append_keyvalue_line(text, "classname", classname);
    // Both the worldspawn test and the spawnflags test ignore Latin-1 case.
    const bool worldspawn = latin1_lower(classname) == "worldspawn";
    for (const auto& [key, value] : properties.items()) {
        // The spawnflags value is dropped and "mapversion" "220" takes its line, so key order is
        // kept. A worldspawn without spawnflags gets no mapversion line. Example: wad, spawnflags,
        // skyname are written as classname, wad, mapversion, skyname.
        if (worldspawn && latin1_lower(key) == "spawnflags") {
            append_keyvalue_line(text, "mapversion", "220");
            continue;
        }
        append_keyvalue_line(text, key, value);
    }
    for (const auto& brush : brushes) {
        text.append(brush->raw());
    }
    text.append("}\n");
    return text;
}

} // namespace brushcast
