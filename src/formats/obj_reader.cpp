/*
 * Reads Wavefront .obj text line by line into entities made of brushes made of faces.
 * ObjReader::parse splits the text into numbered lines and hands each one to a Parser. The Parser
 * appends "v", "vt" and "vn" lines to the reader's three coordinate lists, and it tracks the
 * current object, group and texture named by the last "o", "g" and "usemtl" lines. A face line
 * becomes a Face built from indices into the lists read so far, and that Face goes into the
 * current group of the current object. After the last line, process_objects turns each object
 * whose lower-cased name contains "entity" into an entity with one brush per group.
 */
#include "formats/obj_reader.hpp"

#include "formats/stored_face.hpp"
#include "geometry/planes.hpp"
#include "geometry/records.hpp"
#include "geometry/triangulate.hpp"
#include "platform/byte_reader.hpp"
#include "platform/errors.hpp"
#include "platform/logger.hpp"
#include "platform/paths.hpp"
#include "platform/text.hpp"
#include "textures/texture_names.hpp"

#include <algorithm>
#include <optional>
#include <source_location>
#include <unordered_map>
#include <utility>

namespace brushcast {

namespace {

const Logger logger{"obj_reader"};

// Matched anywhere in the lower-cased object name, so "Entity(light)" and "myentity" both make
// entities.
constexpr std::string_view ENTITY_MARK = "entity";

// Records in first-seen order under unique names; storing a name again replaces the record
// in its place.
template <class Record> class NamedList {
public:
    // try_emplace gives a new name the next slot; a known name has its record reset in its old
    // slot. For example, "o A", "o B", "o A" leaves [A (emptied), B]. A reference returned here,
    // or a pointer from find, lasts only until a new name grows items_, so callers look records up
    // again instead of keeping them.
    Record& replace(const std::string& name) {
        const auto [found, added] = index_.try_emplace(name, items_.size());
        if (added) {
            items_.emplace_back();
        } else {
            items_[found->second] = Record{};
        }
        Record& record = items_[found->second];
        // Set after the reset, since Record{} also clears the name.
        record.name = name;
        return record;
    }
    [[nodiscard]] Record* find(const std::string& name) {
        const auto found = index_.find(name);
        return found == index_.end() ? nullptr : &items_[found->second];
    }
    [[nodiscard]] std::vector<Record>& items() noexcept { return items_; }

private:
    std::vector<Record> items_;
    std::unordered_map<std::string, std::size_t> index_;
};

// The record of one "g" name inside an object; its faces become one brush.
struct ObjGroup {
    std::string name;
    std::vector<std::unique_ptr<BaseFace>> faces;
};

// The class name between the first "(" and the next ")" of the lower-cased name; the
// whole lower-cased name when it has no such pair.
std::string class_name_of(const std::string& object_name) {
    // Example: "Entity (Light_Spot)" lowers to "entity (light_spot)", where "(" is at 7 and ")" is
    // at 18, so substr(8, 10) gives "light_spot".
    const std::string lower = latin1_lower(object_name);
    const auto open = lower.find('(');
    // The ")" is searched only after the "(", so ")(" counts as no pair; with no "(", close stays
    // npos.
    const auto close = open == std::string::npos ? open : lower.find(')', open + 1);
    if (close == std::string::npos) {
        logger.warning("Object " + object_name +
                       " names no class in parentheses; its entity takes the class name " + lower);
        return lower;
    }
    return lower.substr(open + 1, close - open - 1);
}

} // namespace

// The record of one "o" name: its groups in first-seen order. smooth holds the text of the
// object's last "s" line, or "off" until there is one.
struct ObjReader::ObjObject {
    std::string name;
    std::string smooth = "off";
    NamedList<ObjGroup> groups;
};

// Reads the lines one by one, keeping the current object, group and texture.
class ObjReader::Parser {
public:
    // The file's native name is fixed here once, for every message place() builds.
    explicit Parser(ObjReader& reader) : reader_(reader), file_(to_native(reader.filepath)) {}

    void line(std::string_view text, std::size_t number);
    [[nodiscard]] std::vector<ObjObject>& objects() noexcept { return objects_.items(); }

private:
    // "{file} line {number}: ", put before the errors whose wording is ours.
    [[nodiscard]] std::string place() const {
        return file_ + " line " + std::to_string(number_) + ": ";
    }
    // A ParseError of the line; `where` is the place in the code where the error arose
    // (the caught error's, when this adds the line to it).
    [[noreturn]] void fail(const std::string& message,
                           std::source_location where = std::source_location::current()) const {
        throw ParseError(place() + message, where);
    }
    Vector3D triple(std::string_view rest) const;
    ObjObject& current_object(std::string_view keyword);
    void face(std::string_view rest);
    // The group that takes a face line's face; nullptr when the current texture is skipped.
    ObjGroup* face_group();
    // One corner field "position/texture coordinate/normal".
    Vertex corner(std::string_view field) const;
    // The entry of `list` at the 1-based index in `field` of `corner`; `what` names the
    // list in errors.
    const Vector3D& entry(std::string_view corner, std::string_view field,
                          const std::vector<Vector3D>& list, std::string_view what) const;

    ObjReader& reader_;
    std::string file_;
    // The number of the line being read; place() reports it.
    std::size_t number_ = 0;
    NamedList<ObjObject> objects_;
    // Each holds the name from the last line of its kind and stays empty until one is read. A new
    // "o" line does not clear group_, so a face after it looks up the old group name in the new
    // object and fails unless that object has the same group.
    std::optional<std::string> object_;
    std::optional<std::string> group_;
    std::optional<std::string> texture_;
};

void ObjReader::Parser::line(std::string_view text, std::size_t number) {
    number_ = number;
    // Tested before trimming, so only a "#" in the first column makes a comment. Only the right
    // side is trimmed, so a line with leading blanks matches no keyword and, like any unknown
    // keyword, is passed over.
    if (text.starts_with("#")) {
        return;
    }
    text = trim_right(text);
    // Copies all text after the keyword, extra blanks included: "o  A" names the object " A".
    const auto rest = [&](std::string_view keyword) {
        return std::string(text.substr(keyword.size()));
    };
    // Each test needs the blank, so a "vt" or "vn" line never matches "v ".
    if (text.starts_with("v ")) {
        reader_.vertexcoords.push_back(triple(text.substr(2)));
    } else if (text.starts_with("vt ")) {
        reader_.texturecoords.push_back(triple(text.substr(3)));
    } else if (text.starts_with("vn ")) {
        reader_.normalcoords.push_back(triple(text.substr(3)));
    } else if (text.starts_with("o ")) {
        object_ = rest("o ");
        // Repeating an object name empties the earlier object of its groups (see
        // NamedList::replace).
        objects_.replace(*object_);
    } else if (text.starts_with("s ")) {
        current_object("s").smooth = rest("s ");
    } else if (text.starts_with("g ")) {
        group_ = rest("g ");
        // Fails through current_object when no "o" line came first; a repeated group name empties
        // that group's faces.
        current_object("g").groups.replace(*group_);
    } else if (text.starts_with("usemtl ")) {
        texture_ = rest("usemtl ");
        // A ParseError keeps its own source location and gains this line's place; a file-system
        // refusal becomes a plain Error with the place.
        try {
            reader_.check_usemtl_texture(*texture_);
        } catch (const ParseError& error) {
            fail(error.what(), error.where()); // a name that cannot be a file name
        } catch (const std::filesystem::filesystem_error& error) {
            throw Error(place() + error.what()); // a name the file system refuses
        }
    } else if (text.starts_with("f ")) {
        face(text.substr(2));
    }
}

Vector3D ObjReader::Parser::triple(std::string_view rest) const {
    const auto fields = split(rest, ' ');
    // Every kind needs exactly three fields, so a two-number "vt" line fails as well.
    if (fields.size() != 3) {
        fail("expected three numbers separated by single blanks, got '" + std::string(rest) + "'");
    }
    try {
        return {parse_double(fields[0]), parse_double(fields[1]), parse_double(fields[2])};
    } catch (const ParseError& error) {
        fail(error.what(), error.where());
    }
}

ObjReader::ObjObject& ObjReader::Parser::current_object(std::string_view keyword) {
    // The lookup fails only while no "o" line has been read, since each "o" line stores its name.
    ObjObject* object = object_ ? objects_.find(*object_) : nullptr;
    if (object == nullptr) {
        fail("\"" + std::string(keyword) + "\" line before the first \"o\" line");
    }
    return *object;
}

const Vector3D& ObjReader::Parser::entry(std::string_view corner, std::string_view field,
                                         const std::vector<Vector3D>& list,
                                         std::string_view what) const {
    long long index = 0;
    try {
        index = parse_integer(field);
    } catch (const ParseError& error) {
        fail("corner '" + std::string(corner) + "': " + error.what(), error.where());
    }
    // index < 1 is tested first, so only positive values reach the unsigned cast. For example,
    // with 4 positions read, "5" and "-1" both fail.
    if (index < 1 || static_cast<unsigned long long>(index) > list.size()) {
        fail(std::string(what) + " index " + std::to_string(index) + " is outside 1 to " +
             std::to_string(list.size()) + ", the entries read so far");
    }
    return list[static_cast<std::size_t>(index - 1)];
}

ObjGroup* ObjReader::Parser::face_group() {
    // The texture is checked before the group, so faces with a skip texture are dropped even
    // before the first "g" line.
    if (!texture_) {
        fail("face line before the first \"usemtl\" line");
    }
    if (is_skip_texture(*texture_)) {
        return nullptr;
    }
    if (!group_) {
        fail("face line before the first \"g\" line");
    }
    ObjGroup* group = current_object("f").groups.find(*group_);
    if (group == nullptr) {
        fail("face line in group " + *group_ + ", which object " + *object_ + " does not hold");
    }
    return group;
}

Vertex ObjReader::Parser::corner(std::string_view field) const {
    const auto indices = split(field, '/');
    // Each corner must give all three indices, so the forms "p" and "p/t" fail here.
    if (indices.size() != 3) {
        fail("corner '" + std::string(field) + "' is not three indices separated by \"/\"");
    }
    return Vertex{entry(field, indices[0], reader_.vertexcoords, "position"),
                  entry(field, indices[1], reader_.texturecoords, "texture coordinate"),
                  entry(field, indices[2], reader_.normalcoords, "normal")};
}

void ObjReader::Parser::face(std::string_view rest) {
    ObjGroup* group = face_group();
    if (group == nullptr) {
        return; // a skip texture: no face
    }
    // Counted before splitting, so that a hostile line costs no list of its pieces.
    const auto count = static_cast<std::size_t>(std::count(rest.begin(), rest.end(), ' ')) + 1;
    if (count > MAX_FACE_VERTICES) {
        fail(face_vertex_limit_text(count));
    }
    if (count < 3) {
        fail("a face needs at least three corners");
    }
    std::vector<Vector3D> points;
    std::vector<Vertex> vertices;
    points.reserve(count);
    vertices.reserve(count);
    for (const std::string_view field : split(rest, ' ')) {
        vertices.push_back(corner(field));
        points.push_back(vertices.back().v);
    }
    // A degenerate face's DivisionByZeroError gains the line's place.
    try {
        group->faces.push_back(
            std::make_unique<Face>(std::move(points), std::move(vertices), *texture_));
    } catch (const DivisionByZeroError& error) {
        throw DivisionByZeroError(place() + "face: " + error.what(), error.where());
    }
}

ObjReader::Face::Face(std::vector<Vector3D> points, std::vector<Vertex> vertices,
                      std::string texture_name) {
    points_ = std::move(points);
    vertices_ = std::move(vertices);
    texture_.name = std::move(texture_name);
    // at() never throws here, since face() refuses fewer than three corners. Only the first three
    // points set the normal used to order the triangulation.
    normal_ = plane_normal(points_.at(0), points_.at(1), points_.at(2));
    add_triangles(triangulate(points_, normal_));
}

ObjReader::ObjReader(const std::filesystem::path& filepath_,
                     const std::filesystem::path& outputdir_, LevelTextures textures)
    : BaseReader(filepath_, outputdir_, std::move(textures)) {
    const std::vector<std::uint8_t> bytes = read_file_bytes(filepath);
    // The file's bytes are viewed as characters; they live until parse returns, which is as long
    // as the view is used.
    parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

ObjReader::ObjReader(const std::filesystem::path& filepath_,
                     const std::filesystem::path& outputdir_, LevelTextures textures,
                     std::string_view text)
    : BaseReader(filepath_, outputdir_, std::move(textures)) {
    parse(text);
}

// Lines are numbered from 1. Empty text yields no lines and so no entities.
void ObjReader::parse(std::string_view text) {
    Parser parser(*this);
    std::size_t number = 0;
    for (std::size_t start = 0; start < text.size();) {
        const LineAt line = line_at(text, start);
        parser.line(line.text, ++number);
        start = line.next;
    }
    // Objects are turned into entities only after every line is read, because faces refer to
    // coordinates read earlier in the file.
    process_objects(parser.objects());
}

void ObjReader::process_objects(std::vector<ObjObject>& objects) {
    for (ObjObject& object : objects) {
        // Objects without the mark are dropped along with their faces.
        if (latin1_lower(object.name).find(ENTITY_MARK) == std::string::npos) {
            continue;
        }
        std::vector<std::unique_ptr<BaseBrush>> brushes;
        for (ObjGroup& group : object.groups.items()) {
            // Every group becomes a brush, even one that holds no faces.
            brushes.push_back(std::make_unique<Brush>(std::move(group.faces)));
        }
        entities.push_back(
            std::make_unique<Entity>(class_name_of(object.name), Properties{}, std::move(brushes)));
    }
}

void ObjReader::check_usemtl_texture(const std::string& name) {
    // The set makes each exact name checked once; a missing texture only sets the flag, so reading
    // goes on and checked lists each name once.
    if (!usemtl_checked_.insert(name).second) {
        return;
    }
    if (!texture_source().check_texture(name)) {
        missing_textures = true;
    }
    checked.push_back(name);
}

} // namespace brushcast
