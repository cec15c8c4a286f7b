#include "studio/stages/weld.hpp"

#include "platform/hash_mix.hpp"
#include "platform/text.hpp"
#include "studio/c_numbers.hpp"
#include "studio/chrome_name.hpp"
#include "studio/limits.hpp"
#include "studio/texture_flags.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <span>
#include <unordered_map>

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

// Numbers by cell in an open-addressed table; a weld looks up several cells per direction.
class NormalCells {
public:
    NormalCells() { slots_.resize(MIN_SLOTS); }

    void add(std::uint64_t key, std::int32_t id) {
        if (2 * (lists_.size() + 1) > slots_.size()) {
            grow();
        }
        Slot& slot = slot_of(key);
        if (slot.list == EMPTY) {
            slot = {key, static_cast<std::uint32_t>(lists_.size())};
            lists_.emplace_back();
        }
        lists_[slot.list].push_back(id);
    }
    // The numbers in the cell, ascending; empty when it has none.
    [[nodiscard]] std::span<const std::int32_t> of(std::uint64_t key) const {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = mix(key) & mask;; at = (at + 1) & mask) {
            if (slots_[at].list == EMPTY) {
                return {};
            }
            if (slots_[at].key == key) {
                return lists_[slots_[at].list];
            }
        }
    }

private:
    static constexpr std::size_t MIN_SLOTS = 64;
    static constexpr std::uint32_t EMPTY = ~std::uint32_t{0};
    struct Slot {
        std::uint64_t key = 0;
        std::uint32_t list = EMPTY;
    };

    Slot& slot_of(std::uint64_t key) {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = mix(key) & mask;; at = (at + 1) & mask) {
            if (slots_[at].list == EMPTY || slots_[at].key == key) {
                return slots_[at];
            }
        }
    }
    void grow() {
        std::vector<Slot> old(2 * slots_.size());
        old.swap(slots_);
        for (const Slot& slot : old) {
            if (slot.list != EMPTY) {
                slot_of(slot.key) = slot;
            }
        }
    }

    std::vector<Slot> slots_;
    std::vector<std::vector<std::int32_t>> lists_;
};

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

// Numbers by key in an open-addressed table that stays at most half full: a weld meets every
// corner, so the table must touch little memory and allocate rarely.
class BitsTable {
public:
    BitsTable() { slots_.resize(MIN_SLOTS); }

    // The number stored for `key`, else stores `fresh` and returns it.
    std::int32_t find_or_add(const BitsKey& key, std::int32_t fresh) {
        if (2 * (used_ + 1) > slots_.size()) {
            grow();
        }
        Slot& slot = slot_of(key);
        if (slot.id < 0) {
            slot = {key, fresh};
            ++used_;
        }
        return slot.id;
    }
    // The number stored for `key`, or -1.
    [[nodiscard]] std::int32_t find(const BitsKey& key) const {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = hash_of(key) & mask;; at = (at + 1) & mask) {
            if (slots_[at].id < 0 || slots_[at].key == key) {
                return slots_[at].id;
            }
        }
    }

private:
    static constexpr std::size_t MIN_SLOTS = 256;
    struct Slot {
        BitsKey key{};
        std::int32_t id = -1;
    };

    Slot& slot_of(const BitsKey& key) {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = hash_of(key) & mask;; at = (at + 1) & mask) {
            if (slots_[at].id < 0 || slots_[at].key == key) {
                return slots_[at];
            }
        }
    }
    void grow() {
        std::vector<Slot> old(2 * slots_.size());
        old.swap(slots_);
        for (const Slot& slot : old) {
            if (slot.id >= 0) {
                slot_of(slot.key) = slot;
            }
        }
    }

    std::vector<Slot> slots_;
    std::size_t used_ = 0;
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
        const auto fresh = static_cast<std::int32_t>(part_.vertices.size());
        const std::int32_t id = vertices_.find_or_add(bits_of(q, 0), fresh);
        if (id == fresh) {
            part_.vertices.push_back(q);
        }
        return id;
    }

    struct Ids {
        std::int32_t vertex;
        std::int32_t normal;
    };

    // A corner's vertex and normal. The corners of a face come again in its next triangles:
    // the same position, direction and texture give the same numbers, but for a direction
    // that makes a new normal each time (a zero one).
    Ids corner(const SmdCorner& corner, int texture, const QcBody& body) {
        RecentCorner& recent = recent_[recent_slot(corner.position, corner.normal)];
        if (recent.texture == texture && same_bits(recent.position, corner.position) &&
            same_bits(recent.normal, corner.normal)) {
            return recent.ids;
        }
        const std::int32_t normal_id = normal(corner.normal, texture);
        const Ids found{vertex(corner.position, body), normal_id};
        if (seen_.find(bits_of(corner.normal, static_cast<std::uint32_t>(texture))) >= 0) {
            recent = {corner.position, corner.normal, texture, found};
        }
        return found;
    }

    // A direction met before gives the normal it gave then: a normal made later has a higher
    // number, so the first one within the blend angle stays the first. (A direction that is
    // not within the blend angle of itself, a zero one, makes a new normal each time.)
    std::int32_t normal(const Float3& direction, int texture) {
        const BitsKey key = bits_of(direction, static_cast<std::uint32_t>(texture));
        if (const std::int32_t known = seen_.find(key); known >= 0) {
            return known;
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
        normal_cells_.add(normal_cell_key(texture, cell_of(n[0]), cell_of(n[1]), cell_of(n[2])),
                          id);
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
        for (const std::int32_t id : normal_cells_.of(key)) {
            if (best >= 0 && id >= best) {
                break; // ids in a cell ascend
            }
            if (dot(part_.normals[static_cast<std::size_t>(id)], n) > NORMAL_BLEND) {
                return id;
            }
        }
        return best;
    }

    struct RecentCorner {
        Float3 position{};
        Float3 normal{};
        int texture = -1;
        Ids ids{};
    };
    static constexpr std::size_t RECENT_CORNERS = 256;

    static bool same_bits(const Float3& a, const Float3& b) noexcept {
        return std::bit_cast<std::array<std::uint32_t, 3>>(a) ==
               std::bit_cast<std::array<std::uint32_t, 3>>(b);
    }
    static std::size_t recent_slot(const Float3& position, const Float3& normal) noexcept {
        const BitsKey p = bits_of(position, 0);
        const BitsKey n = bits_of(normal, 0);
        const std::uint64_t key =
            (std::uint64_t{p[0]} << 32U | p[1]) ^ std::rotl(std::uint64_t{p[2]} << 32U | n[2], 23);
        return static_cast<std::size_t>(mix(key) % RECENT_CORNERS);
    }

    WeldedPart& part_;
    const BoneSpace& bone_;
    std::array<RecentCorner, RECENT_CORNERS> recent_{};
    BitsTable vertices_;
    BitsTable seen_; // direction and texture: the normal it gave
    NormalCells normal_cells_;
};

// The mesh of each texture, in order of first use.
class MeshIndex {
public:
    explicit MeshIndex(WeldedPart& part) : part_(part) {}

    WeldedMesh& of(int texture) {
        // Triangles of one texture mostly follow each other.
        if (texture != last_texture_) {
            const auto [found, added] = index_.try_emplace(texture, part_.meshes.size());
            if (added) {
                part_.meshes.push_back({texture, {}});
            }
            last_texture_ = texture;
            last_mesh_ = found->second;
        }
        return part_.meshes[last_mesh_];
    }

private:
    WeldedPart& part_;
    std::unordered_map<int, std::size_t> index_;
    int last_texture_ = -1;
    std::size_t last_mesh_ = 0;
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
