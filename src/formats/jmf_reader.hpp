#pragma once
// Reader of binary .jmf levels (J.A.C.K, versions 121 and 122). The file is read whole, its
// editor data passed over, then entity records are read until the file ends. Faces carry
// their own normal and per-corner texture coordinates, so nothing is projected here. A face
// whose stored corners cannot be cut is cut along their convex hull, with a warning that
// names its offset.

#include "formats/base_reader.hpp"
#include "formats/editor_fields.hpp"
#include "formats/stored_face.hpp"
#include "geometry/texture.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

namespace brushcast {

class ByteReader;

class JmfReader : public BaseReader {
public:
    // One corner as stored: position and texture coordinates.
    struct JFaceVertex {
        Vector3D vertex;
        double u = 0.0;
        double v = 0.0;
    };

    class Face : public StoredFace {
    public:
        // Corners in file order, each with the texture coordinate (u, -v, 0) and the stored
        // normal (used as it is, also when not of unit length). Corners that cannot be cut
        // in their order are cut along their hull (see cut()).
        Face(std::span<const JFaceVertex> corners, Texture texture, const Vector3D& normal);
    };

    using Brush = BaseBrush;

    class Entity : public BaseEntity {
    public:
        using BaseEntity::BaseEntity;
    };

    // Reads the whole file before returning. Textures are checked and sized through
    // `textures` (see BaseReader).
    JmfReader(const std::filesystem::path& filepath, const std::filesystem::path& outputdir,
              LevelTextures textures);
    // Reads `bytes` as the content of `filepath`, which is not opened (it need not exist):
    // it names the level in messages, and its folder is the level's.
    JmfReader(const std::filesystem::path& filepath, const std::filesystem::path& outputdir,
              LevelTextures textures, std::span<const std::uint8_t> bytes);

    [[nodiscard]] ReaderKind kind() const noexcept override { return ReaderKind::Jmf; }

private:
    void parse(std::span<const std::uint8_t> bytes);
    // Everything before the first entity record.
    static void readheader(ByteReader& reader);
    // Entity records up to the end of the file.
    void readentities(ByteReader& reader);
    static void readbgimage(ByteReader& reader);
    static void readgroup(ByteReader& reader);
    static void readvisgroup(ByteReader& reader);
    static void readcamera(ByteReader& reader);
    static void readpath(ByteReader& reader);
    static void readpathnode(ByteReader& reader);
    std::unique_ptr<Entity> readentity(ByteReader& reader);
    std::unique_ptr<BaseBrush> readbrush(ByteReader& reader);
    static void readcurve(ByteReader& reader);
    static void readcurvepoint(ByteReader& reader);
    std::unique_ptr<Face> readface(ByteReader& reader);
};

} // namespace brushcast
