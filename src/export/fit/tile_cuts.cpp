#include "export/fit/tile_cuts.hpp"

#include "export/write/smd_writer.hpp"
#include "geometry/outline_cuts.hpp"
#include "geometry/records.hpp"
#include "platform/logger.hpp"
#include "studio/chrome_name.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace brushcast {

namespace {

const Logger logger{"export"};

constexpr std::size_t U = 0;
constexpr std::size_t W = 1; // the written v: v + 1

// Coordinates beyond this many tiles are not cut: no texture repeats so often, and there a
// double can hardly tell the whole numbers of a tile from its inside.
constexpr double MAX_TILES = 1099511627776.0; // 2^40

// Fan triangles whose doubled area is no larger are left out: they show nothing.
constexpr double MIN_DOUBLE_AREA = 1e-9;

// A written coordinate this close to a whole number counts as that number. The editors'
// single-precision arithmetic leaves face edges that lie on a tile line some 1e-5 off it;
// cut there, they would make pieces a hair wide, which the compiler's truncation flattens.
constexpr double ON_WHOLE = 1e-4;

OutlineCorner corner_of(const Vertex& vertex) {
    return {vertex.v, vertex.n, {smd_u(vertex), smd_v(vertex)}, vertex.flipped, &vertex};
}

// The tiles that the written coordinates [lo, hi] touch along one axis: from `first` up to,
// but not including, `last`. A range on a whole number lies in the tile that starts there.
struct TileSpan {
    double first = 0.0;
    double last = 0.0;
};

// floor and ceil without a library call where a conversion to a whole number is exact.
double floor_of(double x) noexcept {
    constexpr double EXACT = 4503599627370496.0; // 2^52: beyond it every double is whole
    if (!(std::fabs(x) < EXACT)) {
        return x;
    }
    const auto whole = static_cast<double>(static_cast<std::int64_t>(x));
    return whole > x ? whole - 1.0 : whole;
}

double ceil_of(double x) noexcept {
    return -floor_of(-x);
}

// The coordinate as the cuts take it: within ON_WHOLE of a whole number, that number.
double as_cut(double x) noexcept {
    const double whole = floor_of(x + 0.5);
    return std::fabs(x - whole) <= ON_WHOLE ? whole : x;
}

TileSpan tiles_of(double lo, double hi) {
    const double first = floor_of(as_cut(lo));
    return {first, std::max(ceil_of(as_cut(hi)), first + 1.0)};
}

// A moved coordinate within [0, 1]: a corner that counts as lying on a tile line may lie a
// hair beyond it.
double within_tile(double x) noexcept {
    return x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x);
}

// The tiles that a polygon's box of written coordinates touches; none when a coordinate is
// not finite, and for chrome, whose coordinates the compiler and the engine replace.
struct TileBox {
    TileSpan u;
    TileSpan w;
};

std::optional<TileBox> tile_box(const Polygon& polygon) {
    if (is_chrome_name(polygon.texture)) {
        return std::nullopt;
    }
    const Vertex& a = *polygon.vertices[0];
    const Vertex& b = *polygon.vertices[1];
    const Vertex& c = *polygon.vertices[2];
    const std::array<double, 3> u{smd_u(a), smd_u(b), smd_u(c)};
    const std::array<double, 3> w{smd_v(a), smd_v(b), smd_v(c)};
    const auto cuttable = [](double x) { return std::fabs(x) < MAX_TILES; }; // not for NaN
    if (!std::all_of(u.begin(), u.end(), cuttable) || !std::all_of(w.begin(), w.end(), cuttable)) {
        return std::nullopt;
    }
    const auto [u_lo, u_hi] = std::minmax({u[0], u[1], u[2]});
    const auto [w_lo, w_hi] = std::minmax({w[0], w[1], w[2]});
    return TileBox{tiles_of(u_lo, u_hi), tiles_of(w_lo, w_hi)};
}

// The pieces a polygon makes at most: the tiles of its box.
double tiles_touched(const std::optional<TileBox>& box) {
    return box ? (box->u.last - box->u.first) * (box->w.last - box->w.first) : 1.0;
}

// Estimates stop growing here, far beyond any limit but within a size_t.
constexpr double SATURATED = 1e18;

// Cuts polygons into pieces inside single tiles; its outlines are reused from one polygon to
// the next.
class TileCutter {
public:
    TileCutter(PolygonStore& store, std::vector<Polygon*>& out, const CompilerView& view)
        : store_(store), out_(out), view_(view) {}

    // `box` is the polygon's tile_box.
    void cut(Polygon& polygon, const std::optional<TileBox>& box) {
        if (!box) {
            out_.push_back(&polygon); // nothing to cut along
            return;
        }
        const auto& [u_tiles, w_tiles] = *box;
        if (u_tiles.last - u_tiles.first == 1.0 && w_tiles.last - w_tiles.first == 1.0) {
            if (u_tiles.first == 0.0 && w_tiles.first == 0.0 && within_first_tile(polygon)) {
                out_.push_back(&polygon);
            } else {
                move(polygon, u_tiles.first, w_tiles.first);
            }
            return;
        }
        Outline& triangle = rest_[0];
        triangle.clear();
        for (const Vertex* vertex : polygon.vertices) {
            triangle.push_back(corner_of(*vertex));
        }
        cut_strips(polygon, u_tiles);
    }

private:
    // Cuts the outline in rest_[0] along u into strips, and each strip along the written v.
    void cut_strips(const Polygon& polygon, const TileSpan& tiles) {
        for (double line = tiles.first + 1.0; line < tiles.last; line += 1.0) {
            split_outline(rest_[0], U, line, ON_WHOLE, strip_, rest_[1]);
            cut_cells(polygon, strip_, line - 1.0);
            std::swap(rest_[0], rest_[1]);
        }
        cut_cells(polygon, rest_[0], tiles.last - 1.0);
    }

    void cut_cells(const Polygon& polygon, const Outline& strip, double u_tile) {
        const auto [lo, hi] = outline_extent(strip, W);
        const TileSpan tiles = tiles_of(lo, hi);
        cell_rest_[0] = strip;
        for (double line = tiles.first + 1.0; line < tiles.last; line += 1.0) {
            split_outline(cell_rest_[0], W, line, ON_WHOLE, cell_, cell_rest_[1]);
            emit(cell_, polygon, u_tile, line - 1.0);
            std::swap(cell_rest_[0], cell_rest_[1]);
        }
        emit(cell_rest_[0], polygon, u_tile, tiles.last - 1.0);
    }

    // A triangle within one tile, moved by whole tiles into the first.
    void move(const Polygon& polygon, double u_tile, double w_tile) {
        std::array<Vertex*, 3> vertices{};
        for (std::size_t i = 0; i < 3; ++i) {
            vertices[i] = moved(corner_of(*polygon.vertices[i]), u_tile, w_tile);
        }
        out_.push_back(
            &store_.polygons.emplace_back(Polygon{vertices, polygon.texture, polygon.flipped}));
    }

    // The outline as a fan of new triangles with their own vertices, moved by whole tiles so
    // that its written coordinates lie in [0, 1]. The triangles of a fan share its vertices;
    // those without area, in the level or once the compiler has truncated their corners,
    // are left out.
    void emit(const Outline& outline, const Polygon& polygon, double u_tile, double w_tile) {
        made_.assign(outline.size(), nullptr);
        const auto vertex = [&](std::size_t i) {
            if (made_[i] == nullptr) {
                made_[i] = moved(outline[i], u_tile, w_tile);
            }
            return made_[i];
        };
        for (std::size_t m = 2; m < outline.size(); ++m) {
            if (has_area(outline[0].v, outline[m - 1].v, outline[m].v) &&
                view_.has_area(outline[0].v, outline[m - 1].v, outline[m].v)) {
                out_.push_back(&store_.polygons.emplace_back(Polygon{
                    {vertex(0), vertex(m - 1), vertex(m)}, polygon.texture, polygon.flipped}));
            }
        }
    }

    // A new vertex for the corner moved by whole tiles. The triangles of a face share their
    // vertices: a vertex moved by the same tiles for one of them serves the next too.
    Vertex* moved(const OutlineCorner& corner, double u_tile, double w_tile) {
        const auto make = [&] {
            const double u = within_tile(corner.uv[U] - u_tile);
            const double w = within_tile(corner.uv[W] - w_tile);
            return &store_.vertices.emplace_back(
                Vertex{corner.v, Vector3D(u, w - 1.0, 0.0), corner.n, corner.flipped});
        };
        if (corner.source == nullptr) {
            return make();
        }
        Moved& slot = moved_[(std::bit_cast<std::uintptr_t>(corner.source) >> 4U) % moved_.size()];
        if (slot.source != corner.source || slot.u_tile != u_tile || slot.w_tile != w_tile) {
            slot = {corner.source, u_tile, w_tile, make()};
        }
        return slot.vertex;
    }

    static bool has_area(const Vector3D& a, const Vector3D& b, const Vector3D& c) {
        return (b - a).cross(c - a).mag() > MIN_DOUBLE_AREA;
    }

    // Whether the polygon's written coordinates lie within [0, 1] as they are.
    static bool within_first_tile(const Polygon& polygon) {
        return std::all_of(polygon.vertices.begin(), polygon.vertices.end(), [](const Vertex* v) {
            const double u = smd_u(*v);
            const double w = smd_v(*v);
            return u >= 0.0 && u <= 1.0 && w >= 0.0 && w <= 1.0;
        });
    }

    PolygonStore& store_;
    std::vector<Polygon*>& out_;
    const CompilerView& view_;
    std::array<Outline, 2> rest_;
    Outline strip_;
    std::array<Outline, 2> cell_rest_;
    Outline cell_;
    std::vector<Vertex*> made_; // the vertices of the outline being emitted, when made
    struct Moved {
        const Vertex* source = nullptr;
        double u_tile = 0.0;
        double w_tile = 0.0;
        Vertex* vertex = nullptr;
    };
    std::array<Moved, 64> moved_{};
};

} // namespace

std::size_t estimate_tile_pieces(std::span<Polygon* const> polygons) {
    double total = 0.0;
    for (const Polygon* polygon : polygons) {
        total += tiles_touched(tile_box(*polygon));
        if (total >= SATURATED) {
            return static_cast<std::size_t>(SATURATED);
        }
    }
    return static_cast<std::size_t>(total);
}

void cut_along_tiles(Polygon& polygon, PolygonStore& store, std::vector<Polygon*>& out,
                     const CompilerView& view) {
    TileCutter(store, out, view).cut(polygon, tile_box(polygon));
}

void cut_model_along_tiles(RawModel& model, AxisOrder axes) {
    PolygonStore& store = *model.made_store;
    const std::size_t vertices_before = store.vertices.size();
    const std::size_t polygons_before = store.polygons.size();
    const auto leave_uncut = [&](double estimate) {
        store.vertices.shrink_to(vertices_before);
        store.polygons.shrink_to(polygons_before);
        logger.warning("Model " + model.outname + ": cutting its textures along their tiles " +
                       "would make up to " + std::to_string(static_cast<std::size_t>(estimate)) +
                       " triangles, more than " + std::to_string(MAX_TILE_PIECES) +
                       "; it is written uncut, and the stock GoldSrc compiler will smear its " +
                       "tiled textures");
    };
    const std::span<Polygon* const> polygons(model.polygons);
    // The estimate grows with the cutting, which stops before it makes too many pieces. An
    // eighth of the way through, a model that looks too large is estimated whole first, so
    // that little is cut in vain.
    const std::size_t look_ahead_at = polygons.size() / 8;
    const auto limit = static_cast<double>(MAX_TILE_PIECES);
    std::vector<Polygon*> pieces;
    pieces.reserve(polygons.size());
    const CompilerView view(model.scale, axes);
    TileCutter cutter(store, pieces, view);
    double estimate = 0.0;
    for (std::size_t i = 0; i < polygons.size(); ++i) {
        const std::optional<TileBox> box = tile_box(*polygons[i]);
        estimate += tiles_touched(box);
        const bool projected_over =
            i == look_ahead_at &&
            estimate * static_cast<double>(polygons.size()) / static_cast<double>(i + 1) > limit;
        if (estimate > limit || projected_over) {
            const double whole = std::min(
                SATURATED,
                estimate + static_cast<double>(estimate_tile_pieces(polygons.subspan(i + 1))));
            if (whole > limit) {
                leave_uncut(whole);
                return;
            }
        }
        cutter.cut(*polygons[i], box);
    }
    if (!pieces.empty()) { // a model of triangles without area only stays as it is
        model.polygons = std::move(pieces);
    }
}

} // namespace brushcast
