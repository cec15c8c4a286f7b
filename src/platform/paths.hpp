#pragma once
// Paths and the platform's text encoding. Texts read from level files and config.ini are
// bytes in the platform's code page (UTF-8 on Linux, the ANSI code page on Windows); paths
// are std::filesystem::path so that non-ASCII folder names work on Windows.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brushcast {

// Text in the platform's encoding -> path, and back.
[[nodiscard]] std::filesystem::path to_path(std::string_view native);
[[nodiscard]] std::string to_native(const std::filesystem::path& path);

// The path as the platform writes it in messages: its native text, with "\" between the
// components on Windows.
[[nodiscard]] std::string path_text(const std::filesystem::path& path);

// The path as the platform's file system compares names: case-blind, with "\\" and "/" alike,
// on Windows; unchanged elsewhere. Two paths name the same file when their keys are equal.
[[nodiscard]] std::filesystem::path::string_type name_key(const std::filesystem::path& path);
// A file name that the level gives (a model's, a body part's) as the strictest file system
// of the supported platforms compares it: ASCII letters case-blind everywhere, so that a
// level gives the same files on Windows and elsewhere, and the platform's own rule on top.
[[nodiscard]] std::filesystem::path::string_type file_name_key(std::string_view name);

// Where a rooted path without a drive ("/converted") lies once joined to a file's folder:
// "the root of the level's drive" on Windows, "the root of the file system" elsewhere.
[[nodiscard]] std::string_view driveless_root_place() noexcept;

// Whether the file name ends with the lower-case suffix, as the platform compares names:
// case-blind (ISO 8859-1) on Windows, exactly elsewhere.
[[nodiscard]] bool name_ends_with(const std::filesystem::path& path, std::string_view lower_suffix);
// A root without a drive ("\games") on Windows, where the drive must come from elsewhere.
// POSIX paths have no drives, so there a root is a full anchor.
[[nodiscard]] bool has_driveless_root(const std::filesystem::path& path) noexcept;

// Whether something exists at the path; a place that cannot be examined counts as none.
[[nodiscard]] bool path_exists(const std::filesystem::path& path) noexcept;

// The folder of a file: its parent, or "." for a bare file name (it lies in the working
// directory; the empty path names no folder to list or join).
[[nodiscard]] std::filesystem::path folder_of(const std::filesystem::path& file);

// Makes the folder unless it is one already, one level: its parent must exist. Nothing on
// success, else why not ("a file of that name exists", or the system's reason).
[[nodiscard]] std::optional<std::string> make_folder(const std::filesystem::path& folder);

struct FolderFailure {
    std::filesystem::path folder; // the first folder that could not be made
    std::string reason;
};

// Makes `base / relative` and every folder between them, outermost first; `base` itself is
// not made. `relative` has no root; its "." components are passed over.
[[nodiscard]] std::optional<FolderFailure>
make_folders_below(const std::filesystem::path& base, const std::filesystem::path& relative);

// The folder that holds the running executable (config.ini and logs/ live there).
[[nodiscard]] std::filesystem::path executable_dir();

// Windows rules on every platform: the suffix is the part of the last component from its
// last dot, when that dot is neither the first nor the last character; the stem is the rest.
[[nodiscard]] std::string path_suffix(const std::filesystem::path& path);
[[nodiscard]] std::string path_stem(const std::filesystem::path& path);

// Copies a file to a path where nothing exists yet (an existing target is an error, never
// overwritten), then gives the copy the source's access and modification times and its
// permission bits.
void copy_file_with_times(const std::filesystem::path& from, const std::filesystem::path& to);

// Whether a relative path text (with '/' or '\\' separators) reaches outside its folder: it is
// absolute, names a drive, or has a component that Windows resolves to the parent folder
// ("..", or dots followed by trailing dots or blanks, which it strips).
[[nodiscard]] bool leaves_folder(std::string_view value);

} // namespace brushcast
