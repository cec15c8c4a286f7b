#pragma once
// Writes a model's triangles as a GoldSrc studio model source (.smd): a one-bone reference
// skeleton, then per triangle its texture and three vertex lines.

#include "export/raw_model.hpp"
#include "formats/base_classes.hpp"

#include <filesystem>

namespace brushcast {

// Writes "{outname}.smd" in outputdir. The reader only tells whether positions and normals
// come from an .obj file (written in the order x, -z, y).
void write_smd(const RawModel& model, const std::filesystem::path& outputdir,
               const BaseReader& reader);

} // namespace brushcast
