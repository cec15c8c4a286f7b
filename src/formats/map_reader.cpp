/*
 * Reads Valve-220 .map text into entities whose brushes' faces are built from their planes. parse
 * scans lines through LineStream, and each line starting with "{" outside an entity opens one.
 * readentity copies every line it reads into a text shared with its brushes, reading key-value
 * lines and brushes until "}". readbrush turns each plane line into a Plane whose texture is
 * checked and sized, and build_faces makes faces from the planes, first in angular order and then
 * along the convex hull. The worldspawn's "wad" list goes to the texture source once both its
 * classname and its wad pair have been seen.
 */
#include "formats/map_reader.hpp"

#include "geometry/faces.hpp"
#include "geometry/hull.hpp"
#include "geometry/planes.hpp"
#include "geometry/records.hpp"
#include "geometry/texture.hpp"
#include "geometry/triangulate.hpp"
#include "geometry/vector_lists.hpp"
#include "platform/byte_reader.hpp"
#include "platform/errors.hpp"
#include "platform/logger.hpp"
#include "platform/paths.hpp"
#include "platform/text.hpp"
#include "textures/texture_names.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brushcast {

namespace {

const Logger logger{"map_reader"};

// A key-value line split at its quotes: '', key, between, value, after.
constexpr std::size_t KEYVALUE_MIN_PIECES = 4;
// A line that ends inside its value, as in "key" "value with no closing quote, splits into four
// pieces and is accepted; the fifth piece is whatever follows the closing quote.
constexpr std::size_t KEYVALUE_MAX_PIECES = 5;
// Faces come from every triple of a brush's planes tested against all its planes, so the
// time grows with the fourth power of the count: 512 planes take tens of seconds. Editors
// write brushes of a few dozen planes at most.
constexpr std::size_t MAX_BRUSH_PLANES = 512;

// One piece as a list shows it: quoted, with backslashes, tabs and control bytes escaped.
void append_piece_repr(std::string& out, std::string_view piece) {
    // Single quotes unless the piece holds one, then double quotes.
    const char quote = piece.find('\'') == std::string_view::npos ? '\'' : '"';
    out.push_back(quote);
    for (const char c : piece) {
        if (c == '\\') {
            out.append("\\\\");
        } else if (c == '\t') {
            out.append("\\t");
        } else if (c == '\n') {
            out.append("\\n");
        } else if (c == '\r') {
            out.append("\\r");
        } else if (is_control_byte(c)) {
            // Other control bytes become hex escapes in lower case.
            append_hex_escape(out, c, HexDigits::Lower);
        } else {
            out.push_back(c);
        }
    }
    out.push_back(quote);
}

// "['', 'target', ' ', 'a', ' ', 'b', '']"
std::string pieces_repr(const std::vector<std::string_view>& pieces) {
    std::string out = "[";
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) {
            out.append(", ");
        }
        append_piece_repr(out, pieces[i]);
    }
    out.push_back(']');
    return out;
}

// Runs `step`; an error of ours from it gets the place in the file, which place() builds
// only then, put before its text, and keeps the place in the code where it was raised.
template <class Place, class Step>
auto at_line(const Place& place, Step&& step) -> decltype(step()) {
    try {
        return step();
    } catch (const ParseError& error) {
        throw ParseError(place() + error.what(), error.where());
    } catch (const DivisionByZeroError& error) {
        // A zero texture size or scale refused by Face::build reaches here too, as does a
        // division-by-zero error from plane parsing.
        throw DivisionByZeroError(place() + error.what(), error.where());
    } catch (const std::filesystem::filesystem_error& error) {
        // A texture name the file system refuses (too long, say).
        throw Error(place() + error.what());
    }
}

void require_nonzero(double divisor, const Texture& texture, std::string_view what) {
    // Exact comparison: only a value of exactly zero is refused, so a tiny scale passes.
    if (divisor == 0.0) {
        throw DivisionByZeroError("division by zero: texture " + texture.name + " has a " +
                                  std::string(what) + " of 0");
    }
}

} // namespace

// The lines of the file: CR LF, CR and LF each end a line; bytes are kept as they are.
class MapReader::LineStream {
public:
    explicit LineStream(std::string_view text) : text_(text) {}

    // The next line without its end, or false at the end of the text.
    bool next() {
        // Also false for empty text, which yields no lines.
        if (position_ >= text_.size()) {
            return false;
        }
        // line_at splits at CR LF, CR or LF and reports whether an end was found.
        const LineAt line = line_at(text_, position_);
        line_ = line.text;
        ended_ = line.ended;
        position_ = line.next;
        // Numbers start at 1: the first successful call sets it to 1.
        ++number_;
        return true;
    }

    [[nodiscard]] std::string_view trimmed() const noexcept { return trim(line_); }
    [[nodiscard]] std::size_t number() const noexcept { return number_; }
    // The line as delivered: with a single newline, unless it was the file's unended last.
    void append_to(std::string& text) const {
        text.append(line_);
        if (ended_) {
            // Each line end, whatever its kind, is written as a single newline.
            text.push_back('\n');
        }
    }

private:
    std::string_view text_;
    std::size_t position_ = 0;
    std::string_view line_;
    bool ended_ = false;
    std::size_t number_ = 0;
};

// Holds only the texture and normal; build fills points, vertices and triangles.
MapReader::Face::Face(const Texture& texture, const Vector3D& normal) {
    texture_ = texture;
    normal_ = normal;
}

std::unique_ptr<MapReader::Face>
MapReader::Face::in_angular_order(std::span<const Vector3D> corners, const Texture& texture,
                                  const Vector3D& normal) {
    std::unique_ptr<Face> face(new Face(texture, normal));
    // Repeated corners are merged before sorting around the normal. A failed triangulation gives
    // nullptr, while a zero texture size or scale throws from build.
    if (!face->build(sort_vertices(unique_vectors(corners), normal))) {
        return nullptr;
    }
    return face;
}

std::unique_ptr<MapReader::Face> MapReader::Face::from_hull(std::span<const Vector3D> corners,
                                                            const Texture& texture,
                                                            const Vector3D& normal) {
    std::unique_ptr<Face> face(new Face(texture, normal));
    // Null also when the hull yields no polygons, so callers never get a face without area.
    if (!face->build(convex_hull_order(unique_vectors(corners), normal)) ||
        face->polygons_.empty()) {
        return nullptr;
    }
    return face;
}

// Sets points_ in the given order, gives each point a texture coordinate from the texture's axes,
// then triangulates; returns true once the triangles have been added.
bool MapReader::Face::build(std::vector<Vector3D> points) {
    points_ = std::move(points);
    const Texture& texture = texture_;
    // Checked before the divisions below, so none of them divides by zero.
    require_nonzero(static_cast<double>(texture.width), texture, "width");
    require_nonzero(static_cast<double>(texture.height), texture, "height");
    require_nonzero(texture.scalex, texture, "u scale");
    require_nonzero(texture.scaley, texture, "v scale");
    const auto w = static_cast<double>(texture.width);
    const auto h = static_cast<double>(texture.height);
    vertices_.reserve(points_.size());
    for (const Vector3D& p : points_) {
        // For example p·right = 64, w = 64, scalex = 1 and shiftx = 32 give u = 1 + 0.5 = 1.5.
        const double u = p.dot(texture.rightaxis) / w / texture.scalex + texture.shiftx / w;
        const double v = p.dot(texture.downaxis) / h / texture.scaley + texture.shifty / h;
        // v is negated in the stored coordinate, as the .jmf reader does.
        vertices_.push_back(Vertex{p, Vector3D(u, -v, 0.0), normal_});
    }
    // Vertices are filled before triangulating; on failure the caller drops the whole face.
    const std::optional<std::vector<Triangle>> triangles = try_triangulate(points_, normal_);
    if (!triangles) {
        return false;
    }
    add_triangles(*triangles);
    return true;
}

MapReader::Brush::Brush(std::vector<std::unique_ptr<BaseFace>> faces, EntityText text,
                        std::size_t begin, std::size_t size)
    : BaseBrush(std::move(faces)), text_(std::move(text)), begin_(begin), size_(size) {}

std::string MapReader::Brush::raw() const {
    const std::string_view lines = body();
    std::string text;
    text.reserve(2 + lines.size());
    // The slice readbrush records begins after the brush's opening line, so "{\n" is put back in
    // front; the slice runs through the closing line.
    return text.append("{\n").append(lines);
}

MapReader::Entity::Entity(std::string classname_, Properties properties_,
                          std::vector<std::unique_ptr<BaseBrush>> brushes_, EntityText text)
    : BaseEntity(std::move(classname_), std::move(properties_), std::move(brushes_)),
      text_(std::move(text)) {}

MapReader::MapReader(const std::filesystem::path& filepath_,
                     const std::filesystem::path& outputdir_, LevelTextures textures)
    : BaseReader(filepath_, outputdir_, std::move(textures)) {
    const std::vector<std::uint8_t> bytes = read_file_bytes(filepath);
    // The bytes are viewed as chars as they are; no encoding is decoded.
    parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    end_of_reading();
}

MapReader::MapReader(const std::filesystem::path& filepath_,
                     const std::filesystem::path& outputdir_, LevelTextures textures,
                     std::string_view text)
    : BaseReader(filepath_, outputdir_, std::move(textures)) {
    // text is parsed as it is; nothing is read from filepath.
    parse(text);
    end_of_reading();
}

std::string MapReader::where(std::size_t number) const {
    return to_native(filepath) + " line " + std::to_string(number) + ": ";
}

void MapReader::parse(std::string_view text) {
    LineStream stream(text);
    while (stream.next()) {
        // Lines outside entities that do not open one, such as comments or a stray "}", are passed
        // over.
        if (stream.trimmed().starts_with("{")) {
            entities.push_back(readentity(stream));
        }
    }
    logger.debug("Read " + std::to_string(entities.size()) + " entities from " +
                 to_native(filepath));
}

std::unique_ptr<MapReader::Entity> MapReader::readentity(LineStream& stream) {
    // The opening line is written as "{\n" whatever else it held, and every later line is copied
    // as delivered. The text is shared because each brush keeps a slice of the same string.
    auto text = std::make_shared<std::string>("{\n");
    std::string classname_;
    Properties properties_;
    std::vector<std::unique_ptr<BaseBrush>> brushes_;
    while (stream.next()) {
        // Appended before the checks, so comments and the closing "}" are part of the entity's
        // text.
        stream.append_to(*text);
        const std::string_view line = stream.trimmed();
        if (line.starts_with("//")) {
            continue;
        }
        if (line.starts_with("\"")) {
            read_keyvalue(line, stream.number(), classname_, properties_);
        } else if (line.starts_with("{")) {
            brushes_.push_back(readbrush(stream, text));
        } else if (line.starts_with("}")) {
            break;
        } else {
            // Any other line stops the whole read with an error.
            throw ParseError("Unexpected entity data: " + std::string(line));
        }
    }
    // An entity whose text ends before its "}" is kept with what was read.
    return std::make_unique<Entity>(std::move(classname_), std::move(properties_),
                                    std::move(brushes_), std::move(text));
}

void MapReader::read_keyvalue(std::string_view line, std::size_t number, std::string& classname_,
                              Properties& properties_) {
    const std::vector<std::string_view> pieces = split(line, '"');
    // More than five pieces means extra quotes: "a" "b" "c" splits into seven.
    if (pieces.size() > KEYVALUE_MAX_PIECES) {
        throw ParseError("Invalid keyvalue: " + pieces_repr(pieces) + ".");
    }
    if (pieces.size() < KEYVALUE_MIN_PIECES) {
        throw ParseError(
            where(number) +
            "a key-value line needs a quoted key and a quoted value: " + std::string(line));
    }
    // Key and value are trimmed inside their quotes.
    const std::string key(trim(pieces[1]));
    std::string value(trim(pieces[3]));
    if (key == "classname") {
        // The classname is lower-cased for comparison, but the property keeps the value as
        // written.
        classname_ = latin1_lower(value);
        // TrenchBroom writes the worldspawn's "wad" pair before its "classname".
        const std::string* wad = properties_.get("wad");
        if (classname_ == "worldspawn" && wad != nullptr) {
            hand_on_wads(*wad);
        }
    } else if (key == "wad" && classname_ == "worldspawn") {
        hand_on_wads(value);
    }
    properties_.set(key, std::move(value));
}

void MapReader::hand_on_wads(std::string_view wad) {
    std::vector<std::string> names;
    // The wad value is split at ';' and each piece is handed on as it stands, together with the
    // level's path.
    for (const std::string_view name : split(wad, ';')) {
        names.emplace_back(name);
    }
    texture_source().set_wadlist(names, filepath);
}

std::unique_ptr<MapReader::Brush> MapReader::readbrush(LineStream& stream,
                                                       const std::shared_ptr<std::string>& text) {
    // The text's length after readentity appended the brush's opening line.
    const std::size_t begin = text->size();
    std::vector<Plane> planes;
    std::vector<std::size_t> line_numbers;
    while (stream.next()) {
        stream.append_to(*text);
        const std::string_view line = stream.trimmed();
        if (line.starts_with("//")) {
            continue;
        }
        if (line.starts_with("(")) {
            // Checked before adding, so 512 planes are read and the 513th fails.
            if (planes.size() == MAX_BRUSH_PLANES) {
                throw ParseError(where(stream.number()) + "a brush with more than " +
                                 std::to_string(MAX_BRUSH_PLANES) + " planes is not supported");
            }
            planes.push_back(readplane(line, stream.number()));
            // line_numbers[i] belongs to planes[i], for messages about that plane's face.
            line_numbers.push_back(stream.number());
        } else if (line.starts_with("}")) {
            break;
        } else {
            throw ParseError("Unexpected face data: " + std::string(line));
        }
    }
    // The size runs to the end of the closing "}" line, or to the end of the text if the brush is
    // not closed.
    return std::make_unique<Brush>(build_faces(planes, line_numbers), text, begin,
                                   text->size() - begin);
}

std::optional<PlaneTokens> plane_tokens(std::string_view line) {
    PlaneTokens tokens;
    // A line is a plane only with exactly as many tokens as PlaneTokens holds; one more or one
    // fewer gives nullopt.
    if (split_whitespace(line, tokens) != tokens.size()) {
        return std::nullopt;
    }
    return tokens;
}

namespace {

Vector3D vector_at(const PlaneTokens& tokens, std::size_t i) {
    return Vector3D(parse_double(tokens[i]), parse_double(tokens[i + 1]),
                    parse_double(tokens[i + 2]));
}

} // namespace

std::array<Vector3D, 3> plane_points(const PlaneTokens& tokens) {
    // Token 0 is the first "(", so each point's numbers start just past its bracket: at 1, 6 and
    // 11, five tokens apart.
    return {vector_at(tokens, 1), vector_at(tokens, 6), vector_at(tokens, 11)};
}

std::string_view plane_texture_name(const PlaneTokens& tokens) {
    // The token after the third point's closing bracket.
    return tokens[15];
}

Texture plane_texture(const PlaneTokens& tokens) {
    // The axis at 17 goes with the number at 20, the axis at 23 with the number at 26, and 28 to
    // 30 are the last three tokens; width and height stay 0 until readplane fills them.
    const auto value = [&](std::size_t i) { return parse_double(tokens[i]); };
    // A braced list is evaluated from left to right: the first bad token is reported.
    return Texture{std::string(plane_texture_name(tokens)),
                   vector_at(tokens, 17),
                   value(20),
                   vector_at(tokens, 23),
                   value(26),
                   value(28),
                   value(29),
                   value(30),
                   0,
                   0};
}

Plane MapReader::readplane(std::string_view line, std::size_t number) {
    const std::optional<PlaneTokens> tokens = plane_tokens(line);
    if (!tokens) {
        throw ParseError("Unexpected face data: " + std::string(line));
    }
    const auto place = [&] { return where(number); };
    // Points first, then the texture check, then the texture numbers, so a bad point is reported
    // before a texture problem.
    const std::array<Vector3D, 3> points = at_line(place, [&] { return plane_points(*tokens); });
    const std::string name(plane_texture_name(*tokens));
    // A name the file system refuses becomes an Error that starts with the line.
    const ImageInfo size = at_line(place, [&] { return check_face_texture(name); });
    Texture texture = at_line(place, [&] { return plane_texture(*tokens); });
    texture.width = size.width;
    texture.height = size.height;
    try {
        // Plane signals three points on one line with DivisionByZeroError; the rethrow adds the
        // line and that cause.
        return Plane(points, std::move(texture));
    } catch (const DivisionByZeroError& error) {
        throw DivisionByZeroError(place() + "the three points of the plane lie on one line (" +
                                      error.what() + ")",
                                  error.where());
    }
}

std::vector<std::unique_ptr<BaseFace>>
MapReader::build_faces(std::span<const Plane> planes, std::span<const std::size_t> line_numbers) {
    // records[i] is taken as the face of planes[i].
    const std::vector<FaceCorners> records = faces_from_planes(planes);
    std::vector<std::unique_ptr<BaseFace>> faces;
    faces.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const FaceCorners& record = records[i];
        const std::string& name = planes[i].texture.name;
        // Faces whose texture name is skipped, or whose image is missing, are dropped without a
        // message.
        if (skip_face(name) || image_missing(name)) {
            continue;
        }
        // A redundant plane, or one that touches the brush only at a corner or an edge,
        // bounds the brush but has no surface of its own.
        const std::size_t corners = unique_vectors(record.vertices).size();
        // A record that gave no texture or no normal is dropped in the same way as one with fewer
        // than three distinct corners.
        if (corners < 3 || !record.texture || !record.normal) {
            logger.debug(where(line_numbers[i]) + "the plane textured " + name + " meets " +
                         std::to_string(corners) +
                         " distinct corners of its brush; it gives no face");
            continue;
        }
        // A null face from build_face has already been logged.
        if (auto face = build_face(record, line_numbers[i])) {
            faces.push_back(std::move(face));
        }
    }
    return faces;
}

std::unique_ptr<MapReader::Face> MapReader::build_face(const FaceCorners& record,
                                                       std::size_t line) {
    const auto place = [&] { return where(line); };
    // First try: corners sorted by angle around the normal.
    if (auto face = at_line(place, [&] {
            return Face::in_angular_order(record.vertices, *record.texture, *record.normal);
        })) {
        return face;
    }
    // Corners a hair apart can fold the angular order; the face itself is convex.
    const std::string face = place() + "the face textured " + record.texture->name + " (" +
                             std::to_string(unique_vectors(record.vertices).size()) + " corners) ";
    // Second try, along the hull; an error here also gets the line.
    auto hull = at_line(
        place, [&] { return Face::from_hull(record.vertices, *record.texture, *record.normal); });
    if (!hull) {
        logger.warning(face + "has no area to triangulate, even along the convex hull of its "
                              "corners; it is left out");
        return nullptr;
    }
    logger.warning(face +
                   "could not be triangulated in angular order; it was cut along "
                   "the convex hull of its corners (" +
                   std::to_string(hull->points().size()) + " on the hull)");
    // Corners that lie inside the hull are not among its points, so the count in the warning can
    // be smaller than the corner count.
    return hull;
}

} // namespace brushcast
