#pragma once
// Reader of Valve-220 .map text. Brushes come as planes: each brush's planes are turned into
// convex faces, each corner gets its texture coordinate, and each face is cut into
// triangles. A face whose corners lie so close together that their angular order folds it is
// cut along the convex hull of its corners instead, with a warning that names its line.
// Every entity also keeps its text exactly as read, so the map rewrite can write untouched
// entities back unchanged.

#include "formats/base_reader.hpp"
#include "geometry/planes.hpp"
#include "geometry/texture.hpp"

#include <array>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brushcast {

struct FaceCorners;

// The 31 tokens of a Valve-220 plane line: three bracketed points, the texture name, the two
// bracketed axes with their shifts, the rotation and the two scales.
using PlaneTokens = std::array<std::string_view, 31>;

// A plane line to its record, each step a function of the line's text alone. The reader takes
// the points, checks the texture name, then takes the texture's fields: a line whose later
// fields are malformed has its texture checked before its error is raised, as it always had.

// The tokens of a trimmed line; nothing when it has another count.
[[nodiscard]] std::optional<PlaneTokens> plane_tokens(std::string_view line);
// The three points; ParseError for a token that is no number (the first in the line's order).
[[nodiscard]] std::array<Vector3D, 3> plane_points(const PlaneTokens& tokens);
[[nodiscard]] std::string_view plane_texture_name(const PlaneTokens& tokens);
// The texture: name, axes, shifts, rotation and scales. The image size is no part of the
// line: width and height stay 0. ParseError as plane_points.
[[nodiscard]] Texture plane_texture(const PlaneTokens& tokens);

class MapReader : public BaseReader {
public:
    // One kept brush face: its distinct corners ordered around the normal, one vertex per
    // corner with its texture coordinate, and the triangles, which share those vertices.
    class Face : public BaseFace {
    public:
        // corners: the points the face's plane met, repeats allowed. Both throw
        // DivisionByZeroError for a texture with a scale or size of 0.

        // The face with its distinct corners in angular order around the normal; null when
        // that order gives no ear (corners a hair apart can fold it; the face itself is
        // convex).
        [[nodiscard]] static std::unique_ptr<Face>
        in_angular_order(std::span<const Vector3D> corners, const Texture& texture,
                         const Vector3D& normal);
        // The same face with its distinct corners in convex hull order, for a face whose
        // angular order folds back on itself; null when even the hull gives no triangle (the
        // face has no area to show).
        [[nodiscard]] static std::unique_ptr<Face> from_hull(std::span<const Vector3D> corners,
                                                             const Texture& texture,
                                                             const Vector3D& normal);

    private:
        Face(const Texture& texture, const Vector3D& normal);
        // Vertices with texture coordinates for the ordered points, then the triangles;
        // false when the points give no ear.
        bool build(std::vector<Vector3D> points);
    };
    // The text of one entity as read, shared by the entity and its brushes.
    using EntityText = std::shared_ptr<const std::string>;

    class Brush : public BaseBrush {
    public:
        // The body is text->substr(begin, size): the brush's lines after its opening line,
        // through its closing line.
        Brush(std::vector<std::unique_ptr<BaseFace>> faces, EntityText text, std::size_t begin,
              std::size_t size);
        // "{\n" followed by the body, as read.
        [[nodiscard]] std::string raw() const override;
        [[nodiscard]] std::string_view body() const noexcept {
            return std::string_view(*text_).substr(begin_, size_);
        }

    private:
        EntityText text_;
        std::size_t begin_;
        std::size_t size_;
    };

    class Entity : public BaseEntity {
    public:
        Entity(std::string classname_, Properties properties_,
               std::vector<std::unique_ptr<BaseBrush>> brushes_, EntityText text);
        // The entity's text as read ("{\n" for its opening line).
        [[nodiscard]] std::string raw() const override { return *text_; }

    private:
        EntityText text_;
    };

    // Reads the whole file before returning. Textures are checked and sized through
    // `textures` (see BaseReader).
    MapReader(const std::filesystem::path& filepath, const std::filesystem::path& outputdir,
              LevelTextures textures);
    // Reads `text` as the content of `filepath`, which is not opened (it need not exist): it
    // names the level in messages, and its folder is the level's. For callers that already
    // hold the bytes.
    MapReader(const std::filesystem::path& filepath, const std::filesystem::path& outputdir,
              LevelTextures textures, std::string_view text);

    [[nodiscard]] ReaderKind kind() const noexcept override { return ReaderKind::Map; }

private:
    class LineStream;

    void parse(std::string_view text);
    std::unique_ptr<Entity> readentity(LineStream& stream);
    // Reads a brush's lines, appending them to the entity's text.
    std::unique_ptr<Brush> readbrush(LineStream& stream, const std::shared_ptr<std::string>& text);
    // The plane of a plane line: its record (plane_tokens, plane_points, plane_texture) with
    // the texture checked in between.
    Plane readplane(std::string_view line, std::size_t number);
    void read_keyvalue(std::string_view line, std::size_t number, std::string& classname,
                       Properties& properties);
    // The worldspawn's "wad" value, split at ';', as the packages to search.
    void hand_on_wads(std::string_view wad);
    // The faces of a brush's planes; line_numbers[i] is the file line of planes[i].
    std::vector<std::unique_ptr<BaseFace>> build_faces(std::span<const Plane> planes,
                                                       std::span<const std::size_t> line_numbers);
    // The face of one plane's corners; null when it has no area to show. line: the plane's
    // line in the file, for the warning of a face cut along its hull.
    std::unique_ptr<Face> build_face(const FaceCorners& record, std::size_t line);

    // "{file} line {number}: " for the errors whose wording is ours.
    [[nodiscard]] std::string where(std::size_t number) const;
};

} // namespace brushcast
