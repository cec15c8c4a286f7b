#pragma once
// Reader of binary .rmf levels (Worldcraft/Hammer, version 2.2 layout; older versions, laid
// out otherwise, are refused). The file is read whole, then walked record by record: world
// brushes gather in a worldspawn entity that comes first, every other entity follows in file
// order, and groups dissolve into their contents. Faces are stored clockwise, so their
// corners and plane points are reversed on reading; texture coordinates are projected from
// the face's texture axes. A face whose stored corners cannot be cut is cut along their
// convex hull, with a warning that names its offset.

#include "formats/base_reader.hpp"
#include "formats/editor_fields.hpp"
#include "formats/stored_face.hpp"
#include "geometry/texture.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace brushcast {

class ByteReader;

class RmfReader : public BaseReader {
public:
    class Face : public StoredFace {
    public:
        // points and plane_points already reversed from file order. Throws
        // DivisionByZeroError for a scale or image size of 0 or collinear plane points.
        // Points that cannot be cut in their order are cut along their hull (see cut()).
        Face(std::vector<Vector3D> points, const std::array<Vector3D, 3>& plane_points,
             Texture texture);

        [[nodiscard]] const std::array<Vector3D, 3>& plane_points() const noexcept {
            return plane_points_;
        }

    private:
        std::array<Vector3D, 3> plane_points_;
    };

    using Brush = BaseBrush;

    class Entity : public BaseEntity {
    public:
        using BaseEntity::BaseEntity;
    };

    // Reads the whole file before returning. Textures are checked and sized through
    // `textures` (see BaseReader).
    RmfReader(const std::filesystem::path& filepath, const std::filesystem::path& outputdir,
              LevelTextures textures);
    // Reads `bytes` as the content of `filepath`, which is not opened (it need not exist):
    // it names the level in messages, and its folder is the level's.
    RmfReader(const std::filesystem::path& filepath, const std::filesystem::path& outputdir,
              LevelTextures textures, std::span<const std::uint8_t> bytes);

    [[nodiscard]] ReaderKind kind() const noexcept override { return ReaderKind::Rmf; }

    // The number at the start of the file: 2.2 or more, as older versions are refused.
    double version = 0.0;
    // The world entity, also entities.front().
    Entity* worldspawn = nullptr;

private:
    // A world brush or an entity; groups are dissolved while reading, so the objects of a
    // file come as one list in file order, depth first.
    using Object = std::variant<std::unique_ptr<BaseBrush>, std::unique_ptr<Entity>>;
    using Objects = std::vector<Object>;

    void parse(std::span<const std::uint8_t> bytes);
    // Version, magic, visgroups: everything before the object count.
    void readheader(ByteReader& reader);
    // The world's record after the objects: its properties with "spawnflags" settled.
    static Properties readworld(ByteReader& reader);
    static void readvisgroup(ByteReader& reader);
    // Reads `count` object records, nested groups included, without recursion: a hostile
    // file cannot exhaust the stack however deep it nests.
    void readobjects(ByteReader& reader, std::size_t count, Objects& objects);
    // Reads the type name and the body it announces; a group's body yields its object count
    // (its objects follow).
    void readobject(ByteReader& reader, Objects& objects, std::vector<std::size_t>& open_groups);
    std::unique_ptr<BaseBrush> readbrush(ByteReader& reader);
    std::unique_ptr<Face> readface(ByteReader& reader);
    std::unique_ptr<Entity> readentity(ByteReader& reader);
    static std::size_t readgroup(ByteReader& reader);
    // A brush joins the worldspawn's brushes, an entity the entities.
    void addobject(Object object);
    static void readpath(ByteReader& reader);
    static void readpathnode(ByteReader& reader);
};

} // namespace brushcast
