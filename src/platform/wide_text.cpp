/*
 * On Windows, converts between a code page's bytes and UTF-16 with two calls to each API: the
 * first measures the output, the second fills a string of exactly that size.
 */
#include "platform/wide_text.hpp"

#ifdef _WIN32

#include <windows.h>

namespace brushcast {

std::wstring to_wide(std::string_view text, unsigned code_page) {
    // Empty input returns at once, before any API call.
    if (text.empty()) {
        return {};
    }
    const int size =
        MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    // A size of 0 from the measuring call leaves an empty result.
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        size);
    return wide;
}

std::string from_wide(std::wstring_view wide, unsigned code_page) {
    if (wide.empty()) {
        return {};
    }
    const int size = WideCharToMultiByte(code_page, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(code_page, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size,
                        nullptr, nullptr);
    return text;
}

} // namespace brushcast

#endif
