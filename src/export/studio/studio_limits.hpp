#pragma once
// What the GoldSrc model compiler and engine hold a studio model to, and the error that
// refuses a model beyond them: the writer never writes a model that breaks the game.

#include "platform/errors.hpp"

#include <cstddef>

namespace brushcast {

inline constexpr std::size_t STUDIO_MAX_VERTICES = 2048;     // per body part
inline constexpr std::size_t STUDIO_MAX_NORMALS = 2048;      // per body part
inline constexpr std::size_t STUDIO_MAX_MESHES = 256;        // per body part
inline constexpr std::size_t STUDIO_MAX_BODY_PARTS = 32;     // per model
inline constexpr std::size_t STUDIO_MAX_TEXTURES = 100;      // per model
inline constexpr std::size_t STUDIO_MAX_SKIN_BYTES = 307200; // width * height + 768
inline constexpr std::size_t STUDIO_MAX_MODEL_NAME = 63;     // bytes of the header's name
inline constexpr std::size_t STUDIO_NAME_FIELD = 64;         // body part, model, texture names

// A model the writer will not write; the text says what is over which limit.
class StudioLimitError : public Error {
public:
    using Error::Error;
    [[nodiscard]] std::string_view kind() const noexcept override { return "StudioLimitError"; }
};

} // namespace brushcast
