#include "export/fit/stock_counts.hpp"

#include "geometry/records.hpp"
#include "platform/hash_mix.hpp"
#include "platform/text.hpp"
#include "studio/c_numbers.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <string>
#include <utility>

namespace brushcast {

namespace {

using PositionKey = std::array<std::uint32_t, 3>;

struct NormalKey {
    std::array<std::uint64_t, 3> normal;
    std::uint32_t texture;
    bool operator==(const NormalKey&) const = default;
};

std::uint64_t hash_of(const PositionKey& key) noexcept {
    return mix((std::uint64_t{key[0]} << 32U | key[1]) ^ std::rotl(std::uint64_t{key[2]}, 17));
}

std::uint64_t hash_of(const NormalKey& key) noexcept {
    return mix(key.normal[0] ^ std::rotl(key.normal[1], 21) ^ std::rotl(key.normal[2], 42) ^
               key.texture);
}

PositionKey position_key(const std::array<float, 3>& position) noexcept {
    return {std::bit_cast<std::uint32_t>(position[0]), std::bit_cast<std::uint32_t>(position[1]),
            std::bit_cast<std::uint32_t>(position[2])};
}

// Exact components; a zero's sign does not make another normal.
NormalKey normal_key(std::uint32_t texture, const Vector3D& n) noexcept {
    return {{std::bit_cast<std::uint64_t>(n.x + 0.0), std::bit_cast<std::uint64_t>(n.y + 0.0),
             std::bit_cast<std::uint64_t>(n.z + 0.0)},
            texture};
}

// Numbers for keys in the order they are first met, in an open-addressed table that stays
// at most half full. Slots are small (a number and a part of the key's hash) and the keys
// lie apart in the order of their numbers, so that a table touches little memory.
template <class Key> class DenseIds {
public:
    explicit DenseIds(std::size_t expected) {
        keys_.reserve(expected);
        rehash(std::bit_ceil(std::max<std::size_t>(expected, MIN_SLOTS)));
    }

    std::uint32_t id(const Key& key) {
        if (2 * (keys_.size() + 1) > slots_.size()) {
            rehash(2 * slots_.size());
        }
        const std::uint64_t hash = hash_of(key);
        const auto check = static_cast<std::uint32_t>(hash >> 32U);
        for (std::size_t at = hash & mask_;; at = (at + 1) & mask_) {
            Slot& slot = slots_[at];
            if (slot.id == 0) {
                keys_.push_back(key);
                slot = {static_cast<std::uint32_t>(keys_.size()), check};
                return slot.id - 1;
            }
            if (slot.check == check && keys_[slot.id - 1] == key) {
                return slot.id - 1;
            }
        }
    }
    [[nodiscard]] std::size_t size() const noexcept { return keys_.size(); }

private:
    static constexpr std::size_t MIN_SLOTS = 64;
    struct Slot {
        std::uint32_t id = 0; // 0: empty, else the key's number + 1
        std::uint32_t check = 0;
    };

    void rehash(std::size_t size) {
        slots_.assign(size, Slot{});
        mask_ = size - 1;
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            const std::uint64_t hash = hash_of(keys_[i]);
            std::size_t at = hash & mask_;
            while (slots_[at].id != 0) {
                at = (at + 1) & mask_;
            }
            slots_[at] = {static_cast<std::uint32_t>(i + 1),
                          static_cast<std::uint32_t>(hash >> 32U)};
        }
    }

    std::vector<Key> keys_;
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
};

// Texture names by number; consecutive polygons mostly share their texture.
class TextureIds {
public:
    std::uint32_t id(const std::string& name) {
        if (last_ != nullptr && *last_ == name) {
            return last_id_;
        }
        auto found = ids_.find(name);
        if (found == ids_.end()) {
            found = ids_.emplace(name, static_cast<std::uint32_t>(ids_.size())).first;
        }
        last_ = &found->first;
        last_id_ = found->second;
        return last_id_;
    }
    [[nodiscard]] std::size_t size() const noexcept { return ids_.size(); }

private:
    std::map<std::string, std::uint32_t, std::less<>> ids_;
    const std::string* last_ = nullptr;
    std::uint32_t last_id_ = 0;
};

// The ids of recent corners: the polygons of a face share their vertex records.
class RecentCorners {
public:
    struct Slot {
        const Vertex* vertex = nullptr;
        std::uint32_t texture = 0;
        std::uint32_t position = 0;
        std::uint32_t normal = 0;
    };
    Slot& slot(const Vertex* vertex) noexcept {
        return slots_[(std::bit_cast<std::uintptr_t>(vertex) >> 4U) % slots_.size()];
    }

private:
    std::array<Slot, 64> slots_{};
};

} // namespace

CompilerView::CompilerView(double scale, AxisOrder axes)
    : scale_(static_cast<float>(scale)), axes_(axes) {}

std::array<float, 3> CompilerView::position(const Vector3D& v) const noexcept {
    const Vector3D written = written_axes(v, axes_);
    return {truncate_to_hundredths(six_decimal_float(written.x) * scale_),
            truncate_to_hundredths(six_decimal_float(written.y) * scale_),
            truncate_to_hundredths(six_decimal_float(written.z) * scale_)};
}

bool CompilerView::has_area(const Vector3D& a, const Vector3D& b,
                            const Vector3D& c) const noexcept {
    const std::array<float, 3> pa = position(a);
    const std::array<float, 3> pb = position(b);
    const std::array<float, 3> pc = position(c);
    // Differences of the floats are exact in double; the cross product is compared product
    // against product, so corners on one line always count as such.
    std::array<double, 3> e{};
    std::array<double, 3> f{};
    for (std::size_t i = 0; i < 3; ++i) {
        e[i] = static_cast<double>(pb[i]) - static_cast<double>(pa[i]);
        f[i] = static_cast<double>(pc[i]) - static_cast<double>(pa[i]);
    }
    return e[1] * f[2] != e[2] * f[1] || e[2] * f[0] != e[0] * f[2] || e[0] * f[1] != e[1] * f[0];
}

CornerIds count_corners(std::span<Polygon* const> polygons, const CompilerView& view,
                        bool keep_ids) {
    CornerIds ids;
    // Tables grow as they fill; a model has at most about half as many distinct positions,
    // and mostly far fewer normals, than triangles.
    DenseIds<PositionKey> positions(polygons.size() / 2);
    DenseIds<NormalKey> normals(polygons.size() / 8);
    TextureIds textures;
    RecentCorners recent;
    if (keep_ids) {
        ids.positions.reserve(3 * polygons.size());
        ids.normals.reserve(3 * polygons.size());
    }
    for (const Polygon* polygon : polygons) {
        const std::uint32_t texture = textures.id(polygon->texture);
        for (const Vertex* vertex : polygon->vertices) {
            RecentCorners::Slot& slot = recent.slot(vertex);
            if (slot.vertex != vertex || slot.texture != texture) {
                slot = {vertex, texture, positions.id(position_key(view.position(vertex->v))),
                        normals.id(normal_key(texture, vertex->n))};
            }
            if (keep_ids) {
                ids.positions.push_back(slot.position);
                ids.normals.push_back(slot.normal);
            }
        }
    }
    ids.sizes = {polygons.size(), positions.size(), normals.size()};
    ids.textures = textures.size();
    return ids;
}

} // namespace brushcast
