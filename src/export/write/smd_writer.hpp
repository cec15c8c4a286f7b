#pragma once
// Writes a model's triangles as a GoldSrc studio model source (.smd): a one-bone reference
// skeleton, then per triangle its texture and three vertex lines.

#include "export/axis_order.hpp"
#include "geometry/records.hpp"

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace brushcast {

// What every .smd file starts with: the one bone at rest, then the triangles' block.
inline constexpr std::string_view SMD_HEADER = "version 1\n"
                                               "nodes\n"
                                               "0 \"root\" -1\n"
                                               "end\n"
                                               "skeleton\n"
                                               "time 0\n"
                                               "0 0 0 0 0 0 0\n"
                                               "end\n"
                                               "triangles\n";

// The texture coordinates of a vertex line, each written "%.6f" (its position and normal are
// written_axes of the record's).
[[nodiscard]] inline double smd_u(const Vertex& vertex) noexcept {
    return vertex.t.x;
}
[[nodiscard]] inline double smd_v(const Vertex& vertex) noexcept {
    return vertex.t.y + 1.0; // the compiler's v counts from the skin's bottom
}

// Where write_smd writes "{name}.smd".
[[nodiscard]] std::filesystem::path smd_path(std::string_view name,
                                             const std::filesystem::path& outputdir);

// Writes "{name}.smd" in outputdir with the polygons in their order.
void write_smd(std::string_view name, std::span<Polygon* const> polygons,
               const std::filesystem::path& outputdir, AxisOrder axes);
// Writes as write_smd does and returns the text it wrote.
[[nodiscard]] std::string write_smd_text(std::string_view name, std::span<Polygon* const> polygons,
                                         const std::filesystem::path& outputdir, AxisOrder axes);

} // namespace brushcast
