#include "export/model/brushcast_entity.hpp"

#include "platform/text.hpp"

#include <string>

namespace brushcast {

bool is_disabled(const BaseEntity& entity) {
    const std::string* flags = entity.properties.get("spawnflags");
    return flags != nullptr && (parse_integer(*flags) & 1) != 0;
}

} // namespace brushcast
