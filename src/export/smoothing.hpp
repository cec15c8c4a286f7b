#pragma once
// Normal smoothing: welds vertex positions that are equal within EPSILON and averages the
// normals of vertices that share a position, so that shallow edges between faces shade
// smoothly. Works in place on the Vertex records that the writers print.

#include "export/raw_model.hpp"
#include "geometry/geoutil.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace brushcast {

// Vertex entries grouped by position, in insertion order. A group's key is the position of
// the vertex that founded it; a position joins the first key, in insertion order, that
// equals it by tolerance. The keys sit in a grid of cells wider than the tolerance, so a
// lookup visits a few cells and still answers exactly what a scan of all keys in insertion
// order would.
class PositionMap {
public:
    // Room for this many entries, so that the tables do not grow while they fill.
    void reserve(std::size_t entries);
    // Index of the first key, in insertion order, equal to the position by tolerance.
    [[nodiscard]] std::optional<std::size_t> find(const Vector3D& position) const;
    // Welds the vertex onto its key (founding a new key when none matches) and appends it
    // to that key's group.
    void add(Vertex& vertex);

    [[nodiscard]] std::size_t size() const noexcept { return keys_.size(); }
    [[nodiscard]] const Vector3D& key(std::size_t index) const { return keys_[index]; }
    // The entries of key i, in order of arrival, are entries[offsets[i]] up to
    // entries[offsets[i + 1]].
    struct Groups {
        std::vector<std::size_t> offsets;
        std::vector<Vertex*> entries;
        [[nodiscard]] std::span<Vertex* const> group(std::size_t i) const {
            return std::span<Vertex* const>(entries).subspan(offsets[i],
                                                             offsets[i + 1] - offsets[i]);
        }
    };
    [[nodiscard]] Groups groups() const;

private:
    using KeyIndex = std::uint32_t;
    using CellIndex = std::array<std::int32_t, 3>;
    static constexpr KeyIndex NONE = static_cast<KeyIndex>(-1);
    struct Cell {
        CellIndex index{};
        KeyIndex head = NONE; // first key of the cell; keys chain in insertion order
        KeyIndex tail = NONE;
    };
    // Recently met key positions: a position numerically equal to a key has that key as
    // its first match, since no earlier key matched the key when it was founded.
    struct Recent {
        Vector3D position;
        KeyIndex key = NONE;
    };

    [[nodiscard]] static CellIndex cell_of(const Vector3D& position, double shift);
    [[nodiscard]] std::size_t slot_of(const CellIndex& index) const;
    [[nodiscard]] KeyIndex first_match_in(const CellIndex& index, const Vector3D& position,
                                          KeyIndex best) const;
    [[nodiscard]] KeyIndex search(const Vector3D& position) const;
    [[nodiscard]] Recent& recent_slot(const Vector3D& position);
    KeyIndex add_key(const Vector3D& position);
    void grow(std::size_t cells);

    std::vector<Vector3D> keys_;
    std::vector<KeyIndex> next_in_cell_;
    std::vector<Cell> cells_; // open addressing; size a power of two
    std::size_t used_cells_ = 0;
    std::vector<Recent> recent_;
    std::vector<KeyIndex> entry_keys_;
    std::vector<Vertex*> entry_vertices_;
};

// The first key of the map equal to the vertex's position by tolerance, or nothing.
[[nodiscard]] std::optional<std::size_t> vertex_in_list(const Vertex& vertex,
                                                        const PositionMap& vertex_list);

// Degrees to radians, reduced into [0, 2 PI).
[[nodiscard]] double deg2rad(double degrees);
[[nodiscard]] double clip(double value, double minimum, double maximum);
// Angle between two vectors in radians, 0 to PI; DivisionByZeroError for a zero vector.
[[nodiscard]] double vectors_angle(const Vector3D& a, const Vector3D& b);

// Averages the normals of one position's entries in clusters within the angle threshold.
// The list is the working list and ends empty.
void average_near_normals(std::vector<Vertex*>& vertices, double threshold);
void smooth_near_normals(const PositionMap& points, double threshold);
// Gives every entry of each group the average of the group's distinct normals.
void smooth_all_normals(const PositionMap& points);

// Smooths every model whose smoothing angle is not 0.
void apply_smooth(ModelMap& models);

} // namespace brushcast
