#pragma once
// The scene every reader produces: entities own brushes, brushes own faces, faces own their
// Vertex and Polygon records. The reader owns the whole scene for the run; model assembly,
// smoothing and chrome renaming change it in place, and the map rewrite reads it back.
// Faces, brushes and entities are held through unique_ptr and never copied, so the
// pointers that polygons and models keep into them stay valid.

#include "geometry/bounds.hpp"
#include "geometry/records.hpp"
#include "geometry/texture.hpp"

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace brushcast {

class BaseFace {
public:
    virtual ~BaseFace() = default;
    BaseFace(const BaseFace&) = delete;
    BaseFace& operator=(const BaseFace&) = delete;

    [[nodiscard]] const std::vector<Vector3D>& points() const noexcept { return points_; }
    [[nodiscard]] std::vector<Vertex>& vertices() noexcept { return vertices_; }
    [[nodiscard]] const std::vector<Vertex>& vertices() const noexcept { return vertices_; }
    [[nodiscard]] std::vector<Polygon>& polygons() noexcept { return polygons_; }
    [[nodiscard]] const std::vector<Polygon>& polygons() const noexcept { return polygons_; }
    [[nodiscard]] const Texture& texture() const noexcept { return texture_; }
    [[nodiscard]] const Vector3D& normal() const noexcept { return normal_; }

protected:
    BaseFace() = default;

    // For each triangle corner, the first vertex of the face whose position equals it by
    // tolerance; the three form a Polygon with the face's texture name. Call once, after
    // vertices_ is complete (the polygons point into it).
    void add_triangle(const std::array<Vector3D, 3>& corners);
    // add_triangle for each, in order.
    void add_triangles(std::span<const std::array<Vector3D, 3>> triangles);

    std::vector<Vector3D> points_;
    std::vector<Vertex> vertices_;
    std::vector<Polygon> polygons_;
    Texture texture_;
    Vector3D normal_;
};

class BaseBrush {
public:
    explicit BaseBrush(std::vector<std::unique_ptr<BaseFace>> faces);
    virtual ~BaseBrush() = default;
    BaseBrush(const BaseBrush&) = delete;
    BaseBrush& operator=(const BaseBrush&) = delete;

    [[nodiscard]] const std::vector<std::unique_ptr<BaseFace>>& faces() const noexcept {
        return faces_;
    }
    // Every face's points, face after face, duplicates kept; tool faces included. Made on
    // request: few brushes need it, and a level holds millions of points.
    [[nodiscard]] std::vector<Vector3D> all_points() const;
    [[nodiscard]] bool has_points() const noexcept;
    // Polygons of the faces that are not tool faces.
    [[nodiscard]] const std::vector<Polygon*>& all_polygons() const noexcept {
        return all_polygons_;
    }
    // Names beginning with "{" of non-tool faces, each once, in first-seen order.
    [[nodiscard]] const std::vector<std::string>& maskedtextures() const noexcept {
        return maskedtextures_;
    }

    // Every face carries tool_texture (a lower-case name) in any case; true without faces.
    [[nodiscard]] bool is_tool_brush(std::string_view tool_texture) const;
    [[nodiscard]] bool has_contentwater() const;
    [[nodiscard]] Bounds bounds() const;
    [[nodiscard]] Vector3D center() const;
    // Valve-220 text of the brush.
    [[nodiscard]] virtual std::string raw() const;

private:
    std::vector<std::unique_ptr<BaseFace>> faces_;
    std::vector<Polygon*> all_polygons_;
    std::vector<std::string> maskedtextures_;
};

// Key-value pairs in insertion order; setting a present key keeps its place. Look-ups go
// through an index so that an entity with many keys still reads in linear time.
class Properties {
public:
    [[nodiscard]] const std::string* get(std::string_view key) const;
    [[nodiscard]] bool contains(std::string_view key) const { return get(key) != nullptr; }
    // The value when the key is present and its value not empty.
    [[nodiscard]] const std::string* non_empty(std::string_view key) const;
    void set(std::string_view key, std::string value);
    [[nodiscard]] const std::vector<std::pair<std::string, std::string>>& items() const noexcept {
        return items_;
    }
    [[nodiscard]] bool empty() const noexcept { return items_.empty(); }

private:
    std::vector<std::pair<std::string, std::string>> items_;
    std::unordered_map<std::string, std::size_t> index_;
};

class BaseEntity {
public:
    BaseEntity(std::string classname, Properties properties,
               std::vector<std::unique_ptr<BaseBrush>> brushes);
    virtual ~BaseEntity() = default;
    BaseEntity(const BaseEntity&) = delete;
    BaseEntity& operator=(const BaseEntity&) = delete;

    std::string classname;
    Properties properties;
    std::vector<std::unique_ptr<BaseBrush>> brushes;

    // Valve-220 text of the entity ("mapversion" in place of a worldspawn "spawnflags").
    [[nodiscard]] virtual std::string raw() const;
};

// Appends one key-value line of Valve-220 entity text: "key" "value" and a line end. Both are
// written as they stand: map text has no escapes (checking them is the caller's part).
void append_keyvalue_line(std::string& text, std::string_view key, std::string_view value);

enum class ReaderKind { Map, Rmf, Jmf, Obj };

} // namespace brushcast
