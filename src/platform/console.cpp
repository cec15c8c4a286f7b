/*
 * Converts command-line and message text between UTF-8 and the platform's encoding: on Windows
 * through UTF-16 with to_wide and from_wide, using the UTF-8 and ANSI code pages, and on POSIX by
 * copying the bytes unchanged.
 */
#include "platform/console.hpp"

#include "platform/wide_text.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace brushcast {

#ifdef _WIN32

std::filesystem::path argument_path(std::string_view argument) {
    // The path is built from UTF-16, so no character is lost to the ANSI code page.
    return std::filesystem::path(to_wide(argument, CP_UTF8));
}

std::string argument_text(std::string_view argument) {
    return utf8_to_native(argument);
}

std::string utf8_to_native(std::string_view utf8) {
    return from_wide(to_wide(utf8, CP_UTF8), CP_ACP);
}

std::string native_to_utf8(std::string_view native) {
    return from_wide(to_wide(native, CP_ACP), CP_UTF8);
}

std::string wide_to_utf8(std::wstring_view wide) {
    return from_wide(wide, CP_UTF8);
}

#else

std::filesystem::path argument_path(std::string_view argument) {
    return std::filesystem::path(std::string(argument));
}

std::string argument_text(std::string_view argument) {
    return utf8_to_native(argument);
}

std::string utf8_to_native(std::string_view utf8) {
    return std::string(utf8);
}

std::string native_to_utf8(std::string_view native) {
    return std::string(native);
}

#endif

} // namespace brushcast
