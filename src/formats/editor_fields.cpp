/*
 * Helpers the .rmf and .jmf readers share: they fill an entity's "spawnflags" and "origin"
 * properties, turn a file-system refusal during a texture check into an Error that names the byte
 * offset, and read three floats into a Vector3D. They keep no state, and each call acts only on
 * its arguments.
 */
#include "formats/editor_fields.hpp"

#include "geometry/records.hpp"
#include "platform/byte_reader.hpp"
#include "platform/errors.hpp"
#include "platform/text.hpp"

#include <filesystem>

namespace brushcast {

void add_spawnflags(Properties& properties, std::int32_t spawnflags) {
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
    try {
        return reader.check_face_texture(name);
    } catch (const std::filesystem::filesystem_error& error) {
        throw Error(bytes.describe("texture " + name + ": " + error.what(), offset));
    }
}

Vector3D read_vector(ByteReader& reader) {
    const auto [x, y, z] = read_vector3D(reader);
    return {x, y, z};
}

} // namespace brushcast
