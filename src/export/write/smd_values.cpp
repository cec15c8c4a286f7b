#include "export/write/smd_values.hpp"

#include "export/write/smd_writer.hpp"
#include "platform/fixed_decimals.hpp"
#include "platform/hash_mix.hpp"
#include "platform/open_table.hpp"
#include "platform/recent_cache.hpp"
#include "studio/c_numbers.hpp"
#include "studio/limits.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

namespace brushcast {

namespace {

// A number as the reader takes it from its "%.6f" text.
std::optional<float> read_back(double value) noexcept {
    const std::optional<std::uint64_t> millionths = fixed6_millionths(value);
    if (!millionths) {
        return std::nullopt;
    }
    return six_decimal_float(*millionths, std::signbit(value));
}

// Recent vectors (positions or normals) as read back, by their exact bits: a corner's
// position comes again in each face that meets there, a flat face's normal at each of its
// corners.
class VectorValues {
public:
    explicit VectorValues(AxisOrder axes) : axes_(axes) {}

    bool read(const Vector3D& v, Float3& out) noexcept {
        const Key key{std::bit_cast<std::uint64_t>(v.x), std::bit_cast<std::uint64_t>(v.y),
                      std::bit_cast<std::uint64_t>(v.z)};
        auto& slot = values_.slot(key);
        if (const Float3* known = slot.find(key)) {
            out = *known;
            return true;
        }
        const Vector3D written = written_axes(v, axes_);
        const std::optional<float> x = read_back(written.x);
        const std::optional<float> y = read_back(written.y);
        const std::optional<float> z = read_back(written.z);
        if (!x || !y || !z) {
            return false;
        }
        out = slot.keep(key, {*x, *y, *z});
        return true;
    }

private:
    using Key = std::array<std::uint64_t, 3>;
    struct KeyHash {
        std::uint64_t operator()(const Key& key) const noexcept {
            return mix(key[0], key[1], key[2]);
        }
    };

    AxisOrder axes_;
    RecentCache<Key, Float3, 256, KeyHash> values_;
};

// A texture line that reads back as its own bytes: one line of printable ASCII whose name,
// ".bmp" included, fits the compiler's field.
bool plain_name(std::string_view texture) noexcept {
    if (texture.size() + 4 >= STUDIO_NAME_FIELD) {
        return false;
    }
    for (const char c : texture) {
        if (c < ' ' || c > '~') {
            return false;
        }
    }
    return true;
}

// The corners of one file. The polygons of a face share their vertex records, so a corner
// read once is kept for the record's next polygons.
class Corners {
public:
    explicit Corners(AxisOrder axes) : positions_(axes), normals_(axes) {}

    // Reads the vertex's corner into `out`; false where only the text can tell.
    bool read(const Vertex& vertex, SmdCorner& out) {
        auto& slot = corners_.slot(&vertex);
        if (const SmdCorner* known = slot.find(&vertex)) {
            out = *known;
            return true;
        }
        const std::optional<float> u = read_back(smd_u(vertex));
        const std::optional<float> v = read_back(smd_v(vertex));
        SmdCorner corner;
        if (!u || !v || !positions_.read(vertex.v, corner.position) ||
            !normals_.read(vertex.n, corner.normal)) {
            return false;
        }
        corner.bone = 0; // the root
        corner.u = *u;
        corner.v = *v;
        out = slot.keep(&vertex, corner);
        return true;
    }

private:
    VectorValues positions_;
    VectorValues normals_;
    RecentCache<const Vertex*, SmdCorner, 32, AddressHash> corners_;
};

// Texture names with ".bmp" by their exact bytes, numbered in order of first use.
class TextureNames {
public:
    explicit TextureNames(std::vector<std::string>& names) : names_(names) {}

    std::optional<std::uint32_t> of(const std::string& texture) {
        // Triangles of one texture mostly follow each other.
        auto& last = last_.slot(texture);
        if (const std::uint32_t* known = last.find(texture)) {
            return *known;
        }
        if (!plain_name(texture)) {
            return std::nullopt;
        }
        const auto [number, added] =
            index_.find_or_add(texture, static_cast<std::uint32_t>(names_.size()));
        if (added) {
            names_.push_back(texture + ".bmp");
        }
        return last.keep(texture, index_.value(number));
    }

private:
    std::vector<std::string>& names_;
    OpenTable<std::string, TextHash, std::uint32_t> index_; // the index in names_
    LastValue<std::string, std::uint32_t> last_;
};

} // namespace

std::optional<SmdFile> smd_values(std::span<Polygon* const> polygons, AxisOrder axes) {
    SmdFile file = parse_smd(std::string(SMD_HEADER) + "end\n", "the .smd header");
    file.triangles.reserve(polygons.size());
    Corners corners(axes);
    TextureNames names(file.textures);
    for (const Polygon* polygon : polygons) {
        const std::optional<std::uint32_t> texture = names.of(polygon->texture);
        if (!texture) {
            return std::nullopt;
        }
        SmdTriangle& triangle = file.triangles.emplace_back();
        triangle.texture = *texture;
        for (std::size_t k = 0; k < 3; ++k) {
            if (!corners.read(*polygon->vertices[k], triangle.corners[k])) {
                return std::nullopt;
            }
        }
    }
    return file;
}

} // namespace brushcast
