#include "export/smoothing.hpp"

#include <algorithm>
#include <cmath>

namespace brushcast {

namespace {

// Cells of a quarter unit: far wider than EPSILON, so a lookup touches one cell in most
// cases and at most two per axis. The shift keeps cell borders off the editor grid, where
// most positions lie.
constexpr double CELL_SCALE = 4.0;
constexpr double CELL_SHIFT = 0.3819660112501051;
// Wider than EPSILON, so that rounding in position +- margin never misses a cell in which a
// key within tolerance can lie.
constexpr double MARGIN = 2.0 * EPSILON;
// Cell coordinates are clamped here: far beyond any level, and safe to convert to int64.
constexpr double CELL_LIMIT = 1152921504606846976.0; // 2^60

std::int64_t cell_coordinate(double value) {
    const double cell = std::floor(value * CELL_SCALE + CELL_SHIFT);
    if (!(cell > -CELL_LIMIT)) {
        return -static_cast<std::int64_t>(CELL_LIMIT);
    }
    if (!(cell < CELL_LIMIT)) {
        return static_cast<std::int64_t>(CELL_LIMIT);
    }
    return static_cast<std::int64_t>(cell);
}

// A position with an infinite or NaN component equals no other by tolerance.
bool is_finite(const Vector3D& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

std::uint64_t mix(std::uint64_t h) {
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebULL;
    return h ^ (h >> 31);
}

// Each numerically distinct normal once (0 and -0 alike), in first-seen order.
template <class Entries> std::vector<Vector3D> distinct_normals(const Entries& entries) {
    std::vector<Vector3D> normals;
    for (const Vertex* entry : entries) {
        const bool seen = std::any_of(normals.begin(), normals.end(),
                                      [&](const Vector3D& n) { return n.same(entry->n); });
        if (!seen) {
            normals.push_back(entry->n);
        }
    }
    return normals;
}

} // namespace

PositionMap::CellIndex PositionMap::cell_of(const Vector3D& position, double shift) {
    return {cell_coordinate(position.x + shift), cell_coordinate(position.y + shift),
            cell_coordinate(position.z + shift)};
}

std::size_t PositionMap::slot_of(const CellIndex& index) const {
    const std::uint64_t hash =
        mix(static_cast<std::uint64_t>(index[0]) ^
            mix(static_cast<std::uint64_t>(index[1]) ^ mix(static_cast<std::uint64_t>(index[2]))));
    const std::size_t mask = cells_.size() - 1;
    for (std::size_t slot = static_cast<std::size_t>(hash) & mask;; slot = (slot + 1) & mask) {
        const Cell& cell = cells_[slot];
        if (cell.head == NONE || cell.index == index) {
            return slot;
        }
    }
}

std::size_t PositionMap::first_match_in(const CellIndex& index, const Vector3D& position,
                                        std::size_t best) const {
    const Cell& cell = cells_[slot_of(index)];
    for (std::size_t key = cell.head; key != NONE && key < best; key = next_in_cell_[key]) {
        if (keys_[key] == position) {
            return key;
        }
    }
    return best;
}

std::optional<std::size_t> PositionMap::find(const Vector3D& position) const {
    if (used_cells_ == 0 || !is_finite(position)) {
        return std::nullopt;
    }
    const CellIndex lo = cell_of(position, -MARGIN);
    const CellIndex hi = cell_of(position, MARGIN);
    std::size_t best = NONE;
    for (std::int64_t x = lo[0]; x <= hi[0]; ++x) {
        for (std::int64_t y = lo[1]; y <= hi[1]; ++y) {
            for (std::int64_t z = lo[2]; z <= hi[2]; ++z) {
                best = first_match_in({x, y, z}, position, best);
            }
        }
    }
    return best == NONE ? std::nullopt : std::optional<std::size_t>(best);
}

void PositionMap::grow() {
    std::vector<Cell> old = std::move(cells_);
    cells_.assign(old.empty() ? 64 : old.size() * 2, Cell{});
    for (const Cell& cell : old) {
        if (cell.head != NONE) {
            cells_[slot_of(cell.index)] = cell;
        }
    }
}

std::size_t PositionMap::add_key(const Vector3D& position) {
    const std::size_t key = keys_.size();
    keys_.push_back(position);
    next_in_cell_.push_back(NONE);
    if (!is_finite(position)) {
        return key; // never matched, so kept out of the grid
    }
    if (2 * (used_cells_ + 1) > cells_.size()) {
        grow();
    }
    const CellIndex index = cell_of(position, 0.0);
    Cell& cell = cells_[slot_of(index)];
    if (cell.head == NONE) {
        cell = Cell{index, key, key};
        ++used_cells_;
    } else {
        next_in_cell_[cell.tail] = key;
        cell.tail = key;
    }
    return key;
}

void PositionMap::add(Vertex& vertex) {
    std::size_t key = 0;
    if (const auto found = find(vertex.v)) {
        key = *found;
        vertex.v = keys_[key];
    } else {
        key = add_key(vertex.v);
    }
    entry_keys_.push_back(key);
    entry_vertices_.push_back(&vertex);
}

PositionMap::Groups PositionMap::groups() const {
    Groups groups;
    groups.offsets.assign(keys_.size() + 1, 0);
    for (const std::size_t key : entry_keys_) {
        ++groups.offsets[key + 1];
    }
    for (std::size_t i = 1; i < groups.offsets.size(); ++i) {
        groups.offsets[i] += groups.offsets[i - 1];
    }
    groups.entries.resize(entry_vertices_.size());
    std::vector<std::size_t> fill(groups.offsets.begin(), groups.offsets.end() - 1);
    for (std::size_t i = 0; i < entry_keys_.size(); ++i) {
        groups.entries[fill[entry_keys_[i]]++] = entry_vertices_[i];
    }
    return groups;
}

std::optional<std::size_t> vertex_in_list(const Vertex& vertex, const PositionMap& vertex_list) {
    return vertex_list.find(vertex.v);
}

double deg2rad(double degrees) {
    const double full = 2.0 * PI;
    double r = std::fmod(degrees * DEG2RAD, full);
    if (r < 0.0) {
        r += full;
    }
    return r == 0.0 ? 0.0 : r;
}

double clip(double value, double minimum, double maximum) {
    return std::min(maximum, std::max(minimum, value));
}

double vectors_angle(const Vector3D& a, const Vector3D& b) {
    const Vector3D unit_a = a.normalized();
    const Vector3D unit_b = b.normalized();
    const double cosine = (unit_a.dot(unit_b) / unit_a.mag()) * unit_b.mag();
    return std::acos(clip(cosine, -1.0, 1.0));
}

void average_near_normals(std::vector<Vertex*>& vertices, double threshold) {
    std::vector<Vertex*> near;
    while (!vertices.empty()) {
        Vertex* const leader = vertices.front();
        near.assign(1, leader);
        // Other occurrences of the leader's own record stay behind and may lead a later pass.
        for (Vertex* entry : vertices) {
            if (entry != leader && vectors_angle(leader->n, entry->n) <= threshold) {
                near.push_back(entry);
            }
        }
        const Vector3D average = average_vectors(distinct_normals(near));
        for (Vertex* member : near) {
            member->n = average;
            // The first entry that is this record or equals it by value, as it is now.
            const auto gone = std::find_if(vertices.begin(), vertices.end(), [&](Vertex* entry) {
                return entry == member || *entry == *member;
            });
            if (gone != vertices.end()) {
                vertices.erase(gone);
            }
        }
    }
}

void smooth_near_normals(const PositionMap& points, double threshold) {
    const PositionMap::Groups groups = points.groups();
    std::vector<Vertex*> working;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const auto group = groups.group(i);
        working.assign(group.begin(), group.end());
        average_near_normals(working, threshold);
    }
}

void smooth_all_normals(const PositionMap& points) {
    const PositionMap::Groups groups = points.groups();
    for (std::size_t i = 0; i < points.size(); ++i) {
        const auto group = groups.group(i);
        const Vector3D average = average_vectors(distinct_normals(group));
        for (Vertex* entry : group) {
            entry->n = average;
        }
    }
}

namespace {

bool in_any(const Vector3D& position, const std::vector<Bounds>& boxes) {
    return std::any_of(boxes.begin(), boxes.end(),
                       [&](const Bounds& box) { return point_in_bounds(position, box); });
}

void smooth_model(RawModel& model) {
    PositionMap vertices;
    PositionMap flipped_vertices;
    PositionMap always_smooth;
    PositionMap flipped_always_smooth;
    for (Polygon* polygon : model.polygons) {
        for (Vertex* vertex : polygon->vertices) {
            if (in_any(vertex->v, model.neversmooth)) {
                continue;
            }
            const bool always = in_any(vertex->v, model.alwaysmooth);
            PositionMap& map = vertex->flipped ? (always ? flipped_always_smooth : flipped_vertices)
                                               : (always ? always_smooth : vertices);
            map.add(*vertex);
        }
    }
    const double threshold = deg2rad(model.smoothing);
    smooth_near_normals(vertices, threshold);
    smooth_near_normals(flipped_vertices, threshold);
    smooth_all_normals(always_smooth);
    smooth_all_normals(flipped_always_smooth);
}

} // namespace

void apply_smooth(ModelMap& models) {
    for (RawModel& model : models) {
        if (model.smoothing != 0.0) {
            smooth_model(model);
        }
    }
}

} // namespace brushcast
