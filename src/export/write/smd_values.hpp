#pragma once
// What the model compiler reads from a .smd file that write_smd writes, made from the
// polygons without the text: the built-in model writer takes it instead of reading back the
// file just written.

#include "export/axis_order.hpp"
#include "geometry/records.hpp"
#include "studio/smd_reader.hpp"

#include <optional>
#include <span>

namespace brushcast {

// parse_smd of the text write_smd writes for `polygons`, value for value. None where only
// the text's reading can tell (a texture name outside printable ASCII or too long for the
// compiler, a number of ten whole digits or more, a value exactly halfway between two
// floats): the caller then reads the file.
[[nodiscard]] std::optional<SmdFile> smd_values(std::span<Polygon* const> polygons, AxisOrder axes);

} // namespace brushcast
