/*
 * Counts what the stock compiler sees in a set of polygons: the polygons, the distinct vertex
 * positions after its rounding, the distinct normals per texture and the distinct textures.
 * CompilerView gives a position as the compiler reads it: axes reordered, rounded to six decimals,
 * scaled as a float and truncated to hundredths. count_corners keys positions by the bit patterns
 * of those floats and normals by their exact components with the texture number, counting each key
 * once in open tables. A small recent cache keyed by vertex record and texture skips repeat
 * lookups; with keep_ids it also records each corner's two numbers in polygon order.
 */
#include "export/fit/stock_counts.hpp"

#include "geometry/records.hpp"
#include "platform/hash_mix.hpp"
#include "platform/open_table.hpp"
#include "platform/recent_cache.hpp"
#include "platform/text.hpp"
#include "studio/c_numbers.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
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
    // The first two 32-bit components fill one 64-bit word; the third is rotated in before mixing.
    return mix((std::uint64_t{key[0]} << 32U | key[1]) ^ std::rotl(std::uint64_t{key[2]}, 17));
}

std::uint64_t hash_of(const NormalKey& key) noexcept {
    return mix(key.normal[0] ^ std::rotl(key.normal[1], 21) ^ std::rotl(key.normal[2], 42) ^
               key.texture);
}

PositionKey position_key(const std::array<float, 3>& position) noexcept {
    // Bit patterns make equality exact: two positions are one only if every float is identical.
    return {std::bit_cast<std::uint32_t>(position[0]), std::bit_cast<std::uint32_t>(position[1]),
            std::bit_cast<std::uint32_t>(position[2])};
}

// Exact components; a zero's sign does not make another normal.
NormalKey normal_key(std::uint32_t texture, const Vector3D& n) noexcept {
    // Adding +0.0 turns -0.0 into +0.0, so (0, -0, 1) and (0, 0, 1) give the same key.
    return {{std::bit_cast<std::uint64_t>(n.x + 0.0), std::bit_cast<std::uint64_t>(n.y + 0.0),
             std::bit_cast<std::uint64_t>(n.z + 0.0)},
            texture};
}

struct KeyHash {
    template <class Key> std::uint64_t operator()(const Key& key) const noexcept {
        return hash_of(key);
    }
};

// Texture names by number; consecutive polygons mostly share their texture.
class TextureIds {
public:
    // The recent-value slot answers a repeated name without hashing it into the table; find_or_add
    // returns the name's number whether it is new or already there.
    std::uint32_t id(const std::string& name) {
        auto& last = last_.slot(name);
        if (const std::uint32_t* known = last.find(name)) {
            return *known;
        }
        return last.keep(name, ids_.find_or_add(name).number);
    }
    [[nodiscard]] std::size_t size() const noexcept { return ids_.size(); }

private:
    OpenTable<std::string, TextHash> ids_;
    LastValue<std::string, std::uint32_t> last_;
};

// A corner is known by its vertex record and texture: the polygons of a face share their
// vertex records.
struct CornerKey {
    // The same vertex record under another texture is another corner, as its normal key includes
    // the texture.
    const Vertex* vertex = nullptr;
    std::uint32_t texture = 0;
    bool operator==(const CornerKey&) const = default;
};

struct CornerIdsOf {
    std::uint32_t position = 0;
    std::uint32_t normal = 0;
};

struct CornerSlotHash {
    // Only the address is hashed, so one vertex record under several textures lands in the same
    // slot.
    std::size_t operator()(const CornerKey& key) const noexcept {
        return AddressHash{}(key.vertex);
    }
};

} // namespace

// The scale is narrowed to float once, so every position is multiplied in float.
CompilerView::CompilerView(double scale, AxisOrder axes)
    : scale_(static_cast<float>(scale)), axes_(axes) {}

std::array<float, 3> CompilerView::position(const Vector3D& v) const noexcept {
    const Vector3D written = written_axes(v, axes_);
    // Order matters: rounding to six decimals comes before scaling, and truncation to hundredths
    // after it.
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
    // For corners (0,0,0), (1,1,1), (2,2,2), e = (1,1,1) and f = (2,2,2); each product pair is 2
    // against 2, so the triangle has no area.
    return e[1] * f[2] != e[2] * f[1] || e[2] * f[0] != e[0] * f[2] || e[0] * f[1] != e[1] * f[0];
}

CornerIds count_corners(std::span<Polygon* const> polygons, const CompilerView& view,
                        bool keep_ids) {
    CornerIds ids;
    // Tables grow as they fill; a model has at most about half as many distinct positions,
    // and mostly far fewer normals, than triangles.
    OpenTable<PositionKey, KeyHash> positions(polygons.size() / 2);
    OpenTable<NormalKey, KeyHash> normals(polygons.size() / 8);
    TextureIds textures;
    RecentCache<CornerKey, CornerIdsOf, 64, CornerSlotHash> recent;
    if (keep_ids) {
        ids.positions.reserve(3 * polygons.size());
        ids.normals.reserve(3 * polygons.size());
    }
    for (const Polygon* polygon : polygons) {
        const std::uint32_t texture = textures.id(polygon->texture);
        for (const Vertex* vertex : polygon->vertices) {
            const CornerKey key{vertex, texture};
            // A cache miss only costs work: find_or_add gives the same numbers for the same keys,
            // so counts are the same with or without a hit.
            auto& slot = recent.slot(key);
            const CornerIdsOf* corner = slot.find(key);
            if (corner == nullptr) {
                corner = &slot.keep(
                    key, {positions.find_or_add(position_key(view.position(vertex->v))).number,
                          normals.find_or_add(normal_key(texture, vertex->n)).number});
            }
            if (keep_ids) {
                ids.positions.push_back(corner->position);
                ids.normals.push_back(corner->normal);
            }
        }
    }
    // The first count is the number of polygons, taken as the triangle count; the other two are
    // the distinct positions and normals.
    ids.sizes = {polygons.size(), positions.size(), normals.size()};
    ids.textures = textures.size();
    return ids;
}

} // namespace brushcast
