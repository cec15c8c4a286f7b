#pragma once
// How a model is written: as one body part, or, when it is too large for the stock GoldSrc
// compiler and engine and fitting is asked for, as several spatially compact body parts that
// each fit. Also the warnings of a model over a stock limit, and the check that no part's
// file takes the name of another model's.

#include "export/export_options.hpp"
#include "export/fit/stock_counts.hpp"
#include "export/model/raw_model.hpp"
#include "formats/scene.hpp"
#include "geometry/records.hpp"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brushcast {

// What a part made by fitting may hold: below the stock limits by a margin that the
// compiler's float rounding cannot eat.
inline constexpr PartSizes FIT_PART_LIMITS{STUDIO_MAX_TRIANGLES, 2000, 2000};

struct BodyPart {
    std::string name; // the .smd file's stem
    std::span<Polygon* const> polygons;
    PartSizes sizes;
};

// The body parts of one model, in writing order. A single part views the model's own
// polygon list; split parts view `storage` (moving the layout keeps both in place).
struct BodyLayout {
    std::vector<BodyPart> parts;
    std::size_t textures = 0; // distinct texture names of the whole model
    std::vector<Polygon*> storage;
};

// The model's body parts: one part, unless `fit` is on and the whole model is over a
// per-part limit; then parts within FIT_PART_LIMITS, formed by splitting the triangles at
// the median of their centres along the longest axis until each part fits. The same model
// gives the same parts; each part keeps the model's order of its triangles.
[[nodiscard]] BodyLayout lay_out_body(const RawModel& model, AxisOrder axes, bool fit);

// What to do about a model over a limit: of a body part, or (OWN_MODELS) of a whole model.
inline constexpr std::string_view OWN_MODELS = "split it into own func_brushcast models";
[[nodiscard]] std::string part_limit_advice(bool fitting);

// Logs a WARNING for each stock limit that the model's layout is over, and, unless the run
// writes models that keep their tiles, one for texture coordinates the stock compiler clamps.
void report_stock_limits(const RawModel& model, const BodyLayout& layout, bool fitting,
                         bool keeps_tiles);

// Throws when a body part's file name (from the second part on) is the name of another
// model's file, as file names compare (file_name_key). A layout's first part bears its model's
// name.
void check_part_names(std::span<const BodyLayout> layouts);

} // namespace brushcast
