#include "export/model/chrome_names.hpp"

#include "geometry/records.hpp"
#include "platform/errors.hpp"
#include "platform/file_replace.hpp"
#include "platform/paths.hpp"
#include "platform/text.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace brushcast {

namespace {

namespace fs = std::filesystem;

// The name chrome renaming gives a texture, or nothing when the name holds no "CHROME".
std::optional<std::string> chrm_name(std::string_view name) {
    std::string upper = latin1_upper(name);
    std::size_t at = upper.find("CHROME");
    if (at == std::string::npos) {
        return std::nullopt;
    }
    for (; at != std::string::npos; at = upper.find("CHROME", at + 4)) {
        upper.replace(at, 6, "CHRM");
    }
    return upper;
}

// Copies the image of a chrome texture under its new name; a copy made by an earlier run
// follows the image when that was written again since (a texture repainted in its source).
// `copied` holds the new names that this run has copied or followed already.
void rename_image(const std::string& name, const std::string& renamed, const fs::path& outputdir,
                  std::set<std::string>& copied) {
    const fs::path image = outputdir / to_path(name + ".bmp");
    if (!fs::exists(image)) {
        throw FileNotFoundError("Could not find " + to_native(image));
    }
    if (!copied.insert(renamed).second) {
        return;
    }
    const fs::path target = outputdir / to_path(renamed + ".bmp");
    if (!fs::exists(target)) {
        copy_file_with_times(image, target);
    } else {
        refresh_copy(image, target);
    }
}

// Masked names follow the polygons' new names; a name that becomes a duplicate stays in
// its first place only.
void rename_masked(RawModel& model) {
    std::vector<std::string> renamed;
    for (const std::string& name : model.maskedtextures) {
        std::string now = chrm_name(name).value_or(name);
        if (std::find(renamed.begin(), renamed.end(), now) == renamed.end()) {
            renamed.push_back(std::move(now));
        }
    }
    model.maskedtextures = std::move(renamed);
}

} // namespace

void rename_chrome(ModelMap& models, const fs::path& outputdir) {
    // Each name is looked at once: its new name (image checked and copied), or none. Two
    // names may give one new name: the first one's image is the copy, in this run as in
    // those before.
    std::map<std::string, std::optional<std::string>, std::less<>> done;
    std::set<std::string> copied;
    for (RawModel& model : models) {
        if (!model.rename_chrome) {
            continue;
        }
        for (Polygon* polygon : model.polygons) {
            auto found = done.find(polygon->texture);
            if (found == done.end()) {
                std::optional<std::string> renamed = chrm_name(polygon->texture);
                if (renamed) {
                    rename_image(polygon->texture, *renamed, outputdir, copied);
                }
                found = done.emplace(polygon->texture, std::move(renamed)).first;
            }
            if (found->second) {
                polygon->texture = *found->second;
            }
        }
        rename_masked(model);
    }
}

} // namespace brushcast
