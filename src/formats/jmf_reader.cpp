/*
 * Parses a .jmf level held in memory into entities of brushes and faces. parse checks the magic,
 * then readheader walks every editor record before the entities, checking each count against the
 * bytes left and reading only enough to stay in step. readentities then reads entity records until
 * the data ends. Each entity keeps its properties and brushes, and each brush keeps the faces that
 * readface builds and keep_face accepts, while curves are passed over. Both constructors run parse
 * and then end_of_reading, so a reader is complete once it is constructed.
 */
#include "formats/jmf_reader.hpp"

#include "geometry/records.hpp"
#include "geometry/texture.hpp"
#include "platform/byte_reader.hpp"
#include "platform/errors.hpp"
#include "platform/logger.hpp"
#include "platform/paths.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

namespace brushcast {

namespace {

const Logger logger{"jmf_reader"};

constexpr std::string_view MAGIC = "JHMF";
// From this version on, three background image records follow the export paths.
constexpr std::int32_t BACKGROUND_IMAGES_VERSION = 122;
constexpr std::size_t BACKGROUND_IMAGES = 3;
// Smallest string: its length prefix alone, for an empty string.
constexpr std::size_t STRING_MIN_SIZE = 4;
constexpr std::size_t GROUP_SIZE = 20;
// String, int32, colour and bool, as readvisgroup reads them: 4 + 4 + 4 + 1 = 13 bytes.
constexpr std::size_t VISGROUP_MIN_SIZE = 4 + 4 + 4 + 1;
constexpr std::size_t CAMERA_SIZE = 32;
// Two strings, an int32, four skipped bytes, the colour and the node count, as readpath reads
// them: 24 bytes.
constexpr std::size_t PATH_MIN_SIZE = 4 + 4 + 4 + 4 + 4 + 4;
// Two strings, a vector, angles, int32, colour and the property count, as readpathnode reads them:
// 44 bytes.
constexpr std::size_t PATH_NODE_MIN_SIZE = 4 + 4 + 12 + 12 + 4 + 4 + 4;
constexpr std::size_t PROPERTY_MIN_SIZE = 2 * STRING_MIN_SIZE;
// The two vectors between the visgroups and the cameras.
constexpr std::size_t VIEW_VECTORS_SIZE = 24;
// The 3 x int32 and the colour after an entity's origin.
constexpr std::size_t ENTITY_HEAD_SKIP = 12 + 4;
// Strings passed over after the entity head, before the spawnflags.
constexpr std::size_t ENTITY_STRINGS = 13;
// Angles, int32, skip 4, 2 x int32, 2 x int16, int32, 3 x float32, skip 28.
constexpr std::size_t ENTITY_TAIL_SIZE = 12 + 4 + 4 + 8 + 4 + 4 + 12 + 28;
constexpr std::size_t VISGROUP_ID_SIZE = 4;
// Curve count, 3 x int32, colour, visgroup count, face count.
constexpr std::size_t BRUSH_MIN_SIZE = 4 + 12 + 4 + 4 + 4;
// The int32 before the texture name, the padding and the int32 after it.
constexpr std::size_t FACE_MIDDLE_SIZE = 4 + 12 + 4;
constexpr std::size_t TEXTURE_NAME_SIZE = 64;
// Every field readface reads before the corners: 4 + 4 + 12 + 4 + 12 + 4 + 3 × 4 + 20 + 64 + 12 +
// 4 + 4 = 156 bytes, so a face with no corners still needs this many.
constexpr std::size_t FACE_MIN_SIZE = 156;
// Position (12 bytes), u, v and one more float that is read and dropped: 24 bytes per corner.
constexpr std::size_t VERTEX_SIZE = 24;
// A curve: its head, then 1024 points of three vectors each; 37004 bytes in all.
constexpr std::size_t CURVE_HEAD_SIZE = 140;
constexpr std::size_t CURVE_POINTS = 1024;
constexpr std::size_t CURVE_POINT_SIZE = 36;
constexpr std::size_t CURVE_SIZE = CURVE_HEAD_SIZE + CURVE_POINTS * CURVE_POINT_SIZE;
static_assert(CURVE_SIZE == 37004);

// A count read from the data that each record backs with at least `min_size` bytes.
std::size_t read_count(ByteReader& reader, std::size_t min_size, std::string_view what) {
    // The int32 goes to require_count with the record size, and the checked value comes back as
    // the size_t bound of the caller's loop.
    return require_count(reader, read_int(reader), min_size, what);
}

// Properties of an entity record: the loop needs no check against the bytes left, as each
// string takes at least four bytes or ends the entity list.
Properties read_properties(ByteReader& reader) {
    const std::int32_t count = read_int(reader);
    (void)require_count(reader, count, 0, "property"); // refuses a negative count
    Properties properties;
    // A count of zero reads no strings and gives empty properties.
    for (std::int32_t i = 0; i < count; ++i) {
        // The key is read into a local first because the order in which the two arguments of set
        // are evaluated is unspecified, and the key comes before the value in the file.
        std::string key = read_lpstring2(reader);
        properties.set(key, read_lpstring2(reader));
    }
    return properties;
}

} // namespace

JmfReader::Face::Face(std::span<const JFaceVertex> corners, Texture texture,
                      const Vector3D& normal) {
    texture_ = std::move(texture);
    normal_ = normal;
    points_.reserve(corners.size());
    vertices_.reserve(corners.size());
    for (const JFaceVertex& corner : corners) {
        // The stored v is negated, as MapReader::Face::build does with its own, and the one stored
        // normal goes on every corner.
        vertices_.push_back(Vertex{corner.vertex, Vector3D{corner.u, -corner.v, 0.0}, normal_});
        points_.push_back(corner.vertex);
    }
    // Runs only once points_ holds every corner in file order.
    cut_into_triangles();
}

JmfReader::JmfReader(const std::filesystem::path& filepath_,
                     const std::filesystem::path& outputdir_, LevelTextures textures)
    : BaseReader(filepath_, outputdir_, std::move(textures)) {
    // bytes is local to this constructor, so whatever parse keeps has to be copied out of it.
    const std::vector<std::uint8_t> bytes = read_file_bytes(filepath);
    parse(bytes);
    end_of_reading();
}

JmfReader::JmfReader(const std::filesystem::path& filepath_,
                     const std::filesystem::path& outputdir_, LevelTextures textures,
                     std::span<const std::uint8_t> bytes)
    : BaseReader(filepath_, outputdir_, std::move(textures)) {
    // Same steps as the constructor above, on bytes the caller owns.
    parse(bytes);
    end_of_reading();
}

void JmfReader::parse(std::span<const std::uint8_t> bytes) {
    ByteReader reader(bytes, to_native(filepath));
    // Takes at most what is left, so data shorter than the magic fails the comparison below with
    // InvalidFormatException instead of ending the read.
    const auto magic = reader.take(std::min(MAGIC.size(), reader.remaining()), "magic");
    if (!std::equal(magic.begin(), magic.end(), MAGIC.begin(), MAGIC.end())) {
        throw InvalidFormatException(to_native(filepath) + " is not a valid JMF file.");
    }
    try {
        readheader(reader);
    } catch (const EndOfFileException& error) {
        // Only the entity list may end at a string length; here it is a truncated file.
        throw ParseError(reader.describe("unexpected end of data: a string length needs 4 bytes, " +
                                             std::to_string(reader.remaining()) + " left",
                                         reader.position()),
                         error.where());
    }
    // Outside the try: here an end of data is the normal end of the entity list, which
    // readentities handles itself.
    readentities(reader);
}

void JmfReader::readheader(ByteReader& reader) {
    const std::int32_t version = read_int(reader);
    // Export paths are read and dropped; they matter only as bytes to pass over.
    const std::size_t export_paths = read_count(reader, STRING_MIN_SIZE, "export path");
    for (std::size_t i = 0; i < export_paths; ++i) {
        (void)read_lpstring2(reader);
    }
    // Older versions go straight from the export paths to the group count.
    if (version >= BACKGROUND_IMAGES_VERSION) {
        for (std::size_t i = 0; i < BACKGROUND_IMAGES; ++i) {
            readbgimage(reader);
        }
    }
    const std::size_t groups = read_count(reader, GROUP_SIZE, "group");
    for (std::size_t i = 0; i < groups; ++i) {
        readgroup(reader);
    }
    const std::size_t visgroups = read_count(reader, VISGROUP_MIN_SIZE, "visgroup");
    for (std::size_t i = 0; i < visgroups; ++i) {
        readvisgroup(reader);
    }
    skip(reader, VIEW_VECTORS_SIZE);
    const std::size_t cameras = read_count(reader, CAMERA_SIZE, "camera");
    for (std::size_t i = 0; i < cameras; ++i) {
        readcamera(reader);
    }
    const std::size_t paths = read_count(reader, PATH_MIN_SIZE, "path");
    for (std::size_t i = 0; i < paths; ++i) {
        readpath(reader);
    }
}

void JmfReader::readentities(ByteReader& reader) {
    while (true) {
        // start marks the record's first byte, to tell a clean end from a cut record.
        const std::size_t start = reader.position();
        try {
            entities.push_back(readentity(reader));
        } catch (const EndOfFileException&) {
            // The normal end is at the class name of the record after the last entity.
            if (reader.position() != start) {
                // The begun record is lost whole, since readentity adds nothing to entities until
                // it returns.
                logger.warning(
                    reader.source() + ": the file ends inside the entity record at offset " +
                    std::to_string(start) +
                    ", which is dropped; entities read: " + std::to_string(entities.size()));
            }
            // Only EndOfFileException ends the list; other errors, such as a refused count, leave
            // parse.
            return;
        }
    }
}

// A string, a double and six 32-bit values, read only to move past them.
void JmfReader::readbgimage(ByteReader& reader) {
    (void)read_lpstring2(reader);
    (void)read_double(reader);
    skip(reader, 6 * 4);
}

// Groups and cameras have a fixed size and are skipped whole.
void JmfReader::readgroup(ByteReader& reader) {
    skip(reader, GROUP_SIZE);
}

void JmfReader::readvisgroup(ByteReader& reader) {
    (void)read_lpstring2(reader);
    (void)read_int(reader);
    (void)read_colour_rgba(reader);
    (void)read_bool(reader);
}

void JmfReader::readcamera(ByteReader& reader) {
    skip(reader, CAMERA_SIZE);
}

void JmfReader::readpath(ByteReader& reader) {
    (void)read_lpstring2(reader);
    (void)read_lpstring2(reader);
    (void)read_int(reader);
    // Four bytes between the int32 and the colour.
    skip(reader, 4);
    (void)read_colour_rgba(reader);
    const std::size_t nodes = read_count(reader, PATH_NODE_MIN_SIZE, "path node");
    for (std::size_t i = 0; i < nodes; ++i) {
        readpathnode(reader);
    }
}

void JmfReader::readpathnode(ByteReader& reader) {
    (void)read_lpstring2(reader);
    (void)read_lpstring2(reader);
    (void)read_vector3D(reader);
    (void)read_angles(reader);
    (void)read_int(reader);
    (void)read_colour_rgba(reader);
    const std::size_t properties = read_count(reader, PROPERTY_MIN_SIZE, "path node property");
    // Key and value of each property: two strings apiece.
    for (std::size_t i = 0; i < 2 * properties; ++i) {
        (void)read_lpstring2(reader);
    }
}

std::unique_ptr<JmfReader::Entity> JmfReader::readentity(ByteReader& reader) {
    std::string classname = read_lpstring2(reader);
    // Read for every entity but stored only for those without brushes, below.
    const std::array<double, 3> origin = read_vector3D(reader);
    skip(reader, ENTITY_HEAD_SKIP);
    for (std::size_t i = 0; i < ENTITY_STRINGS; ++i) {
        (void)read_lpstring2(reader);
    }
    const std::int32_t spawnflags = read_int(reader);
    skip(reader, ENTITY_TAIL_SIZE);
    Properties properties = read_properties(reader);
    // Called after the properties are read, so a "spawnflags" key among them wins over this field.
    add_spawnflags(properties, spawnflags);
    // Each visgroup id is 4 bytes, and the count is checked with that size, so the skip stays
    // within the data.
    skip(reader, static_cast<std::int64_t>(VISGROUP_ID_SIZE *
                                           read_count(reader, VISGROUP_ID_SIZE, "visgroup")));
    const std::size_t brush_count = read_count(reader, BRUSH_MIN_SIZE, "brush");
    std::vector<std::unique_ptr<BaseBrush>> brushes;
    for (std::size_t i = 0; i < brush_count; ++i) {
        brushes.push_back(readbrush(reader));
    }
    // A brushless entity takes its origin from the record and replaces any "origin" its properties
    // held; an entity with brushes keeps only what its properties say.
    if (brush_count == 0) {
        set_origin(properties, origin);
    }
    return std::make_unique<Entity>(std::move(classname), std::move(properties),
                                    std::move(brushes));
}

std::unique_ptr<BaseBrush> JmfReader::readbrush(ByteReader& reader) {
    // The curve count comes first in the record, but the curves follow the faces, so it is checked
    // only once the faces are read.
    const std::int32_t curves = read_int(reader);
    // Three int32 and the colour, as BRUSH_MIN_SIZE counts them.
    skip(reader, 12 + 4);
    skip(reader, static_cast<std::int64_t>(VISGROUP_ID_SIZE *
                                           read_count(reader, VISGROUP_ID_SIZE, "visgroup")));
    const std::size_t face_count = read_count(reader, FACE_MIN_SIZE, "face");
    std::vector<std::unique_ptr<BaseFace>> faces;
    for (std::size_t i = 0; i < face_count; ++i) {
        // Offset of the face, which keep_face receives for its messages.
        const std::size_t start = reader.position();
        std::unique_ptr<Face> face = readface(reader);
        // A null face, whose texture image is missing, is dropped here after its bytes have been
        // consumed.
        if (face && keep_face(*face, reader, start, logger)) {
            faces.push_back(std::move(face));
        }
    }
    // Checked against the bytes left after the faces: each curve takes 37004 bytes, so 2 curves
    // need 74008.
    const std::size_t curve_count = require_count(reader, curves, CURVE_SIZE, "curve");
    for (std::size_t i = 0; i < curve_count; ++i) {
        readcurve(reader);
    }
    return std::make_unique<Brush>(std::move(faces));
}

void JmfReader::readcurve(ByteReader& reader) {
    skip(reader, CURVE_HEAD_SIZE);
    for (std::size_t i = 0; i < CURVE_POINTS; ++i) {
        readcurvepoint(reader);
    }
}

void JmfReader::readcurvepoint(ByteReader& reader) {
    skip(reader, CURVE_POINT_SIZE);
}

std::unique_ptr<JmfReader::Face> JmfReader::readface(ByteReader& reader) {
    // Offset of the face record, named in the texture and vertex-limit errors.
    const std::size_t start = reader.position();
    (void)read_int(reader);
    // Read now but checked only after the fixed fields, when the bytes left are those of the
    // corners.
    const std::int32_t vertex_count = read_int(reader);
    Texture texture;
    texture.rightaxis = read_vector(reader);
    texture.shiftx = read_float(reader);
    texture.downaxis = read_vector(reader);
    texture.shifty = read_float(reader);
    texture.scalex = read_float(reader);
    texture.scaley = read_float(reader);
    texture.angle = read_float(reader);
    skip(reader, FACE_MIDDLE_SIZE);
    // The name field takes 64 bytes whatever the length of the name.
    texture.name = read_ntstring(reader, TEXTURE_NAME_SIZE);
    const Vector3D normal = read_vector(reader);
    (void)read_float(reader);
    (void)read_int(reader);
    // The texture is checked before the corners, so the check runs even for a face that is dropped
    // later.
    const ImageInfo size = check_face_texture_at(*this, reader, texture.name, start);
    texture.width = size.width;
    texture.height = size.height;
    const std::size_t count = require_count(reader, vertex_count, VERTEX_SIZE, "vertex");
    // Refuses the face before any corner is allocated.
    if (count > MAX_FACE_VERTICES) {
        throw ParseError(reader.describe(face_vertex_limit_text(count), start));
    }
    // Allocated only after require_count, so the allocation is bounded by the bytes left.
    std::vector<JFaceVertex> corners(count);
    for (JFaceVertex& corner : corners) {
        corner.vertex = read_vector(reader);
        corner.u = read_float(reader);
        corner.v = read_float(reader);
        (void)read_float(reader);
    }
    // Every corner is read before a face is dropped, so the next face starts at the right byte.
    if (image_missing(texture.name)) {
        return nullptr; // the run ends once the file is read: no need to cut the face
    }
    return std::make_unique<Face>(corners, std::move(texture), normal);
}

} // namespace brushcast
