/*
 * Replaces files by writing a temporary sibling and renaming it over the target. A TemporaryFile
 * owns the sibling and deletes it on any exit before rename_to() succeeds, so a thrown error
 * leaves the target untouched and no stray file behind. replace_file writes, optionally flushes,
 * copies the permissions, then renames; replace_with_copy does the same from a copy, and
 * refresh_copy uses modification times and contents to decide whether a copy needs replacing.
 */
#include "platform/file_replace.hpp"

#include "platform/byte_reader.hpp"
#include "platform/errors.hpp"
#include "platform/paths.hpp"
#include "platform/text.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

namespace brushcast {

namespace {

// Removes the fresh file unless it has become the target.
class TemporaryFile {
public:
    explicit TemporaryFile(std::filesystem::path path) : path_(std::move(path)) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (!path_.empty()) {
            std::error_code ignored;
            std::filesystem::remove(path_, ignored);
        }
    }

    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }

    void rename_to(const std::filesystem::path& target) {
        // If the rename throws, path_ is still set and the destructor removes the file; it is
        // cleared only once the target holds it.
        std::filesystem::rename(path_, target);
        path_.clear();
    }

private:
    std::filesystem::path path_;
};

// The data on the disk before the rename makes it the target, so that a crash cannot leave
// an empty file under the target's name.
void flush_to_disk(const std::filesystem::path& path) {
#ifdef _WIN32
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const bool done = file != INVALID_HANDLE_VALUE && FlushFileBuffers(file);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
    }
#else
    // The file is reopened only to fsync it; the stream that wrote it is already closed.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool done = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
#endif
    if (!done) {
        throw Error("Could not write " + path_text(path) + " to the disk");
    }
}

void write_bytes(const std::filesystem::path& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        throw Error(with_reason("Could not create " + path_text(path), errno));
    }
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Closing flushes the stream's buffer, so a failed write shows in the stream state checked
    // next.
    out.close();
    if (!out) {
        throw Error(with_reason("Could not write " + path_text(path), errno));
    }
}

} // namespace

std::filesystem::path unused_sibling(const std::filesystem::path& target) {
    std::random_device random;
    for (;;) {
        // The first draw is shifted up 32 bits and XORed with a second, then printed as 16
        // lowercase hex digits.
        const std::uint64_t value = (std::uint64_t{random()} << 32U) ^ random();
        std::filesystem::path candidate = target;
        candidate += "." + hex_text(value, 16, HexDigits::Lower) + ".tmp";
        // symlink_status makes a dangling symlink count as taken; the loop draws again until a
        // name is free.
        if (!std::filesystem::exists(std::filesystem::symlink_status(candidate))) {
            return candidate;
        }
    }
}

void replace_file(const std::filesystem::path& target, std::string_view content,
                  ReplaceSafety safety, const std::function<void()>& before_rename) {
    TemporaryFile fresh(unused_sibling(target));
    write_bytes(fresh.path(), content);
    if (safety == ReplaceSafety::OnDisk) {
        flush_to_disk(fresh.path());
    }
    // Permission bits follow the target only when one exists; otherwise the fresh file keeps those
    // it was created with.
    if (std::filesystem::exists(target)) {
        std::filesystem::permissions(fresh.path(), std::filesystem::status(target).permissions(),
                                     std::filesystem::perm_options::replace);
    }
    if (before_rename) {
        before_rename();
    }
    fresh.rename_to(target);
}

void replace_with_copy(const std::filesystem::path& from, const std::filesystem::path& to) {
    TemporaryFile fresh(unused_sibling(to));
    copy_file_with_times(from, fresh.path());
    fresh.rename_to(to);
}

bool newer_than(const std::filesystem::path& file, const std::filesystem::path& than) {
    std::error_code file_error;
    std::error_code than_error;
    const auto file_time = std::filesystem::last_write_time(file, file_error);
    const auto than_time = std::filesystem::last_write_time(than, than_error);
    // A time that cannot be read gives false rather than an error; equal times also give false.
    return !file_error && !than_error && file_time > than_time;
}

bool copy_is_stale(const std::filesystem::path& from, const std::filesystem::path& to) {
    // The short-circuit means both files are read only when the times say `from` is newer.
    return newer_than(from, to) && read_file_bytes(from) != read_file_bytes(to);
}

bool refresh_copy(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (!copy_is_stale(from, to)) {
        return false;
    }
    replace_with_copy(from, to);
    return true;
}

} // namespace brushcast
