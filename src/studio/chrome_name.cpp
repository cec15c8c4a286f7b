/*
 * A texture counts as chrome when "chrome" appears anywhere in its ascii_lower form.
 */
#include "studio/chrome_name.hpp"

#include "platform/text.hpp"

#include <string>

namespace brushcast {

bool is_chrome_name(std::string_view name) {
    return ascii_lower(name).find("chrome") != std::string::npos;
}

} // namespace brushcast
