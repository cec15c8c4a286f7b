#pragma once
// Writes small .rmf and .jmf levels for the reader tests, record by record, and stand-in
// texture images. Records are built as byte strings that nest (a group holds object
// records, an entity holds brushes), so a test states only what it needs.

#include "formats/scene.hpp"
#include "geometry/records.hpp"
#include "platform/errors.hpp"
#include "textures/bmp.hpp"
#include "textures/wad_test_writer.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brushcast::test {

using Vec = std::array<double, 3>;
using Props = std::vector<std::pair<std::string, std::string>>;

// ---- Fields, little-endian --------------------------------------------------------------

inline void put_i32(Bytes& out, std::int32_t value) {
    // Writes the two's-complement bits through append_u32, so -1 becomes ff ff ff ff.
    append_u32(out, static_cast<std::uint32_t>(value));
}
inline void put_i16(Bytes& out, std::int16_t value) {
    // Low byte first.
    const auto bits = static_cast<std::uint16_t>(value);
    out.push_back(static_cast<std::uint8_t>(bits & 0xffU));
    out.push_back(static_cast<std::uint8_t>(bits >> 8U));
}
inline void put_f32(Bytes& out, double value) {
    // The value is narrowed to float before its bits are taken, so a value such as 2.2 is written
    // as the nearest float.
    append_u32(out, std::bit_cast<std::uint32_t>(static_cast<float>(value)));
}
inline void put_f64(Bytes& out, double value) {
    // Low word first, giving an eight-byte little-endian double.
    const auto bits = std::bit_cast<std::uint64_t>(value);
    append_u32(out, static_cast<std::uint32_t>(bits & 0xffffffffU));
    append_u32(out, static_cast<std::uint32_t>(bits >> 32U));
}
inline void put_vec(Bytes& out, const Vec& v) {
    // Three 32-bit floats, 12 bytes in all.
    for (const double c : v) {
        put_f32(out, c);
    }
}
inline void put_zeros(Bytes& out, std::size_t count) {
    out.insert(out.end(), count, 0);
}
inline void put_raw(Bytes& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}
// A fixed field of `size` bytes holding the text and NUL padding.
inline void put_text(Bytes& out, std::string_view text, std::size_t size) {
    // Text longer than the field is cut off. BRICK in a 64-byte field gives 5 letters and 59 NULs.
    put_raw(out, text.substr(0, size));
    put_zeros(out, size - std::min(size, text.size()));
}
// One length byte, then the text and its NUL (as the editors write it).
inline void put_lp1(Bytes& out, std::string_view text) {
    // The length byte counts the NUL: CMapSolid (9 letters) gets a length byte of 10 and takes 11
    // bytes in all.
    out.push_back(static_cast<std::uint8_t>(text.size() + 1));
    put_raw(out, text);
    out.push_back(0);
}
// Four length bytes, then the text (no NUL).
inline void put_lp4(Bytes& out, std::string_view text) {
    // The value "b" takes 5 bytes: a length of 1, then the letter.
    put_i32(out, static_cast<std::int32_t>(text.size()));
    put_raw(out, text);
}
inline void put_bytes(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}

// ---- Geometry ---------------------------------------------------------------------------

struct BoxSide {
    std::vector<Vec> corners; // counter-clockwise seen from outside
    Vec normal;
    // The texture axes stored with this side.
    Vec right;
    Vec down;
};

// The six sides of an axis-aligned box: top, bottom, +x, -x, +y, -y.
inline std::vector<BoxSide> box_sides(const Vec& lo, const Vec& hi) {
    const auto [x0, y0, z0] = lo;
    const auto [x1, y1, z1] = hi;
    // Each side's right and down axes lie in its plane. Top and bottom use +x and -y, and the four
    // vertical sides use their horizontal axis and -z.
    return {
        {{{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}},
         {0, 0, 1},
         {1, 0, 0},
         {0, -1, 0}},
        {{{x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0}},
         {0, 0, -1},
         {1, 0, 0},
         {0, -1, 0}},
        {{{x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}},
         {1, 0, 0},
         {0, 1, 0},
         {0, 0, -1}},
        {{{x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}},
         {-1, 0, 0},
         {0, 1, 0},
         {0, 0, -1}},
        {{{x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}},
         {0, 1, 0},
         {1, 0, 0},
         {0, 0, -1}},
        {{{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}},
         {0, -1, 0},
         {1, 0, 0},
         {0, 0, -1}},
    };
}

// A convex hexagon in the plane at height z, counter-clockwise seen from above.
inline std::vector<Vec> hexagon(double z) {
    return {{32, 0, z}, {64, 16, z}, {64, 48, z}, {32, 64, z}, {0, 48, z}, {0, 16, z}};
}

// ---- RMF --------------------------------------------------------------------------------

struct RmfFace {
    std::string texture = "BRICK";
    Vec right{1, 0, 0};
    double shiftx = 0;
    Vec down{0, -1, 0};
    double shifty = 0;
    double angle = 0;
    double scalex = 1;
    double scaley = 1;
    std::vector<Vec> vertices{};               // file order: clockwise seen from outside
    std::optional<std::array<Vec, 3>> plane{}; // file order; the first three vertices if unset
};

inline Bytes rmf_face(const RmfFace& face) {
    Bytes out;
    // Layout: a 260-byte texture name, right axis and shift, down axis and shift, angle, two
    // scales, 16 zero bytes, the vertex count, the vertices, then three plane points. That makes
    // 360 + 12 bytes per vertex.
    put_text(out, face.texture, 260);
    put_vec(out, face.right);
    put_f32(out, face.shiftx);
    put_vec(out, face.down);
    put_f32(out, face.shifty);
    put_f32(out, face.angle);
    put_f32(out, face.scalex);
    put_f32(out, face.scaley);
    put_zeros(out, 16);
    put_i32(out, static_cast<std::int32_t>(face.vertices.size()));
    for (const Vec& v : face.vertices) {
        put_vec(out, v);
    }
    // Without a plane the first three vertices are used, so such a face needs at least three
    // vertices, or at() throws std::out_of_range.
    const std::array<Vec, 3> plane = face.plane.value_or(
        std::array<Vec, 3>{face.vertices.at(0), face.vertices.at(1), face.vertices.at(2)});
    for (const Vec& v : plane) {
        put_vec(out, v);
    }
    return out;
}

inline Bytes rmf_solid_body(const std::vector<RmfFace>& faces) {
    Bytes out;
    // Visgroup id 0 and seven zero bytes come before the face count.
    put_i32(out, 0);
    put_zeros(out, 3 + 4);
    put_i32(out, static_cast<std::int32_t>(faces.size()));
    for (const RmfFace& face : faces) {
        put_bytes(out, rmf_face(face));
    }
    return out;
}

// Object records: the type name, then the body.
inline Bytes rmf_solid(const std::vector<RmfFace>& faces, std::string_view type = "CMapSolid") {
    Bytes out;
    // `type` lets a test put another class name in front of a solid body.
    put_lp1(out, type);
    put_bytes(out, rmf_solid_body(faces));
    return out;
}

struct RmfEntity {
    std::string classname{};
    std::int32_t spawnflags = 0;
    Props properties{};
    std::vector<std::vector<RmfFace>> brushes{};
    Vec origin{0, 0, 0};
};

inline void put_lp1_props(Bytes& out, const Props& properties) {
    put_i32(out, static_cast<std::int32_t>(properties.size()));
    for (const auto& [key, value] : properties) {
        put_lp1(out, key);
        put_lp1(out, value);
    }
}

inline Bytes rmf_entity(const RmfEntity& entity) {
    Bytes out;
    // An entity record has its solids first (each with type name and body), then classname, four
    // zero bytes, spawnflags, key/value pairs, 14 zero bytes, the origin and four more zero bytes.
    put_lp1(out, "CMapEntity");
    put_i32(out, 0);
    put_zeros(out, 3);
    put_i32(out, static_cast<std::int32_t>(entity.brushes.size()));
    for (const auto& faces : entity.brushes) {
        put_lp1(out, "CMapSolid");
        put_bytes(out, rmf_solid_body(faces));
    }
    put_lp1(out, entity.classname);
    put_zeros(out, 4);
    put_i32(out, entity.spawnflags);
    put_lp1_props(out, entity.properties);
    put_zeros(out, 14);
    put_vec(out, entity.origin);
    put_zeros(out, 4);
    return out;
}

inline Bytes rmf_group(const std::vector<Bytes>& objects) {
    Bytes out;
    put_lp1(out, "CMapGroup");
    put_i32(out, 0);
    put_zeros(out, 3);
    // Objects are already whole records with their type names, so groups can hold groups.
    put_i32(out, static_cast<std::int32_t>(objects.size()));
    for (const Bytes& object : objects) {
        put_bytes(out, object);
    }
    return out;
}

struct RmfFile {
    // Written as a 32-bit float ahead of the RMF magic.
    double version = 2.2;
    int visgroups = 0;
    std::vector<Bytes> objects{};
    std::int32_t spawnflags = 0;
    Props properties{};
    int paths = 0; // each with one node holding one property
};

inline Bytes rmf_file(const RmfFile& file) {
    Bytes out;
    put_f32(out, file.version);
    put_raw(out, "RMF");
    put_i32(out, file.visgroups);
    // Each visgroup has a 128-byte name, four zero bytes, its index and four more zero bytes.
    for (int i = 0; i < file.visgroups; ++i) {
        put_text(out, "visgroup", 128);
        put_zeros(out, 3 + 1);
        put_i32(out, i);
        put_zeros(out, 1 + 3);
    }
    // The world object and its object list come first. The worldspawn classname, flags and
    // properties follow, and the paths close the file.
    put_lp1(out, "CMapWorld");
    put_zeros(out, 7);
    put_i32(out, static_cast<std::int32_t>(file.objects.size()));
    for (const Bytes& object : file.objects) {
        put_bytes(out, object);
    }
    put_lp1(out, "worldspawn");
    put_zeros(out, 4);
    put_i32(out, file.spawnflags);
    put_lp1_props(out, file.properties);
    put_zeros(out, 12);
    put_i32(out, file.paths);
    // Each path holds a name, a class, two ints and one node at (1, 2, 3) with a single speed
    // property.
    for (int i = 0; i < file.paths; ++i) {
        put_text(out, "path", 128);
        put_text(out, "path_corner", 128);
        put_i32(out, 0);
        put_i32(out, 1);
        put_vec(out, {1, 2, 3});
        put_i32(out, 0);
        put_text(out, "node", 128);
        put_lp1_props(out, {{"speed", "100"}});
    }
    return out;
}

// The faces of a box as the editor stores them: corners clockwise from outside.
inline std::vector<RmfFace> rmf_box(const Vec& lo, const Vec& hi,
                                    const std::string& texture = "BRICK") {
    std::vector<RmfFace> faces;
    for (const BoxSide& side : box_sides(lo, hi)) {
        RmfFace face;
        face.texture = texture;
        face.right = side.right;
        face.down = side.down;
        // Reversed from box_sides, so the stored order is clockwise seen from outside.
        face.vertices.assign(side.corners.rbegin(), side.corners.rend());
        faces.push_back(face);
    }
    return faces;
}

// ---- JMF --------------------------------------------------------------------------------

struct JmfCorner {
    Vec position;
    double u = 0;
    double v = 0;
};

struct JmfFace {
    std::string texture = "BRICK";
    Vec normal{0, 0, 1};
    std::vector<JmfCorner> corners{}; // counter-clockwise seen from outside
    Vec right{1, 0, 0};
    double shiftx = 0;
    Vec down{0, -1, 0};
    double shifty = 0;
    double scalex = 1;
    double scaley = 1;
    double angle = 0;
};

inline Bytes jmf_face(const JmfFace& face) {
    Bytes out;
    // Layout: a zero field, the corner count, texture axes, shifts, scales and angle, then filler.
    // The 64-byte texture name sits at offset 72 and the normal at 136. From offset 156 each
    // corner takes 20 bytes: position, u, v and a zero float. A four-corner face is 236 bytes.
    put_i32(out, 0);
    put_i32(out, static_cast<std::int32_t>(face.corners.size()));
    put_vec(out, face.right);
    put_f32(out, face.shiftx);
    put_vec(out, face.down);
    put_f32(out, face.shifty);
    put_f32(out, face.scalex);
    put_f32(out, face.scaley);
    put_f32(out, face.angle);
    put_i32(out, 0);
    put_zeros(out, 12);
    put_i32(out, 0);
    put_text(out, face.texture, 64);
    put_vec(out, face.normal);
    put_f32(out, 0);
    put_i32(out, 0);
    for (const JmfCorner& corner : face.corners) {
        put_vec(out, corner.position);
        put_f32(out, corner.u);
        put_f32(out, corner.v);
        put_f32(out, 0);
    }
    return out;
}

struct JmfBrush {
    std::vector<JmfFace> faces{};
    int curves = 0;
    int visgroups = 0;
};

inline Bytes jmf_brush(const JmfBrush& brush) {
    Bytes out;
    // The curve count comes first, but the curve bytes come only after all the faces.
    put_i32(out, brush.curves);
    put_zeros(out, 12 + 4);
    put_i32(out, brush.visgroups);
    for (int i = 0; i < brush.visgroups; ++i) {
        put_i32(out, i);
    }
    put_i32(out, static_cast<std::int32_t>(brush.faces.size()));
    for (const JmfFace& face : brush.faces) {
        put_bytes(out, jmf_face(face));
    }
    for (int i = 0; i < brush.curves; ++i) {
        // Each curve is 37004 bytes of 0x5a filler, the size the tests cut or count when they work
        // with curves.
        Bytes curve(37004, 0x5a);
        put_bytes(out, curve);
    }
    return out;
}

struct JmfEntity {
    std::string classname{};
    Vec origin{0, 0, 0};
    std::int32_t spawnflags = 0;
    Props properties{};
    std::vector<JmfBrush> brushes{};
    int visgroups = 0;
};

// Where the 13 unused strings of an entity record start, counted from the record's start.
inline std::size_t jmf_entity_strings_offset(const JmfEntity& entity) {
    // A four-byte length and the classname, a 12-byte origin, then 16 zero bytes. For info_target
    // this gives 4 + 11 + 28 = 43.
    return 4 + entity.classname.size() + 12 + 12 + 4;
}

// Bytes of those 13 strings: empty ones and "note" in turn.
inline constexpr std::size_t JMF_ENTITY_STRINGS_SIZE = 7 * 4 + 6 * 8;

inline Bytes jmf_entity(const JmfEntity& entity) {
    Bytes out;
    put_lp4(out, entity.classname);
    put_vec(out, entity.origin);
    put_zeros(out, 12 + 4);
    // Indices 0 to 12 give seven even ones, written as empty strings of 4 bytes each, and six odd
    // ones, written as "note" in 8 bytes each. Together they make the 76 bytes of
    // JMF_ENTITY_STRINGS_SIZE.
    for (int i = 0; i < 13; ++i) {
        put_lp4(out, i % 2 == 0 ? "" : "note");
    }
    put_i32(out, entity.spawnflags);
    // After spawnflags come a fixed (0, 90, 0) vector and zero fields up to the property count,
    // none of them taken from the entity.
    put_vec(out, {0, 90, 0});
    put_i32(out, 0);
    put_zeros(out, 4);
    put_i32(out, 0);
    put_i32(out, 0);
    put_i16(out, 0);
    put_i16(out, 0);
    put_i32(out, 0);
    put_vec(out, {0, 0, 0});
    put_zeros(out, 28);
    // Properties go out in list order with duplicates kept, so tests can check which of two equal
    // keys the reader keeps.
    put_i32(out, static_cast<std::int32_t>(entity.properties.size()));
    for (const auto& [key, value] : entity.properties) {
        put_lp4(out, key);
        put_lp4(out, value);
    }
    // With no visgroups and no brushes, the record ends with the visgroup count and the brush
    // count, eight bytes that the truncation test counts back from the end.
    put_i32(out, entity.visgroups);
    for (int i = 0; i < entity.visgroups; ++i) {
        put_i32(out, i);
    }
    put_i32(out, static_cast<std::int32_t>(entity.brushes.size()));
    for (const JmfBrush& brush : entity.brushes) {
        put_bytes(out, jmf_brush(brush));
    }
    return out;
}

struct JmfFile {
    // Written as the file's version. 122 and above add the three background image records.
    std::int32_t version = 122;
    // One record of each discarded kind, so that every one is passed over.
    int export_paths = 1;
    int groups = 1;
    int visgroups = 1;
    int cameras = 1;
    int paths = 1; // each with one node holding one property
    std::vector<JmfEntity> entities{};
};

// Everything before the first entity record.
inline Bytes jmf_header(const JmfFile& file) {
    Bytes out;
    // Magic at offset 0, version at 4, export path count at 8.
    put_raw(out, "JHMF");
    put_i32(out, file.version);
    put_i32(out, file.export_paths);
    for (int i = 0; i < file.export_paths; ++i) {
        put_lp4(out, "C:/maps/export.map");
    }
    // Three image records of 4 + 20 + 8 + 24 = 56 bytes each, 168 bytes in all.
    if (file.version >= 122) {
        for (int i = 0; i < 3; ++i) {
            put_lp4(out, "C:/Test/Viewport.bmp");
            put_f64(out, 1.0);
            for (int k = 0; k < 6; ++k) {
                put_i32(out, k);
            }
        }
    }
    put_i32(out, file.groups);
    // Each group is 20 zero bytes.
    put_zeros(out, static_cast<std::size_t>(file.groups) * 20);
    put_i32(out, file.visgroups);
    for (int i = 0; i < file.visgroups; ++i) {
        // Each visgroup has its name, its index and five zero bytes.
        put_lp4(out, "visgroup");
        put_i32(out, i);
        put_zeros(out, 4 + 1);
    }
    put_zeros(out, 24);
    put_i32(out, file.cameras);
    // Each camera is 32 zero bytes.
    put_zeros(out, static_cast<std::size_t>(file.cameras) * 32);
    put_i32(out, file.paths);
    for (int i = 0; i < file.paths; ++i) {
        put_lp4(out, "path");
        put_lp4(out, "path_corner");
        put_i32(out, 0);
        put_zeros(out, 4 + 4);
        put_i32(out, 1);
        put_lp4(out, "node");
        put_i32(out, -1); // an empty string written as length -1
        put_vec(out, {1, 2, 3});
        put_vec(out, {0, 0, 0});
        put_i32(out, 0);
        put_zeros(out, 4);
        // One key/value pair per node.
        put_i32(out, 1);
        put_lp4(out, "wait");
        put_lp4(out, "1");
    }
    return out;
}

inline Bytes jmf_file(const JmfFile& file) {
    // No entity count is written, so the entity list ends where the bytes end.
    Bytes out = jmf_header(file);
    for (const JmfEntity& entity : file.entities) {
        put_bytes(out, jmf_entity(entity));
    }
    return out;
}

// The faces of a box with outward normals; u and v are the x and y of each corner / 64.
inline JmfBrush jmf_box(const Vec& lo, const Vec& hi, const std::string& texture = "BRICK") {
    // u and v come from x and y on every side, so u is constant on the ±x sides and v is constant
    // on the ±y sides.
    JmfBrush brush;
    for (const BoxSide& side : box_sides(lo, hi)) {
        JmfFace face;
        face.texture = texture;
        face.normal = side.normal;
        face.right = side.right;
        face.down = side.down;
        for (const Vec& corner : side.corners) {
            face.corners.push_back({corner, corner[0] / 64.0, corner[1] / 64.0});
        }
        brush.faces.push_back(face);
    }
    return brush;
}

// ---- Reader warnings --------------------------------------------------------------------

// The warning of a face at `offset` that its stored corner order could not cut.
inline std::string hull_cut_warning(const std::filesystem::path& file, std::size_t offset,
                                    const std::string& texture, std::size_t corners,
                                    std::size_t kept) {
    // Must match the reader's message word for word, because the test compares whole lines.
    return "WARNING " + file.string() + " offset " + std::to_string(offset) +
           ": the face textured " + texture + " (" + std::to_string(corners) +
           " corners) could not be triangulated in stored order; it was cut along the convex "
           "hull of its corners (" +
           std::to_string(kept) + " on the hull)";
}

// Turns the vector into a plain array, so EXPECT_EQ compares exact values and prints them on
// failure.
inline Vec vec(const Vector3D& v) {
    return {v.x, v.y, v.z};
}

// The face's corners and their vertices lie at `hull`, in order, each vertex with the texture
// coordinate that `uv` gives for its corner.
template <class Uv>
void expect_corners(const BaseFace& face, const std::vector<Vec>& hull, const Uv& uv) {
    // ASSERT_EQ inside a void function returns from this helper only, and the calling test goes
    // on.
    ASSERT_EQ(face.points().size(), hull.size());
    for (std::size_t i = 0; i < hull.size(); ++i) {
        EXPECT_EQ(vec(face.points()[i]), hull[i]);
        EXPECT_EQ(vec(face.vertices()[i].v), hull[i]);
        EXPECT_EQ(vec(face.vertices()[i].t), uv(hull[i]));
    }
}

// Whether every triangle of the face turns counter-clockwise around the face normal.
inline bool polygons_turn_with_normal(const BaseFace& face) {
    for (const Polygon& polygon : face.polygons()) {
        const Vector3D& p = polygon.vertices[0]->v;
        const Vector3D& q = polygon.vertices[1]->v;
        const Vector3D& r = polygon.vertices[2]->v;
        // For a counter-clockwise triangle, the cross product of two consecutive edges points
        // along the normal. The negated form also counts a degenerate or NaN triangle as a
        // failure.
        if (!((q - p).cross(r - q).dot(face.normal()) > 0.0)) {
            return false;
        }
    }
    return true;
}

// ---- Textures ---------------------------------------------------------------------------

// An 8-bit image of the given size as <folder>/<name>.bmp.
inline void write_stand_in(const std::filesystem::path& folder, const std::string& name,
                           int width = 16, int height = 16) {
    // test_image builds the pixels, and write_bmp8 stores them as an 8-bit BMP named after the
    // texture.
    write_bmp8(folder / (name + ".bmp"), test_image(width, height));
}

} // namespace brushcast::test
