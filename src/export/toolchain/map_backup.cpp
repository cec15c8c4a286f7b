#include "export/toolchain/map_backup.hpp"

#include "export/model/brushcast_entity.hpp"
#include "platform/byte_reader.hpp"
#include "platform/file_replace.hpp"
#include "platform/logger.hpp"
#include "platform/paths.hpp"
#include "platform/text.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace brushcast {

namespace {

namespace fs = std::filesystem;

const Logger logger{"export"};

// One brush as a comparable text: its plane lines with blanks normalised, sorted.
struct ScannedBrush {
    std::string planes;
    bool of_brushcast = false;
};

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

// Every brush of a .map text, entity by entity: "{" opens an entity at the top and a brush
// inside one, "}" closes the innermost, "//" starts a comment.
std::vector<ScannedBrush> scan_brushes(std::string_view text) {
    std::vector<ScannedBrush> brushes;
    std::size_t entity_start = 0; // the entity's first brush in `brushes`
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
                entity_start = brushes.size();
                classname.clear();
            }
            planes.clear();
        } else if (line.starts_with('}') && depth == 2) {
            if (!planes.empty()) { // a brush without planes holds nothing
                brushes.push_back({brush_key(std::move(planes)), false});
            }
            planes.clear();
            --depth;
        } else if (line.starts_with('}') && depth == 1) {
            // The class may follow the brushes in a hand-made file.
            for (std::size_t i = entity_start; i < brushes.size(); ++i) {
                brushes[i].of_brushcast = classname == FUNC_BRUSHCAST;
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
    return brushes;
}

// "{stem}.{n}.bcb" beside the map for the first n from 1 on where nothing exists: numbers
// count up with each kept backup, so the highest is the latest.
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
    std::set<std::string, std::less<>> held;
    for (ScannedBrush& brush : scan_brushes(input)) {
        held.insert(std::move(brush.planes));
    }
    const std::vector<ScannedBrush> backed_up = scan_brushes(backup);
    return static_cast<std::size_t>(
        std::count_if(backed_up.begin(), backed_up.end(), [&held](const ScannedBrush& brush) {
            return brush.of_brushcast && !held.contains(brush.planes);
        }));
}

fs::path back_up_map(const fs::path& map, std::string_view input) {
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
    return backup;
}

} // namespace brushcast
