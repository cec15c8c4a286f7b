#pragma once
// Writes a model's triangles as a GoldSrc studio model source (.smd): a one-bone reference
// skeleton, then per triangle its texture and three vertex lines.

#include "export/raw_model.hpp"
#include "formats/base_reader.hpp"
#include "geometry/records.hpp"

#include <filesystem>
#include <span>
#include <string_view>

namespace brushcast {

// Writes "{name}.smd" in outputdir with the polygons in their order. The reader only tells
// whether positions and normals come from an .obj file (written in the order x, -z, y).
void write_smd(std::string_view name, std::span<Polygon* const> polygons,
               const std::filesystem::path& outputdir, const BaseReader& reader);
// Writes "{outname}.smd" in outputdir with all the model's polygons.
void write_smd(const RawModel& model, const std::filesystem::path& outputdir,
               const BaseReader& reader);

} // namespace brushcast
