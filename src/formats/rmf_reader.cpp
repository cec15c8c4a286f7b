/*
 * Reads a binary .rmf level into entities made of brushes made of faces. parse checks the header
 * and reads the nested object tree into a flat list. It then reads the world's properties and only
 * then builds the worldspawn entity, which is always the first entity. Brushes found anywhere in
 * the tree join worldspawn, and entities follow it in file order; paths at the end are read only
 * to pass over them. Faces store their corners and plane points reversed from the file, get
 * texture coordinates projected from their texture axes and divided by the image size, and are
 * dropped when their image is missing.
 */
#include "formats/rmf_reader.hpp"

#include "geometry/planes.hpp"
#include "geometry/records.hpp"
#include "geometry/texture.hpp"
#include "platform/byte_reader.hpp"
#include "platform/errors.hpp"
#include "platform/logger.hpp"
#include "platform/paths.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <utility>

namespace brushcast {

namespace {

const Logger logger{"rmf_reader"};

constexpr std::string_view MAGIC = "RMF";
// Files of older editors lay their records out otherwise; read as 2.2 they give nonsense
// counts. The field is a float, so 2.2 is compared as the float it is stored as.
constexpr float LAYOUT_VERSION = 2.2F;
// Skipped whole for each visgroup, and also the size given to require_count for their count.
constexpr std::size_t VISGROUP_SIZE = 140;
constexpr std::size_t TEXTURE_NAME_SIZE = 260;
constexpr std::size_t FACE_PADDING = 16;
// A face without corners: name 260, axes with shifts 32, rotation and scales 12, padding 16,
// corner count 4, and three plane points 36, which add up to 360.
constexpr std::size_t FACE_MIN_SIZE = 360;
constexpr std::size_t VERTEX_SIZE = 12;
constexpr std::size_t PATH_NAME_SIZE = 128;
// Two names and two integers: 264 bytes.
constexpr std::size_t PATH_MIN_SIZE = 2 * PATH_NAME_SIZE + 8;
constexpr std::size_t PATH_NODE_NAME_SIZE = 128;
// A node's position, an integer, its name and its property count.
constexpr std::size_t PATH_NODE_MIN_SIZE = 12 + 4 + PATH_NODE_NAME_SIZE + 4;
// Two one-byte string lengths.
constexpr std::size_t PROPERTY_MIN_SIZE = 2;
// A type name's length byte and the smallest body, a group's (int, colour, count).
constexpr std::size_t OBJECT_MIN_SIZE = 1 + 4 + 3 + 4;
// A type name's length byte and a solid body without faces.
constexpr std::size_t ENTITY_BRUSH_MIN_SIZE = 1 + 4 + 3 + 4 + 4;

constexpr std::string_view SOLID_TYPE = "CMapSolid";
constexpr std::string_view ENTITY_TYPE = "CMapEntity";
constexpr std::string_view GROUP_TYPE = "CMapGroup";

Properties read_properties(ByteReader& reader) {
    const std::size_t count =
        require_count(reader, read_int(reader), PROPERTY_MIN_SIZE, "property");
    Properties properties;
    for (std::size_t i = 0; i < count; ++i) {
        // The key is read into its own variable first, because the order in which function
        // arguments are evaluated is unspecified; this keeps the key read before the value.
        std::string key = read_lpstring(reader);
        properties.set(key, read_lpstring(reader));
    }
    return properties;
}

// Passes over the key-value pairs of a record whose properties are not used.
void skip_properties(ByteReader& reader) {
    const std::size_t count =
        require_count(reader, read_int(reader), PROPERTY_MIN_SIZE, "property");
    // Two strings per pair: a key and a value.
    for (std::size_t i = 0; i < 2 * count; ++i) {
        (void)read_lpstring(reader);
    }
}

double divide(double dividend, double divisor) {
    if (divisor == 0.0) {
        // Thrown instead of letting the result become infinite; readface catches it and adds the
        // face's offset.
        throw DivisionByZeroError("division by zero: a texture scale or image size is 0");
    }
    return dividend / divisor;
}

// The texture coordinate of a point, in texels, from the face's texture axes.
std::pair<double, double> project(const Vector3D& point, const Texture& texture) {
    const Vector3D& right = texture.rightaxis;
    const Vector3D& down = texture.downaxis;
    const Vector3D axis = right.cross(down);
    const Vector3D flat = point - axis * point.dot(axis);
    // u = shiftx + flat·right / scalex. Example: point (64,0,0), right axis (1,0,0), shift 0,
    // scale 0.5 give u = (0 + 64) / 0.5 = 128.
    double u = texture.shiftx * texture.scalex;
    u = u + flat.dot(right);
    u = divide(u, texture.scalex);
    // v follows the same pattern with the shift negated and the down axis subtracted, so a point
    // further along the down axis gets a smaller v.
    double v = -texture.shifty * texture.scaley;
    v = v - flat.dot(down);
    v = divide(v, texture.scaley);
    return {u, v};
}

// The version as the editors show it: "0.8", "1.8".
std::string version_text(double version) {
    std::array<char, 64> buffer{}; // a float has at most 39 digits before the point
    // Fixed notation with one decimal: the float 2.2F, about 2.2000000476 as a double, prints as
    // "2.2".
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), version,
                                      std::chars_format::fixed, 1);
    return {buffer.data(), result.ptr};
}

} // namespace

RmfReader::Face::Face(std::vector<Vector3D> points, const std::array<Vector3D, 3>& plane_points,
                      Texture texture)
    : plane_points_(plane_points) {
    points_ = std::move(points);
    texture_ = std::move(texture);
    // The normal comes from the three plane points, not from the corners, and every vertex shares
    // it.
    normal_ = plane_normal(plane_points_[0], plane_points_[1], plane_points_[2]);
    vertices_.reserve(points_.size());
    for (const Vector3D& point : points_) {
        const auto [u, v] = project(point, texture_);
        // Texel coordinates become fractions of the image: u = 128 on an image 256 wide gives 0.5.
        // A width or height of 0 throws.
        const Vector3D coordinate{divide(u, texture_.width), divide(v, texture_.height), 0.0};
        vertices_.push_back(Vertex{point, coordinate, normal_});
    }
    // Called last, once every corner has its vertex.
    cut_into_triangles();
}

RmfReader::RmfReader(const std::filesystem::path& filepath_,
                     const std::filesystem::path& outputdir_, LevelTextures textures)
    : BaseReader(filepath_, outputdir_, std::move(textures)) {
    const std::vector<std::uint8_t> bytes = read_file_bytes(filepath);
    parse(bytes);
    end_of_reading();
}

RmfReader::RmfReader(const std::filesystem::path& filepath_,
                     const std::filesystem::path& outputdir_, LevelTextures textures,
                     std::span<const std::uint8_t> bytes)
    : BaseReader(filepath_, outputdir_, std::move(textures)) {
    parse(bytes);
    end_of_reading();
}

void RmfReader::parse(std::span<const std::uint8_t> bytes) {
    // The steps follow the file's layout: header, object count and tree, world properties, then
    // paths.
    ByteReader reader(bytes, to_native(filepath));
    readheader(reader);
    Objects objects;
    readobjects(reader, require_count(reader, read_int(reader), OBJECT_MIN_SIZE, "object"),
                objects);
    // Built only after the object tree, since the world's properties follow the objects in the
    // file.
    auto world = std::make_unique<Entity>("worldspawn", readworld(reader),
                                          std::vector<std::unique_ptr<BaseBrush>>{});
    // The raw pointer stays valid after the move, since the unique_ptr keeps the same heap object.
    worldspawn = world.get();
    // Cleared so that worldspawn is always entities[0].
    entities.clear();
    entities.push_back(std::move(world));
    for (Object& object : objects) {
        addobject(std::move(object));
    }
    const std::size_t paths = require_count(reader, read_int(reader), PATH_MIN_SIZE, "path");
    for (std::size_t i = 0; i < paths; ++i) {
        readpath(reader);
    }
}

void RmfReader::readheader(ByteReader& reader) {
    version = read_float(reader);
    // Takes at most what remains, so a file shorter than the magic compares fewer bytes and fails
    // the check rather than reading past the end.
    const auto magic = reader.take(std::min(MAGIC.size(), reader.remaining()), "magic");
    if (!std::equal(magic.begin(), magic.end(), MAGIC.begin(), MAGIC.end())) {
        throw InvalidFormatException(to_native(filepath) + " is not a valid RMF file.");
    }
    // Comparing against the float widened to double matches a stored 2.2 exactly; any older
    // version is refused before its counts are trusted.
    if (version < static_cast<double>(LAYOUT_VERSION)) {
        throw InvalidFormatException(
            to_native(filepath) + ": RMF version " + version_text(version) +
            " is not supported (this reader takes " + version_text(LAYOUT_VERSION) +
            "); open and save the level in a current editor");
    }
    const std::size_t visgroups =
        require_count(reader, read_int(reader), VISGROUP_SIZE, "visgroup");
    for (std::size_t i = 0; i < visgroups; ++i) {
        readvisgroup(reader);
    }
    (void)read_lpstring(reader);
    skip(reader, 7);
}

Properties RmfReader::readworld(ByteReader& reader) {
    (void)read_lpstring(reader); // the world's class name, always taken as "worldspawn"
    skip(reader, 4);
    const std::int32_t spawnflags = read_int(reader);
    Properties properties = read_properties(reader);
    skip(reader, 12);
    // Applied after the properties, so a "spawnflags" key read from them wins.
    add_spawnflags(properties, spawnflags);
    return properties;
}

void RmfReader::readvisgroup(ByteReader& reader) {
    skip(reader, VISGROUP_SIZE);
}

// Walks nested groups with a stack of remaining counts instead of recursion, so deep nesting
// cannot exhaust the call stack. Example: count 2 whose first object is a group of 3 gives [1,3];
// after those three objects it is [1,0], the 0 is popped, and the second top-level object is read.
void RmfReader::readobjects(ByteReader& reader, std::size_t count, Objects& objects) {
    // Objects still to read at each open level, the innermost group last.
    std::vector<std::size_t> open_groups{count};
    while (!open_groups.empty()) {
        if (open_groups.back() == 0) {
            open_groups.pop_back();
            continue;
        }
        --open_groups.back();
        readobject(reader, objects, open_groups);
    }
}

void RmfReader::readobject(ByteReader& reader, Objects& objects,
                           std::vector<std::size_t>& open_groups) {
    const std::string type = read_lpstring(reader);
    if (type == SOLID_TYPE) {
        objects.emplace_back(readbrush(reader));
    } else if (type == ENTITY_TYPE) {
        objects.emplace_back(readentity(reader));
    } else if (type == GROUP_TYPE) {
        open_groups.push_back(readgroup(reader));
    } else {
        // An unknown type stops the read, since the size of its body cannot be known.
        throw Error("Invalid object type: " + type);
    }
}

std::unique_ptr<BaseBrush> RmfReader::readbrush(ByteReader& reader) {
    (void)read_int(reader);
    (void)read_colour(reader);
    skip(reader, 4);
    const std::size_t count = require_count(reader, read_int(reader), FACE_MIN_SIZE, "face");
    std::vector<std::unique_ptr<BaseFace>> faces;
    for (std::size_t i = 0; i < count; ++i) {
        // Each face's start offset lets keep_face name where a dropped face was read.
        const std::size_t start = reader.position();
        std::unique_ptr<Face> face = readface(reader);
        // A null face, one whose image is missing, is dropped without a check.
        if (face && keep_face(*face, reader, start, logger)) {
            faces.push_back(std::move(face));
        }
    }
    return std::make_unique<Brush>(std::move(faces));
}

std::unique_ptr<RmfReader::Face> RmfReader::readface(ByteReader& reader) {
    const std::size_t start = reader.position();
    Texture texture;
    texture.name = read_ntstring(reader, TEXTURE_NAME_SIZE);
    // Checked right after the name, so a refusal names the face's start offset.
    const ImageInfo size = check_face_texture_at(*this, reader, texture.name, start);
    texture.rightaxis = read_vector(reader);
    texture.shiftx = read_float(reader);
    texture.downaxis = read_vector(reader);
    texture.shifty = read_float(reader);
    texture.angle = read_float(reader);
    texture.scalex = read_float(reader);
    texture.scaley = read_float(reader);
    texture.width = size.width;
    texture.height = size.height;
    skip(reader, FACE_PADDING);
    const std::size_t count = require_count(reader, read_int(reader), VERTEX_SIZE, "vertex");
    // Checked before any corner is read or stored.
    if (count > MAX_FACE_VERTICES) {
        throw ParseError(reader.describe(face_vertex_limit_text(count), start));
    }
    std::vector<Vector3D> points;
    points.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        points.push_back(read_vector(reader));
    }
    // Both the corners and the plane points are reversed from file order; the plane points set the
    // normal's direction.
    std::reverse(points.begin(), points.end());
    std::array<Vector3D, 3> plane_points{};
    for (Vector3D& point : plane_points) {
        point = read_vector(reader);
    }
    std::reverse(plane_points.begin(), plane_points.end());
    // Tested only after the whole record is read, so the reader already stands at the next face.
    if (image_missing(texture.name)) {
        return nullptr; // the run ends once the file is read: no need to cut the face
    }
    try {
        return std::make_unique<Face>(std::move(points), plane_points, std::move(texture));
    } catch (const DivisionByZeroError& error) {
        throw DivisionByZeroError(reader.describe(std::string("face: ") + error.what(), start),
                                  error.where());
    }
}

std::unique_ptr<RmfReader::Entity> RmfReader::readentity(ByteReader& reader) {
    (void)read_int(reader);
    (void)read_colour(reader);
    const std::size_t brush_count =
        require_count(reader, read_int(reader), ENTITY_BRUSH_MIN_SIZE, "entity brush");
    std::vector<std::unique_ptr<BaseBrush>> brushes;
    for (std::size_t i = 0; i < brush_count; ++i) {
        (void)read_lpstring(reader); // the type name of a solid, not checked
        brushes.push_back(readbrush(reader));
    }
    std::string classname = read_lpstring(reader);
    skip(reader, 4);
    const std::int32_t spawnflags = read_int(reader);
    Properties properties = read_properties(reader);
    skip(reader, 14);
    const std::array<double, 3> origin = read_vector3D(reader);
    skip(reader, 4);
    add_spawnflags(properties, spawnflags);
    // Only an entity without brushes gets its stored origin, which overwrites any "origin" key
    // among its properties.
    if (brush_count == 0) {
        set_origin(properties, origin);
    }
    return std::make_unique<Entity>(std::move(classname), std::move(properties),
                                    std::move(brushes));
}

std::size_t RmfReader::readgroup(ByteReader& reader) {
    (void)read_int(reader);
    (void)read_colour(reader);
    // The group's object count; readobjects pushes it as a new level of the stack.
    return require_count(reader, read_int(reader), OBJECT_MIN_SIZE, "group object");
}

void RmfReader::addobject(Object object) {
    // Every brush, including those from inside groups, joins worldspawn; everything else is an
    // entity.
    if (auto* brush = std::get_if<std::unique_ptr<BaseBrush>>(&object)) {
        worldspawn->brushes.push_back(std::move(*brush));
    } else {
        entities.push_back(std::move(std::get<std::unique_ptr<Entity>>(object)));
    }
}

// Every field is read and discarded; this only moves the reader past the path.
void RmfReader::readpath(ByteReader& reader) {
    (void)read_ntstring(reader, PATH_NAME_SIZE);
    (void)read_ntstring(reader, PATH_NAME_SIZE);
    (void)read_int(reader);
    const std::size_t nodes =
        require_count(reader, read_int(reader), PATH_NODE_MIN_SIZE, "path node");
    for (std::size_t i = 0; i < nodes; ++i) {
        readpathnode(reader);
    }
}

void RmfReader::readpathnode(ByteReader& reader) {
    (void)read_vector3D(reader);
    (void)read_int(reader);
    (void)read_ntstring(reader, PATH_NODE_NAME_SIZE);
    skip_properties(reader);
}

} // namespace brushcast
