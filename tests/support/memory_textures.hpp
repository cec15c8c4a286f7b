#pragma once
// A level's textures held in memory, for readers run by tests and fuzz targets: the texture
// search and the image lookup answer from a table of names and image sizes, so that reading
// writes no file and reads none but (when given a path only) the level. No GoogleTest here:
// the fuzz targets use it too.

#include "textures/bmp.hpp"
#include "textures/texture_images.hpp"
#include "textures/texture_names.hpp"
#include "textures/texture_source.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brushcast::test {

// The names that have an image, with its size.
struct ImageTable {
    std::map<std::string, ImageInfo> sizes{};
    // The size of the image of every name not in `sizes`; nothing: such a name has none.
    std::optional<ImageInfo> others{};

    [[nodiscard]] std::optional<ImageInfo> find(const std::string& name) const {
        if (const auto found = sizes.find(name); found != sizes.end()) {
            return found->second;
        }
        return others;
    }
};

// The search as the real one answers, without files: a name is found when it needs no image
// (skip and tool textures) or the table gives it one. Keeps what the reader asked and handed.
class MemoryTextureSource final : public TextureSource {
public:
    explicit MemoryTextureSource(ImageTable table) : table_(std::move(table)) {}

    bool check_texture(const std::string& name) override {
        checks->push_back(name);
        return is_skip_texture(name) || is_tool_texture(name) || table_.find(name).has_value();
    }
    void set_wadlist(const std::vector<std::string>& names,
                     const std::filesystem::path& /*map_path*/) override {
        handed_wads = names;
    }
    const std::vector<std::filesystem::path>& get_wad_list() override { return no_wads_; }
    [[nodiscard]] const std::vector<std::filesystem::path>& used_wads() const override {
        return no_wads_;
    }

    // Every check_texture, in order; shared, so that it outlives a reader that failed (and
    // took the source with it).
    std::shared_ptr<std::vector<std::string>> checks = std::make_shared<std::vector<std::string>>();
    std::vector<std::string> handed_wads; // the last set_wadlist
private:
    ImageTable table_;
    std::vector<std::filesystem::path> no_wads_;
};

class MemoryImages final : public TextureImages {
public:
    explicit MemoryImages(ImageTable table) : table_(std::move(table)) {}

    [[nodiscard]] std::optional<ImageInfo> size_of(const std::string& name) override {
        lookups.push_back(name);
        return table_.find(name);
    }

    std::vector<std::string> lookups; // every size_of, in order
private:
    ImageTable table_;
};

// A search and an image lookup that answer from the table.
inline LevelTextures textures_in_memory(const ImageTable& table) {
    return {std::make_unique<MemoryTextureSource>(table), std::make_unique<MemoryImages>(table)};
}

// Every name has an image of `size` (16 x 16 by default).
inline LevelTextures every_texture_in_memory(ImageInfo size = {16, 16}) {
    return textures_in_memory(ImageTable{{}, size});
}

// The search of a reader built with textures_in_memory.
inline MemoryTextureSource& memory_source(TextureSource& source) {
    return dynamic_cast<MemoryTextureSource&>(source);
}

} // namespace brushcast::test
