#pragma once
// Welding of vertex positions: the groups of vertices whose positions are equal within
// EPSILON, found in near-linear time.

#include "geometry/records.hpp"
#include "platform/hash_mix.hpp"
#include "platform/recent_cache.hpp"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace brushcast {

// Vertex entries grouped by position, in insertion order. A group's key is the position of
// the vertex that founded it; a position joins the first key, in insertion order, that
// equals it by tolerance. The keys sit in a grid of cells wider than the tolerance, so a
// lookup visits a few cells and still answers exactly what a scan of all keys in insertion
// order would.
class PositionMap {
public:
    // Room for a model of this many entries, so that the tables seldom grow while they fill.
    void reserve(std::size_t entries);
    // Index of the first key, in insertion order, equal to the position by tolerance.
    [[nodiscard]] std::optional<std::size_t> find(const Vector3D& position) const;
    // Welds the vertex onto its key (founding a new key when none matches) and appends it
    // to that key's group. (Inline: it runs for every vertex entry of a model.)
    void add(Vertex& vertex) {
        if (!recent_) {
            recent_ = std::make_unique<RecentKeys>();
        }
        RecentKeys::Slot& recent = recent_->slot(vertex.v);
        Index key = NONE;
        if (const Index* known = recent.find(vertex.v)) {
            key = *known;
            vertex.v = keys_[key].position; // the key's own components, signs of zero included
        } else {
            key = weld(vertex, recent);
        }
        append(key, vertex);
    }

    [[nodiscard]] std::size_t size() const noexcept { return keys_.size(); }
    [[nodiscard]] const Vector3D& key(std::size_t index) const { return keys_[index].position; }
    // The entries of key i, in order of arrival, into `entries` (replacing its contents).
    void group(std::size_t i, std::vector<Vertex*>& entries) const;

private:
    using Index = std::uint32_t;
    using CellIndex = std::array<std::int32_t, 3>;
    static constexpr Index NONE = static_cast<Index>(-1);
    struct Key {
        Vector3D position;
        Index next_in_cell = NONE; // keys of a cell chain in insertion order
        Index first_entry = NONE;  // entries of a key chain in order of arrival
        Index last_entry = NONE;
        Index entry_count = 0;
    };
    struct Cell {
        CellIndex index{};
        Index head = NONE; // first key of the cell
        Index tail = NONE;
    };
    // Recently met positions and their keys. A position keeps its first match for good:
    // keys only ever join after it. Numerically equal positions hash alike: adding 0.0
    // turns -0 into +0.
    struct PositionHash {
        std::uint64_t operator()(const Vector3D& position) const noexcept {
            const auto bits = [](double c) { return std::bit_cast<std::uint64_t>(c + 0.0); };
            return mix(bits(position.x), bits(position.y), bits(position.z));
        }
    };
    struct SamePosition {
        bool operator()(const Vector3D& a, const Vector3D& b) const noexcept { return a.same(b); }
    };
    using RecentKeys =
        RecentCache<Vector3D, Index, std::size_t{1} << 12U, PositionHash, SamePosition>;
    struct Entry {
        Vertex* vertex;
        Index next; // the key's next entry
    };

    [[nodiscard]] inline std::size_t slot_of(const CellIndex& index) const;
    [[nodiscard]] Index first_match_in(const CellIndex& index, const Vector3D& position,
                                       Index best) const;
    // The first match of a finite position.
    [[nodiscard]] Index search(const Vector3D& position) const;
    // The key of a position that is not a recent one, welding the vertex onto it. Only
    // finite positions become recent.
    Index weld(Vertex& vertex, RecentKeys::Slot& recent);
    void append(Index key, Vertex& vertex) {
        if (entries_.size() >= NONE - 1) {
            throw_too_many_entries();
        }
        const auto entry = static_cast<Index>(entries_.size());
        entries_.push_back(Entry{&vertex, NONE});
        Key& owner = keys_[key];
        if (owner.first_entry == NONE) {
            owner.first_entry = entry;
        } else {
            entries_[owner.last_entry].next = entry;
        }
        owner.last_entry = entry;
        ++owner.entry_count;
    }
    [[noreturn]] static void throw_too_many_entries();
    Index add_key(const Vector3D& position);
    // A new key in the cell of that index, at that slot of the table.
    Index add_key_in_cell(const Vector3D& position, const CellIndex& index, std::size_t slot);
    // The first match of a position all of whose keys within tolerance lie in the cell, or
    // a new key there.
    Index weld_in_cell(const Vector3D& position, const CellIndex& index);
    void grow(std::size_t cells);

    std::vector<Key> keys_;
    std::vector<Cell> cells_; // open addressing; size a power of two
    std::size_t used_cells_ = 0;
    std::unique_ptr<RecentKeys> recent_; // made on first use: many maps stay empty
    std::vector<Entry> entries_;
};

} // namespace brushcast
