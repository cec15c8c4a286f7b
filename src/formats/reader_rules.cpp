/*
 * Holds small helpers that the binary editor readers share: filling entity properties from fields
 * they read, turning a file-system refusal during a texture check into an Error that names the
 * file offset, and wording the error for the face corner limit.
 */
#include "formats/reader_rules.hpp"

#include "formats/binary_fields.hpp"
#include "platform/errors.hpp"
#include "platform/text.hpp"

#include <filesystem>

namespace brushcast {

void add_spawnflags(Properties& properties, std::int32_t spawnflags) {
    // A key already read wins: properties that hold "spawnflags" "0" keep "0" whatever the field
    // says.
    if (!properties.contains("spawnflags")) {
        properties.set("spawnflags", std::to_string(spawnflags));
    }
}

void set_origin(Properties& properties, const std::array<double, 3>& origin) {
    properties.set("origin",
                   general6(origin[0]) + " " + general6(origin[1]) + " " + general6(origin[2]));
}

ImageInfo check_face_texture_at(BaseReader& reader, const ByteReader& bytes,
                                const std::string& name, std::size_t offset) {
    // Only file-system errors are reworded; any other exception passes through unchanged.
    try {
        return reader.check_face_texture(name);
    } catch (const std::filesystem::filesystem_error& error) {
        throw Error(bytes.describe("texture " + name + ": " + error.what(), offset));
    }
}

std::string face_vertex_limit_text(std::size_t count) {
    return "a face with " + std::to_string(count) + " corners exceeds the limit of " +
           std::to_string(MAX_FACE_VERTICES);
}

} // namespace brushcast
