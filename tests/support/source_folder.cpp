/*
 * Reads a model's .smd and skin sources as "{folder}/{name}" and parses each file at most once.
 * The parsed result is kept in a map by name, so a repeated request returns the same object.
 * build_model_from_files reads the .qc itself and builds the model against a SourceFolder over the
 * .qc's folder.
 */
#include "support/source_folder.hpp"

#include "platform/byte_reader.hpp"
#include "platform/paths.hpp"

#include <string_view>
#include <vector>

namespace brushcast::test {

namespace fs = std::filesystem;

namespace {

// ParseError is caught first so that it passes through unchanged. Any other Error is rethrown as
// SourceError with the same message.
std::vector<std::uint8_t> read_source(const fs::path& path) {
    try {
        return read_file_bytes(path);
    } catch (const ParseError&) {
        throw;
    } catch (const Error& error) {
        throw SourceError(error.what());
    }
}

// The view lives only as long as the vector; at the callers below, that is the end of the full
// expression.
std::string_view text_of(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

} // namespace

const SmdFile& SourceFolder::smd(const std::string& name) {
    if (const auto found = smds_.find(name); found != smds_.end()) {
        return found->second;
    }
    SmdFile values = parse_smd(text_of(read_source(folder_ / to_path(name))), describe(name));
    // References into a std::map survive later insertions, so earlier returned references stay
    // valid.
    return smds_.emplace(name, std::move(values)).first->second;
}

const SkinImage& SourceFolder::skin(const std::string& name) {
    if (const auto found = skins_.find(name); found != skins_.end()) {
        return found->second;
    }
    SkinImage image = parse_skin_bmp(read_source(folder_ / to_path(name)), describe(name));
    return skins_.emplace(name, std::move(image)).first->second;
}

std::string SourceFolder::describe(const std::string& name) const {
    return path_text(folder_ / to_path(name));
}

StudioModel build_model_from_files(const fs::path& qc_file, TileRule tiles) {
    SourceFolder sources(folder_of(qc_file));
    return build_studio_model(text_of(read_file_bytes(qc_file)), path_text(qc_file), sources,
                              tiles);
}

} // namespace brushcast::test
