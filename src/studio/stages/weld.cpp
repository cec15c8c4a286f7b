#include "studio/stages/weld.hpp"

#include "platform/hash_mix.hpp"
#include "platform/open_table.hpp"
#include "platform/recent_cache.hpp"
#include "platform/text.hpp"
#include "studio/c_numbers.hpp"
#include "studio/chrome_name.hpp"
#include "studio/limits.hpp"
#include "studio/texture_flags.hpp"

#include <bit>
#include <cmath>
#include <cstdint>

namespace brushcast {

namespace {

// Normals closer than 2 degrees are one normal to the compiler.
const float NORMAL_BLEND = static_cast<float>(std::cos(2.0 * (STUDIO_PI / 180.0)));

// Two normals that merge lie less than 2 * sin(1 degree) = 0.0349 apart on every axis (a
// little more for float lengths just off 1): within NORMAL_REACH. Cells are wider than twice
// that, so the normals that may merge with one lie in at most two cells along each axis.
constexpr float NORMAL_CELLS_PER_UNIT = 10.0F;
constexpr float NORMAL_REACH = 0.036F;

std::uint64_t cell_of(float value) noexcept {
    return static_cast<std::uint64_t>(std::floor(value * NORMAL_CELLS_PER_UNIT) + 64.0F);
}

// The normals of a texture by cell of their direction: a weld looks up several cells per
// direction.
struct CellHash {
    std::uint64_t operator()(std::uint64_t key) const noexcept { return mix(key); }
};
using NormalCells = OpenTable<std::uint64_t, CellHash, std::vector<std::int32_t>>;

std::uint64_t normal_cell_key(int texture, std::uint64_t x, std::uint64_t y,
                              std::uint64_t z) noexcept {
    return (static_cast<std::uint64_t>(texture) << 24U) | (x << 16U) | (y << 8U) | z;
}

// Four words of float bits (and a texture), hashed.
using BitsKey = std::array<std::uint32_t, 4>;

std::uint64_t hash_of(const BitsKey& key) noexcept {
    return mix((std::uint64_t{key[0]} << 32U | key[1]) ^
               std::rotl(std::uint64_t{key[2]} << 32U | key[3], 17));
}

struct BitsHash {
    std::uint64_t operator()(const BitsKey& key) const noexcept { return hash_of(key); }
};

BitsKey bits_of(const Float3& v, std::uint32_t fourth) noexcept {
    return {std::bit_cast<std::uint32_t>(v[0]), std::bit_cast<std::uint32_t>(v[1]),
            std::bit_cast<std::uint32_t>(v[2]), fourth};
}

// The part's vertices and normals as they are met, each merged with the first earlier one
// that the compiler takes for the same.
class PartWelder {
public:
    PartWelder(WeldedPart& part, const BoneSpace& bone) : part_(part), bone_(bone) {}

    std::int32_t vertex(const Float3& position, const QcBody& body) {
        Float3 p{};
        for (std::size_t k = 0; k < 3; ++k) {
            p[k] = (position[k] - body.adjust[k]) * body.scale;
        }
        for (std::size_t k = 0; k < 3; ++k) {
            p[k] = p[k] - bone_.origin[k];
        }
        Float3 q = transform(p, bone_.inverse);
        for (float& c : q) {
            c = hundredths(c, body);
        }
        // The part's vertices are the table's keys, in the same order.
        const auto [id, added] = vertices_.find_or_add(bits_of(q, 0));
        if (added) {
            part_.vertices.push_back(q);
        }
        return static_cast<std::int32_t>(id);
    }

    struct Ids {
        std::int32_t vertex;
        std::int32_t normal;
    };

    // A corner's vertex and normal. The corners of a face come again in its next triangles:
    // the same position, direction and texture give the same numbers, but for a direction
    // that makes a new normal each time (a zero one).
    Ids corner(const SmdCorner& corner, int texture, const QcBody& body) {
        const CornerKey key{corner.position, corner.normal, texture};
        auto& recent = recent_.slot(key);
        if (const Ids* known = recent.find(key)) {
            return *known;
        }
        const std::int32_t normal_id = normal(corner.normal, texture);
        const Ids found{vertex(corner.position, body), normal_id};
        if (seen_.find(bits_of(corner.normal, static_cast<std::uint32_t>(texture))) != nullptr) {
            recent.keep(key, found);
        }
        return found;
    }

    // A direction met before gives the normal it gave then: a normal made later has a higher
    // number, so the first one within the blend angle stays the first. (A direction that is
    // not within the blend angle of itself, a zero one, makes a new normal each time.)
    std::int32_t normal(const Float3& direction, int texture) {
        const BitsKey key = bits_of(direction, static_cast<std::uint32_t>(texture));
        if (const std::int32_t* known = seen_.find(key)) {
            return *known;
        }
        const Float3 n = normalised(turned_normal(direction));
        std::int32_t id = first_within_blend(n, texture);
        if (id < 0) {
            id = add_normal(n, texture);
        }
        if (dot(n, n) > NORMAL_BLEND) {
            static_cast<void>(seen_.find_or_add(key, id));
        }
        return id;
    }

private:
    std::int32_t add_normal(const Float3& n, int texture) {
        const auto id = static_cast<std::int32_t>(part_.normals.size());
        part_.normals.push_back(n);
        part_.normal_textures.push_back(texture);
        const std::uint64_t cell =
            normal_cell_key(texture, cell_of(n[0]), cell_of(n[1]), cell_of(n[2]));
        normal_cells_.value(normal_cells_.find_or_add(cell).number).push_back(id);
        return id;
    }

    // The compiler keeps two decimals in an int.
    static float hundredths(float c, const QcBody& body) {
        if (!hundredths_fit_int(c)) {
            throw StudioLimitError("body part " + body.name + " (" + body.smd +
                                       ".smd) has a position at " + float_text(c) +
                                       " units, beyond the 32-bit range of the model's "
                                       "hundredths",
                                   StudioRemedy::MoveCloser);
        }
        return truncate_to_hundredths(c);
    }

    // The direction in the bone's space; one that leaves the range of a float there has no
    // direction the compiler could store.
    Float3 turned_normal(const Float3& direction) const {
        const Float3 turned = transform(direction, bone_.inverse);
        if (!all_finite(turned)) {
            throw StudioLimitError("body part " + part_.name + " (" + part_.model +
                                       ".smd) has a normal (" + single_float_text(direction[0]) +
                                       ", " + single_float_text(direction[1]) + ", " +
                                       single_float_text(direction[2]) +
                                       ") beyond the range of a float once its bone turns it",
                                   StudioRemedy::None);
        }
        return turned;
    }

    static Float3 normalised(Float3 n) {
        double length = 0.0;
        for (const float c : n) {
            length += c * c;
        }
        length = std::sqrt(length);
        if (length == 0.0) {
            return n;
        }
        for (float& c : n) {
            c = static_cast<float>(c / length);
        }
        return n;
    }

    // The earliest normal of the texture within the blend angle, or -1.
    std::int32_t first_within_blend(const Float3& n, int texture) const {
        std::int32_t best = -1;
        for (std::uint64_t x = cell_of(n[0] - NORMAL_REACH); x <= cell_of(n[0] + NORMAL_REACH);
             ++x) {
            for (std::uint64_t y = cell_of(n[1] - NORMAL_REACH); y <= cell_of(n[1] + NORMAL_REACH);
                 ++y) {
                for (std::uint64_t z = cell_of(n[2] - NORMAL_REACH);
                     z <= cell_of(n[2] + NORMAL_REACH); ++z) {
                    best = earliest_in_cell(normal_cell_key(texture, x, y, z), n, best);
                }
            }
        }
        return best;
    }

    std::int32_t earliest_in_cell(std::uint64_t key, const Float3& n, std::int32_t best) const {
        const std::vector<std::int32_t>* cell = normal_cells_.find(key);
        if (cell == nullptr) {
            return best;
        }
        for (const std::int32_t id : *cell) {
            if (best >= 0 && id >= best) {
                break; // ids in a cell ascend
            }
            if (dot(part_.normals[static_cast<std::size_t>(id)], n) > NORMAL_BLEND) {
                return id;
            }
        }
        return best;
    }

    // A corner as the recent ones are kept: by the exact bits of its vectors.
    struct CornerKey {
        Float3 position{};
        Float3 normal{};
        int texture = -1;
    };
    struct SameCorner {
        bool operator()(const CornerKey& a, const CornerKey& b) const noexcept {
            return a.texture == b.texture && same_bits(a.position, b.position) &&
                   same_bits(a.normal, b.normal);
        }
    };
    struct CornerHash {
        std::uint64_t operator()(const CornerKey& corner) const noexcept {
            const BitsKey p = bits_of(corner.position, 0);
            const BitsKey n = bits_of(corner.normal, 0);
            return mix((std::uint64_t{p[0]} << 32U | p[1]) ^
                       std::rotl(std::uint64_t{p[2]} << 32U | n[2], 23));
        }
    };

    static bool same_bits(const Float3& a, const Float3& b) noexcept {
        return std::bit_cast<std::array<std::uint32_t, 3>>(a) ==
               std::bit_cast<std::array<std::uint32_t, 3>>(b);
    }

    WeldedPart& part_;
    const BoneSpace& bone_;
    RecentCache<CornerKey, Ids, 256, CornerHash, SameCorner> recent_;
    OpenTable<BitsKey, BitsHash> vertices_{128};
    OpenTable<BitsKey, BitsHash, std::int32_t> seen_{
        128}; // direction and texture: the normal it gave
    NormalCells normal_cells_;
};

// The mesh of each texture, in order of first use.
class MeshIndex {
public:
    explicit MeshIndex(WeldedPart& part) : part_(part) {}

    WeldedMesh& of(int texture) {
        // Triangles of one texture mostly follow each other.
        auto& last = last_.slot(texture);
        if (const std::size_t* known = last.find(texture)) {
            return part_.meshes[*known];
        }
        const auto [mesh, added] = index_.find_or_add(texture);
        if (added) {
            part_.meshes.push_back({texture, {}});
        }
        return part_.meshes[last.keep(texture, mesh)];
    }

private:
    struct TextureHash {
        std::uint64_t operator()(int texture) const noexcept {
            return mix(static_cast<std::uint64_t>(texture));
        }
    };
    WeldedPart& part_;
    OpenTable<int, TextureHash> index_; // the part's meshes are its keys, in the same order
    LastValue<int, std::size_t> last_;
};

} // namespace

int StudioTextureTable::find_or_add(std::string_view name) {
    const auto [found, added] =
        by_lower_name_.try_emplace(ascii_lower(name), static_cast<int>(names_.size()));
    if (added) {
        names_.emplace_back(name);
        flags_.push_back(is_chrome_name(name) ? STUDIO_FLAG_FLATSHADE | STUDIO_FLAG_CHROME : 0);
    }
    return found->second;
}

void StudioTextureTable::add_flag(int texture, int flag) {
    flags_.at(static_cast<std::size_t>(texture)) |= flag;
}

const std::string& StudioTextureTable::name(int texture) const {
    return names_.at(static_cast<std::size_t>(texture));
}

int StudioTextureTable::flags(int texture) const {
    return flags_.at(static_cast<std::size_t>(texture));
}

BoneSpace bone_space(const SmdFile& smd, float scale, std::string_view source) {
    if (smd.nodes.size() != 1 || smd.nodes.front().parent != -1) {
        throw ParseError(std::string(source) + ": " + std::to_string(smd.nodes.size()) +
                         " nodes; the built-in model writer takes a single root bone");
    }
    BoneSpace bone;
    bone.name = smd.nodes.front().name;
    if (!smd.skeleton.empty()) {
        for (const SmdBonePose& pose : smd.skeleton.front().bones) {
            if (pose.bone == 0) {
                for (std::size_t k = 0; k < 3; ++k) {
                    bone.origin[k] = pose.position[k] * scale;
                }
                if (!all_finite(bone.origin)) {
                    throw StudioLimitError(std::string(source) + ": the bone lies at (" +
                                               single_float_text(pose.position[0]) + ", " +
                                               single_float_text(pose.position[1]) + ", " +
                                               single_float_text(pose.position[2]) + ") times " +
                                               single_float_text(scale) +
                                               ", beyond the range of a float",
                                           StudioRemedy::MoveCloser);
                }
                bone.rotation = pose.rotation;
            }
        }
    }
    bone.inverse = angle_inverse_matrix(degrees_of(bone.rotation));
    return bone;
}

WeldedPart weld_part(const QcBody& body, const SmdFile& smd, const BoneSpace& bone,
                     StudioTextureTable& textures) {
    WeldedPart part;
    part.name = body.name;
    part.model = body.smd;
    PartWelder welder(part, bone);
    MeshIndex meshes(part);
    std::vector<int> texture_of_name(smd.textures.size(), -1);
    for (const SmdTriangle& triangle : smd.triangles) {
        int& texture = texture_of_name[triangle.texture];
        if (texture < 0) {
            texture = textures.find_or_add(smd.textures[triangle.texture]);
        }
        WeldedMesh& mesh = meshes.of(texture);
        MeshTriangle stored{};
        for (std::size_t j = 0; j < 3; ++j) {
            const SmdCorner& corner = triangle.corners[j];
            MeshCorner& out = stored[body.reverse ? j : 2 - j];
            const auto [vertex, normal] = welder.corner(corner, texture, body);
            out.vertex = vertex;
            out.normal = normal;
            out.u = corner.u;
            out.v = corner.v;
        }
        mesh.triangles.push_back(stored);
    }
    return part;
}

} // namespace brushcast
