#pragma once
// Windows only: text between a code page (CP_ACP for the platform's encoding, CP_UTF8) and
// the UTF-16 of the wide API. Characters outside the target code page become '?'.

#ifdef _WIN32

#include <string>
#include <string_view>

namespace brushcast {

[[nodiscard]] std::wstring to_wide(std::string_view text, unsigned code_page);
[[nodiscard]] std::string from_wide(std::wstring_view wide, unsigned code_page);

} // namespace brushcast

#endif
