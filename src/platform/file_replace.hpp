#pragma once
// Replacing a file in one step: the new content goes to a fresh file beside it, which is
// renamed over it only when complete, so a failure at any point leaves the old file whole.

#include <filesystem>
#include <functional>
#include <string_view>

namespace brushcast {

// A path beside `target`, "{target name}.{random}.tmp", where nothing exists yet.
[[nodiscard]] std::filesystem::path unused_sibling(const std::filesystem::path& target);

// What the fresh file must be before it is renamed over the target: on the disk, so that
// not even a system crash can leave an empty file in place of what the user made (a level);
// or only complete, for files that the program writes again on its next run (a model).
enum class ReplaceSafety { OnDisk, Complete };

// Writes `content` (bytes, as given) to a fresh file beside `target`, flushes it to the disk
// where `safety` asks for it, gives it the permission bits of the file it replaces, and
// renames it over `target`. `before_rename` (a test seam) runs once the fresh file is
// complete. When anything fails the error propagates, `target` is as it was and the fresh
// file is gone.
void replace_file(const std::filesystem::path& target, std::string_view content,
                  ReplaceSafety safety = ReplaceSafety::OnDisk,
                  const std::function<void()>& before_rename = {});

// Copies `from` with its timestamps and permission bits to a fresh file beside `to`, then
// renames it over `to`: an earlier `to` is replaced only by a complete copy.
void replace_with_copy(const std::filesystem::path& from, const std::filesystem::path& to);

// Whether the copy `to` is behind `from`: `from` was changed since, being strictly newer (a
// copy keeps its source's time) with other bytes. A copy newer than its source (an edit of
// its own) is not, and neither is one whose times cannot be read.
[[nodiscard]] bool copy_is_stale(const std::filesystem::path& from,
                                 const std::filesystem::path& to);

// Replaces the copy `to` with `from` (as replace_with_copy) when it is stale
// (copy_is_stale). Returns whether it replaced the copy.
bool refresh_copy(const std::filesystem::path& from, const std::filesystem::path& to);

// Whether `file` was written after `than`; false when either time cannot be read.
[[nodiscard]] bool newer_than(const std::filesystem::path& file, const std::filesystem::path& than);

} // namespace brushcast
