#include "export/model/brushcast_entity.hpp"

#include "platform/text.hpp"

#include <algorithm>
#include <string>

namespace brushcast {

namespace {

constexpr long long DISABLED = 1;
constexpr long long START_HIDDEN = 2;

bool has_spawnflag(const BaseEntity& entity, long long flag) {
    const std::string* flags = entity.properties.get("spawnflags");
    return flags != nullptr && (parse_integer(*flags) & flag) != 0;
}

} // namespace

bool is_brushcast_key(std::string_view key) {
    return std::find(BRUSHCAST_KEYS.begin(), BRUSHCAST_KEYS.end(), key) != BRUSHCAST_KEYS.end();
}

bool is_disabled(const BaseEntity& entity) {
    return has_spawnflag(entity, DISABLED);
}

bool starts_hidden(const BaseEntity& entity) {
    return has_spawnflag(entity, START_HIDDEN);
}

std::optional<std::string_view> model_yaw(std::string_view angles) {
    const auto parts = split(angles, ' ');
    if (parts.size() != 3 || (parts[0] == "0" && parts[1] == "0" && parts[2] == "0")) {
        return std::nullopt;
    }
    return parts[1];
}

} // namespace brushcast
