#pragma once
// Welding of vertex positions: the groups of vertices whose positions are equal within
// EPSILON, found in near-linear time.

#include "geometry/records.hpp"
#include "platform/hash_mix.hpp"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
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
        Recent& recent = recent_slot(vertex.v);
        Index key = recent.key;
        if (key != NONE && recent.position.same(vertex.v)) {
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
    // keys only ever join after it.
    struct Recent {
        Vector3D position;
        Index key = NONE;
    };
    struct Entry {
        Vertex* vertex;
        Index next; // the key's next entry
    };

    static constexpr int RECENT_BITS = 12;

    [[nodiscard]] inline std::size_t slot_of(const CellIndex& index) const;
    [[nodiscard]] Index first_match_in(const CellIndex& index, const Vector3D& position,
                                       Index best) const;
    // The first match of a finite position.
    [[nodiscard]] Index search(const Vector3D& position) const;
    [[nodiscard]] Recent& recent_slot(const Vector3D& position) {
        if (recent_.empty()) {
            recent_.resize(std::size_t{1} << RECENT_BITS);
        }
        // Numerically equal positions hash alike: adding 0.0 turns -0 into +0.
        const auto bits = [](double c) { return std::bit_cast<std::uint64_t>(c + 0.0); };
        const std::uint64_t hash = mix(bits(position.x), bits(position.y), bits(position.z));
        return recent_[static_cast<std::size_t>(hash >> (64 - RECENT_BITS))];
    }
    // The key of a position that is not a recent one, welding the vertex onto it. Only
    // finite positions become recent.
    Index weld(Vertex& vertex, Recent& recent);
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
    std::vector<Recent> recent_;
    std::vector<Entry> entries_;
};

} // namespace brushcast
