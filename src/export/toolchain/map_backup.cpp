#include "export/toolchain/map_backup.hpp"

#include "export/model/brushcast_entity.hpp"
#include "formats/map_outline.hpp"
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

std::string brush_key(std::vector<std::string> planes) {
    std::sort(planes.begin(), planes.end());
    std::string key;
    for (const std::string& plane : planes) {
        key.append(plane).push_back('\n');
    }
    return key;
}

// Whether the entity is a func_brushcast: its class name lower-cased, as the map reader takes
// it.
bool is_brushcast(const OutlineEntity& entity) {
    std::string classname;
    for (const std::string_view pair : entity.pairs) {
        const std::vector<std::string_view> pieces = split(pair, '"');
        if (pieces.size() >= 4 && trim(pieces[1]) == "classname") {
            classname = latin1_lower(trim(pieces[3]));
        }
    }
    return classname == FUNC_BRUSHCAST;
}

// Hands each brush of a .map text to `take` as one comparable text (its plane lines with
// blanks normalised, sorted), with whether its entity is a func_brushcast. A brush without
// planes holds nothing.
void scan_brushes(std::string_view text,
                  const std::function<void(std::string planes, bool of_brushcast)>& take) {
    for_each_outline_entity(text, [&take](const OutlineEntity& entity) {
        const bool of_brushcast = is_brushcast(entity);
        for (const std::vector<std::string>& planes : entity.brushes) {
            if (!planes.empty()) {
                take(brush_key(planes), of_brushcast);
            }
        }
    });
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
