/*
 * Serializes a StudioModel into the little-endian bytes of a studio model file. Bytes appends
 * values in file order and patches offsets into bytes already written. Each write_* helper lays
 * down one block, usually padding to 4 first and recording the block's start in a header field or
 * a parent record. Records whose blocks follow them are written with zero offsets and patched once
 * those blocks are placed, so the writers must run in the order lay_out_studio_model calls them.
 */
#include "studio/layout.hpp"

#include "studio/float3.hpp"

#include <algorithm>
#include <bit>
#include <string_view>

namespace brushcast {

namespace {

constexpr int STUDIO_VERSION = 10;
// write_header fills the header with zeros up to this size so that later patch32 calls on header
// fields land on bytes that already exist.
constexpr std::size_t HEADER_SIZE = 244;

// Header fields by their byte offset.
enum HeaderField : std::size_t {
    LENGTH = 72,
    BONE_INDEX = 144,
    BONE_CONTROLLER_INDEX = 152,
    HITBOX_COUNT = 156,
    HITBOX_INDEX = 160,
    SEQUENCE_COUNT = 164,
    SEQUENCE_INDEX = 168,
    SEQUENCE_GROUP_COUNT = 172,
    SEQUENCE_GROUP_INDEX = 176,
    TEXTURE_COUNT = 180,
    TEXTURE_INDEX = 184,
    TEXTURE_DATA_INDEX = 188,
    SKIN_REFERENCE_COUNT = 192,
    SKIN_FAMILY_COUNT = 196,
    SKIN_INDEX = 200,
    BODY_PART_COUNT = 204,
    BODY_PART_INDEX = 208,
    ATTACHMENT_INDEX = 216,
    TRANSITION_INDEX = 240,
};

// The records that point at blocks placed after them: each record's size and, by their byte
// offset within it, the fields filled in once those blocks are placed.
enum AnimationRecord : std::size_t {
    // Six channels of 16-bit offsets make 12 bytes; channel k's offset sits at 2 * k from the
    // record's start, so k must stay below 6 to land inside it.
    ANIM_OFFSETS_SIZE = 12,
    ANIM_CHANNEL_OFFSET = 2, // one 16-bit offset per channel, in channel order
};
enum SequenceRecord : std::size_t {
    SEQUENCE_EVENT_INDEX = 52,
    SEQUENCE_PIVOT_INDEX = 64,
};
enum BodyPartRecord : std::size_t {
    // These sizes must match the writers byte for byte: a body part takes 64 + 4 + 4 + 4 = 76
    // bytes and a model record 112, and the patches compute record positions from them.
    BODY_PART_SIZE = 76,
    BODY_PART_MODEL_INDEX = 72,
};
enum ModelRecord : std::size_t {
    MODEL_SIZE = 112,
    MODEL_MESH_INDEX = 76,
    MODEL_VERTEX_BONE_INDEX = 84,
    MODEL_VERTEX_INDEX = 88,
    MODEL_NORMAL_BONE_INDEX = 96,
    MODEL_NORMAL_INDEX = 100,
};
enum MeshRecord : std::size_t {
    MESH_SIZE = 20,
    MESH_TRIANGLE_INDEX = 4,
};
enum TextureRecord : std::size_t {
    TEXTURE_SIZE = 80,
    TEXTURE_PIXEL_INDEX = 76,
};

// Little-endian bytes, written in order; offsets are filled in once known.
class Bytes {
public:
    [[nodiscard]] std::size_t size() const noexcept { return data_.size(); }
    [[nodiscard]] std::vector<std::uint8_t> take() noexcept { return std::move(data_); }

    void u8(std::uint8_t value) { data_.push_back(value); }
    void i16(std::int16_t value) { little(static_cast<std::uint16_t>(value), 2); }
    void i32(std::int32_t value) { little(static_cast<std::uint32_t>(value), 4); }
    void count(std::size_t value) { i32(static_cast<std::int32_t>(value)); }
    void f32(float value) { little(std::bit_cast<std::uint32_t>(value), 4); }
    void f32s(const Float3& values) {
        for (const float value : values) {
            f32(value);
        }
    }
    void zeros(std::size_t count) { data_.insert(data_.end(), count, 0); }
    // A fixed character field: the text's first `size` bytes, then zeros.
    void name(std::string_view text, std::size_t size) {
        // A text as long as the field or longer fills it with no terminating zero: "IDST" in 4
        // bytes fills its field exactly.
        const std::size_t kept = std::min(text.size(), size);
        data_.insert(data_.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(kept));
        zeros(size - kept);
    }
    template <class Range> void raw(const Range& bytes) {
        data_.insert(data_.end(), bytes.begin(), bytes.end());
    }
    // Zeros up to the next multiple of 4: at size 13 it adds 3, at 16 none, since (4 - 0) % 4 is
    // 0.
    void pad() { zeros((4 - data_.size() % 4) % 4); }
    // Overwrites bytes already written: `at` plus the width must not pass size(), because put
    // indexes the vector without bounds checks.
    void patch32(std::size_t at, std::size_t value) {
        put(at, static_cast<std::uint32_t>(value), 4);
    }
    void patch16(std::size_t at, std::size_t value) {
        put(at, static_cast<std::uint32_t>(value), 2);
    }
    // Pads to 4, then records the block's start at header field `field`.
    std::size_t start_block(std::size_t field) {
        pad();
        patch32(field, size());
        return size();
    }

private:
    void little(std::uint32_t value, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            data_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    }
    void put(std::size_t at, std::uint32_t value, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            data_[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
    }

    std::vector<std::uint8_t> data_;
};

// Fixed fields go in first, then zeros up to HEADER_SIZE, then the counts are patched in; the
// length stays 0 until the last step patches it. Textures and skin references share one count,
// with a single skin family.
void write_header(Bytes& out, const StudioModel& model) {
    out.name("IDST", 4);
    out.i32(STUDIO_VERSION);
    out.name(model.name, 64);
    out.zeros(4); // length
    for (const Float3& v : {model.eyeposition, model.min, model.max, model.bbmin, model.bbmax}) {
        out.f32s(v);
    }
    out.i32(model.flags);
    out.i32(1); // bones
    out.zeros(HEADER_SIZE - out.size());
    out.patch32(HITBOX_COUNT, model.hitbox ? 1 : 0);
    out.patch32(SEQUENCE_COUNT, 1);
    out.patch32(SEQUENCE_GROUP_COUNT, 1);
    out.patch32(TEXTURE_COUNT, model.textures.size());
    out.patch32(SKIN_REFERENCE_COUNT, model.textures.size());
    out.patch32(SKIN_FAMILY_COUNT, 1);
    out.patch32(BODY_PART_COUNT, model.body_parts.size());
}

void write_bone(Bytes& out, const StudioBone& bone) {
    out.name(bone.name, 32);
    out.i32(-1); // parent
    out.i32(0);  // flags
    for (int controller = 0; controller < 6; ++controller) {
        out.i32(-1);
    }
    for (const float value : bone.value) {
        out.f32(value);
    }
    for (const float scale : bone.scale) {
        out.f32(scale);
    }
}

void write_hitbox(Bytes& out, const StudioHitbox& box) {
    out.i32(0); // bone
    out.i32(0); // group
    out.f32s(box.min);
    out.f32s(box.max);
}

// The frame's offsets record, then a run of one value for each channel that moves; an
// offset counts from the record's start.
std::size_t write_animation(Bytes& out, const StudioSequence& sequence) {
    const std::size_t record = out.size();
    out.zeros(ANIM_OFFSETS_SIZE);
    out.pad();
    // Offsets count from `record`: if the record sits at 400 and its 12 bytes end at 412, the
    // first moving channel gets 12 and the next 16, each run taking 4 bytes. A channel whose value
    // is 0 keeps offset 0 and gets no run.
    for (std::size_t k = 0; k < sequence.anim.size(); ++k) {
        if (sequence.anim[k] == 0) {
            continue;
        }
        out.patch16(record + ANIM_CHANNEL_OFFSET * k, out.size() - record);
        out.u8(1); // values in the run
        out.u8(1); // frames it covers
        out.i16(sequence.anim[k]);
    }
    out.pad();
    return record;
}

// Writes 176 bytes laid out to match the SEQUENCE_* offsets: fps at 32, flags at 36, event index
// at 52, pivot index at 64, bounds at 96, animation index at 124.
void write_sequence(Bytes& out, const StudioSequence& sequence, std::size_t anim_index) {
    const std::size_t start = out.size();
    out.name(sequence.label, 32);
    out.f32(sequence.fps);
    out.i32(sequence.flags);
    out.zeros(16); // activity, actweight, numevents, eventindex (set below)
    out.i32(1);    // frames
    out.zeros(36); // numpivots, pivotindex (set below), motion, automove
    out.f32s(sequence.bbmin);
    out.f32s(sequence.bbmax);
    out.i32(1); // blends
    out.count(anim_index);
    out.zeros(16); // blendtype, blendstart
    out.f32(1.0F); // blendend
    out.f32(0.0F);
    out.zeros(24); // blendparent, seqgroup, nodes, nextseq
    const std::size_t after = out.size();
    out.patch32(start + SEQUENCE_EVENT_INDEX, after); // events: none, right after the descriptions
    out.patch32(start + SEQUENCE_PIVOT_INDEX, after); // pivots: likewise
}

void write_sequence_group(Bytes& out) {
    out.name("default", 32);
    out.zeros(64 + 8); // name, unused
}

// Counts go in now; the mesh, vertex and normal offsets stay zero until write_model_data patches
// them at the MODEL_* offsets.
void write_model_record(Bytes& out, const StudioBodyPart& part) {
    out.name(part.model, 64);
    out.i32(0);    // type
    out.f32(0.0F); // bounding radius
    out.count(part.meshes.size());
    out.zeros(4); // meshindex
    out.count(part.vertices.size());
    out.zeros(8); // vertinfoindex, vertindex
    out.count(part.normals.size());
    out.zeros(8 + 8); // norminfoindex, normindex, numgroups, groupindex
}

void write_mesh_record(Bytes& out, const StudioMesh& mesh) {
    out.i32(mesh.numtris);
    out.zeros(4); // triindex
    out.i32(mesh.skinref);
    out.i32(mesh.numnorms);
    out.i32(0); // normindex
}

// Block of one model: bone bytes of vertices and normals, the vectors, the meshes and their
// command lists; the model record at `record` gets their offsets.
void write_model_data(Bytes& out, const StudioBodyPart& part, std::size_t record) {
    // Each sub-block starts on a multiple of 4: with 5 vertices, the 5 bone bytes get 3 bytes of
    // padding before the normals' bone bytes.
    out.patch32(record + MODEL_VERTEX_BONE_INDEX, out.size());
    out.zeros(part.vertices.size()); // every vertex on bone 0
    out.pad();
    out.patch32(record + MODEL_NORMAL_BONE_INDEX, out.size());
    out.zeros(part.normals.size());
    out.pad();
    out.patch32(record + MODEL_VERTEX_INDEX, out.size());
    for (const Float3& vertex : part.vertices) {
        out.f32s(vertex);
    }
    out.pad();
    out.patch32(record + MODEL_NORMAL_INDEX, out.size());
    for (const Float3& normal : part.normals) {
        out.f32s(normal);
    }
    out.pad();
    // Mesh records are 20 bytes each, so mesh m's triangle index lies at meshes + m * 20 + 4; all
    // records are written before any command list so that those bytes exist to patch.
    const std::size_t meshes = out.size();
    out.patch32(record + MODEL_MESH_INDEX, meshes);
    for (const StudioMesh& mesh : part.meshes) {
        write_mesh_record(out, mesh);
    }
    out.pad();
    for (std::size_t m = 0; m < part.meshes.size(); ++m) {
        out.patch32(meshes + m * MESH_SIZE + MESH_TRIANGLE_INDEX, out.size());
        for (const std::int16_t value : part.meshes[m].commands) {
            out.i16(value);
        }
        out.pad();
    }
}

void write_body_parts(Bytes& out, const StudioModel& model) {
    // Body part records come first, then all model records, then each model's data; a part's model
    // index is known before its record is written because records are a fixed 112 bytes (part 2's
    // model at records + 224).
    const std::size_t parts = out.start_block(BODY_PART_INDEX);
    for (const StudioBodyPart& part : model.body_parts) {
        out.name(part.name, 64);
        out.i32(1); // models
        out.i32(1); // base
        out.zeros(4);
    }
    out.pad();
    const std::size_t records = out.size();
    for (std::size_t k = 0; k < model.body_parts.size(); ++k) {
        out.patch32(parts + k * BODY_PART_SIZE + BODY_PART_MODEL_INDEX, records + k * MODEL_SIZE);
        write_model_record(out, model.body_parts[k]);
    }
    out.pad();
    for (std::size_t k = 0; k < model.body_parts.size(); ++k) {
        write_model_data(out, model.body_parts[k], records + k * MODEL_SIZE);
    }
}

void write_textures(Bytes& out, const StudioModel& model) {
    // Texture headers, the skin table and the pixel data form three blocks; the table holds one
    // family whose entry i is texture i.
    const std::size_t headers = out.start_block(TEXTURE_INDEX);
    for (const StudioTexture& texture : model.textures) {
        out.name(texture.name, 64);
        out.i32(texture.flags);
        out.i32(texture.width);
        out.i32(texture.height);
        out.zeros(4); // index
    }
    out.start_block(SKIN_INDEX);
    for (std::size_t i = 0; i < model.textures.size(); ++i) {
        out.i16(static_cast<std::int16_t>(i));
    }
    out.start_block(TEXTURE_DATA_INDEX);
    for (std::size_t i = 0; i < model.textures.size(); ++i) {
        // Each header's pixel index is patched just before its pixels, and one texture's pixels
        // and palette follow the previous texture's with no padding between them.
        out.patch32(headers + i * TEXTURE_SIZE + TEXTURE_PIXEL_INDEX, out.size());
        out.raw(model.textures[i].pixels);
        out.raw(model.textures[i].palette);
    }
    out.pad();
}

} // namespace

// Calls run in file order: the header first so its fields can be patched, the animation before the
// sequence that points at it, and the length last, once the size is final.
std::vector<std::uint8_t> lay_out_studio_model(const StudioModel& model) {
    Bytes out;
    write_header(out, model);
    out.start_block(BONE_INDEX);
    write_bone(out, model.bone);
    // Bone controllers and attachments get no data and no count, so both indices point at the same
    // empty spot, where the hitboxes begin too; the transition block below is empty in the same
    // way.
    const std::size_t empty = out.start_block(BONE_CONTROLLER_INDEX);
    out.patch32(ATTACHMENT_INDEX, empty);
    out.start_block(HITBOX_INDEX);
    if (model.hitbox) {
        write_hitbox(out, *model.hitbox);
    }
    out.pad();
    const std::size_t anim = write_animation(out, model.sequence);
    out.start_block(SEQUENCE_INDEX);
    write_sequence(out, model.sequence, anim);
    out.start_block(SEQUENCE_GROUP_INDEX);
    write_sequence_group(out);
    out.start_block(TRANSITION_INDEX);
    write_body_parts(out, model);
    write_textures(out, model);
    out.patch32(LENGTH, out.size());
    return out.take();
}

} // namespace brushcast
