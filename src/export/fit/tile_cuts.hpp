#pragma once
// Texture tiles the stock GoldSrc compiler keeps. That compiler clamps every written texture
// coordinate (u, and v + 1) into [-1, 2] and builds each skin over the whole coordinate range
// of its triangles, so a brush texture that tiles comes out smeared. Cut along the lines
// where the written coordinates cross whole numbers, and each piece moved by whole tiles
// into [0, 1], a model shows in the game as it does in the editor.

#include "export/axis_order.hpp"
#include "export/fit/stock_counts.hpp"
#include "export/model/raw_model.hpp"
#include "geometry/records.hpp"
#include "geometry/texture.hpp"

#include <cstddef>
#include <span>
#include <vector>

namespace brushcast {

// A model whose triangles would make more pieces than this is written uncut.
inline constexpr std::size_t MAX_TILE_PIECES = 1000000;

// The pieces the polygons would make at most: for each, the tile cells that its box of
// written coordinates touches (1 for a polygon that is never cut: one of a chrome texture,
// or whose coordinates are not finite or lie beyond 2^40 tiles; the total saturates far
// beyond any limit). A coordinate within 1e-4 of a whole number counts as that number.
[[nodiscard]] std::size_t estimate_tile_pieces(std::span<Polygon* const> polygons);

// Appends to `out` the polygon itself when its written coordinates lie within [0, 1]
// already, or it is never cut; otherwise its pieces, cut along the tile lines and moved into
// [0, 1], each with vertices of its own (new records in `store`; the polygon and its vertices
// are not changed). A coordinate within 1e-4 of a whole number counts as lying on that tile
// line: no cut is made beside it, and once moved it is kept within [0, 1]. Pieces are fans of
// their convex outlines; pieces without area, in the level or as `view` places their
// corners, are left out.
void cut_along_tiles(Polygon& polygon, PolygonStore& store, std::vector<Polygon*>& out,
                     const CompilerView& view);

// Cuts every polygon of the model, its pieces seen as the compiler places the model's
// positions written in `axes`, unless the estimate is over MAX_TILE_PIECES: then the model
// stays as it is, with a WARNING.
void cut_model_along_tiles(RawModel& model, AxisOrder axes);

} // namespace brushcast
