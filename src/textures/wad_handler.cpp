#include "textures/wad_handler.hpp"

#include "platform/byte_reader.hpp"
#include "platform/errors.hpp"
#include "platform/file_replace.hpp"
#include "platform/logger.hpp"
#include "platform/paths.hpp"
#include "platform/text.hpp"
#include "textures/texture_names.hpp"
#include "textures/wad3_reader.hpp"

#include <algorithm>
#include <system_error>

namespace brushcast {

namespace {

const Logger logger{"wad_handler"};

constexpr std::string_view WAD_EXTENSION = ".wad";
// Mod folders that extend a base game folder beside them.
constexpr std::array<std::string_view, 3> MOD_VARIANTS{"_addon", "_hd", "_downloads"};
// Names that Windows opens as devices whatever follows the first dot.
constexpr std::array<std::string_view, 24> DEVICE_NAMES{
    "con",  "prn",  "aux",  "nul",  "conin$", "conout$", "com1", "com2",
    "com3", "com4", "com5", "com6", "com7",   "com8",    "com9", "lpt1",
    "lpt2", "lpt3", "lpt4", "lpt5", "lpt6",   "lpt7",    "lpt8", "lpt9"};

// Paths compare as the platform compares them: without regard to case on Windows.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
    return name_key(a) == name_key(b);
}

// The folder's entries named *.wad, in listing order; none for a folder that does not exist.
std::vector<std::filesystem::path> wads_in(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        return found;
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (name_ends_with(entry.path(), WAD_EXTENSION)) {
            found.push_back(entry.path());
        }
    }
    return found;
}

std::string remove_all(std::string text, std::string_view marker) {
    for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) {
        text.erase(at, marker.size());
    }
    return text;
}

// The packages of the mod folder: for an _addon, _hd or _downloads folder its own first,
// then those of the base game folder beside it.
std::vector<std::filesystem::path> mod_folder_wads(std::filesystem::path mod) {
    if (!mod.has_filename() && mod.has_relative_path()) {
        mod = mod.parent_path(); // "valve/" names the folder valve
    }
    std::vector<std::filesystem::path> found;
    std::filesystem::path base = mod;
    const std::string text = to_native(mod);
    for (const std::string_view marker : MOD_VARIANTS) {
        if (text.find(marker) != std::string::npos) {
            found = wads_in(mod);
            base = mod.parent_path() / to_path(remove_all(path_stem(mod), marker));
            break;
        }
    }
    const auto more = wads_in(base);
    found.insert(found.end(), more.begin(), more.end());
    return found;
}

bool has_full_anchor(const std::filesystem::path& path) {
    return path.has_root_path() && !has_driveless_root(path);
}

bool is_device_name(std::string_view name) {
    const std::string_view base = trim_right(name.substr(0, name.find('.')));
    return lowers_to_any(base, DEVICE_NAMES);
}

// A texture name becomes the file name "<name>.bmp" in the output and input folders: it
// must not be able to point anywhere else.
void require_plain_file_name(const std::string& name) {
    const bool unsafe_char = std::any_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return c == '/' || c == '\\' || c == ':' || byte < 0x20 || byte == 0x7f;
    });
    if (name == "." || name == ".." || unsafe_char || is_device_name(name)) {
        throw ParseError("Texture name '" + escape_control_bytes(name, HexDigits::Lower) +
                         "' is not a plain file name");
    }
}

} // namespace

WadHandler::WadHandler(std::filesystem::path filedir, std::filesystem::path outputdir,
                       TextureSearch search, ImageWrites writes)
    : filedir_(std::move(filedir)), outputdir_(std::move(outputdir)), search_(std::move(search)),
      writes_(writes), cache_size_(search_.wad_cache) {}

WadHandler::~WadHandler() = default;

bool WadHandler::check_texture(const std::string& name) {
    if (is_skip_texture(name) || is_tool_texture(name)) {
        return true;
    }
    require_plain_file_name(name);
    if (textures_.contains(name)) {
        return true;
    }
    const ImagePlan plan = plan_image(name);
    if (plan.from == ImagePlan::From::Nowhere) {
        logger.warning(
            "Texture " + name +
            " not found in neither input file's directory or any .wad packages within that "
            "directory. Please place the .wad package containing the texture in the input "
            "file's directory and re-run the application or extract the textures manually "
            "prior to compilation.");
        return false;
    }
    if (writes_ == ImageWrites::AtCheck) {
        make_image(name, plan);
    } else {
        plans_.insert_or_assign(name, plan);
    }
    return true;
}

void WadHandler::write_images(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        const auto planned = plans_.find(name);
        if (planned != plans_.end()) {
            make_image(name, planned->second);
            planned->second = ImagePlan{.from = ImagePlan::From::Output};
        }
    }
}

std::optional<ImageInfo> WadHandler::image_size(const std::string& name) const {
    const auto planned = plans_.find(name);
    if (planned == plans_.end()) {
        return std::nullopt;
    }
    switch (planned->second.from) {
    case ImagePlan::From::Output:
        return read_bmp_size(output_file(name));
    case ImagePlan::From::Input:
        return read_bmp_size(input_file(name));
    case ImagePlan::From::Package: {
        const IndexedImage& image = textures_.at(name);
        return ImageInfo{image.width, image.height};
    }
    case ImagePlan::From::Nowhere:
        break;
    }
    return std::nullopt;
}

std::filesystem::path WadHandler::output_file(const std::string& name) const {
    return outputdir_ / to_path(name + ".bmp");
}

std::filesystem::path WadHandler::input_file(const std::string& name) const {
    return filedir_ / to_path(name + ".bmp");
}

WadHandler::ImagePlan WadHandler::plan_image(const std::string& name) {
    using From = ImagePlan::From;
    // The search runs even when the file exists already: it records the package in
    // used_wads, which the worldspawn "wad" property is built from.
    const auto found = search_wads(name);
    const std::filesystem::path output = output_file(name);
    const std::filesystem::path input = input_file(name);
    if (std::filesystem::exists(output)) {
        return follow_source(name, output, input, found);
    }
    if (std::filesystem::exists(input)) {
        return {.from = From::Input};
    }
    if (found) {
        return {.from = From::Package, .package = *found};
    }
    return {.from = From::Nowhere};
}

void WadHandler::make_image(const std::string& name, const ImagePlan& plan) {
    const std::filesystem::path output = output_file(name);
    if (plan.from == ImagePlan::From::Input) {
        const std::filesystem::path input = input_file(name);
        if (plan.again) {
            replace_with_copy(input, output);
            logger.info("Texture " + name + " changed in " + to_native(input) + ": copied again");
        } else {
            copy_file_with_times(input, output);
        }
    } else if (plan.from == ImagePlan::From::Package) {
        if (plan.again) {
            const std::vector<std::uint8_t> bytes = encode_bmp8(textures_.at(name));
            replace_file(
                output, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                ReplaceSafety::Complete);
            logger.info("Texture " + name + " changed in " + to_native(plan.package) +
                        ": extracted again");
        } else {
            logger.info("Extracting " + name + " from " + to_native(plan.package) + ".");
            write_bmp8(output, textures_.at(name));
        }
    }
}

WadHandler::ImagePlan
WadHandler::follow_source(const std::string& name, const std::filesystem::path& output,
                          const std::filesystem::path& input,
                          const std::optional<std::filesystem::path>& package) {
    using From = ImagePlan::From;
    // The input folder's file wins over a package, as when the output's file was made. A
    // copy is that file whatever its format, so the two are compared byte for byte. In an
    // output folder that is the input folder, the file is its own source and stays.
    if (std::filesystem::exists(input)) {
        return copy_is_stale(input, output) ? ImagePlan{.from = From::Input, .again = true}
                                            : ImagePlan{.from = From::Output};
    }
    if (!package || !newer_than(*package, output)) {
        return {.from = From::Output};
    }
    // A file that is no 8-bit image cannot be the package's texture: it is written again.
    if (decode_bmp8(read_file_bytes(output)) != textures_.at(name)) {
        return {.from = From::Package, .again = true, .package = *package};
    }
    return {.from = From::Output};
}

void WadHandler::set_wadlist(const std::vector<std::string>& names,
                             const std::filesystem::path& map_path) {
    if (names.empty()) {
        return;
    }
    std::vector<std::filesystem::path> kept;
    for (const std::string& text : names) {
        if (text.empty()) {
            continue;
        }
        if (auto path = check_wad_path(to_path(text), map_path)) {
            kept.push_back(std::move(*path));
        }
    }
    // With nothing kept the list is empty and the next search computes it afresh.
    wad_list_ = std::move(kept);
}

std::optional<std::filesystem::path>
WadHandler::check_wad_path(const std::filesystem::path& wad,
                           const std::filesystem::path& map_path) const {
    if (path_exists(wad)) {
        return wad;
    }
    if (has_full_anchor(wad)) {
        return std::nullopt;
    }
    // Maps often name packages without their drive: try the Steam folder's, then the map's.
    for (const auto* base : {search_.steamdir ? &*search_.steamdir : nullptr, &map_path}) {
        if (base != nullptr && has_full_anchor(*base)) {
            std::filesystem::path joined = base->root_path() / wad;
            if (path_exists(joined)) {
                return joined;
            }
        }
    }
    return std::nullopt;
}

std::vector<std::filesystem::path> WadHandler::discovered_wads() const {
    std::vector<std::filesystem::path> found;
    if (const auto mod = search_.mod_path()) {
        found = mod_folder_wads(*mod);
    }
    const auto local = wads_in(filedir_);
    found.insert(found.end(), local.begin(), local.end());
    return found;
}

const std::vector<std::filesystem::path>& WadHandler::get_wad_list() {
    if (!wad_list_.empty()) {
        return wad_list_;
    }
    // Configured packages are neither filtered nor tested for existence.
    std::vector<std::filesystem::path> list = search_.wad_list;
    for (auto& path : discovered_wads()) {
        if (!is_skipped_package(path_stem(path))) {
            list.push_back(std::move(path));
        }
    }
    wad_list_ = std::move(list);
    return wad_list_;
}

Wad3Reader& WadHandler::get_wad_reader(const std::filesystem::path& path) {
    const auto hit = std::find_if(wads_.begin(), wads_.end(),
                                  [&](const auto& entry) { return same_path(entry.first, path); });
    if (hit != wads_.end()) {
        return *hit->second;
    }
    // The oldest leaves before the new one is opened, even if the opening then fails.
    if (cache_size_ > 0 && wads_.size() >= static_cast<std::size_t>(cache_size_)) {
        wads_.erase(wads_.begin());
    }
    auto reader = std::make_unique<Wad3Reader>(path);
    return *wads_.emplace_back(path, std::move(reader)).second;
}

std::optional<std::filesystem::path> WadHandler::search_wads(const std::string& name) {
    for (const auto& path : get_wad_list()) {
        const Wad3Reader& reader = get_wad_reader(path);
        if (!reader.contains(name)) {
            continue;
        }
        const bool recorded = std::any_of(used_wads_.begin(), used_wads_.end(),
                                          [&](const auto& used) { return same_path(used, path); });
        if (!recorded) {
            used_wads_.push_back(path);
        }
        textures_.insert_or_assign(name, reader.image(name));
        return path;
    }
    return std::nullopt;
}

Wad3Reader* WadHandler::check_wads(const std::string& name) {
    const auto found = search_wads(name);
    return found ? &get_wad_reader(*found) : nullptr;
}

const IndexedImage& WadHandler::get_texture(const std::string& name) const {
    const auto found = textures_.find(name);
    if (found == textures_.end()) {
        throw Error("Texture " + name + " was not found in any package");
    }
    return found->second;
}

} // namespace brushcast
