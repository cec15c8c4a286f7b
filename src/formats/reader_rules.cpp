#include "formats/reader_rules.hpp"

#include "platform/text.hpp"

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

std::string face_vertex_limit_text(std::size_t count) {
    return "a face with " + std::to_string(count) + " corners exceeds the limit of " +
           std::to_string(MAX_FACE_VERTICES);
}

} // namespace brushcast
