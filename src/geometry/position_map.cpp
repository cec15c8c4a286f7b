#include "geometry/position_map.hpp"

#include "platform/errors.hpp"
#include "platform/hash_mix.hpp"
#include "platform/memory.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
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
        if (keys_[key].position.near(position)) {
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
    const Index key = position.finite() ? search(position) : NONE;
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
        if (keys_[key].position.near(position)) {
            return key;
        }
    }
    return add_key_in_cell(position, index, slot);
}

PositionMap::Index PositionMap::weld(Vertex& vertex, RecentKeys::Slot& recent) {
    const Vector3D& position = vertex.v;
    // A position with an infinite or NaN component equals no other by tolerance: it is never
    // matched, so it is kept out of the grid.
    if (!position.finite()) {
        return add_key(position);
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
    recent.keep(position, key);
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

} // namespace brushcast
