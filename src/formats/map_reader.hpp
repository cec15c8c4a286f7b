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

#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brushcast {

struct FaceCorners;

class MapReader : public BaseReader {
public:
    // One kept brush face: its distinct corners ordered around the normal, one vertex per
    // corner with its texture coordinate, and the triangles, which share those vertices.
    class Face : public BaseFace {
    public:
        // corners: the points the face's plane met, repeats allowed. Throws
        // DivisionByZeroError for a texture with a scale or size of 0, InvalidSolidException
        // when the corners cannot be triangulated.
        Face(std::span<const Vector3D> corners, const Texture& texture, const Vector3D& normal);

        // The same face with its distinct corners in convex hull order, for a face whose
        // angular order folds back on itself. Throws InvalidSolidException when even the hull
        // gives no triangle (the face has no area to show).
        [[nodiscard]] static std::unique_ptr<Face> from_hull(std::span<const Vector3D> corners,
                                                             const Texture& texture,
                                                             const Vector3D& normal);

    private:
        struct HullOrder {};
        Face(std::span<const Vector3D> corners, const Texture& texture, const Vector3D& normal,
             HullOrder);
        // Vertices with texture coordinates for the ordered points, then the triangles.
        void build(std::vector<Vector3D> points);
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

    // Reads the whole file before returning.
    MapReader(const std::filesystem::path& filepath, const std::filesystem::path& outputdir,
              const TextureSearch& search);
    // Reads `text` as the content of `filepath` (which need not exist); for callers that
    // already hold the bytes.
    MapReader(const std::filesystem::path& filepath, const std::filesystem::path& outputdir,
              const TextureSearch& search, std::string_view text);

    [[nodiscard]] ReaderKind kind() const noexcept override { return ReaderKind::Map; }

private:
    class LineStream;

    void parse(std::string_view text);
    std::unique_ptr<Entity> readentity(LineStream& stream);
    // Reads a brush's lines, appending them to the entity's text.
    std::unique_ptr<Brush> readbrush(LineStream& stream, const std::shared_ptr<std::string>& text);
    Plane readplane(std::string_view line, std::size_t number);
    void read_keyvalue(std::string_view line, std::size_t number, std::string& classname,
                       Properties& properties);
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
