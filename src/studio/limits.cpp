/*
 * Enforces name lengths by throwing StudioLimitError with ShorterName; a name needs room for its
 * terminating zero, so a 64-byte field takes 63 bytes.
 */
#include "studio/limits.hpp"

namespace brushcast {

void check_name(std::string_view what, const std::string& name, std::size_t field) {
    if (name.size() >= field) {
        throw StudioLimitError(std::string(what) + " " + name + " has " +
                                   std::to_string(name.size()) + " bytes, over the limit of " +
                                   std::to_string(field - 1),
                               StudioRemedy::ShorterName);
    }
}

} // namespace brushcast
