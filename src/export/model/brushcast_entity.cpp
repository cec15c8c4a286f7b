/*
 * Answers questions about func_brushcast entities: whether a key is one of the tool's own, whether
 * spawn flag 1 or 2 is set, what yaw an "angles" value gives, and whether "angles" deserves a
 * warning. Flag tests read "spawnflags" through whole_value, so an unreadable value ends the run
 * with an error that names the entity.
 */
#include "export/model/brushcast_entity.hpp"

#include "export/model/entity_values.hpp"
#include "platform/logger.hpp"
#include "platform/text.hpp"

#include <algorithm>
#include <string>

namespace brushcast {

namespace {

constexpr long long DISABLED = 1;
constexpr long long START_HIDDEN = 2;

const Logger logger{"export"};

bool has_spawnflag(const BaseEntity& entity, long long flag) {
    const std::string* flags = entity.properties.get("spawnflags");
    // An absent key means no flags are set. The test is bitwise, so "3" counts as both disabled
    // and hidden.
    return flags != nullptr && (whole_value(entity, "spawnflags", *flags) & flag) != 0;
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
    // The fields are compared as text: "0 90 0" gives "90", while "0 0 0" or a two-field value
    // gives nothing. The yaw is returned unparsed.
    if (parts.size() != 3 || (parts[0] == "0" && parts[1] == "0" && parts[2] == "0")) {
        return std::nullopt;
    }
    return parts[1];
}

void warn_unless_three_angles(const BaseEntity& entity, std::string_view angles) {
    const std::size_t fields = split(angles, ' ').size();
    // The empty check keeps a cleared field from being reported as having the wrong number of
    // fields.
    if (!angles.empty() && fields != 3) {
        logger.warning(value_message(entity, "angles", angles,
                                     "has " + std::to_string(fields) +
                                         (fields == 1 ? " field" : " fields") +
                                         ", not 3; write pitch, yaw and roll with one blank "
                                         "between them, such as \"0 90 0\""));
    }
}

} // namespace brushcast
