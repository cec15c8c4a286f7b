#pragma once
// The skins of a model as the stock engine gets them: its renderer refuses or shrinks a skin
// with a side over 512 pixels, and the compilers keep only the bottom-left 64 x 64 pixels of a
// chrome image. A skin is sized as the writers size it: the compiler clamps the coordinates
// into [-1, 2] and keeps the pixels they reach (the width rounded up to a multiple of 4); the
// built-in writer does the same for a texture within its first tile and keeps the whole image
// of one that repeats.

#include "export/fit/body_parts.hpp"
#include "export/model/raw_model.hpp"
#include "textures/bmp.hpp"

#include <cfloat>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brushcast {

inline constexpr int ENGINE_MAX_SKIN_SIDE = 512;
inline constexpr int CHROME_SKIN_SIDE = 64;

// The sizes of the images that the compiler reads beside the .qc ("{texture}.bmp" in the
// run's output folder), each read once a run; nothing for an image that is missing or
// unreadable (reported where it is read).
class SkinImageSizes {
public:
    [[nodiscard]] std::optional<ImageInfo> size(const std::filesystem::path& folder,
                                                const std::string& texture);

private:
    std::map<std::string, std::optional<ImageInfo>, std::less<>> sizes_;
};

// A texture's corners in a model: the extremes of their coordinates as the compiler reads
// them, and whether one leaves the first tile.
struct TextureCorners {
    std::string texture;
    float min_u = FLT_MAX;
    float max_u = -FLT_MAX;
    float min_v = FLT_MAX;
    float max_v = -FLT_MAX;
    bool repeats = false;
};

// The model's textures in the order first met.
[[nodiscard]] std::vector<TextureCorners> texture_corners(const BodyLayout& layout);

// The size of the skin that a texture of the model with this image becomes, from the extremes
// of its coordinates; `keeps_tiles`: the run writes with the built-in writer. Where the
// compiler moves triangles by whole tiles (coordinates that span more than one tile), the size
// from the corners as written is the most it can be, and exact from the settled ones.
[[nodiscard]] ImageInfo skin_size(const TextureCorners& corners, const ImageInfo& image,
                                  bool keeps_tiles);

[[nodiscard]] constexpr int padded_width(int width) noexcept {
    return (width + 3) & ~3;
}

// A WARNING for each skin of the model with a side over 512 pixels, and an INFO line for each
// chrome image that is not 64 x 64.
void report_skin_sizes(const RawModel& model, const BodyLayout& layout, bool keeps_tiles,
                       const std::filesystem::path& outputdir, SkinImageSizes& images);

} // namespace brushcast
