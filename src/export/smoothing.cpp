#include "export/smoothing.hpp"

#include "platform/errors.hpp"
#include "platform/memory.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <span>
#include <utility>

namespace brushcast {

namespace {

// Room for `count` elements, asked for on huge pages: the tables of a large model are met in
// no useful order, and on small pages their page faults and address-cache misses cost as
// much as the smoothing.
template <class T> void reserve_on_huge_pages(std::vector<T>& table, std::size_t count) {
    if (count > table.capacity()) {
        table.reserve(count);
        advise_huge_pages(table.data() + table.size(), (count - table.size()) * sizeof(T));
    }
}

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

// The cells, lo to hi, in which a key within tolerance of the coordinate can lie: those of
// the coordinate -+ MARGIN, the cell being monotonic in the coordinate.
inline std::pair<std::int32_t, std::int32_t> cell_range(double value) {
    // Mostly the coordinate lies far from a cell border, and both are its own cell: below
    // 2^29 cells the scaled margin (2^-7) and every rounding on the way stay within FAR of
    // the scaled coordinate.
    constexpr double LIMIT = 536870912.0; // 2^29
    constexpr double FAR = 0.015625;      // 2^-6
    const double scaled = value * CELL_SCALE + CELL_SHIFT;
    if (scaled > -LIMIT && scaled < LIMIT) {
        auto cell = static_cast<std::int32_t>(scaled); // toward zero; floor below
        cell = scaled < cell ? cell - 1 : cell;
        const double within = scaled - cell;
        if (within >= FAR && within <= 1.0 - FAR) {
            return {cell, cell};
        }
    }
    return {cell_coordinate(value - MARGIN), cell_coordinate(value + MARGIN)};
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

} // namespace

inline std::size_t PositionMap::slot_of(const CellIndex& index) const {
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

PositionMap::Index PositionMap::first_match_in(const CellIndex& index, const Vector3D& position,
                                               Index best) const {
    const Cell& cell = cells_[slot_of(index)];
    for (Index key = cell.head; key != NONE && key < best; key = keys_[key].next_in_cell) {
        if (keys_[key].position == position) {
            return key;
        }
    }
    return best;
}

PositionMap::Index PositionMap::search(const Vector3D& position) const {
    const auto [x_lo, x_hi] = cell_range(position.x);
    const auto [y_lo, y_hi] = cell_range(position.y);
    const auto [z_lo, z_hi] = cell_range(position.z);
    Index best = NONE;
    for (std::int32_t x = x_lo; x <= x_hi && used_cells_ != 0; ++x) {
        for (std::int32_t y = y_lo; y <= y_hi; ++y) {
            for (std::int32_t z = z_lo; z <= z_hi; ++z) {
                best = first_match_in({x, y, z}, position, best);
            }
        }
    }
    return best;
}

std::optional<std::size_t> PositionMap::find(const Vector3D& position) const {
    const Index key = is_finite(position) ? search(position) : NONE;
    return key == NONE ? std::nullopt : std::optional<std::size_t>(key);
}

void PositionMap::reserve(std::size_t entries) {
    reserve_on_huge_pages(entries_, entries_.size() + entries);
    // Most positions of a level are shared by several entries.
    const std::size_t keys = entries / 8 + 16;
    reserve_on_huge_pages(keys_, keys_.size() + keys);
    if (cells_.size() < 2 * keys) {
        grow(std::bit_ceil(2 * keys));
    }
}

void PositionMap::grow(std::size_t cells) {
    std::vector<Cell> old = std::move(cells_);
    const std::size_t count = std::max<std::size_t>(cells, 1024);
    cells_ = std::vector<Cell>();
    reserve_on_huge_pages(cells_, count);
    cells_.assign(count, Cell{});
    for (const Cell& cell : old) {
        if (cell.head != NONE) {
            cells_[slot_of(cell.index)] = cell;
        }
    }
}

PositionMap::Index PositionMap::add_key(const Vector3D& position) {
    if (keys_.size() >= NONE - 1) {
        throw Error("too many distinct vertex positions in one model");
    }
    keys_.push_back(Key{position});
    return static_cast<Index>(keys_.size() - 1);
}

PositionMap::Index PositionMap::add_key_in_cell(const Vector3D& position, const CellIndex& index,
                                                std::size_t slot) {
    Cell& cell = cells_[slot];
    const Index key = add_key(position);
    if (cell.head == NONE) {
        cell = Cell{index, key, key};
        ++used_cells_;
    } else {
        keys_[cell.tail].next_in_cell = key;
        cell.tail = key;
    }
    return key;
}

PositionMap::Index PositionMap::weld_in_cell(const Vector3D& position, const CellIndex& index) {
    if (2 * (used_cells_ + 1) > cells_.size()) {
        grow(2 * cells_.size()); // first, so that the slot stays where it is
    }
    const std::size_t slot = slot_of(index);
    for (Index key = cells_[slot].head; key != NONE; key = keys_[key].next_in_cell) {
        if (keys_[key].position == position) {
            return key;
        }
    }
    return add_key_in_cell(position, index, slot);
}

PositionMap::Index PositionMap::weld(Vertex& vertex, Recent& recent) {
    const Vector3D& position = vertex.v;
    if (!is_finite(position)) {
        return add_key(position); // never matched, so kept out of the grid
    }
    const auto [x_lo, x_hi] = cell_range(position.x);
    const auto [y_lo, y_hi] = cell_range(position.y);
    const auto [z_lo, z_hi] = cell_range(position.z);
    Index key = NONE;
    if (x_lo == x_hi && y_lo == y_hi && z_lo == z_hi) {
        // Every key within tolerance lies in the position's own cell.
        key = weld_in_cell(position, {x_lo, y_lo, z_lo});
    } else {
        key = search(position);
        if (key == NONE) {
            const CellIndex index{cell_coordinate(position.x), cell_coordinate(position.y),
                                  cell_coordinate(position.z)};
            if (2 * (used_cells_ + 1) > cells_.size()) {
                grow(2 * cells_.size());
            }
            key = add_key_in_cell(position, index, slot_of(index));
        }
    }
    recent = Recent{position, key};
    vertex.v = keys_[key].position;
    return key;
}

void PositionMap::throw_too_many_entries() {
    throw Error("too many vertex entries in one model");
}

void PositionMap::group(std::size_t i, std::vector<Vertex*>& entries) const {
    const Key& key = keys_[i];
    entries.resize(key.entry_count);
    Index entry = key.first_entry;
    for (Vertex*& vertex : entries) {
        vertex = entries_[entry].vertex;
        entry = entries_[entry].next;
    }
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

// A vector normalised, with the length of the result (1 up to rounding): what the angle
// between two vectors is computed from.
struct Direction {
    Vector3D unit;
    double length = 0.0;
};

Direction direction_of(const Vector3D& v) {
    const Vector3D unit = v.normalized();
    return {unit, unit.mag()};
}

// The cosine whose arc cosine is the angle from a to b.
double cosine(const Direction& a, const Direction& b) {
    return clip((a.unit.dot(b.unit) / a.length) * b.length, -1.0, 1.0);
}

// Whether an angle is within the threshold, mostly without an arc cosine: a cosine more than
// a margin above or below cos(threshold) settles it, the margin being far wider than the
// rounding of cos and acos. Near the threshold, and for thresholds near 0 or PI, the arc
// cosine decides. A threshold clearly above PI lets every cosine but NaN through.
class AngleThreshold {
public:
    enum class Verdict { WITHIN, BEYOND, UNSURE };

    explicit AngleThreshold(double threshold) : threshold_(threshold) {
        if (threshold > 1e-4 && threshold < PI - 1e-4) {
            const double c = std::cos(threshold);
            accept_ = c + MARGIN;
            reject_ = c - MARGIN;
        } else if (threshold > PI + 1e-6) {
            accept_ = -2.0;
        }
        quick_accept_ = accept_ + DOT_SLACK;
        quick_reject_ = reject_ - DOT_SLACK;
    }
    // For the cosine that vectors_angle takes the arc cosine of.
    [[nodiscard]] bool holds(double cosine) const {
        if (cosine >= accept_) {
            return true;
        }
        if (cosine <= reject_) {
            return false;
        }
        return std::acos(cosine) <= threshold_;
    }
    // For the plain dot product of two vectors of length 1 within UNIT_SLACK: it lies within
    // DOT_SLACK of their cosine (the lengths account for 2.2e-9 of it, rounding for far less
    // than 1e-14), so it decides wherever the cosine would decide without an arc cosine.
    [[nodiscard]] Verdict quick(double dot) const {
        if (dot >= quick_accept_) {
            return Verdict::WITHIN;
        }
        if (dot <= quick_reject_) {
            return Verdict::BEYOND;
        }
        return Verdict::UNSURE;
    }
    // Whether the vector has length 1 within 1.1e-9 (its squared length 1 within UNIT_SLACK).
    [[nodiscard]] static bool unit(const Vector3D& v) {
        const double squared = (v.x * v.x + v.y * v.y) + v.z * v.z;
        return squared >= 1.0 - UNIT_SLACK && squared <= 1.0 + UNIT_SLACK;
    }

private:
    static constexpr double MARGIN = 1e-9;
    static constexpr double UNIT_SLACK = 2e-9;
    static constexpr double DOT_SLACK = 1e-8;
    double threshold_;
    double accept_ = 2.0;  // above any cosine
    double reject_ = -2.0; // below any cosine
    double quick_accept_ = 2.0;
    double quick_reject_ = -2.0;
};

// average_vectors of a single vector: its sum is the vector with -0 taken as +0, and the
// division by a count of 1 changes nothing.
inline Vector3D average_of_one(const Vector3D& v) {
    return Vector3D(v.x + 0.0, v.y + 0.0, v.z + 0.0).normalized();
}

// average_vectors of the distinct normals of the entries: each numerically distinct normal
// once (0 and -0 alike), in first-seen order. (The buffer is the caller's, so that millions
// of small groups need no allocation.)
inline Vector3D average_of_distinct(std::span<Vertex* const> entries,
                                    std::vector<Vector3D>& normals) {
    if (normals.size() < entries.size()) {
        normals.resize(entries.size());
    }
    std::size_t count = 0;
    for (const Vertex* entry : entries) {
        const Vector3D& n = entry->n;
        std::size_t seen = 0;
        while (seen < count && !normals[seen].same(n)) {
            ++seen;
        }
        if (seen == count) {
            normals[count++] = n;
        }
    }
    return count == 1 ? average_of_one(normals.front())
                      : average_vectors(std::span<const Vector3D>(normals.data(), count));
}

} // namespace

double vectors_angle(const Vector3D& a, const Vector3D& b) {
    const Direction from = direction_of(a);
    return std::acos(cosine(from, direction_of(b)));
}

namespace {

// Vertex equality with the most telling parts first: in one position group the positions
// are alike and the normals seldom are.
bool equal_vertices(const Vertex& a, const Vertex& b) {
    return a.n == b.n && a.t == b.t && a.flipped == b.flipped && a.v == b.v;
}

// The clustering of one position group, with buffers kept from group to group. Consumed
// entries are marked rather than erased.
class NearNormals {
public:
    explicit NearNormals(double threshold) : threshold_(threshold) {}

    void run(std::span<Vertex* const> vertices) {
        if (vertices.size() == 1) {
            vertices.front()->n = average_of_one(vertices.front()->n);
            return;
        }
        entries_ = vertices;
        removed_.assign(vertices.size(), 0);
        if (near_.size() < vertices.size()) {
            near_.resize(vertices.size());
        }
        first_ = 0;
        while (first_ < entries_.size()) {
            const std::span<Vertex* const> near = gather();
            if (near.size() == 1) {
                // The leader alone: its entry is the first one left.
                near.front()->n = average_of_one(near.front()->n);
                removed_[first_] = 1;
            } else {
                const Vector3D average = average_of_distinct(near, normals_);
                for (Vertex* member : near) {
                    member->n = average;
                    remove_first_equal(member);
                }
            }
            while (first_ < entries_.size() && removed_[first_] != 0) {
                ++first_;
            }
        }
    }

private:
    // The leader and every entry within the threshold of it, but for the leader's other
    // occurrences, which stay behind and may lead a later pass.
    std::span<Vertex* const> gather() {
        Vertex* const leader = entries_[first_];
        std::optional<bool> leader_unit;      // found at the first angle asked
        std::optional<Direction> from_leader; // measured at the first exact angle asked
        near_[0] = leader;
        std::size_t count = 1;
        // A record often comes twice in a row. The leader's own other entries stay out.
        const Vertex* previous = leader;
        bool previous_within = false;
        for (std::size_t i = first_ + 1; i < entries_.size(); ++i) {
            Vertex* const entry = entries_[i];
            if (removed_[i] != 0) {
                continue;
            }
            if (entry != previous) {
                previous = entry;
                previous_within =
                    entry != leader && within(*leader, leader_unit, from_leader, entry->n);
            }
            if (previous_within) {
                near_[count++] = entry;
            }
        }
        return {near_.data(), count};
    }

    bool within(const Vertex& leader, std::optional<bool>& leader_unit,
                std::optional<Direction>& from_leader, const Vector3D& n) const {
        if (!leader_unit) {
            leader_unit = AngleThreshold::unit(leader.n);
        }
        if (*leader_unit && AngleThreshold::unit(n)) {
            const auto verdict = threshold_.quick(leader.n.dot(n));
            if (verdict != AngleThreshold::Verdict::UNSURE) {
                return verdict == AngleThreshold::Verdict::WITHIN;
            }
        }
        if (!from_leader) {
            from_leader = direction_of(leader.n);
        }
        return threshold_.holds(cosine(*from_leader, direction_of(n)));
    }

    // The first entry that is this record or equals it by value, as it is now.
    void remove_first_equal(const Vertex* member) {
        for (std::size_t i = first_; i < entries_.size(); ++i) {
            if (removed_[i] == 0 &&
                (entries_[i] == member || equal_vertices(*entries_[i], *member))) {
                removed_[i] = 1;
                return;
            }
        }
    }

    AngleThreshold threshold_;
    std::span<Vertex* const> entries_;
    std::vector<unsigned char> removed_;
    std::size_t first_ = 0; // no entry before it is left
    std::vector<Vertex*> near_;
    std::vector<Vector3D> normals_;
};

} // namespace

void average_near_normals(std::vector<Vertex*>& vertices, double threshold) {
    NearNormals(threshold).run(vertices);
    vertices.clear();
}

void smooth_near_normals(const PositionMap& points, double threshold) {
    NearNormals smoother(threshold);
    std::vector<Vertex*> group;
    for (std::size_t i = 0; i < points.size(); ++i) {
        points.group(i, group);
        smoother.run(group);
    }
}

void smooth_all_normals(const PositionMap& points) {
    std::vector<Vertex*> group;
    std::vector<Vector3D> normals;
    for (std::size_t i = 0; i < points.size(); ++i) {
        points.group(i, group);
        const Vector3D average = average_of_distinct(group, normals);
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
    // (Most models have no boxes: the tests cost nothing then.)
    const bool boxes = !model.neversmooth.empty() || !model.alwaysmooth.empty();
    for (Polygon* polygon : model.polygons) {
        for (Vertex* vertex : polygon->vertices) {
            bool always = false;
            if (boxes) {
                if (in_any(vertex->v, model.neversmooth)) {
                    continue;
                }
                always = in_any(vertex->v, model.alwaysmooth);
            }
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
