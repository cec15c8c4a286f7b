#pragma once
// The built-in model writer's front door: a compile script (.qc) as text and the .smd files
// and skins it names, from a source set, become the studio model (.mdl) that the Half-Life
// SDK's compiler writes from them, as bytes. Nothing here reads or writes a file. A model
// beyond the compiler's or the engine's limits is refused, never built broken.

#include "studio/model.hpp"
#include "studio/source_set.hpp"
#include "studio/stages/skins.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brushcast {

struct StudioModelSummary {
    std::size_t body_parts = 0;
    std::size_t vertices = 0;  // over all body parts
    std::size_t normals = 0;   // over all body parts
    std::size_t triangles = 0; // over all body parts
    std::size_t textures = 0;
    std::size_t bytes = 0;
};

// The model from the script `qc` (`qc_source` names it in messages) and the sources it names,
// taken from `sources`. `tiles` says how textures whose coordinates leave [0, 1] are written;
// with TileRule::Clamp the file is the SDK compiler's. Throws ParseError for a source the
// compiler's rules cannot read (naming it), StudioLimitError for a model beyond a limit, and
// what the source set throws for a source it cannot hand out.
[[nodiscard]] StudioModel build_studio_model(std::string_view qc, std::string_view qc_source,
                                             SourceSet& sources, TileRule tiles);

// A model's file as the compiler writes it.
struct StudioModelFile {
    std::string name; // where "$modelname" puts it, relative to the script's folder
    std::vector<std::uint8_t> bytes;
    StudioModelSummary summary;
};

// The model laid out as bytes; throws as build_studio_model does.
[[nodiscard]] StudioModelFile studio_model_file(std::string_view qc, std::string_view qc_source,
                                                SourceSet& sources, TileRule tiles);

} // namespace brushcast
