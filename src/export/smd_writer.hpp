#pragma once
// Writes a model's triangles as a GoldSrc studio model source (.smd): a one-bone reference
// skeleton, then per triangle its texture and three vertex lines.

#include "formats/base_reader.hpp"
#include "geometry/records.hpp"

#include <filesystem>
#include <span>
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

// The numbers of a vertex line, each written "%.6f". Positions and normals of an .obj level
// are written in the order x, -z, y.
[[nodiscard]] inline Vector3D smd_axes(const Vector3D& v, bool obj_axes) noexcept {
    return obj_axes ? Vector3D(v.x, -v.z, v.y) : v;
}
[[nodiscard]] inline double smd_u(const Vertex& vertex) noexcept {
    return vertex.t.x;
}
[[nodiscard]] inline double smd_v(const Vertex& vertex) noexcept {
    return vertex.t.y + 1.0; // the compiler's v counts from the skin's bottom
}

// Where write_smd writes "{name}.smd".
[[nodiscard]] std::filesystem::path smd_path(std::string_view name,
                                             const std::filesystem::path& outputdir);

// Writes "{name}.smd" in outputdir with the polygons in their order. The reader only tells
// whether positions and normals come from an .obj file (written in the order x, -z, y).
void write_smd(std::string_view name, std::span<Polygon* const> polygons,
               const std::filesystem::path& outputdir, const BaseReader& reader);

} // namespace brushcast
