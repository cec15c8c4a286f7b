#pragma once
// The built-in model writer: reads a compile script (.qc) with the .smd and .bmp files it
// names, as the GoldSrc model compiler reads them, and writes the studio model (.mdl) that
// the Half-Life SDK's compiler writes from them. A model beyond the compiler's or the
// engine's limits is refused, never written broken.

#include "studio/model.hpp"
#include "studio/skin_reader.hpp"
#include "studio/smd_reader.hpp"
#include "studio/stages/skins.hpp"

#include <cstddef>
#include <filesystem>
#include <map>

namespace brushcast {

struct StudioModelSummary {
    std::size_t body_parts = 0;
    std::size_t vertices = 0;  // over all body parts
    std::size_t normals = 0;   // over all body parts
    std::size_t triangles = 0; // over all body parts
    std::size_t textures = 0;
    std::size_t bytes = 0;
};

// Sources the writer takes without reading their files, by their lexically normal paths:
// .smd files whose reading the caller holds, and the skins of earlier models of the run
// (added as they are read; a run does not change its textures).
struct HeldSources {
    std::map<std::filesystem::path, SmdFile> smds;
    std::map<std::filesystem::path, SkinImage> skins;
};

// The model from `qc_file` and its sources: the .qc's folder is where the compiler would
// run, so "$cd" and "$cdtexture" count from it. `tiles` says how textures whose coordinates
// leave [0, 1] are written; with TileRule::Clamp the file is the SDK compiler's. Throws
// ParseError for a source the compiler's rules cannot read (naming the file),
// StudioLimitError for a model beyond a limit, and the file errors of a source that cannot
// be read.
[[nodiscard]] StudioModel build_studio_model(const std::filesystem::path& qc_file, TileRule tiles);
[[nodiscard]] StudioModel build_studio_model(const std::filesystem::path& qc_file, TileRule tiles,
                                             HeldSources& held);

[[nodiscard]] StudioModelSummary summarise(const StudioModel& model, std::size_t bytes);

struct WrittenStudioModel {
    std::filesystem::path path; // where "$modelname" put it, beside the .qc
    StudioModelSummary summary;
};

// Builds the model and writes it where "$modelname" names it, relative to the .qc's
// folder: to a fresh file first, moved into place only when whole, so a failure leaves any
// earlier model as it was. Throws as build_studio_model does.
WrittenStudioModel write_studio_model(const std::filesystem::path& qc_file, TileRule tiles);
WrittenStudioModel write_studio_model(const std::filesystem::path& qc_file, TileRule tiles,
                                      HeldSources& held);

} // namespace brushcast
