#include "platform/paths.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <vector>

namespace brushcast {

#ifdef _WIN32

std::filesystem::path to_path(std::string_view native) {
    if (native.empty()) {
        return {};
    }
    const int size =
        MultiByteToWideChar(CP_ACP, 0, native.data(), static_cast<int>(native.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, native.data(), static_cast<int>(native.size()), wide.data(),
                        size);
    return std::filesystem::path(wide);
}

std::string to_native(const std::filesystem::path& path) {
    const std::wstring& wide = path.native();
    if (wide.empty()) {
        return {};
    }
    const int size = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

std::filesystem::path executable_dir() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD size =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (size < buffer.size()) {
            return std::filesystem::path(std::wstring(buffer.data(), size)).parent_path();
        }
        buffer.resize(buffer.size() * 2);
    }
}

#else

std::filesystem::path to_path(std::string_view native) {
    return std::filesystem::path(std::string(native));
}

std::string to_native(const std::filesystem::path& path) {
    return path.string();
}

std::filesystem::path executable_dir() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::filesystem::current_path();
    }
    return self.parent_path();
}

#endif

namespace {

std::string last_component(const std::filesystem::path& path) {
    return to_native(path.filename());
}

std::size_t suffix_dot(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) {
        return std::string::npos;
    }
    return dot;
}

} // namespace

std::string path_suffix(const std::filesystem::path& path) {
    const std::string name = last_component(path);
    const auto dot = suffix_dot(name);
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string path_stem(const std::filesystem::path& path) {
    const std::string name = last_component(path);
    const auto dot = suffix_dot(name);
    return dot == std::string::npos ? name : name.substr(0, dot);
}

} // namespace brushcast
