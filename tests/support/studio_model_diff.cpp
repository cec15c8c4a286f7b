/*
 * Turns the first byte where two studio model images differ into a readable location.
 * first_difference finds the mismatch, decodes the expected bytes with decode_studio_model, and
 * block_at picks the smallest decoded block that covers that offset. place splits the offset into
 * a record index and, for the block kinds fields_of knows, walks that kind's field table to name
 * the field. hex then prints that field's bytes from both buffers. The field tables are shared
 * constant data; if a table's sizes fall short of a record's item_size, an offset past them names
 * no field.
 */
#include "support/studio_model_diff.hpp"

#include "support/studio_model_check.hpp"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <iomanip>
#include <sstream>
#include <string_view>
#include <vector>

namespace brushcast::test {
namespace {

// One named span of a fixed record, with size in bytes; tables list fields in record order, so a
// field's offset within the record is the sum of the sizes before it.
struct Field {
    std::string_view name;
    std::int64_t size;
};

// The fields of the header and of the fixed records, in file order (studio.h).
const std::vector<Field> HEADER_FIELDS = {{"id", 4},
                                          {"version", 4},
                                          {"name", 64},
                                          {"length", 4},
                                          {"eyeposition", 12},
                                          {"min", 12},
                                          {"max", 12},
                                          {"bbmin", 12},
                                          {"bbmax", 12},
                                          {"flags", 4},
                                          {"numbones", 4},
                                          {"boneindex", 4},
                                          {"numbonecontrollers", 4},
                                          {"bonecontrollerindex", 4},
                                          {"numhitboxes", 4},
                                          {"hitboxindex", 4},
                                          {"numseq", 4},
                                          {"seqindex", 4},
                                          {"numseqgroups", 4},
                                          {"seqgroupindex", 4},
                                          {"numtextures", 4},
                                          {"textureindex", 4},
                                          {"texturedataindex", 4},
                                          {"numskinref", 4},
                                          {"numskinfamilies", 4},
                                          {"skinindex", 4},
                                          {"numbodyparts", 4},
                                          {"bodypartindex", 4},
                                          {"numattachments", 4},
                                          {"attachmentindex", 4},
                                          {"soundtable", 4},
                                          {"soundindex", 4},
                                          {"soundgroups", 4},
                                          {"soundgroupindex", 4},
                                          {"numtransitions", 4},
                                          {"transitionindex", 4}};
// A bone record spans 32 + 4 + 4 + 24 + 24 + 24 = 112 bytes by this table.
const std::vector<Field> BONE_FIELDS = {{"name", 32},           {"parent", 4}, {"flags", 4},
                                        {"bonecontroller", 24}, {"value", 24}, {"scale", 24}};
const std::vector<Field> HITBOX_FIELDS = {{"bone", 4}, {"group", 4}, {"bbmin", 12}, {"bbmax", 12}};
const std::vector<Field> SEQUENCE_FIELDS = {{"label", 32},
                                            {"fps", 4},
                                            {"flags", 4},
                                            {"activity", 4},
                                            {"actweight", 4},
                                            {"numevents", 4},
                                            {"eventindex", 4},
                                            {"numframes", 4},
                                            {"numpivots", 4},
                                            {"pivotindex", 4},
                                            {"motiontype", 4},
                                            {"motionbone", 4},
                                            {"linearmovement", 12},
                                            {"automoveposindex", 4},
                                            {"automoveangleindex", 4},
                                            {"bbmin", 12},
                                            {"bbmax", 12},
                                            {"numblends", 4},
                                            {"animindex", 4},
                                            {"blendtype", 8},
                                            {"blendstart", 8},
                                            {"blendend", 8},
                                            {"blendparent", 4},
                                            {"seqgroup", 4},
                                            {"entrynode", 4},
                                            {"exitnode", 4},
                                            {"nodeflags", 4},
                                            {"nextseq", 4}};
const std::vector<Field> BODYPART_FIELDS = {
    {"name", 64}, {"nummodels", 4}, {"base", 4}, {"modelindex", 4}};
const std::vector<Field> MODEL_FIELDS = {
    {"name", 64},     {"type", 4},          {"boundingradius", 4}, {"nummesh", 4},
    {"meshindex", 4}, {"numverts", 4},      {"vertinfoindex", 4},  {"vertindex", 4},
    {"numnorms", 4},  {"norminfoindex", 4}, {"normindex", 4},      {"numgroups", 4},
    {"groupindex", 4}};
const std::vector<Field> MESH_FIELDS = {
    {"numtris", 4}, {"triindex", 4}, {"skinref", 4}, {"numnorms", 4}, {"normindex", 4}};
const std::vector<Field> TEXTURE_FIELDS = {
    {"name", 64}, {"flags", 4}, {"width", 4}, {"height", 4}, {"index", 4}};

// Most blocks match by their exact description. Per-model and per-mesh blocks carry a suffix after
// "models of " or "meshes of ", so those match by prefix. Any other block gets nullptr, and place
// then reports only the record and byte.
const std::vector<Field>* fields_of(std::string_view block) {
    const auto starts = [&](std::string_view prefix) { return block.starts_with(prefix); };
    if (block == "header") {
        return &HEADER_FIELDS;
    }
    if (block == "bones") {
        return &BONE_FIELDS;
    }
    if (block == "hitboxes") {
        return &HITBOX_FIELDS;
    }
    if (block == "sequences") {
        return &SEQUENCE_FIELDS;
    }
    if (block == "body parts") {
        return &BODYPART_FIELDS;
    }
    if (starts("models of ")) {
        return &MODEL_FIELDS;
    }
    if (starts("meshes of ")) {
        return &MESH_FIELDS;
    }
    if (block == "texture headers") {
        return &TEXTURE_FIELDS;
    }
    return nullptr;
}

// Prints size bytes from offset from as two-digit lowercase hex, clipped at the buffer's end so a
// shorter file shows what it has. With from 100 in a 90-byte buffer, end is 90, the loop never
// runs and the result is "(none)".
std::string hex(std::span<const std::uint8_t> bytes, std::int64_t from, std::int64_t size) {
    std::ostringstream out;
    const auto end = std::min<std::int64_t>(from + size, static_cast<std::int64_t>(bytes.size()));
    for (std::int64_t i = from; i < end; ++i) {
        out << std::hex << std::setw(2) << std::setfill('0')
            << static_cast<int>(bytes[static_cast<std::size_t>(i)]);
    }
    return end > from ? out.str() : "(none)";
}

// The innermost block that holds the byte: the smallest of those that hold it.
const StudioBlock* block_at(const DecodedModel& model, std::int64_t at) {
    // Only a strictly smaller size replaces found, so between equal-sized blocks the first listed
    // wins. Returns nullptr when no block covers at.
    const StudioBlock* found = nullptr;
    for (const StudioBlock& block : model.blocks) {
        if (at >= block.offset && at < block.offset + block.size &&
            (found == nullptr || block.size < found->size)) {
            found = &block;
        }
    }
    return found;
}

// "in bones, record 0, field value (bytes 64 to 87 of the record): actual … expected …".
std::string place(const StudioBlock& block, std::int64_t at, std::span<const std::uint8_t> actual,
                  std::span<const std::uint8_t> expected) {
    std::ostringstream out;
    out << "in " << block.what;
    // within starts as the offset inside the block and ends as the offset inside the named field,
    // the record, or the block, whichever the steps below reach.
    std::int64_t within = at - block.offset;
    std::int64_t start = at;
    std::int64_t size = 1;
    // With item_size 0 the block has no records: start stays at at and one byte is shown.
    if (block.item_size > 0) {
        // Example: a block at offset 200 with 112-byte records and at = 450 gives within 250,
        // record 2, then within 26 inside that record.
        const std::int64_t record = within / block.item_size;
        within %= block.item_size;
        // A block that is one single record leaves the record number out.
        if (block.item_size != block.size) {
            out << ", record " << record;
        }
        // start moves to the record's first byte, then past each skipped field. For within 70 in a
        // bone record, name, parent, flags and bonecontroller (64 bytes) are skipped and value
        // holds it, with within 6.
        start = block.offset + record * block.item_size;
        size = block.item_size;
        if (const std::vector<Field>* fields = fields_of(block.what)) {
            for (const Field& field : *fields) {
                if (within < field.size) {
                    out << ", field " << field.name;
                    size = field.size;
                    break;
                }
                start += field.size;
                within -= field.size;
            }
        }
    }
    // The whole field, not just the differing byte, is printed from both buffers at the same
    // start, so the two values can be compared side by side.
    out << ", byte " << within << " of it: actual " << hex(actual, start, size) << ", expected "
        << hex(expected, start, size);
    return out.str();
}

} // namespace

std::string first_difference(std::span<const std::uint8_t> actual,
                             std::span<const std::uint8_t> expected) {
    // The four-iterator form stops at the shorter span's end, so when one file is a prefix of the
    // other, at equals the shorter length.
    const auto [a, e] =
        std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    // Only both iterators at their ends means equal length and equal content; the empty string
    // means no difference.
    if (a == actual.end() && e == expected.end()) {
        return "";
    }
    const std::int64_t at = a - actual.begin();
    std::ostringstream out;
    out << actual.size() << " bytes, expected " << expected.size() << "; first difference at byte "
        << at;
    // The expected bytes are decoded only once a difference is found. A decode failure keeps the
    // size and offset text and appends the error's message instead of a location.
    try {
        const DecodedModel model = decode_studio_model(expected);
        // When no decoded block covers at, for example a byte past every block, the message ends
        // at the byte offset.
        if (const StudioBlock* block = block_at(model, at)) {
            out << ", " << place(*block, at, actual, expected);
        }
    } catch (const std::exception& error) {
        out << " (the expected model does not decode: " << error.what() << ")";
    }
    return out.str();
}

} // namespace brushcast::test
