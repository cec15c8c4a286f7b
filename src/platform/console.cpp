#include "platform/console.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace brushcast {

#ifdef _WIN32

namespace {

std::wstring to_wide(std::string_view text, UINT code_page) {
    if (text.empty()) {
        return {};
    }
    const int size =
        MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        size);
    return wide;
}

std::string from_wide(std::wstring_view wide, UINT code_page) {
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

} // namespace

std::filesystem::path argument_path(std::string_view argument) {
    return std::filesystem::path(to_wide(argument, CP_UTF8));
}

std::string argument_text(std::string_view argument) {
    return from_wide(to_wide(argument, CP_UTF8), CP_ACP);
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
    return std::string(argument);
}

std::string native_to_utf8(std::string_view native) {
    return std::string(native);
}

#endif

} // namespace brushcast
