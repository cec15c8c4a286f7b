// Builds a whole studio model from sources held in memory, through every stage to the bytes,
// and checks each model built with the tests' own model reader. The input is a compile script
// (.qc) followed by source files, each "\n@@ NAME\n" and its bytes:
//
//   $modelname m.mdl ... $body studio "m" ... $sequence idle "m"
//   @@ m.smd
//   version 1 ...
//   @@ T.bmp
//   BM...
//
// A skin that the input does not hold is made up from its name (a few pixels, sized by the
// name's bytes), so that inputs get past their skins. A model refused with the writer's own
// errors is fine; any other exception, or a model that the reader finds at fault, is a crash.
// The seeds are the reference models' sources, their triangles cut to a few dozen.
#include "studio/limits.hpp"
#include "studio/model_build.hpp"
#include "studio/source_set.hpp"
#include "support/studio_model_check.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace brushcast;

constexpr std::string_view FILE_MARK = "\n@@ ";

// The name without the "./" that "$cd ." puts in front of it.
std::string plain_name(std::string_view name) {
    while (name.starts_with("./")) {
        name.remove_prefix(2);
    }
    return std::string(name);
}

// A skin of 1 to 24 x 1 to 24 pixels, from the name's bytes.
SkinImage made_up_skin(const std::string& name) {
    unsigned mix = 17;
    for (const char c : name) {
        mix = mix * 31 + static_cast<unsigned char>(c);
    }
    SkinImage image;
    image.width = 1 + static_cast<int>(mix % 24);
    image.height = 1 + static_cast<int>((mix / 24) % 24);
    const auto stride = static_cast<std::size_t>((image.width + 3) & ~3);
    image.pixels.resize(stride * static_cast<std::size_t>(image.height));
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        image.pixels[i] = static_cast<std::uint8_t>(i * 7 + mix);
    }
    for (std::size_t i = 0; i < image.palette.size(); ++i) {
        image.palette[i] = static_cast<std::uint8_t>(i / 3);
    }
    return image;
}

class InputSources final : public SourceSet {
public:
    // Takes the source files after the script; returns the script.
    std::string_view split(std::string_view input) {
        const std::size_t first = input.find(FILE_MARK);
        const std::string_view script = input.substr(0, first);
        std::size_t at = first;
        while (at != std::string_view::npos) {
            const std::size_t start = at + FILE_MARK.size();
            const std::size_t next = input.find(FILE_MARK, start);
            const std::string_view file = input.substr(start, next - start);
            const std::size_t line_end = file.find('\n');
            const std::string_view bytes =
                line_end == std::string_view::npos ? std::string_view() : file.substr(line_end + 1);
            files_.emplace(plain_name(file.substr(0, line_end)), bytes);
            at = next;
        }
        return script;
    }

    const SmdFile& smd(const std::string& name) override {
        const std::string key = plain_name(name);
        if (const auto found = smds_.find(key); found != smds_.end()) {
            return found->second;
        }
        const auto file = files_.find(key);
        if (file == files_.end()) {
            throw SourceError(name + ": not in the input");
        }
        return smds_.emplace(key, parse_smd(file->second, name)).first->second;
    }

    const SkinImage& skin(const std::string& name) override {
        const std::string key = plain_name(name);
        if (const auto found = skins_.find(key); found != skins_.end()) {
            return found->second;
        }
        const auto file = files_.find(key);
        if (file == files_.end()) {
            return skins_.emplace(key, made_up_skin(key)).first->second;
        }
        const std::string_view bytes = file->second;
        const std::span<const std::uint8_t> data(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        return skins_.emplace(key, parse_skin_bmp(data, name)).first->second;
    }

private:
    std::map<std::string, std::string_view> files_;
    std::map<std::string, SmdFile> smds_;
    std::map<std::string, SkinImage> skins_;
};

void require(bool holds) {
    if (!holds) {
        std::abort();
    }
}

void build_and_check(std::string_view script, InputSources& sources, TileRule tiles) {
    try {
        const StudioModelFile file = studio_model_file(script, "fuzz.qc", sources, tiles);
        require(file.summary.bytes == file.bytes.size());
        require(test::check_studio_model(file.bytes).empty());
    } catch (const ParseError&) {
    } catch (const StudioLimitError&) {
    } catch (const SourceError&) {
        // Refused with the writer's own errors: the expected outcome for most inputs.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputSources sources;
    const std::string_view script =
        sources.split(std::string_view(reinterpret_cast<const char*>(data), size));
    // Either rule for repeating textures, as the input's length falls: a mutation that adds or
    // removes a byte tries the other.
    build_and_check(script, sources, size % 2 == 0 ? TileRule::Keep : TileRule::Clamp);
    return 0;
}
