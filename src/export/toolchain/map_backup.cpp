#include "export/toolchain/map_backup.hpp"

#include "export/model/brushcast_entity.hpp"
#include "platform/byte_reader.hpp"
#include "platform/file_replace.hpp"
#include "platform/logger.hpp"
#include "platform/paths.hpp"
#include "platform/text.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace brushcast {

namespace {

namespace fs = std::filesystem;

const Logger logger{"export"};

std::string normalised_line(std::string_view line) {
    std::string text;
    for (const std::string_view token : split_whitespace(line)) {
        text.append(text.empty() ? "" : " ").append(token);
    }
    return text;
}

std::string brush_key(std::vector<std::string> planes) {
    std::sort(planes.begin(), planes.end());
    std::string key;
    for (const std::string& plane : planes) {
        key.append(plane).push_back('\n');
    }
    return key;
}

// The class name of a key-value line, lower-cased as the map reader takes it; empty for
// another key.
std::string classname_of(std::string_view line) {
    const std::vector<std::string_view> pieces = split(line, '"');
    if (pieces.size() < 4 || trim(pieces[1]) != "classname") {
        return {};
    }
    return latin1_lower(trim(pieces[3]));
}

// Hands each brush of a .map text to `take` as one comparable text (its plane lines with
// blanks normalised, sorted), with whether its entity is a func_brushcast. "{" opens an
// entity at the top and a brush inside one, "}" closes the innermost, "//" starts a comment.
void scan_brushes(std::string_view text,
                  const std::function<void(std::string planes, bool of_brushcast)>& take) {
    // Handed on at the entity's end, once its class is known.
    std::vector<std::string> entity_brushes;
    std::string classname;
    std::vector<std::string> planes;
    int depth = 0;
    for (std::size_t at = 0; at < text.size();) {
        const LineAt line_end = line_at(text, at);
        at = line_end.next;
        const std::string_view line = trim(line_end.text);
        if (line.starts_with("//")) {
            continue;
        }
        if (line.starts_with('{') && depth < 2) {
            if (depth++ == 0) {
                entity_brushes.clear();
                classname.clear();
            }
            planes.clear();
        } else if (line.starts_with('}') && depth == 2) {
            if (!planes.empty()) { // a brush without planes holds nothing
                entity_brushes.push_back(brush_key(std::move(planes)));
            }
            planes.clear();
            --depth;
        } else if (line.starts_with('}') && depth == 1) {
            for (std::string& brush : entity_brushes) {
                take(std::move(brush), classname == FUNC_BRUSHCAST);
            }
            --depth;
        } else if (line.starts_with('"') && depth == 1) {
            if (std::string name = classname_of(line); !name.empty()) {
                classname = std::move(name);
            }
        } else if (line.starts_with('(') && depth == 2) {
            planes.push_back(normalised_line(line));
        }
    }
}

// "{stem}.{n}.bcb" beside the map for the first n from 1 on where nothing exists: kept
// backups count up from 1, and a number whose file was deleted is taken again.
fs::path free_kept_name(const fs::path& directory, const std::string& stem) {
    for (unsigned n = 1;; ++n) {
        const fs::path candidate = directory / to_path(stem + "." + std::to_string(n) + ".bcb");
        std::error_code error;
        if (!fs::exists(fs::symlink_status(candidate, error))) {
            return candidate;
        }
    }
}

} // namespace

std::size_t brushcast_brushes_missing(std::string_view backup, std::string_view input) {
    // Only the backup's prop brushes are kept, each with how often it stands there.
    std::map<std::string, std::size_t, std::less<>> missing;
    scan_brushes(backup, [&missing](std::string planes, bool of_brushcast) {
        if (of_brushcast) {
            ++missing[std::move(planes)];
        }
    });
    if (!missing.empty()) {
        scan_brushes(input, [&missing](const std::string& planes, bool) { missing.erase(planes); });
    }
    std::size_t count = 0;
    for (const auto& [planes, times] : missing) {
        count += times;
    }
    return count;
}

void back_up_map(const fs::path& map, std::string_view input) {
    const fs::path directory = folder_of(map);
    const std::string stem = path_stem(map);
    const fs::path backup = directory / to_path(stem + ".bcb");
    std::error_code error;
    // Something else than a file there fails the copy below, as it always did.
    if (fs::is_regular_file(backup, error)) {
        if (const std::size_t missing = brushcast_brushes_missing(read_file_text(backup), input)) {
            const fs::path kept = free_kept_name(directory, stem);
            fs::rename(backup, kept);
            logger.warning(path_text(backup) + " held " + std::to_string(missing) +
                           (missing == 1 ? " func_brushcast brush" : " func_brushcast brushes") +
                           " that " + path_text(map) + " does not hold: kept it as " +
                           path_text(kept));
        }
    }
    replace_with_copy(map, backup);
}

} // namespace brushcast
