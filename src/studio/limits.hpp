#pragma once
// What the GoldSrc model compiler and engine hold a studio model to, and the error that
// refuses a model beyond them: the writer never writes a model that breaks the game.

#include "platform/errors.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace brushcast {

// The stock compiler's and engine's limits: the writer refuses a model beyond them, and the
// limits report warns of one before a compiler is run.
inline constexpr std::size_t STUDIO_MAX_TRIANGLES = 20000;   // per body part
inline constexpr std::size_t STUDIO_MAX_VERTICES = 2048;     // per body part
inline constexpr std::size_t STUDIO_MAX_NORMALS = 2048;      // per body part
inline constexpr std::size_t STUDIO_MAX_MESHES = 256;        // per body part
inline constexpr std::size_t STUDIO_MAX_BODY_PARTS = 32;     // per model
inline constexpr std::size_t STUDIO_MAX_TEXTURES = 100;      // per model
inline constexpr std::size_t STUDIO_MAX_SKIN_BYTES = 307200; // width * height + 768
inline constexpr std::size_t STUDIO_MAX_MODEL_NAME = 63;     // bytes of the header's name
inline constexpr std::size_t STUDIO_NAME_FIELD = 64;         // body part, model, texture names
inline constexpr std::size_t STUDIO_SHORT_NAME_FIELD = 32;   // bone name, sequence label
// (a bone name or sequence label may fill its field: it is read up to the field's end)

// What a designer can do about a model over a limit.
enum class StudioRemedy {
    FitOrSplit,  // fewer vertices, normals or meshes per body part
    Split,       // fewer body parts or textures per model
    CutTiles,    // smaller skins or texture coordinates
    MoveCloser,  // positions nearer the origin
    ShorterName, // a name that fits its field
    None,
};

// A model the writer will not write; the text says what is over which limit.
class StudioLimitError : public Error {
public:
    StudioLimitError(const std::string& message, StudioRemedy remedy,
                     std::source_location where = std::source_location::current())
        : Error(message, where), remedy_(remedy) {}

    [[nodiscard]] std::string_view kind() const noexcept override { return "StudioLimitError"; }
    [[nodiscard]] StudioRemedy remedy() const noexcept { return remedy_; }

private:
    StudioRemedy remedy_;
};

// Refuses a name that does not fit a field of `field` bytes with its terminating zero
// (StudioRemedy::ShorterName); `what` says whose name it is.
void check_name(std::string_view what, const std::string& name, std::size_t field);

} // namespace brushcast
