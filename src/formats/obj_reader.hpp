#pragma once
// Reader of Wavefront .obj text as the J.A.C.K editor exports a level. Every object whose
// name contains "entity" (in any case) becomes an entity, its class name taken from the
// parentheses of the name, and each of its groups a brush; other objects are ignored.
// Positions and normals stay in the file's axes: the SMD writer turns them for this reader.
//
// Choices where editors give no rule:
// - An entity object whose name has no "(" followed later by ")" takes its whole lower-cased
//   name as class name, with a warning.
// - Corner indices count from 1; an index of 0 or below, or beyond the entries of its kind
//   read so far, is an error naming the line.

#include "formats/base_reader.hpp"
#include "geometry/records.hpp"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace brushcast {

class ObjReader : public BaseReader {
public:
    class Face : public BaseFace {
    public:
        // Corners in file order (vertices[i].v == points[i]). The normal, from the first
        // three points, only steers the triangulation; the vertices keep the file's normals.
        // Throws DivisionByZeroError when the first three points lie on one line,
        // InvalidSolidException when the points cannot be cut into triangles.
        Face(std::vector<Vector3D> points, std::vector<Vertex> vertices, std::string texture_name);
    };

    using Brush = BaseBrush;
    using Entity = BaseEntity;

    // Reads the whole file before returning. Textures are checked through `textures` (see
    // BaseReader); no image size is looked up.
    ObjReader(const std::filesystem::path& filepath, const std::filesystem::path& outputdir,
              LevelTextures textures);
    // Reads `text` as the content of `filepath`, which is not opened (it need not exist): it
    // names the level in messages, and its folder is the level's.
    ObjReader(const std::filesystem::path& filepath, const std::filesystem::path& outputdir,
              LevelTextures textures, std::string_view text);

    [[nodiscard]] ReaderKind kind() const noexcept override { return ReaderKind::Obj; }

    // Every "v", "vt" and "vn" line of the file, in file order.
    std::vector<Vector3D> vertexcoords;
    std::vector<Vector3D> texturecoords;
    std::vector<Vector3D> normalcoords;

private:
    class Parser;
    struct ObjObject;

    void parse(std::string_view text);
    void process_objects(std::vector<ObjObject>& objects);
    // check_texture once per exact name; no image size is looked up.
    void check_usemtl_texture(const std::string& name);

    std::unordered_set<std::string> usemtl_checked_;
};

} // namespace brushcast
