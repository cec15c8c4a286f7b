/*
 * Converts between the platform's narrow text and filesystem paths, and handles the path chores
 * the rest of the program needs. These are finding the executable's folder, splitting names into
 * stem and suffix, and creating folders level by level. They also include folding names into
 * comparison keys, copying a file with its times and permissions, and testing whether a relative
 * value escapes its folder. Under _WIN32 narrow text is in the ANSI code page and names compare
 * without case; elsewhere bytes and case stay as they are.
 */
#include "platform/paths.hpp"

#include "platform/errors.hpp"
#include "platform/text.hpp"
#include "platform/wide_text.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <system_error>
#include <utility>
#include <vector>

namespace brushcast {

#ifdef _WIN32

// Narrow text here is in the ANSI code page (CP_ACP), widened to build the path.
std::filesystem::path to_path(std::string_view native) {
    return std::filesystem::path(to_wide(native, CP_ACP));
}

std::string to_native(const std::filesystem::path& path) {
    return from_wide(path.native(), CP_ACP);
}

std::filesystem::path executable_dir() {
    // GetModuleFileNameW returns the full buffer size when it truncated the name, so the buffer
    // doubles, 260, 520, 1040 chars, until the whole path fits.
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
    // The /proc link names the running executable; where it cannot be read, the current folder
    // stands in.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::filesystem::current_path();
    }
    return self.parent_path();
}

#endif

std::string path_text(const std::filesystem::path& path) {
    std::filesystem::path shown = path;
    // make_preferred changes its object, so it works on a copy; on Windows it turns forward
    // slashes into backslashes.
    return to_native(shown.make_preferred());
}

namespace {

std::string last_component(const std::filesystem::path& path) {
    return to_native(path.filename());
}

// The position of the dot that starts a suffix, or npos: "a.b.smd" gives 3, while ".hidden" (dot
// first) and "map." (dot last) have none.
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
    // The suffix keeps its dot: "a.b.smd" gives ".smd"; a name without a suffix gives an empty
    // string.
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

bool path_exists(const std::filesystem::path& path) noexcept {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

std::filesystem::path folder_of(const std::filesystem::path& file) {
    std::filesystem::path folder = file.parent_path();
    // A bare name such as "level.bsp" has no parent, so "." stands for the current folder.
    return folder.empty() ? std::filesystem::path(".") : folder;
}

// Returns nothing when the folder exists or was made, and the reason otherwise.
std::optional<std::string> make_folder(const std::filesystem::path& folder) {
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) {
        return std::nullopt;
    }
    const bool taken = std::filesystem::exists(folder, error);
    // create_directory returns false without an error when the folder appeared meanwhile; the
    // check below then decides.
    if (!taken && !std::filesystem::create_directory(folder, error) && error) {
        return error.message();
    }
    // Catches a file, rather than a folder, already under the name.
    if (!std::filesystem::is_directory(folder, error)) {
        return "a file of that name exists";
    }
    return std::nullopt;
}

std::optional<FolderFailure> make_folders_below(const std::filesystem::path& base,
                                                const std::filesystem::path& relative) {
    std::filesystem::path folder = base;
    // Creates each level in turn: base with "models/props/" makes base/models, then
    // base/models/props. It stops at the first level that fails and names that level.
    for (const std::filesystem::path& part : relative) {
        // A trailing separator gives an empty last component.
        if (part.empty() || part == ".") {
            continue;
        }
        folder /= part;
        if (auto reason = make_folder(folder)) {
            return FolderFailure{folder, std::move(*reason)};
        }
    }
    return std::nullopt;
}

std::string_view driveless_root_place() noexcept {
#ifdef _WIN32
    return "the root of the level's drive";
#else
    return "the root of the file system";
#endif
}

// lower_suffix must already be lower case; only the file's name is folded, and only on Windows, so
// "MAP.BSP" ends with ".bsp" there but not elsewhere.
bool name_ends_with(const std::filesystem::path& path, std::string_view lower_suffix) {
    const std::string name = to_native(path.filename());
    if (name.size() < lower_suffix.size()) {
        return false;
    }
    const std::string_view tail = std::string_view(name).substr(name.size() - lower_suffix.size());
#ifdef _WIN32
    return latin1_lower(tail) == lower_suffix;
#else
    return tail == lower_suffix;
#endif
}

bool has_driveless_root(const std::filesystem::path& path) noexcept {
#ifdef _WIN32
    // True for "\maps\x" (root folder, no drive); false for "C:\maps\x" and for relative paths.
    return path.root_name().empty() && path.has_root_directory();
#else
    (void)path;
    // POSIX roots carry no drive, so no path has a driveless root.
    return false;
#endif
}

// On Windows two spellings of one name give the same key: separators become backslashes and
// CharLowerBuffW lowers the letters, skipped for an empty key. Elsewhere the key is the native
// text unchanged.
std::filesystem::path::string_type name_key(const std::filesystem::path& path) {
    std::filesystem::path::string_type key = path.native();
#ifdef _WIN32
    std::replace(key.begin(), key.end(), L'/', L'\\');
    if (!key.empty()) {
        CharLowerBuffW(key.data(), static_cast<DWORD>(key.size()));
    }
#endif
    return key;
}

std::filesystem::path::string_type file_name_key(std::string_view name) {
    // Lowers ASCII letters before the platform folding, so names that differ only in ASCII case
    // give one key on every platform.
    return name_key(to_path(ascii_lower(name)));
}

std::string path_stem(const std::filesystem::path& path) {
    const std::string name = last_component(path);
    const auto dot = suffix_dot(name);
    // Only the last suffix goes: "a.b.smd" gives "a.b", while ".hidden" stays whole.
    return dot == std::string::npos ? name : name.substr(0, dot);
}

namespace {

#ifdef _WIN32

// Owns a Windows handle opened for attributes and closes it in the destructor when it is valid;
// copying is deleted, so two objects never hold one handle. Backup semantics let folders open too,
// and full sharing does not lock out other openers.
class Handle {
public:
    Handle(const std::filesystem::path& path, DWORD access)
        : handle_(CreateFileW(path.c_str(), access,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)) {}
    ~Handle() {
        if (handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(handle_);
        }
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    [[nodiscard]] HANDLE get() const noexcept { return handle_; }
    [[nodiscard]] bool valid() const noexcept { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

void copy_times(const std::filesystem::path& from, const std::filesystem::path& to) {
    // GetLastError is read when fail runs, right after the failing call.
    const auto fail = [&] {
        throw std::filesystem::filesystem_error(
            "cannot copy file times", from, to,
            std::error_code(static_cast<int>(GetLastError()), std::system_category()));
    };
    FILETIME accessed{};
    FILETIME written{};
    const Handle source(from, FILE_READ_ATTRIBUTES);
    // The creation time is passed as null, so only the access and write times are read and then
    // set.
    if (!source.valid() || !GetFileTime(source.get(), nullptr, &accessed, &written)) {
        fail();
    }
    const Handle target(to, FILE_WRITE_ATTRIBUTES);
    if (!target.valid() || !SetFileTime(target.get(), nullptr, &accessed, &written)) {
        fail();
    }
}

#else

void copy_times(const std::filesystem::path& from, const std::filesystem::path& to) {
    struct stat source {};
    const auto fail = [&] {
        throw std::filesystem::filesystem_error("cannot copy file times", from, to,
                                                std::error_code(errno, std::generic_category()));
    };
    // stat and utimensat with flags 0 both follow symbolic links; the two times keep their
    // nanoseconds.
    if (::stat(from.c_str(), &source) != 0) {
        fail();
    }
    const std::array<timespec, 2> times{source.st_atim, source.st_mtim};
    if (::utimensat(AT_FDCWD, to.c_str(), times.data(), 0) != 0) {
        fail();
    }
}

#endif

} // namespace

void copy_file_with_times(const std::filesystem::path& from, const std::filesystem::path& to) {
    try {
        // copy_options::none makes an existing target an error instead of overwriting it.
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::none);
        copy_times(from, to);
        // The copy's permissions are replaced by the source's.
        std::filesystem::permissions(to, std::filesystem::status(from).permissions(),
                                     std::filesystem::perm_options::replace);
    } catch (const std::filesystem::filesystem_error& error) {
        throw Error("Could not copy " + path_text(from) + " to " + path_text(to) + ": " +
                    error.code().message());
    }
}

namespace {

// A component that Windows resolves to the parent folder: "..", and dots followed by
// trailing dots or blanks, which it strips.
bool is_parent_component(std::string_view part) {
    // True when the part holds only dots and blanks with two dots in a row: "..", "...", ".. ";
    // false for ".", " " and "".
    return part.find_first_not_of(". ") == std::string_view::npos &&
           part.find("..") != std::string_view::npos;
}

} // namespace

bool leaves_folder(std::string_view value) {
    // A leading separator or a drive letter such as "C:" points outside the folder.
    if (value.front() == '/' || value.front() == '\\') {
        return true;
    }
    const bool drive =
        value.size() >= 2 && value[1] == ':' &&
        ((value[0] >= 'A' && value[0] <= 'Z') || (value[0] >= 'a' && value[0] <= 'z'));
    if (drive) {
        return true;
    }
    std::size_t start = 0;
    // Components split at either separator on every platform. start may reach value.size(), so a
    // trailing separator yields a last, empty part, which is not a parent. "maps/../x" stops at
    // "..", while "a..b" passes.
    while (start <= value.size()) {
        const std::size_t end = value.find_first_of("/\\", start);
        const std::size_t stop = end == std::string_view::npos ? value.size() : end;
        if (is_parent_component(value.substr(start, stop - start))) {
            return true;
        }
        start = stop + 1;
    }
    return false;
}

} // namespace brushcast
