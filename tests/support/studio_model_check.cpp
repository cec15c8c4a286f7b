/*
 * Decodes and checks a studio model file and compares its posed triangles with their .smd source.
 * Decoder reads the header and then each list it points to through the bounds-checked ByteReader.
 * It records every list as a block and sends problems to a FaultList, which throws for unreadable
 * data when decoding and collects everything when checking. check_studio_model then checks the
 * recorded blocks for length, alignment, texture data placement and overlap, and checks sequence
 * 0's box only when no fault was found. pose_triangles poses frame 0 of sequence 0 and unrolls
 * every command list into triangles. compare_with_smd matches those triangles against
 * read_smd_triangles' output through SmdExpectation, MatchIndex and TriangleMatcher. The .qc
 * placement reader and the texture coordinate rule built from .bmp headers supply the comparison's
 * settings.
 */
#include "support/studio_model_check.hpp"

#include "support/files.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <numbers>
#include <stdexcept>
#include <unordered_map>

namespace brushcast::test {
namespace {

// Sizes of the stored records.
constexpr std::int64_t header_bytes = 244;
constexpr std::int64_t bone_bytes = 112;
constexpr std::int64_t bone_controller_bytes = 24;
constexpr std::int64_t attachment_bytes = 88;
constexpr std::int64_t hitbox_bytes = 32;
constexpr std::int64_t anim_record_bytes = 12;
constexpr std::int64_t sequence_bytes = 176;
constexpr std::int64_t event_bytes = 76;
constexpr std::int64_t pivot_bytes = 20;
constexpr std::int64_t seqgroup_bytes = 104;
constexpr std::int64_t bodypart_bytes = 76;
constexpr std::int64_t model_bytes = 112;
constexpr std::int64_t mesh_bytes = 20;
constexpr std::int64_t texture_bytes = 80;
constexpr std::int64_t vector_bytes = 12;
constexpr std::int64_t command_record_bytes = 8;
constexpr std::int64_t palette_bytes = 768;

// The engine's fixed arrays (studio.h): more would write past them.
constexpr std::int32_t max_bones = 128;
constexpr std::int32_t max_vertices = 2048;
constexpr std::int32_t max_normals = 2048;

constexpr std::int32_t studio_version = 10;
// FaultList keeps this many messages and only counts the rest. MismatchList does the same with
// mismatch_limit.
constexpr std::size_t fault_limit = 200;
constexpr std::size_t mismatch_limit = 20;
// The engine loads textures one after another from texturedataindex; the compiler then pads
// the file to a multiple of 4.
constexpr std::int64_t max_final_pad = 3;
// The sequence box is computed from exact frame values, the pose from quantised ones; far
// from the origin the float arithmetic of both adds a few steps of the largest coordinate.
constexpr double box_tolerance = 0.1;
// Example: with a largest coordinate of 1000, a corner may pass the box by 0.1 + 8 * 1.19e-7 *
// 1000, about 0.10095 units.
constexpr double box_relative_tolerance = 8 * std::numeric_limits<float>::epsilon();

// A half-open range: offset 8 with size 4 prints "[8, 12)".
std::string range_text(std::int64_t offset, std::int64_t size) {
    return "[" + std::to_string(offset) + ", " + std::to_string(offset + size) + ")";
}

std::string vec_text(const std::array<double, 3>& v) {
    std::string text = "(";
    for (std::size_t k = 0; k < 3; ++k) {
        char buffer[32];
        // to_chars with no format gives the shortest text that reads back as the same double, so
        // the messages show exact values.
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, v[k]);
        text.append(buffer, result.ptr).append(k < 2 ? ", " : ")");
    }
    return text;
}

std::array<double, 3> widen(const StudioVec3& v) {
    return {v[0], v[1], v[2]};
}

// Bounds-checked little-endian reads; the decoder checks each block before it reads, so a throw
// here means a missed check, not bad input going unnoticed.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    [[nodiscard]] std::int64_t size() const { return static_cast<std::int64_t>(bytes_.size()); }
    // Compares count with size - offset instead of adding offset + count, so huge values cannot
    // overflow. Example: in a 100-byte file, offset 96 holds 4 bytes but not 5. An empty read at
    // offset 100 holds.
    [[nodiscard]] bool holds(std::int64_t offset, std::int64_t count) const {
        return offset >= 0 && count >= 0 && offset <= size() && count <= size() - offset;
    }

    [[nodiscard]] std::uint8_t u8(std::int64_t offset) const { return *at(offset, 1); }
    [[nodiscard]] std::uint16_t u16(std::int64_t offset) const {
        const std::uint8_t* p = at(offset, 2);
        // Little-endian: the first byte is the low one.
        return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    }
    [[nodiscard]] std::int16_t i16(std::int64_t offset) const {
        return static_cast<std::int16_t>(u16(offset));
    }
    [[nodiscard]] std::int32_t i32(std::int64_t offset) const {
        const std::uint8_t* p = at(offset, 4);
        const std::uint32_t bits = std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) |
                                   (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
        return static_cast<std::int32_t>(bits);
    }
    [[nodiscard]] float f32(std::int64_t offset) const {
        // Reinterprets the four little-endian bytes as a float's bit pattern, with no conversion.
        return std::bit_cast<float>(static_cast<std::uint32_t>(i32(offset)));
    }
    template <std::size_t N> [[nodiscard]] std::array<float, N> floats(std::int64_t offset) const {
        std::array<float, N> values{};
        for (std::size_t i = 0; i < N; ++i) {
            values[i] = f32(offset + 4 * static_cast<std::int64_t>(i));
        }
        return values;
    }
    template <std::size_t N>
    [[nodiscard]] std::array<std::int32_t, N> ints(std::int64_t offset) const {
        std::array<std::int32_t, N> values{};
        for (std::size_t i = 0; i < N; ++i) {
            values[i] = i32(offset + 4 * static_cast<std::int64_t>(i));
        }
        return values;
    }
    // A NUL-padded character field; a field without NUL uses all its bytes.
    [[nodiscard]] std::string chars(std::int64_t offset, std::int64_t length) const {
        const auto* p = reinterpret_cast<const char*>(at(offset, length));
        const auto n = static_cast<std::size_t>(length);
        // The string stops at the first NUL, or at the field's end when it has none.
        return {p, std::find(p, p + n, '\0')};
    }
    [[nodiscard]] std::vector<std::uint8_t> bytes(std::int64_t offset, std::int64_t count) const {
        const std::uint8_t* p = at(offset, count);
        return {p, p + count};
    }

private:
    [[nodiscard]] const std::uint8_t* at(std::int64_t offset, std::int64_t count) const {
        if (!holds(offset, count)) {
            throw std::runtime_error("studio model: read of " + std::to_string(count) +
                                     " bytes at " + std::to_string(offset) + " outside the " +
                                     std::to_string(size()) + "-byte file");
        }
        return bytes_.data() + offset;
    }

    std::span<const std::uint8_t> bytes_;
};

// Faults that stop decoding (the data cannot be read) and faults of layout (it can be read but
// the engine or the format's conventions disagree). Decoding throws on the first kind and
// ignores the second; checking lists both.
class FaultList {
public:
    explicit FaultList(bool decoding) : decoding_(decoding) {}

    // Unreadable faults throw when decoding, so the decoder's callers stop there. When checking,
    // they are listed and the caller goes on with whatever it can still read.
    void unreadable(const std::string& text) {
        if (decoding_) {
            throw std::runtime_error("studio model: " + text);
        }
        add(text);
    }
    void layout(const std::string& text) {
        if (!decoding_) {
            add(text);
        }
    }
    [[nodiscard]] bool empty() const { return faults_.empty(); }
    // The count of dropped faults is added as one last line, so the list can run to fault_limit +
    // 1 entries.
    [[nodiscard]] std::vector<std::string> take() {
        if (dropped_ > 0) {
            faults_.push_back("... and " + std::to_string(dropped_) + " more faults");
        }
        return std::move(faults_);
    }

private:
    void add(const std::string& text) {
        if (faults_.size() < fault_limit) {
            faults_.push_back(text);
        } else {
            ++dropped_;
        }
    }

    bool decoding_;
    std::vector<std::string> faults_;
    std::size_t dropped_ = 0;
};

// The header's integers from numbones on, in file order.
constexpr std::array<std::int32_t StudioHeader::*, 26> header_counts = {
    &StudioHeader::numbones,
    &StudioHeader::boneindex,
    &StudioHeader::numbonecontrollers,
    &StudioHeader::bonecontrollerindex,
    &StudioHeader::numhitboxes,
    &StudioHeader::hitboxindex,
    &StudioHeader::numseq,
    &StudioHeader::seqindex,
    &StudioHeader::numseqgroups,
    &StudioHeader::seqgroupindex,
    &StudioHeader::numtextures,
    &StudioHeader::textureindex,
    &StudioHeader::texturedataindex,
    &StudioHeader::numskinref,
    &StudioHeader::numskinfamilies,
    &StudioHeader::skinindex,
    &StudioHeader::numbodyparts,
    &StudioHeader::bodypartindex,
    &StudioHeader::numattachments,
    &StudioHeader::attachmentindex,
    &StudioHeader::soundtable,
    &StudioHeader::soundindex,
    &StudioHeader::soundgroups,
    &StudioHeader::soundgroupindex,
    &StudioHeader::numtransitions,
    &StudioHeader::transitionindex,
};

// Names a model by its body part and its place in that part, as in "body part 0 model 1".
std::string part_name(std::size_t part, std::size_t model) {
    return "body part " + std::to_string(part) + " model " + std::to_string(model);
}

class Decoder {
public:
    // Reads in one pass and keeps a block for every region it reads, so that the checks of the
    // whole layout can work from DecodedModel alone.
    Decoder(std::span<const std::uint8_t> bytes, FaultList& faults) : in_(bytes), faults_(faults) {
        // Walking more list or run bytes than the file holds means lists overlap each other.
        walk_budget_ = in_.size();
    }

    // Returns false when the file is too short to hold a header.
    bool run() {
        // In decode mode this throws before the return. In check mode run returns false and the
        // caller lists only this fault.
        if (in_.size() < header_bytes) {
            faults_.unreadable("the file is " + std::to_string(in_.size()) +
                               " bytes, shorter than the " + std::to_string(header_bytes) +
                               "-byte header");
            return false;
        }
        // Every reader after read_header takes its counts and offsets from the header, so
        // read_header must run first.
        out_.blocks.push_back({"header", 0, header_bytes, header_bytes});
        read_header();
        read_bones();
        read_bone_controllers();
        read_attachments();
        read_hitboxes();
        read_sequences();
        read_sequence_groups();
        read_transitions();
        read_textures();
        read_skins();
        read_body_parts();
        return true;
    }

    [[nodiscard]] DecodedModel& model() { return out_; }

private:
    const StudioHeader& header() const { return out_.header; }

    // Checks and records one block of `count` records of `item_size` bytes.
    bool block(const std::string& what, std::int64_t offset, std::int64_t count,
               std::int64_t item_size) {
        // A negative count is unreadable and no block is recorded, so the list's items are never
        // read.
        if (count < 0) {
            faults_.unreadable(what + ": count " + std::to_string(count) + " is negative");
            return false;
        }
        const std::int64_t size = count * item_size;
        if (!in_.holds(offset, size)) {
            faults_.unreadable(what + " " + range_text(offset, size) + " lies outside the " +
                               std::to_string(in_.size()) + "-byte file");
            return false;
        }
        // Only regions that passed the bounds check are recorded, so later checks can rely on
        // every block lying inside the file.
        out_.blocks.push_back({what, offset, size, item_size});
        return true;
    }

    bool spend_walk(std::int64_t bytes, const std::string& what) {
        // The budget starts at the file size, and every command list and animation run byte spent
        // lowers it. Lists that loop back onto each other therefore stop once they have walked
        // more than the file holds, instead of running forever.
        walk_budget_ -= bytes;
        if (walk_budget_ < 0) {
            faults_.unreadable(what + ": command lists and animation runs together span more "
                                      "bytes than the file holds (they overlap)");
            return false;
        }
        return true;
    }

    void read_header() {
        StudioHeader& h = out_.header;
        h.id = in_.chars(0, 4);
        h.version = in_.i32(4);
        h.name = in_.chars(8, 64);
        h.length = in_.i32(72);
        h.eyeposition = in_.floats<3>(76);
        h.min = in_.floats<3>(88);
        h.max = in_.floats<3>(100);
        h.bbmin = in_.floats<3>(112);
        h.bbmax = in_.floats<3>(124);
        h.flags = in_.i32(136);
        for (std::size_t i = 0; i < header_counts.size(); ++i) {
            // The 26 integers lie 4 bytes apart from offset 140: numbones at 140 up to
            // transitionindex at 240, ending at 244, the header's size.
            h.*header_counts[i] = in_.i32(140 + 4 * static_cast<std::int64_t>(i));
        }
        check_header();
    }

    void check_header() {
        const StudioHeader& h = header();
        // In decode mode a wrong id or version throws here, before any list is read.
        if (h.id != "IDST") {
            faults_.unreadable("id is \"" + h.id + "\", not \"IDST\"");
        }
        if (h.version != studio_version) {
            faults_.unreadable("version is " + std::to_string(h.version) +
                               ", not 10 (the engine loads the model as empty)");
        }
        if (h.name.empty()) {
            faults_.layout("the header's name is empty");
        }
        if (h.numbones < 1 || h.numbones > max_bones) {
            faults_.layout("numbones is " + std::to_string(h.numbones) + ", not 1 to 128");
        }
        // Offset 0 holds the header, so bones must start after it.
        if (h.boneindex <= 0) {
            faults_.layout("boneindex is " + std::to_string(h.boneindex) + ", not above 0");
        }
        const std::array<std::pair<const char*, std::int32_t>, 4> at_least_one = {{
            {"numseq", h.numseq},
            {"numseqgroups", h.numseqgroups},
            {"numbodyparts", h.numbodyparts},
            {"numskinfamilies", h.numskinfamilies},
        }};
        for (const auto& [field, value] : at_least_one) {
            if (value < 1) {
                faults_.layout(std::string(field) + " is " + std::to_string(value) +
                               ", needs at least 1");
            }
        }
        // Meshes index the skin table by skinref and pose_mesh reads family 0, so the table's
        // width must match the texture count.
        if (h.numskinref != h.numtextures) {
            faults_.layout("numskinref " + std::to_string(h.numskinref) +
                           " differs from numtextures " + std::to_string(h.numtextures));
        }
    }

    void read_bones() {
        const StudioHeader& h = header();
        if (!block("bones", h.boneindex, h.numbones, bone_bytes)) {
            return;
        }
        for (std::int32_t i = 0; i < h.numbones; ++i) {
            // The 112-byte record: name 32, parent at 32, flags at 36, six controller ints at 40,
            // six values at 64 and six scales at 88, ending at 112.
            const std::int64_t at = h.boneindex + i * bone_bytes;
            StudioBone bone;
            bone.name = in_.chars(at, 32);
            bone.parent = in_.i32(at + 32);
            bone.flags = in_.i32(at + 36);
            bone.bonecontroller = in_.ints<6>(at + 40);
            bone.value = in_.floats<6>(at + 64);
            bone.scale = in_.floats<6>(at + 88);
            check_bone(bone, i);
            out_.bones.push_back(std::move(bone));
        }
    }

    void check_bone(const StudioBone& bone, std::int32_t index) {
        const std::string what = "bone " + std::to_string(index);
        // A parent must be -1 or a lower index, which means bone 0 must have -1. pose_bones relies
        // on this to pose every parent before its children.
        if (bone.parent < -1 || bone.parent >= index) {
            faults_.layout(what + "'s parent " + std::to_string(bone.parent) +
                           " is neither -1 nor an earlier bone");
        }
        for (const std::int32_t controller : bone.bonecontroller) {
            // -1 means no controller on that channel. Only the first bad entry of a bone is
            // reported.
            if (controller != -1 && (controller < 0 || controller >= header().numbonecontrollers)) {
                faults_.layout(what + " names bone controller " + std::to_string(controller) +
                               " of " + std::to_string(header().numbonecontrollers));
                break;
            }
        }
    }

    void read_bone_controllers() {
        const StudioHeader& h = header();
        if (!block("bone controllers", h.bonecontrollerindex, h.numbonecontrollers,
                   bone_controller_bytes)) {
            return;
        }
        for (std::int32_t i = 0; i < h.numbonecontrollers; ++i) {
            const std::int64_t at = h.bonecontrollerindex + i * bone_controller_bytes;
            // Six 4-byte fields fill the 24-byte record: two ints, two floats, two ints.
            out_.bonecontrollers.push_back({in_.i32(at), in_.i32(at + 4), in_.f32(at + 8),
                                            in_.f32(at + 12), in_.i32(at + 16), in_.i32(at + 20)});
        }
    }

    void read_attachments() {
        const StudioHeader& h = header();
        if (!block("attachments", h.attachmentindex, h.numattachments, attachment_bytes)) {
            return;
        }
        for (std::int32_t i = 0; i < h.numattachments; ++i) {
            const std::int64_t at = h.attachmentindex + i * attachment_bytes;
            // Name 32, two ints at 32 and 36, a vector at 40 and nine floats at 52, ending at 88.
            out_.attachments.push_back({in_.chars(at, 32), in_.i32(at + 32), in_.i32(at + 36),
                                        in_.floats<3>(at + 40), in_.floats<9>(at + 52)});
        }
    }

    void read_hitboxes() {
        const StudioHeader& h = header();
        if (!block("hitboxes", h.hitboxindex, h.numhitboxes, hitbox_bytes)) {
            return;
        }
        for (std::int32_t i = 0; i < h.numhitboxes; ++i) {
            const std::int64_t at = h.hitboxindex + i * hitbox_bytes;
            StudioHitbox box{in_.i32(at), in_.i32(at + 4), in_.floats<3>(at + 8),
                             in_.floats<3>(at + 20)};
            // Out-of-range hitboxes are still kept, since this is only a layout fault.
            if (box.bone < 0 || box.bone >= h.numbones) {
                faults_.layout("hitbox " + std::to_string(i) + " names bone " +
                               std::to_string(box.bone) + " of " + std::to_string(h.numbones));
            }
            out_.hitboxes.push_back(box);
        }
    }

    void read_sequences() {
        const StudioHeader& h = header();
        if (!block("sequences", h.seqindex, h.numseq, sequence_bytes)) {
            return;
        }
        for (std::int32_t i = 0; i < h.numseq; ++i) {
            // The fixed record is read first. Its events, pivots and animation are then checked
            // and read as separate blocks from the offsets it holds.
            StudioSequence sequence = sequence_at(h.seqindex + i * sequence_bytes);
            const std::string what = "sequence " + std::to_string(i);
            read_events(sequence, what);
            read_pivots(sequence, what);
            read_animation(sequence, what);
            out_.sequences.push_back(std::move(sequence));
        }
    }

    StudioSequence sequence_at(std::int64_t at) const {
        StudioSequence s;
        s.label = in_.chars(at, 32);
        s.fps = in_.f32(at + 32);
        // Ten consecutive ints from offset 36 to 76, in the order the assignments give.
        const auto a = in_.ints<10>(at + 36);
        s.flags = a[0];
        s.activity = a[1];
        s.actweight = a[2];
        s.numevents = a[3];
        s.eventindex = a[4];
        s.numframes = a[5];
        s.numpivots = a[6];
        s.pivotindex = a[7];
        s.motiontype = a[8];
        s.motionbone = a[9];
        s.linearmovement = in_.floats<3>(at + 76);
        s.automoveposindex = in_.i32(at + 88);
        s.automoveangleindex = in_.i32(at + 92);
        s.bbmin = in_.floats<3>(at + 96);
        s.bbmax = in_.floats<3>(at + 108);
        s.numblends = in_.i32(at + 120);
        s.animindex = in_.i32(at + 124);
        s.blendtype = in_.ints<2>(at + 128);
        s.blendstart = in_.floats<2>(at + 136);
        s.blendend = in_.floats<2>(at + 144);
        const auto b = in_.ints<6>(at + 152);
        s.blendparent = b[0];
        s.seqgroup = b[1];
        s.entrynode = b[2];
        s.exitnode = b[3];
        s.nodeflags = b[4];
        s.nextseq = b[5];
        return s;
    }

    void read_events(StudioSequence& s, const std::string& what) {
        if (!block("events of " + what, s.eventindex, s.numevents, event_bytes)) {
            return;
        }
        for (std::int32_t i = 0; i < s.numevents; ++i) {
            const std::int64_t at = s.eventindex + i * event_bytes;
            s.events.push_back(
                {in_.i32(at), in_.i32(at + 4), in_.i32(at + 8), in_.chars(at + 12, 64)});
        }
    }

    void read_pivots(StudioSequence& s, const std::string& what) {
        if (!block("pivots of " + what, s.pivotindex, s.numpivots, pivot_bytes)) {
            return;
        }
        for (std::int32_t i = 0; i < s.numpivots; ++i) {
            const std::int64_t at = s.pivotindex + i * pivot_bytes;
            s.pivots.push_back({in_.floats<3>(at), in_.i32(at + 12), in_.i32(at + 16)});
        }
    }

    void read_animation(StudioSequence& s, const std::string& what) {
        const StudioHeader& h = header();
        if (s.numframes < 1) {
            faults_.layout(what + " has " + std::to_string(s.numframes) + " frames");
        }
        if (s.numblends < 1) {
            faults_.layout(what + " has " + std::to_string(s.numblends) + " blends");
        }
        if (s.seqgroup < 0 || s.seqgroup >= h.numseqgroups) {
            faults_.layout(what + " names sequence group " + std::to_string(s.seqgroup) + " of " +
                           std::to_string(h.numseqgroups));
        }
        // Animation in any group other than 0 lives in another file, so it is not read and the
        // sequence has no animations. pose_bones then rejects it.
        if (s.seqgroup != 0) {
            faults_.layout(what + " keeps its animation in group " + std::to_string(s.seqgroup) +
                           ", another file");
            return;
        }
        // One 12-byte record per blend per bone, each holding six 16-bit offsets. Negative counts
        // are taken as 0 so the product cannot go negative.
        const std::int64_t records =
            std::int64_t{std::max(s.numblends, 0)} * std::max(h.numbones, 0);
        const std::string block_name = "animation of " + what;
        if (!block(block_name, s.animindex, records, anim_record_bytes)) {
            return;
        }
        // Remembered so the block can be widened once the runs it points to are known.
        const std::size_t block_index = out_.blocks.size() - 1;
        std::int64_t end = s.animindex + records * anim_record_bytes;
        for (std::int64_t r = 0; r < records; ++r) {
            const std::int64_t at = s.animindex + r * anim_record_bytes;
            StudioBoneAnimation animation;
            for (std::size_t k = 0; k < 6; ++k) {
                animation.offset[k] = in_.u16(at + 2 * static_cast<std::int64_t>(k));
                // An offset of 0 means the channel keeps the bone's value. Any other offset is
                // counted from the start of this record, not from animindex.
                if (animation.offset[k] != 0) {
                    const std::string channel = block_name + " record " + std::to_string(r) +
                                                " channel " + std::to_string(k);
                    animation.runs[k] =
                        read_runs(at + animation.offset[k], std::max(s.numframes, 1), channel, end);
                }
            }
            s.animations.push_back(std::move(animation));
        }
        // The animation block now covers the records and every run up to the furthest byte read,
        // so the overlap and length checks see the runs as part of it.
        out_.blocks[block_index].size = end - s.animindex;
    }

    // Runs until `frames` frames are covered.
    std::vector<StudioAnimRun> read_runs(std::int64_t at, std::int32_t frames,
                                         const std::string& what, std::int64_t& end) {
        std::vector<StudioAnimRun> runs;
        std::int64_t covered = 0;
        // Each run is a byte of valid values, a byte of frames covered, then valid int16 values.
        while (covered < frames) {
            if (!in_.holds(at, 2)) {
                faults_.unreadable(what + ": run header at " + std::to_string(at) +
                                   " lies outside the file");
                break;
            }
            StudioAnimRun run;
            run.valid = in_.u8(at);
            run.total = in_.u8(at + 1);
            // A total of 0 would leave covered unchanged. A valid of 0 would give animation_value
            // no value to repeat. A valid above total would store values for frames that do not
            // exist.
            if (run.total == 0 || run.valid == 0 || run.valid > run.total) {
                faults_.unreadable(what + ": run at " + std::to_string(at) + " has valid " +
                                   std::to_string(run.valid) + ", total " +
                                   std::to_string(run.total));
                break;
            }
            const std::int64_t value_bytes = 2 * std::int64_t{run.valid};
            if (!in_.holds(at + 2, value_bytes)) {
                faults_.unreadable(what + ": values of the run at " + std::to_string(at) +
                                   " lie outside the file");
                break;
            }
            if (!spend_walk(2 + value_bytes, what)) {
                break;
            }
            for (std::int64_t v = 0; v < run.valid; ++v) {
                run.values.push_back(in_.i16(at + 2 + 2 * v));
            }
            // Frames advance by total while only valid values are stored. Example: valid 2, total
            // 5 stores 2 values for 5 frames, and frames 2 to 4 repeat the second value.
            covered += run.total;
            at += 2 + value_bytes;
            runs.push_back(std::move(run));
        }
        // end only grows, so after all records it is the furthest byte any run reached.
        end = std::max(end, at);
        return runs;
    }

    void read_sequence_groups() {
        const StudioHeader& h = header();
        if (!block("sequence groups", h.seqgroupindex, h.numseqgroups, seqgroup_bytes)) {
            return;
        }
        for (std::int32_t i = 0; i < h.numseqgroups; ++i) {
            const std::int64_t at = h.seqgroupindex + i * seqgroup_bytes;
            out_.seqgroups.push_back(
                {in_.chars(at, 32), in_.chars(at + 32, 64), in_.i32(at + 96), in_.i32(at + 100)});
        }
        // Viewers add group 0's unused2 to every animindex of that group.
        if (!out_.seqgroups.empty() && out_.seqgroups[0].unused2 != 0) {
            faults_.layout("sequence group 0's unused2 is " +
                           std::to_string(out_.seqgroups[0].unused2) + ", not 0");
        }
    }

    void read_transitions() {
        const StudioHeader& h = header();
        const std::int64_t n = h.numtransitions;
        // The transition table is n by n bytes. A negative n is passed through unchanged so that
        // block reports it as a negative count.
        if (block("transitions", h.transitionindex, n < 0 ? n : n * n, 1)) {
            out_.transitions = in_.bytes(h.transitionindex, n * n);
        }
    }

    void read_textures() {
        const StudioHeader& h = header();
        if (!block("texture headers", h.textureindex, h.numtextures, texture_bytes)) {
            return;
        }
        std::int64_t data_size = 0;
        for (std::int32_t i = 0; i < h.numtextures; ++i) {
            const std::int64_t at = h.textureindex + i * texture_bytes;
            StudioTexture texture;
            texture.name = in_.chars(at, 64);
            texture.flags = in_.i32(at + 64);
            texture.width = in_.i32(at + 68);
            texture.height = in_.i32(at + 72);
            texture.index = in_.i32(at + 76);
            // A texture with no area is unreadable. Returning here records no texture data block,
            // and textures read so far stay without pixels.
            if (texture.width <= 0 || texture.height <= 0) {
                faults_.unreadable("texture " + std::to_string(i) + " is " +
                                   std::to_string(texture.width) + " x " +
                                   std::to_string(texture.height) + " pixels");
                return;
            }
            // Capped so that a huge size cannot overflow the sum; the block check rejects it.
            data_size =
                std::min(data_size + std::int64_t{texture.width} * texture.height + palette_bytes,
                         in_.size() + 1);
            out_.textures.push_back(std::move(texture));
        }
        // On failure the headers read so far are dropped, so no texture without pixel data is left
        // behind.
        if (!block("texture data", h.texturedataindex, 1, data_size)) {
            out_.textures.clear();
            return;
        }
        std::int64_t at = h.texturedataindex;
        // The data is read in order from texturedataindex, each texture's width * height bytes of
        // pixels followed by its 768-byte palette. Each texture's own index is checked later by
        // check_texture_data.
        for (StudioTexture& texture : out_.textures) {
            const std::int64_t pixels = std::int64_t{texture.width} * texture.height;
            texture.pixels = in_.bytes(at, pixels);
            const std::vector<std::uint8_t> palette = in_.bytes(at + pixels, palette_bytes);
            std::copy(palette.begin(), palette.end(), texture.palette.begin());
            at += pixels + palette_bytes;
        }
    }

    void read_skins() {
        const StudioHeader& h = header();
        const std::int64_t families = h.numskinfamilies;
        const std::int64_t refs = h.numskinref;
        // -1 sends a negative factor to block as a negative count, and the product of two
        // non-negative counts gives the entry count.
        const std::int64_t count = (families < 0 || refs < 0) ? -1 : families * refs;
        if (!block("skin table", h.skinindex, count, 2)) {
            return;
        }
        for (std::int64_t f = 0; f < families; ++f) {
            std::vector<std::int16_t> row;
            for (std::int64_t r = 0; r < refs; ++r) {
                // Row-major: family f, reference r is entry f * refs + r, 2 bytes each.
                row.push_back(in_.i16(h.skinindex + 2 * (f * refs + r)));
                if (row.back() < 0 || row.back() >= h.numtextures) {
                    faults_.layout("skin table entry [" + std::to_string(f) + "][" +
                                   std::to_string(r) + "] is " + std::to_string(row.back()) +
                                   ", numtextures is " + std::to_string(h.numtextures));
                }
            }
            out_.skins.push_back(std::move(row));
        }
    }

    void read_body_parts() {
        const StudioHeader& h = header();
        if (!block("body parts", h.bodypartindex, h.numbodyparts, bodypart_bytes)) {
            return;
        }
        // Each part's base is the product of the model counts of the parts before it. Example:
        // parts with 2 and 3 models need bases 1 and 2, and a third part needs 6.
        std::int64_t base = 1;
        for (std::int32_t i = 0; i < h.numbodyparts; ++i) {
            const std::int64_t at = h.bodypartindex + i * bodypart_bytes;
            StudioBodyPart part{
                in_.chars(at, 64), in_.i32(at + 64), in_.i32(at + 68), in_.i32(at + 72), {}};
            const std::string what = "body part " + std::to_string(i);
            // The engine picks a part's model as (body / base) % nummodels.
            if (part.nummodels < 1) {
                faults_.layout(what + " has " + std::to_string(part.nummodels) + " models");
            }
            if (part.base != base) {
                faults_.layout(what + "'s base is " + std::to_string(part.base) + ", not " +
                               std::to_string(base));
            }
            // A part with fewer than 1 model counts as 1. The clamp keeps the product within a
            // positive int32 however many parts there are.
            base = std::clamp<std::int64_t>(base * std::max(part.nummodels, 1), 1,
                                            std::numeric_limits<std::int32_t>::max());
            if (block("models of " + what, part.modelindex, part.nummodels, model_bytes)) {
                for (std::int32_t m = 0; m < part.nummodels; ++m) {
                    part.models.push_back(read_model(
                        part.modelindex + m * model_bytes,
                        part_name(static_cast<std::size_t>(i), static_cast<std::size_t>(m))));
                }
            }
            out_.bodyparts.push_back(std::move(part));
        }
    }

    StudioModel read_model(std::int64_t at, const std::string& what) {
        StudioModel m;
        m.name = in_.chars(at, 64);
        m.type = in_.i32(at + 64);
        m.boundingradius = in_.f32(at + 68);
        const auto f = in_.ints<10>(at + 72);
        m.nummesh = f[0];
        m.meshindex = f[1];
        m.numverts = f[2];
        m.vertinfoindex = f[3];
        m.vertindex = f[4];
        m.numnorms = f[5];
        m.norminfoindex = f[6];
        m.normindex = f[7];
        m.numgroups = f[8];
        m.groupindex = f[9];
        if (m.numverts > max_vertices) {
            faults_.layout(what + " has " + std::to_string(m.numverts) + " vertices, over 2048");
        }
        if (m.numnorms > max_normals) {
            faults_.layout(what + " has " + std::to_string(m.numnorms) + " normals, over 2048");
        }
        // One bone byte per vertex and one per normal. Each must name a decoded bone, because
        // pose_corner looks the bone up by this byte.
        read_bone_bytes(m.vertex_bones, "vertex bones of " + what, m.vertinfoindex, m.numverts);
        read_bone_bytes(m.normal_bones, "normal bones of " + what, m.norminfoindex, m.numnorms);
        read_vectors(m.vertices, "vertices of " + what, m.vertindex, m.numverts);
        read_vectors(m.normals, "normals of " + what, m.normindex, m.numnorms);
        read_meshes(m, what);
        return m;
    }

    void read_bone_bytes(std::vector<std::uint8_t>& bones, const std::string& what, std::int64_t at,
                         std::int32_t count) {
        if (!block(what, at, count, 1)) {
            return;
        }
        bones = in_.bytes(at, count);
        const auto bad = std::find_if(bones.begin(), bones.end(),
                                      [&](std::uint8_t b) { return b >= header().numbones; });
        if (bad != bones.end()) {
            faults_.layout(what + ": entry " + std::to_string(bad - bones.begin()) +
                           " names bone " + std::to_string(*bad) + " of " +
                           std::to_string(header().numbones));
        }
    }

    void read_vectors(std::vector<StudioVec3>& vectors, const std::string& what, std::int64_t at,
                      std::int32_t count) {
        if (!block(what, at, count, vector_bytes)) {
            return;
        }
        for (std::int32_t i = 0; i < count; ++i) {
            vectors.push_back(in_.floats<3>(at + i * vector_bytes));
        }
    }

    void read_meshes(StudioModel& m, const std::string& what) {
        if (!block("meshes of " + what, m.meshindex, m.nummesh, mesh_bytes)) {
            return;
        }
        // Meshes take consecutive ranges of the model's normals: mesh i starts where the earlier
        // meshes' numnorms end.
        std::int64_t first_normal = 0;
        for (std::int32_t i = 0; i < m.nummesh; ++i) {
            const auto f = in_.ints<5>(m.meshindex + i * mesh_bytes);
            StudioMesh mesh{f[0], f[1], f[2], f[3], f[4], {}, 0};
            const std::string mesh_name = "mesh " + std::to_string(i) + " of " + what;
            if (mesh.skinref < 0 || mesh.skinref >= header().numskinref) {
                faults_.layout(mesh_name + ": skinref " + std::to_string(mesh.skinref) +
                               ", numskinref is " + std::to_string(header().numskinref));
            }
            if (mesh.numnorms < 0) {
                faults_.layout(mesh_name + ": numnorms " + std::to_string(mesh.numnorms) +
                               " is negative");
            }
            read_commands(mesh, "command list of " + mesh_name);
            check_commands(mesh, mesh_name, m.numverts, first_normal);
            first_normal += mesh.numnorms;
            m.meshes.push_back(std::move(mesh));
        }
        if (first_normal != m.numnorms) {
            faults_.layout(what + ": its meshes' numnorms add up to " +
                           std::to_string(first_normal) + ", numnorms is " +
                           std::to_string(m.numnorms));
        }
    }

    void read_commands(StudioMesh& mesh, const std::string& what) {
        // A count of 0 only checks that the start lies in [0, file size].
        if (!in_.holds(mesh.triindex, 0)) {
            faults_.unreadable(what + " starts at " + std::to_string(mesh.triindex) +
                               ", outside the file");
            return;
        }
        std::int64_t at = mesh.triindex;
        while (true) {
            if (!in_.holds(at, 2)) {
                faults_.unreadable(what + " runs past the end of the file at " +
                                   std::to_string(at) + " without its closing 0");
                return;
            }
            if (!spend_walk(2, what)) {
                return;
            }
            // Each run starts with a signed count: 0 ends the list, a negative count is a fan and
            // a positive one a strip of that many 8-byte records.
            const std::int16_t count = in_.i16(at);
            at += 2;
            if (count == 0) {
                break;
            }
            // Taken in int64 so that -32768 becomes 32768 without overflow.
            const std::int64_t n = count < 0 ? -std::int64_t{count} : count;
            if (!in_.holds(at, n * command_record_bytes)) {
                faults_.unreadable(what + ": a run of " + std::to_string(n) + " records at " +
                                   std::to_string(at - 2) + " runs past the end of the file");
                return;
            }
            if (!spend_walk(n * command_record_bytes, what)) {
                return;
            }
            StudioCommand command{count, {}};
            for (std::int64_t r = 0; r < n; ++r) {
                const std::int64_t record = at + r * command_record_bytes;
                command.vertices.push_back({in_.i16(record), in_.i16(record + 2),
                                            in_.i16(record + 4), in_.i16(record + 6)});
            }
            at += n * command_record_bytes;
            mesh.commands.push_back(std::move(command));
        }
        // The size includes the closing 0, so the recorded block covers the whole list.
        mesh.command_bytes = at - mesh.triindex;
        out_.blocks.push_back({what, mesh.triindex, mesh.command_bytes});
    }

    void check_commands(const StudioMesh& mesh, const std::string& what, std::int32_t numverts,
                        std::int64_t first_normal) {
        std::int64_t triangles = 0;
        std::int64_t bad_vertices = 0;
        std::int64_t bad_normals = 0;
        std::string first_bad_vertex;
        std::string first_bad_normal;
        const std::int64_t normal_end = first_normal + mesh.numnorms;
        for (const StudioCommand& command : mesh.commands) {
            const auto n = static_cast<std::int64_t>(command.vertices.size());
            if (n < 3) {
                faults_.layout(what + ": a run of " + std::to_string(n) +
                               " records makes no triangle");
            } else {
                // A strip or fan of n records makes n - 2 triangles. Example: 5 records make 3.
                triangles += n - 2;
            }
            for (const StudioCommandVertex& record : command.vertices) {
                if (record.vertex < 0 || record.vertex >= numverts) {
                    if (bad_vertices++ == 0) {
                        first_bad_vertex = std::to_string(record.vertex);
                    }
                }
                // A normal index must fall within this mesh's own range, [first_normal,
                // first_normal + numnorms), not just within the model's normals.
                if (record.normal < first_normal || record.normal >= normal_end) {
                    if (bad_normals++ == 0) {
                        first_bad_normal = std::to_string(record.normal);
                    }
                }
            }
        }
        if (bad_vertices > 0) {
            faults_.layout(what + ": " + std::to_string(bad_vertices) +
                           " records use a vertex index outside numverts " +
                           std::to_string(numverts) + " (first: " + first_bad_vertex + ")");
        }
        if (bad_normals > 0) {
            faults_.layout(what + ": " + std::to_string(bad_normals) +
                           " records use a normal index outside the mesh's normal range " +
                           range_text(first_normal, mesh.numnorms) +
                           " (first: " + first_bad_normal + ")");
        }
        // Checked even when some runs were too short, with those runs adding nothing to the count.
        if (triangles != mesh.numtris) {
            faults_.layout(what + ": the command list makes " + std::to_string(triangles) +
                           " triangles, numtris is " + std::to_string(mesh.numtris));
        }
    }

    ByteReader in_;
    FaultList& faults_;
    DecodedModel out_;
    std::int64_t walk_budget_ = 0;
};

// ---- checks of the whole layout -------------------------------------------------------------

bool is_texture_data(const StudioBlock& block) {
    return block.what == "texture data";
}

// Every block ending past length is also reported, but only when length is smaller than the file.
void check_length(const DecodedModel& model, std::int64_t file_size, FaultList& faults) {
    const std::int64_t length = model.header.length;
    if (length != file_size) {
        faults.layout("length is " + std::to_string(length) + " but the file is " +
                      std::to_string(file_size) + " bytes");
    }
    for (const StudioBlock& block : model.blocks) {
        if (block.size > 0 && block.offset + block.size > length && length < file_size) {
            faults.layout(block.what + " " + range_text(block.offset, block.size) +
                          " ends past length " + std::to_string(length));
        }
    }
}

void check_alignment(const DecodedModel& model, FaultList& faults) {
    for (const StudioBlock& block : model.blocks) {
        // Every recorded block, command lists and animation runs included, must start on a 4-byte
        // boundary.
        if (block.offset % 4 != 0) {
            faults.layout(block.what + " starts at " + std::to_string(block.offset) +
                          ", not a multiple of 4");
        }
    }
}

// The engine copies only [0, texturedataindex) as model data, then reads the textures one
// after another from texturedataindex, ignoring their stored index.
void check_texture_data(const DecodedModel& model, FaultList& faults) {
    const StudioHeader& h = model.header;
    // An index of 0 skips the check, so a model with no texture header list is not held to it.
    if (h.textureindex == 0) {
        return;
    }
    for (const StudioBlock& block : model.blocks) {
        // Every block except the texture data must end by texturedataindex, because only the bytes
        // before it are loaded as model data.
        if (block.size > 0 && !is_texture_data(block) &&
            block.offset + block.size > h.texturedataindex) {
            faults.layout(block.what + " " + range_text(block.offset, block.size) +
                          " reaches past texturedataindex " + std::to_string(h.texturedataindex) +
                          " (the engine does not load it as model data)");
        }
    }
    if (model.textures.empty()) {
        return;
    }
    // Walks the data as the engine does, texture after texture. Each stored index must equal the
    // place the walk reaches.
    std::int64_t expected = h.texturedataindex;
    for (std::size_t i = 0; i < model.textures.size(); ++i) {
        const StudioTexture& texture = model.textures[i];
        if (texture.index != expected) {
            faults.layout("texture " + std::to_string(i) + "'s index is " +
                          std::to_string(texture.index) + ", its data is at " +
                          std::to_string(expected));
        }
        expected += std::int64_t{texture.width} * texture.height + palette_bytes;
    }
    // The data must end the file, up to 3 pad bytes. Example: data ending at 1000 accepts a length
    // of 1000 to 1003.
    const std::int64_t pad = std::int64_t{h.length} - expected;
    if (pad < 0 || pad > max_final_pad) {
        faults.layout("the texture data ends at " + std::to_string(expected) + ", length is " +
                      std::to_string(h.length) +
                      " (the texture data must end the file, up to 3 pad bytes)");
    }
}

// Sorted by offset, each block is compared only with the block reaching furthest so far. Example:
// with [0, 10), [4, 6) and [8, 12), both later blocks are reported against [0, 10), because [4, 6)
// never reaches further.
void check_overlaps(const DecodedModel& model, FaultList& faults) {
    std::vector<const StudioBlock*> blocks;
    for (const StudioBlock& block : model.blocks) {
        if (block.size > 0) {
            blocks.push_back(&block);
        }
    }
    std::sort(blocks.begin(), blocks.end(),
              [](const StudioBlock* a, const StudioBlock* b) { return a->offset < b->offset; });
    const StudioBlock* reach = nullptr; // the block that reaches furthest so far
    for (const StudioBlock* block : blocks) {
        if (reach != nullptr && block->offset < reach->offset + reach->size) {
            faults.layout(block->what + " " + range_text(block->offset, block->size) +
                          " overlaps " + reach->what + " " +
                          range_text(reach->offset, reach->size));
        }
        if (reach == nullptr || block->offset + block->size > reach->offset + reach->size) {
            reach = block;
        }
    }
}

// The game culls the prop with sequence 0's box: it must hold what is drawn.
void check_sequence_box(const DecodedModel& model, FaultList& faults) {
    if (model.sequences.empty()) {
        return;
    }
    const StudioSequence& sequence = model.sequences[0];
    std::vector<PosedTriangle> triangles;
    try {
        // Posing errors, such as a missing animation or an index outside the decoded lists, become
        // one fault instead of ending the check.
        triangles = pose_triangles(model);
    } catch (const std::runtime_error& error) {
        faults.layout(std::string("cannot pose the model: ") + error.what());
        return;
    }
    for (const PosedTriangle& triangle : triangles) {
        for (const PosedCorner& corner : triangle.corners) {
            double largest = 0.0;
            for (const auto value : corner.position) {
                largest = std::max(largest, std::abs(value));
            }
            // The tolerance grows with the corner's largest absolute coordinate, so far-off
            // corners get more room.
            const double tolerance = box_tolerance + box_relative_tolerance * largest;
            for (std::size_t k = 0; k < 3; ++k) {
                if (corner.position[k] < sequence.bbmin[k] - tolerance ||
                    corner.position[k] > sequence.bbmax[k] + tolerance) {
                    faults.layout("sequence 0's box " + vec_text(widen(sequence.bbmin)) + " - " +
                                  vec_text(widen(sequence.bbmax)) + " misses the posed vertex " +
                                  vec_text(corner.position) + " of body part " +
                                  std::to_string(triangle.bodypart));
                    // Stops at the first corner outside the box, so at most one box fault is
                    // listed.
                    return;
                }
            }
        }
    }
}

// ---- pose -----------------------------------------------------------------------------------

using Matrix34 = std::array<std::array<double, 4>, 3>;
using Matrix33 = std::array<std::array<double, 3>, 3>;

Matrix33 multiply(const Matrix33& a, const Matrix33& b) {
    Matrix33 m{};
    for (std::size_t r = 0; r < 3; ++r) {
        for (std::size_t c = 0; c < 3; ++c) {
            m[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
        }
    }
    return m;
}

// Roll about X, pitch about Y, yaw about Z, applied in that order: R = Rz · Ry · Rx.
Matrix33 rotation(double roll, double pitch, double yaw) {
    const Matrix33 rx = {
        {{1, 0, 0}, {0, std::cos(roll), -std::sin(roll)}, {0, std::sin(roll), std::cos(roll)}}};
    const Matrix33 ry = {
        {{std::cos(pitch), 0, std::sin(pitch)}, {0, 1, 0}, {-std::sin(pitch), 0, std::cos(pitch)}}};
    const Matrix33 rz = {
        {{std::cos(yaw), -std::sin(yaw), 0}, {std::sin(yaw), std::cos(yaw), 0}, {0, 0, 1}}};
    return multiply(rz, multiply(ry, rx));
}

Matrix34 compose(const Matrix34& parent, const Matrix34& child) {
    Matrix34 m{};
    for (std::size_t r = 0; r < 3; ++r) {
        for (std::size_t c = 0; c < 4; ++c) {
            // The child's rotation is multiplied by the parent's. The child's translation column
            // is turned by the parent and then moved by the parent's translation.
            m[r][c] = parent[r][0] * child[0][c] + parent[r][1] * child[1][c] +
                      parent[r][2] * child[2][c] + (c == 3 ? parent[r][3] : 0.0);
        }
    }
    return m;
}

std::array<double, 3> transform_point(const Matrix34& m, const StudioVec3& v) {
    std::array<double, 3> p{};
    for (std::size_t r = 0; r < 3; ++r) {
        p[r] = m[r][0] * v[0] + m[r][1] * v[1] + m[r][2] * v[2] + m[r][3];
    }
    return p;
}

// Normals are turned but not moved, so the translation column is left out.
std::array<double, 3> rotate_vector(const Matrix34& m, const StudioVec3& v) {
    std::array<double, 3> p{};
    for (std::size_t r = 0; r < 3; ++r) {
        p[r] = m[r][0] * v[0] + m[r][1] * v[1] + m[r][2] * v[2];
    }
    return p;
}

// Each channel: the bone's default plus the stored frame value times the channel's scale.
std::array<double, 6> bone_channels(const StudioBone& bone, const StudioBoneAnimation& animation) {
    std::array<double, 6> channels{};
    for (std::size_t k = 0; k < 6; ++k) {
        channels[k] = bone.value[k];
        if (animation.offset[k] != 0) {
            // Only frame 0 is read, since only one pose is checked. animation_value returns a step
            // count, which the scale turns into units or radians.
            channels[k] += static_cast<double>(animation_value(animation, static_cast<int>(k), 0)) *
                           double{bone.scale[k]};
        }
    }
    return channels;
}

std::vector<Matrix34> pose_bones(const DecodedModel& model) {
    if (model.sequences.empty()) {
        throw std::runtime_error("studio model: no sequence to pose with");
    }
    const StudioSequence& sequence = model.sequences[0];
    // Every bone needs a record, because records are matched to bones by index.
    if (sequence.animations.size() < model.bones.size()) {
        throw std::runtime_error("studio model: sequence 0 has animations for " +
                                 std::to_string(sequence.animations.size()) + " of " +
                                 std::to_string(model.bones.size()) + " bones");
    }
    std::vector<Matrix34> poses;
    for (std::size_t i = 0; i < model.bones.size(); ++i) {
        const StudioBone& bone = model.bones[i];
        const std::array<double, 6> c = bone_channels(bone, sequence.animations[i]);
        // Channels 3 to 5 are taken as roll, pitch and yaw in radians, and channels 0 to 2 as the
        // translation.
        const Matrix33 r = rotation(c[3], c[4], c[5]);
        Matrix34 local{};
        for (std::size_t row = 0; row < 3; ++row) {
            local[row] = {r[row][0], r[row][1], r[row][2], c[row]};
        }
        if (bone.parent == -1) {
            poses.push_back(local);
        } else if (bone.parent >= 0 && static_cast<std::size_t>(bone.parent) < i) {
            poses.push_back(compose(poses[static_cast<std::size_t>(bone.parent)], local));
        } else {
            throw std::runtime_error("studio model: bone " + std::to_string(i) + "'s parent " +
                                     std::to_string(bone.parent) + " is not an earlier bone");
        }
    }
    return poses;
}

template <typename T>
const T& element(const std::vector<T>& items, std::int64_t index, const std::string& what) {
    // Every index from file data goes through this check, so posing a bad model throws instead of
    // reading out of bounds.
    if (index < 0 || index >= static_cast<std::int64_t>(items.size())) {
        throw std::runtime_error("studio model: " + what + " " + std::to_string(index) +
                                 " is outside the " + std::to_string(items.size()) + " decoded");
    }
    return items[static_cast<std::size_t>(index)];
}

// Record positions of each triangle of a strip or fan, in the order the engine draws it.
std::vector<std::array<std::size_t, 3>> command_triangles(const StudioCommand& command) {
    std::vector<std::array<std::size_t, 3>> triangles;
    const std::size_t n = command.vertices.size();
    for (std::size_t q = 0; q + 2 < n; ++q) {
        // A fan shares record 0. A strip swaps the first two corners on odd steps to keep one
        // winding. Example with 5 records: the fan gives (0,1,2), (0,2,3), (0,3,4) and the strip
        // (0,1,2), (2,1,3), (2,3,4).
        if (command.count < 0) {
            triangles.push_back({0, q + 1, q + 2});
        } else if (q % 2 == 0) {
            triangles.push_back({q, q + 1, q + 2});
        } else {
            triangles.push_back({q + 1, q, q + 2});
        }
    }
    return triangles;
}

// The decoded model, the posed bone matrices and the model whose meshes are being posed, passed
// together to pose_corner.
struct MeshPoseContext {
    const DecodedModel& decoded;
    const std::vector<Matrix34>& bones;
    const StudioModel& model;
};

PosedCorner pose_corner(const MeshPoseContext& context, const StudioCommandVertex& record) {
    const StudioModel& m = context.model;
    // The vertex and the normal each pick their own bone, through vertex_bones by vertex index and
    // normal_bones by normal index.
    const StudioVec3& vertex = element(m.vertices, record.vertex, "vertex");
    const StudioVec3& normal = element(m.normals, record.normal, "normal");
    const Matrix34& vertex_bone = element(
        context.bones, element(m.vertex_bones, record.vertex, "vertex bone of vertex"), "bone");
    const Matrix34& normal_bone = element(
        context.bones, element(m.normal_bones, record.normal, "normal bone of normal"), "bone");
    return {transform_point(vertex_bone, vertex), rotate_vector(normal_bone, normal), record.s,
            record.t};
}

void pose_mesh(const MeshPoseContext& context, const StudioMesh& mesh, PosedTriangle prototype,
               std::vector<PosedTriangle>& out) {
    // Only skin family 0 is used to pick the texture.
    const std::vector<std::int16_t>& family = element(context.decoded.skins, 0, "skin family");
    const std::int16_t texture_index = element(family, mesh.skinref, "skinref");
    const StudioTexture& texture = element(context.decoded.textures, texture_index, "texture");
    prototype.texture = static_cast<std::size_t>(texture_index);
    prototype.texture_name = texture.name;
    prototype.texture_width = texture.width;
    prototype.texture_height = texture.height;
    prototype.texture_flags = texture.flags;
    for (const StudioCommand& command : mesh.commands) {
        for (const auto& corners : command_triangles(command)) {
            // Each triangle copies the prototype, so it carries its part, model, mesh and texture
            // fields.
            PosedTriangle triangle = prototype;
            for (std::size_t c = 0; c < 3; ++c) {
                triangle.corners[c] = pose_corner(context, command.vertices[corners[c]]);
            }
            out.push_back(std::move(triangle));
        }
    }
}

// ---- .smd text ------------------------------------------------------------------------------

std::string_view trim(std::string_view text) {
    // Both ends are stripped of blanks and carriage returns. A blank line gives an empty view.
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (true) {
        at = line.find_first_not_of(" \t\r", at);
        if (at == std::string_view::npos) {
            return words;
        }
        // min turns npos into the line's end for the last word.
        const std::size_t end = std::min(line.find_first_of(" \t\r", at), line.size());
        words.push_back(line.substr(at, end - at));
        at = end;
    }
}

class SmdLines {
public:
    explicit SmdLines(std::string_view text) : text_(text) {}

    // Splits on '\n' only and leaves any '\r' to trim and split_words. A final newline makes no
    // extra empty line, because at_ then equals the size: "a\nb" gives two lines and "a\n" gives
    // one.
    bool next(std::string_view& line) {
        if (at_ >= text_.size()) {
            return false;
        }
        const std::size_t end = std::min(text_.find('\n', at_), text_.size());
        line = text_.substr(at_, end - at_);
        at_ = end + 1;
        // Counts from 1, so error names the line most recently returned.
        ++number_;
        return true;
    }
    [[nodiscard]] std::runtime_error error(const std::string& text) const {
        return std::runtime_error(".smd line " + std::to_string(number_) + ": " + text);
    }

private:
    std::string_view text_;
    std::size_t at_ = 0;
    std::size_t number_ = 0;
};

template <typename T> T parse_number(std::string_view word, const SmdLines& lines) {
    T value{};
    const auto result = std::from_chars(word.data(), word.data() + word.size(), value);
    // The whole word must parse: "1.5x" and an empty word both throw.
    if (result.ec != std::errc{} || result.ptr != word.data() + word.size()) {
        throw lines.error("\"" + std::string(word) + "\" is not a number");
    }
    return value;
}

SmdCornerText parse_corner(std::string_view line, const SmdLines& lines) {
    const std::vector<std::string_view> words = split_words(line);
    if (words.size() != 9) {
        throw lines.error("a corner needs 9 numbers (bone x y z nx ny nz u v), found " +
                          std::to_string(words.size()) + " words");
    }
    SmdCornerText corner;
    corner.bone = parse_number<int>(words[0], lines);
    for (std::size_t k = 0; k < 3; ++k) {
        corner.position[k] = parse_number<double>(words[1 + k], lines);
        corner.normal[k] = parse_number<double>(words[4 + k], lines);
    }
    corner.u = parse_number<double>(words[7], lines);
    corner.v = parse_number<double>(words[8], lines);
    return corner;
}

// The name as the compiler keeps it: trailing bytes that are not printable ASCII removed.
std::string texture_line(std::string_view line) {
    std::size_t end = line.size();
    // Strips every trailing byte outside 33 to 126, which takes spaces, tabs and a '\r'. Bytes
    // inside the name are kept.
    while (end > 0 && (static_cast<unsigned char>(line[end - 1]) < 33 ||
                       static_cast<unsigned char>(line[end - 1]) > 126)) {
        --end;
    }
    return std::string(line.substr(0, end));
}

// ---- comparison ----------------------------------------------------------------------------

std::string lower_ascii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

// The stored position of an .smd coordinate: read as float, scaled in float, truncated toward
// zero to hundredths.
double stored_coordinate(double written, float scale) {
    // Example: 1.239 at scale 1 gives about 123.9 hundredths, which truncates to 123, so the
    // result is 1.23. -1.239 gives -1.23, since truncation goes toward zero.
    const float scaled = static_cast<float>(written) * scale;
    const float hundredths = scaled * 100.0F;
    return static_cast<float>(std::trunc(hundredths) / 100.0);
}

struct ExpectedCorner {
    std::array<double, 3> position{};
    std::array<double, 3> normal{};
    std::pair<double, double> st{};
};

struct ExpectedTriangle {
    std::string texture; // lower case
    std::array<ExpectedCorner, 3> corners;
};

class SmdExpectation {
public:
    // The placement's turn is taken about z only, from degrees to radians.
    explicit SmdExpectation(const SmdComparison& how)
        : how_(how), turn_(rotation(0, 0, how.turn_degrees * std::numbers::pi / 180.0)) {}

    // The posed corners the .smd triangle should become: corners reversed (c2 c1 c0).
    ExpectedTriangle triangle(const SmdTriangleText& smd) const {
        ExpectedTriangle expected{lower_ascii(smd.texture), {}};
        for (std::size_t c = 0; c < 3; ++c) {
            // Expected corner c is the .smd's corner 2 - c, the reversed order the posed triangles
            // have.
            expected.corners[c] = corner(smd.texture, smd.corners[2 - c]);
        }
        return expected;
    }

private:
    ExpectedCorner corner(const std::string& texture, const SmdCornerText& smd) const {
        std::array<double, 3> bone_space{};
        std::array<double, 3> normal{};
        for (std::size_t k = 0; k < 3; ++k) {
            // The position goes through the compiler's float rounding while the origin offset
            // stays in double. The normal is only rounded to float.
            bone_space[k] = stored_coordinate(smd.position[k], how_.scale) -
                            double{how_.scale} * how_.origin[k];
            normal[k] = static_cast<float>(smd.normal[k]);
        }
        ExpectedCorner expected;
        for (std::size_t r = 0; r < 3; ++r) {
            // The turn applies to positions and normals alike, with no translation.
            expected.position[r] = turn_[r][0] * bone_space[0] + turn_[r][1] * bone_space[1] +
                                   turn_[r][2] * bone_space[2];
            expected.normal[r] =
                turn_[r][0] * normal[0] + turn_[r][1] * normal[1] + turn_[r][2] * normal[2];
        }
        if (how_.expected_st) {
            // With no rule set, st stays 0, 0 and TriangleMatcher does not compare it.
            expected.st = how_.expected_st(texture, smd.u, smd.v);
        }
        return expected;
    }

    const SmdComparison& how_;
    Matrix33 turn_;
};

double angle_degrees(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    const double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    const double lengths = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]) *
                           std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
    // Two zero vectors count as equal, and a zero vector against any other vector counts as
    // opposite.
    if (lengths == 0.0) {
        return dot == 0.0 && a == b ? 0.0 : 180.0;
    }
    // The clamp keeps rounding from pushing the cosine past ±1, where acos would return NaN.
    return std::acos(std::clamp(dot / lengths, -1.0, 1.0)) * 180.0 / std::numbers::pi;
}

struct CellKey {
    std::size_t texture = 0;
    std::array<std::int64_t, 3> cell{};
    bool operator==(const CellKey&) const = default;
};

struct CellKeyHash {
    std::size_t operator()(const CellKey& key) const {
        // Mixes the texture id with each cell coordinate in turn. Equal keys always hash alike,
        // which is all the map needs.
        std::size_t h = key.texture;
        for (const std::int64_t c : key.cell) {
            h = h * 1000003U ^ std::hash<std::int64_t>{}(c);
        }
        return h;
    }
};

struct PosedCornerRef {
    std::size_t triangle = 0;
    std::size_t corner = 0;
};

// Posed corners hashed by texture and position cell, so that an .smd triangle finds its
// candidates among the corners of the 27 cells around its first corner.
class MatchIndex {
public:
    // TriangleMatcher makes the cell at least twice the position tolerance. Two points within
    // tolerance on an axis are then less than a cell apart, so they lie in the same or an adjacent
    // cell and the 27 cells searched by near hold every candidate.
    MatchIndex(std::span<const PosedTriangle> posed, double cell_size) : cell_size_(cell_size) {
        for (std::size_t t = 0; t < posed.size(); ++t) {
            const std::size_t texture = texture_id(lower_ascii(posed[t].texture_name));
            for (std::size_t c = 0; c < 3; ++c) {
                cells_[{texture, cell_of(posed[t].corners[c].position)}].push_back({t, c});
            }
        }
    }

    std::vector<PosedCornerRef> near(const std::string& texture,
                                     const std::array<double, 3>& position) const {
        std::vector<PosedCornerRef> found;
        // A texture no posed triangle uses has no candidates.
        const auto id = textures_.find(texture);
        if (id == textures_.end()) {
            return found;
        }
        const std::array<std::int64_t, 3> centre = cell_of(position);
        for (std::int64_t dx = -1; dx <= 1; ++dx) {
            for (std::int64_t dy = -1; dy <= 1; ++dy) {
                for (std::int64_t dz = -1; dz <= 1; ++dz) {
                    const CellKey key{id->second, {centre[0] + dx, centre[1] + dy, centre[2] + dz}};
                    const auto cell = cells_.find(key);
                    if (cell != cells_.end()) {
                        found.insert(found.end(), cell->second.begin(), cell->second.end());
                    }
                }
            }
        }
        // Sorted so candidates are tried in triangle and corner order, instead of the map's order,
        // which makes the taken triangle repeatable.
        std::sort(found.begin(), found.end(), [](const PosedCornerRef& a, const PosedCornerRef& b) {
            return a.triangle < b.triangle || (a.triangle == b.triangle && a.corner < b.corner);
        });
        return found;
    }

private:
    std::size_t texture_id(const std::string& name) {
        // A name already seen keeps its id, and a new one gets the next number.
        return textures_.emplace(name, textures_.size()).first->second;
    }
    std::array<std::int64_t, 3> cell_of(const std::array<double, 3>& p) const {
        std::array<std::int64_t, 3> cell{};
        for (std::size_t k = 0; k < 3; ++k) {
            // floor places -0.5 with a cell of 1 in cell -1, not 0, so cells do not double in
            // width around 0.
            cell[k] = static_cast<std::int64_t>(std::floor(p[k] / cell_size_));
        }
        return cell;
    }

    double cell_size_;
    std::unordered_map<std::string, std::size_t> textures_;
    std::unordered_map<CellKey, std::vector<PosedCornerRef>, CellKeyHash> cells_;
};

std::string triangle_text(const ExpectedTriangle& triangle) {
    std::string text = triangle.texture;
    for (const ExpectedCorner& corner : triangle.corners) {
        text += " " + vec_text(corner.position);
    }
    return text;
}

class TriangleMatcher {
public:
    TriangleMatcher(std::span<const PosedTriangle> posed, const SmdComparison& how)
        : posed_(posed), how_(how), used_(posed.size(), false),
          index_(posed, std::max(0.01, 2.0 * how.position_tolerance)) {}

    // Empty when a posed triangle was found (and taken); else why not.
    std::string take(const ExpectedTriangle& expected) {
        std::string closest;
        for (const PosedCornerRef& ref :
             index_.near(expected.texture, expected.corners[0].position)) {
            if (used_[ref.triangle]) {
                continue;
            }
            const std::string difference =
                difference_from(posed_[ref.triangle], ref.corner, expected);
            if (difference.empty()) {
                used_[ref.triangle] = true;
                return {};
            }
            if (closest.empty() && difference != "positions") {
                closest = difference;
            }
        }
        if (!closest.empty()) {
            return closest;
        }
        // Checked only when no candidate lined up at all, to tell a flipped triangle from a
        // missing one.
        return reversed_exists(expected) ? "only the opposite winding is posed"
                                         : "no posed triangle has these corners";
    }

    [[nodiscard]] std::vector<std::size_t> unused() const {
        std::vector<std::size_t> left;
        for (std::size_t t = 0; t < used_.size(); ++t) {
            if (!used_[t]) {
                left.push_back(t);
            }
        }
        return left;
    }

private:
    bool position_matches(const PosedCorner& posed, const ExpectedCorner& expected) const {
        for (std::size_t k = 0; k < 3; ++k) {
            // Each axis is held to the tolerance on its own: the test uses a box, not a sphere.
            if (std::abs(posed.position[k] - expected.position[k]) > how_.position_tolerance) {
                return false;
            }
        }
        return true;
    }

    // Whole skins between the posed triangle's first corner and the rule's, when tiles count.
    std::pair<double, double> skin_shift(const PosedTriangle& posed, std::size_t first,
                                         const ExpectedTriangle& expected) const {
        // Shifts the rule's s, t by whole texture sizes so that repeated tiles match. Example:
        // width 64, posed s 70, rule s 5: round(65 / 64) = 1, a shift of 64, so 69 is compared
        // with 70.
        if (!how_.expected_st || !how_.st_up_to_whole_skins || posed.texture_width <= 0 ||
            posed.texture_height <= 0) {
            return {0.0, 0.0};
        }
        const PosedCorner& corner = posed.corners[first];
        const double width = posed.texture_width;
        const double height = posed.texture_height;
        return {std::round((corner.s - expected.corners[0].st.first) / width) * width,
                std::round((corner.t - expected.corners[0].st.second) / height) * height};
    }

    // "positions" when the corners are elsewhere; otherwise what else differs, or empty.
    std::string difference_from(const PosedTriangle& posed, std::size_t first,
                                const ExpectedTriangle& expected) const {
        for (std::size_t c = 0; c < 3; ++c) {
            // Starting at first and stepping by (first + c) % 3 turns the triangle without
            // changing its winding.
            if (!position_matches(posed.corners[(first + c) % 3], expected.corners[c])) {
                return "positions";
            }
        }
        const std::pair<double, double> shift = skin_shift(posed, first, expected);
        for (std::size_t c = 0; c < 3; ++c) {
            const PosedCorner& corner = posed.corners[(first + c) % 3];
            ExpectedCorner want = expected.corners[c];
            want.st.first += shift.first;
            want.st.second += shift.second;
            // The normal is checked before s, t, so a triangle with both wrong reports its normal.
            const double angle = angle_degrees(corner.normal, want.normal);
            if (angle > how_.normal_tolerance_degrees) {
                return "corner " + std::to_string(c) + "'s normal is " + vec_text(corner.normal) +
                       ", " + std::to_string(angle) + " degrees from the .smd's " +
                       vec_text(want.normal);
            }
            if (how_.expected_st && (std::abs(corner.s - want.st.first) > how_.st_tolerance ||
                                     std::abs(corner.t - want.st.second) > how_.st_tolerance)) {
                return "corner " + std::to_string(c) + " has s, t = " + std::to_string(corner.s) +
                       ", " + std::to_string(corner.t) + ", expected " +
                       std::to_string(want.st.first) + ", " + std::to_string(want.st.second);
            }
        }
        return {};
    }

    bool reversed_exists(const ExpectedTriangle& expected) const {
        ExpectedTriangle reversed = expected;
        // Swapping corners 1 and 2 reverses the winding while keeping corner 0, so the same index
        // lookup finds it.
        std::swap(reversed.corners[1], reversed.corners[2]);
        for (const PosedCornerRef& ref :
             index_.near(reversed.texture, reversed.corners[0].position)) {
            bool all = true;
            for (std::size_t c = 0; c < 3 && all; ++c) {
                all = position_matches(posed_[ref.triangle].corners[(ref.corner + c) % 3],
                                       reversed.corners[c]);
            }
            if (all) {
                return true;
            }
        }
        return false;
    }

    std::span<const PosedTriangle> posed_;
    const SmdComparison& how_;
    std::vector<bool> used_;
    MatchIndex index_;
};

class MismatchList {
public:
    void add(std::string text) {
        // Keeps the first mismatch_limit messages and only counts the rest.
        if (list_.size() < mismatch_limit) {
            list_.push_back(std::move(text));
        } else {
            ++dropped_;
        }
    }
    std::vector<std::string> take() {
        if (dropped_ > 0) {
            list_.push_back("... and " + std::to_string(dropped_) + " more mismatches");
        }
        return std::move(list_);
    }

private:
    std::vector<std::string> list_;
    std::size_t dropped_ = 0;
};

} // namespace

std::int16_t animation_value(const StudioBoneAnimation& animation, int channel, int frame) {
    const auto k = static_cast<std::size_t>(channel);
    if (k >= 6 || animation.offset[k] == 0) {
        return 0;
    }
    // Checked after the unanimated case, so a negative frame still returns 0 on a channel without
    // runs.
    if (frame < 0) {
        throw std::runtime_error("studio model: frame " + std::to_string(frame) + " is negative");
    }
    int left = frame;
    for (const StudioAnimRun& run : animation.runs[k]) {
        // Walks the runs, subtracting each one's total until the frame lies inside one. Example:
        // runs of totals 3 and 4 put frame 5 in the second run at place 2.
        if (left < run.total) {
            // Frames past the valid values repeat the last one.
            const auto i = static_cast<std::size_t>(std::min(left, run.valid - 1));
            return run.values.at(i);
        }
        left -= run.total;
    }
    throw std::runtime_error("studio model: frame " + std::to_string(frame) + " of channel " +
                             std::to_string(channel) + " lies past the animation's runs");
}

DecodedModel decode_studio_model(std::span<const std::uint8_t> bytes) {
    // In decode mode any unreadable fault throws out of run, so the returned model was read
    // without one. Layout faults are not collected.
    FaultList faults(true);
    Decoder decoder(bytes, faults);
    decoder.run();
    return std::move(decoder.model());
}

std::vector<std::string> check_studio_model(std::span<const std::uint8_t> bytes) {
    FaultList faults(false);
    Decoder decoder(bytes, faults);
    // A throw from ByteReader or FaultList is listed as one fault along with those collected
    // before it.
    try {
        if (!decoder.run()) {
            return faults.take();
        }
    } catch (const std::runtime_error& error) {
        faults.layout(std::string("decoding stopped: ") + error.what());
        return faults.take();
    }
    const DecodedModel& model = decoder.model();
    check_length(model, static_cast<std::int64_t>(bytes.size()), faults);
    check_alignment(model, faults);
    check_texture_data(model, faults);
    check_overlaps(model, faults);
    // The box check poses the model, so it only runs on a model with no fault at all.
    if (faults.empty()) {
        check_sequence_box(model, faults);
    }
    return faults.take();
}

std::vector<PosedTriangle> pose_triangles(const DecodedModel& model) {
    const std::vector<Matrix34> bones = pose_bones(model);
    std::vector<PosedTriangle> triangles;
    // Every model of every body part is posed, not only the one a body value would pick.
    for (std::size_t p = 0; p < model.bodyparts.size(); ++p) {
        const StudioBodyPart& part = model.bodyparts[p];
        for (std::size_t m = 0; m < part.models.size(); ++m) {
            const MeshPoseContext context{model, bones, part.models[m]};
            for (std::size_t i = 0; i < part.models[m].meshes.size(); ++i) {
                PosedTriangle prototype;
                prototype.bodypart = p;
                prototype.model = m;
                prototype.mesh = i;
                pose_mesh(context, part.models[m].meshes[i], prototype, triangles);
            }
        }
    }
    return triangles;
}

std::vector<SmdTriangleText> read_smd_triangles(std::string_view text) {
    SmdLines lines(text);
    std::string_view line;
    bool found = false;
    // Lines before the first "triangles" line, whatever they hold, are skipped.
    while (!found && lines.next(line)) {
        found = trim(line) == "triangles";
    }
    if (!found) {
        throw std::runtime_error(".smd: no \"triangles\" line");
    }
    std::vector<SmdTriangleText> triangles;
    while (true) {
        if (!lines.next(line)) {
            throw lines.error("the triangles block has no closing \"end\"");
        }
        if (trim(line) == "end") {
            return triangles;
        }
        // A triangle is a texture line followed by exactly three corner lines. A line reading
        // "end" where a texture is expected closes the block.
        SmdTriangleText triangle{texture_line(line), {}};
        if (triangle.texture.empty()) {
            throw lines.error("a triangle without a texture name");
        }
        for (SmdCornerText& corner : triangle.corners) {
            if (!lines.next(line)) {
                throw lines.error("the file ends inside a triangle");
            }
            corner = parse_corner(line, lines);
        }
        triangles.push_back(std::move(triangle));
    }
}

std::vector<std::string> compare_with_smd(std::span<const PosedTriangle> posed,
                                          std::span<const SmdTriangleText> smd,
                                          const SmdComparison& how) {
    MismatchList mismatches;
    // A difference in count is listed, and matching still goes on so the single triangles are
    // named.
    if (posed.size() != smd.size()) {
        mismatches.add(std::to_string(posed.size()) + " posed triangles, " +
                       std::to_string(smd.size()) + " in the .smd");
    }
    const SmdExpectation expectation(how);
    TriangleMatcher matcher(posed, how);
    for (std::size_t i = 0; i < smd.size(); ++i) {
        const ExpectedTriangle expected = expectation.triangle(smd[i]);
        const std::string why = matcher.take(expected);
        if (!why.empty()) {
            mismatches.add(".smd triangle " + std::to_string(i) + " (" + triangle_text(expected) +
                           "): " + why);
        }
    }
    // Posed triangles left untaken after all .smd triangles have been tried are reported one by
    // one.
    for (const std::size_t t : matcher.unused()) {
        const PosedTriangle& triangle = posed[t];
        mismatches.add("posed triangle " + std::to_string(t) + " (mesh " +
                       std::to_string(triangle.mesh) + ", " + triangle.texture_name + " " +
                       vec_text(triangle.corners[0].position) + ") matches no .smd triangle");
    }
    return mismatches.take();
}

namespace {

// Words of one script line: split on bytes <= 32, "..." kept whole, ; # // start a comment.
std::vector<std::string> qc_words(const std::string& line) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < line.size()) {
        const auto c = static_cast<unsigned char>(line[at]);
        if (c <= 32) {
            ++at;
        } else if (c == ';' || c == '#' || line.compare(at, 2, "//") == 0) {
            break;
        } else if (c == '"') {
            // A quote without a closing one takes the rest of the line.
            const std::size_t end = std::min(line.find('"', at + 1), line.size());
            words.push_back(line.substr(at + 1, end - at - 1));
            at = end + 1;
        } else {
            std::size_t end = at;
            while (end < line.size() && static_cast<unsigned char>(line[end]) > 32) {
                ++end;
            }
            words.push_back(line.substr(at, end - at));
            at = end;
        }
    }
    return words;
}

template <typename T> T qc_number(const std::string& word) {
    T value{};
    const auto result = std::from_chars(word.data(), word.data() + word.size(), value);
    // Only the error code is checked, so text after a leading number is accepted: "1.5x" gives
    // 1.5.
    if (result.ec != std::errc{}) {
        throw std::runtime_error("not a number in the .qc: " + word);
    }
    return value;
}

void read_qc_line(const std::vector<std::string>& words, QcPlacement& qc) {
    if (words[0] == "$modelname" && words.size() >= 2) {
        qc.modelname = words[1];
    } else if (words[0] == "$scale" && words.size() >= 2) {
        qc.scale = qc_number<float>(words[1]);
    } else if (words[0] == "$origin" && words.size() >= 4) {
        for (std::size_t k = 0; k < 3; ++k) {
            qc.origin[k] = qc_number<double>(words[1 + k]);
        }
        // Each $origin line sets the angle again, to 0 when it has no fourth word.
        qc.origin_angle = words.size() >= 5 ? qc_number<double>(words[4]) : 0.0;
    } else if (words[0] == "$body" && words.size() >= 3) {
        // Keeps the .smd name, the third word. The second word, the body's own name, is not kept.
        qc.bodies.push_back(words[2]);
    }
}

} // namespace

QcPlacement read_qc_placement(std::string_view text) {
    QcPlacement qc;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string line(text.substr(at, end - at));
        at = end + 1;
        const std::vector<std::string> words = qc_words(line);
        // Only lines whose first word starts with '$' are read. Any other line is skipped.
        if (!words.empty() && words[0].front() == '$') {
            read_qc_line(words, qc);
        }
    }
    return qc;
}

// A placement that leaves the model where the .smd has it: no offset and whole turns.
bool stays_in_place(const QcPlacement& qc) {
    // The placement's turn is origin_angle + 90 degrees, so angles of -90 and 270 leave the model
    // in place and an angle of 0 does not.
    const double turn = std::fmod(qc.origin_angle + 90.0, 360.0);
    return qc.origin == std::array<double, 3>{} && turn == 0.0;
}

namespace {

std::string ascii_lowercase(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

struct SourceTexture {
    std::int32_t width = 0;
    std::int32_t height = 0;
    // Start at the extremes, so the first corner sets both.
    std::int32_t min_s = std::numeric_limits<std::int32_t>::max();
    std::int32_t max_t = std::numeric_limits<std::int32_t>::min();
    bool chrome = false;
};

} // namespace

// Reads a little-endian int32. Offsets 18 and 22 hold a .bmp's width and height.
std::int32_t bmp_field(const std::vector<std::uint8_t>& bmp, std::size_t at) {
    if (bmp.size() < at + 4) {
        throw std::runtime_error("a .bmp shorter than its header");
    }
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        bits |= std::uint32_t{bmp[at + i]} << (8 * i);
    }
    return static_cast<std::int32_t>(bits);
}

namespace {

// The pixel column and row (from the bottom) of a coordinate, in 32-bit floats.
std::int32_t source_pixel(double coordinate, std::int32_t size) {
    // Truncates toward zero in float. Example: coordinate 0.5 of a 64-pixel side gives 0.5 * 63 =
    // 31.5, so pixel 31.
    const float scaled = static_cast<float>(coordinate) * static_cast<float>(size - 1);
    return static_cast<std::int32_t>(scaled);
}

// Per texture: the source image's size and the range its corners use, over all body parts
// (the skin is cropped to that range).
std::map<std::string, SourceTexture>
source_textures(const std::filesystem::path& folder,
                const std::vector<std::vector<SmdTriangleText>>& parts) {
    std::map<std::string, SourceTexture> textures;
    for (const auto& part : parts) {
        for (const SmdTriangleText& triangle : part) {
            const std::string key = ascii_lowercase(triangle.texture);
            // Texture names are matched without regard to ASCII case. The .bmp is read once, from
            // the first spelling met.
            auto [entry, added] = textures.try_emplace(key);
            SourceTexture& texture = entry->second;
            if (added) {
                const std::vector<std::uint8_t> bmp = read_bytes<Bytes>(folder / triangle.texture);
                texture.width = bmp_field(bmp, 18);
                texture.height = bmp_field(bmp, 22);
                // A texture with "chrome" in its name gets (0, 63) for every corner from the rule.
                texture.chrome = key.find("chrome") != std::string::npos;
            }
            for (const SmdCornerText& corner : triangle.corners) {
                // The range covers every corner of the texture in every part, so all parts share
                // one crop.
                texture.min_s = std::min(texture.min_s, source_pixel(corner.u, texture.width));
                texture.max_t = std::max(texture.max_t, source_pixel(corner.v, texture.height));
            }
        }
    }
    return textures;
}

TextureCoordinateRule compiler_rule(std::map<std::string, SourceTexture> textures) {
    // The lambda holds its own copy of the texture map, so the rule can outlive the map passed in.
    return [textures = std::move(textures)](const std::string& name, double u, double v) {
        const SourceTexture& texture = textures.at(ascii_lowercase(name));
        if (texture.chrome) {
            return std::pair<double, double>(0.0, 63.0);
        }
        // s counts from the leftmost pixel used and t downward from the highest row used. Example:
        // width 64, u 0.5 gives pixel 31, so s = 31 - min_s. v 0.25 of a 64-pixel height gives row
        // 15, so t = max_t - 15.
        return std::pair<double, double>(source_pixel(u, texture.width) - texture.min_s,
                                         texture.max_t - source_pixel(v, texture.height));
    };
}

} // namespace

TextureCoordinateRule
compiler_texture_rule(const std::filesystem::path& folder,
                      const std::vector<std::vector<SmdTriangleText>>& parts) {
    // Reads each texture's .bmp from folder while collecting the ranges, so this throws when a
    // file cannot be read or is too short.
    return compiler_rule(source_textures(folder, parts));
}

} // namespace brushcast::test
