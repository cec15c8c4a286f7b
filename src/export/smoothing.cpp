#include "export/smoothing.hpp"

#include "platform/errors.hpp"

#include <algorithm>
#include <bit>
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
// Cell coordinates are clamped here (far beyond any level). Clamping keeps the cell a
// monotonic function of the coordinate, so lookups stay exact; only speed suffers.
constexpr double CELL_LIMIT = 1073741824.0; // 2^30
constexpr int RECENT_BITS = 12;
constexpr std::size_t RECENT_SLOTS = std::size_t{1} << RECENT_BITS;

std::int32_t cell_coordinate(double value) {
    const double scaled = value * CELL_SCALE + CELL_SHIFT;
    if (!(scaled > -CELL_LIMIT)) {
        return -static_cast<std::int32_t>(CELL_LIMIT);
    }
    if (!(scaled < CELL_LIMIT)) {
        return static_cast<std::int32_t>(CELL_LIMIT);
    }
    const auto cell = static_cast<std::int32_t>(scaled); // toward zero; floor below
    return scaled < cell ? cell - 1 : cell;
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
// (The buffer is the caller's, so that millions of small groups need no allocation.)
void distinct_normals(std::span<Vertex* const> entries, std::vector<Vector3D>& normals) {
    normals.clear();
    for (const Vertex* entry : entries) {
        const bool seen = std::any_of(normals.begin(), normals.end(),
                                      [&](const Vector3D& n) { return n.same(entry->n); });
        if (!seen) {
            normals.push_back(entry->n);
        }
    }
}

} // namespace

PositionMap::CellIndex PositionMap::cell_of(const Vector3D& position, double shift) {
    return {cell_coordinate(position.x + shift), cell_coordinate(position.y + shift),
            cell_coordinate(position.z + shift)};
}

std::size_t PositionMap::slot_of(const CellIndex& index) const {
    const auto word = [](std::int32_t c) { return static_cast<std::uint64_t>(c) & 0xFFFFFFFFU; };
    const std::uint64_t hash = mix((word(index[0]) << 32 | word(index[1])) ^ mix(word(index[2])));
    const std::size_t mask = cells_.size() - 1;
    for (std::size_t slot = static_cast<std::size_t>(hash) & mask;; slot = (slot + 1) & mask) {
        const Cell& cell = cells_[slot];
        if (cell.head == NONE || cell.index == index) {
            return slot;
        }
    }
}

PositionMap::KeyIndex PositionMap::first_match_in(const CellIndex& index, const Vector3D& position,
                                                  KeyIndex best) const {
    const Cell& cell = cells_[slot_of(index)];
    for (KeyIndex key = cell.head; key != NONE && key < best; key = next_in_cell_[key]) {
        if (keys_[key] == position) {
            return key;
        }
    }
    return best;
}

PositionMap::KeyIndex PositionMap::search(const Vector3D& position) const {
    if (used_cells_ == 0 || !is_finite(position)) {
        return NONE;
    }
    const CellIndex lo = cell_of(position, -MARGIN);
    const CellIndex hi = cell_of(position, MARGIN);
    KeyIndex best = NONE;
    for (std::int32_t x = lo[0]; x <= hi[0]; ++x) {
        for (std::int32_t y = lo[1]; y <= hi[1]; ++y) {
            for (std::int32_t z = lo[2]; z <= hi[2]; ++z) {
                best = first_match_in({x, y, z}, position, best);
            }
        }
    }
    return best;
}

std::optional<std::size_t> PositionMap::find(const Vector3D& position) const {
    const KeyIndex key = search(position);
    return key == NONE ? std::nullopt : std::optional<std::size_t>(key);
}

void PositionMap::reserve(std::size_t entries) {
    entry_keys_.reserve(entry_keys_.size() + entries);
    entry_vertices_.reserve(entry_vertices_.size() + entries);
}

void PositionMap::grow(std::size_t cells) {
    std::vector<Cell> old = std::move(cells_);
    cells_.assign(cells, Cell{});
    for (const Cell& cell : old) {
        if (cell.head != NONE) {
            cells_[slot_of(cell.index)] = cell;
        }
    }
}

PositionMap::KeyIndex PositionMap::add_key(const Vector3D& position) {
    if (keys_.size() >= NONE - 1) {
        throw Error("too many distinct vertex positions in one model");
    }
    const auto key = static_cast<KeyIndex>(keys_.size());
    keys_.push_back(position);
    next_in_cell_.push_back(NONE);
    if (!is_finite(position)) {
        return key; // never matched, so kept out of the grid
    }
    if (2 * (used_cells_ + 1) > cells_.size()) {
        grow(cells_.empty() ? 1024 : 2 * cells_.size());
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

PositionMap::Recent& PositionMap::recent_slot(const Vector3D& position) {
    if (recent_.empty()) {
        recent_.resize(RECENT_SLOTS);
    }
    // Numerically equal positions hash alike: adding 0.0 turns -0 into +0. The top bits of
    // the products are well mixed.
    const auto bits = [](double c) { return std::bit_cast<std::uint64_t>(c + 0.0); };
    const std::uint64_t hash = bits(position.x) * 0x9E3779B97F4A7C15ULL ^
                               bits(position.y) * 0xC2B2AE3D27D4EB4FULL ^
                               bits(position.z) * 0x165667B19E3779F9ULL;
    return recent_[static_cast<std::size_t>(hash >> (64 - RECENT_BITS))];
}

void PositionMap::add(Vertex& vertex) {
    KeyIndex key = NONE;
    if (!is_finite(vertex.v)) {
        key = add_key(vertex.v);
    } else {
        Recent& recent = recent_slot(vertex.v);
        if (recent.key != NONE && recent.position.same(vertex.v)) {
            key = recent.key;
            vertex.v = recent.position; // the key's own components, signs of zero included
        } else {
            key = search(vertex.v);
            if (key == NONE) {
                key = add_key(vertex.v);
            }
            vertex.v = keys_[key];
            recent = Recent{vertex.v, key};
        }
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

namespace {

// Angles from one vector to others; the first vector is normalised once.
class AngleFrom {
public:
    explicit AngleFrom(const Vector3D& a) : unit_(a.normalized()), length_(unit_.mag()) {}
    // The cosine whose arc cosine is the angle.
    [[nodiscard]] double cosine(const Vector3D& b) const {
        const Vector3D unit_b = b.normalized();
        return clip((unit_.dot(unit_b) / length_) * unit_b.mag(), -1.0, 1.0);
    }
    [[nodiscard]] double to(const Vector3D& b) const { return std::acos(cosine(b)); }

private:
    Vector3D unit_;
    double length_;
};

// Whether an angle is within the threshold, mostly without an arc cosine: a cosine more than
// a margin above or below cos(threshold) settles it, the margin being far wider than the
// rounding of cos and acos. Near the threshold, and for thresholds near 0 or PI, the arc
// cosine decides.
class AngleThreshold {
public:
    explicit AngleThreshold(double threshold) : threshold_(threshold) {
        if (threshold > 1e-4 && threshold < PI - 1e-4) {
            const double c = std::cos(threshold);
            accept_ = c + MARGIN;
            reject_ = c - MARGIN;
        }
    }
    [[nodiscard]] bool holds(double cosine) const {
        if (cosine >= accept_) {
            return true;
        }
        if (cosine <= reject_) {
            return false;
        }
        return std::acos(cosine) <= threshold_;
    }

private:
    static constexpr double MARGIN = 1e-9;
    double threshold_;
    double accept_ = 2.0;  // above any cosine
    double reject_ = -2.0; // below any cosine
};

} // namespace

double vectors_angle(const Vector3D& a, const Vector3D& b) {
    return AngleFrom(a).to(b);
}

namespace {

// The clustering of one position group, with buffers kept from group to group.
class NearNormals {
public:
    explicit NearNormals(double threshold) : threshold_(threshold) {}

    void run(std::vector<Vertex*>& vertices) {
        while (!vertices.empty()) {
            gather(vertices);
            distinct_normals(near_, normals_);
            const Vector3D average = average_vectors(normals_);
            for (Vertex* member : near_) {
                member->n = average;
                remove_first_equal(vertices, member);
            }
        }
    }

private:
    // The leader and every entry within the threshold of it, but for the leader's other
    // occurrences, which stay behind and may lead a later pass.
    void gather(const std::vector<Vertex*>& vertices) {
        Vertex* const leader = vertices.front();
        near_.assign(1, leader);
        std::optional<AngleFrom> from_leader; // made at the first angle asked
        for (Vertex* entry : vertices) {
            if (entry == leader) {
                continue;
            }
            if (!from_leader) {
                from_leader.emplace(leader->n);
            }
            if (threshold_.holds(from_leader->cosine(entry->n))) {
                near_.push_back(entry);
            }
        }
    }

    // The first entry that is this record or equals it by value, as it is now.
    static void remove_first_equal(std::vector<Vertex*>& vertices, const Vertex* member) {
        const auto gone = std::find_if(vertices.begin(), vertices.end(), [&](Vertex* entry) {
            return entry == member || *entry == *member;
        });
        if (gone != vertices.end()) {
            vertices.erase(gone);
        }
    }

    AngleThreshold threshold_;
    std::vector<Vertex*> near_;
    std::vector<Vector3D> normals_;
};

} // namespace

void average_near_normals(std::vector<Vertex*>& vertices, double threshold) {
    NearNormals(threshold).run(vertices);
}

void smooth_near_normals(const PositionMap& points, double threshold) {
    const PositionMap::Groups groups = points.groups();
    NearNormals smoother(threshold);
    std::vector<Vertex*> working;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const auto group = groups.group(i);
        working.assign(group.begin(), group.end());
        smoother.run(working);
    }
}

void smooth_all_normals(const PositionMap& points) {
    const PositionMap::Groups groups = points.groups();
    std::vector<Vector3D> normals;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const auto group = groups.group(i);
        distinct_normals(group, normals);
        const Vector3D average = average_vectors(normals);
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
    std::size_t entries = 0;
    for (const Polygon* polygon : model.polygons) {
        entries += polygon->vertices.size();
    }
    vertices.reserve(entries);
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
