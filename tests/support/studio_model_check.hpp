#pragma once
// A test-side reader of GoldSrc studio models (.mdl, "IDST" version 10): decodes every block,
// lists structural faults (what the engine and common viewers rely on), poses the triangles as
// the engine draws them, and compares them with the .smd files the model was made from.
// Written from the file format alone, so that it shares nothing with the converter's writer
// and catches its faults instead of repeating them. Standard library only.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brushcast::test {

using StudioVec3 = std::array<float, 3>;

// Field names follow the format's own (studio.h) so that tests read like the layout.
struct StudioHeader {
    std::string id;
    std::int32_t version = 0;
    std::string name;
    std::int32_t length = 0;
    StudioVec3 eyeposition{};
    StudioVec3 min{};
    StudioVec3 max{};
    StudioVec3 bbmin{};
    StudioVec3 bbmax{};
    std::int32_t flags = 0;
    std::int32_t numbones = 0;
    std::int32_t boneindex = 0;
    std::int32_t numbonecontrollers = 0;
    std::int32_t bonecontrollerindex = 0;
    std::int32_t numhitboxes = 0;
    std::int32_t hitboxindex = 0;
    std::int32_t numseq = 0;
    std::int32_t seqindex = 0;
    std::int32_t numseqgroups = 0;
    std::int32_t seqgroupindex = 0;
    std::int32_t numtextures = 0;
    std::int32_t textureindex = 0;
    std::int32_t texturedataindex = 0;
    std::int32_t numskinref = 0;
    std::int32_t numskinfamilies = 0;
    std::int32_t skinindex = 0;
    std::int32_t numbodyparts = 0;
    std::int32_t bodypartindex = 0;
    std::int32_t numattachments = 0;
    std::int32_t attachmentindex = 0;
    std::int32_t soundtable = 0;
    std::int32_t soundindex = 0;
    std::int32_t soundgroups = 0;
    std::int32_t soundgroupindex = 0;
    std::int32_t numtransitions = 0;
    std::int32_t transitionindex = 0;
};

struct StudioBone {
    std::string name;
    std::int32_t parent = 0;
    std::int32_t flags = 0;
    std::array<std::int32_t, 6> bonecontroller{};
    std::array<float, 6> value{}; // x y z position, x y z rotation (radians)
    std::array<float, 6> scale{};
};

struct StudioBoneController {
    std::int32_t bone = 0;
    std::int32_t type = 0;
    float start = 0;
    float end = 0;
    std::int32_t rest = 0;
    std::int32_t index = 0;
};

struct StudioAttachment {
    std::string name;
    std::int32_t type = 0;
    std::int32_t bone = 0;
    StudioVec3 org{};
    std::array<float, 9> vectors{};
};

struct StudioHitbox {
    std::int32_t bone = 0;
    std::int32_t group = 0;
    StudioVec3 bbmin{};
    StudioVec3 bbmax{};
};

// One run of animation values: `valid` values stand for `total` frames, the last one repeated.
struct StudioAnimRun {
    std::uint8_t valid = 0;
    std::uint8_t total = 0;
    std::vector<std::int16_t> values;
};

// The animation of one bone in one blend: per channel (x y z xr yr zr) the offset from the
// start of this record (0: no data) and the runs it points at.
struct StudioBoneAnimation {
    std::array<std::uint16_t, 6> offset{};
    std::array<std::vector<StudioAnimRun>, 6> runs;
};

// The stored value of one channel at one frame, as the engine looks it up (0 when the channel
// has no data). Throws std::runtime_error for a frame the runs do not cover.
[[nodiscard]] std::int16_t animation_value(const StudioBoneAnimation& animation, int channel,
                                           int frame);

struct StudioEvent {
    std::int32_t frame = 0;
    std::int32_t event = 0;
    std::int32_t type = 0;
    std::string options;
};

struct StudioPivot {
    StudioVec3 org{};
    std::int32_t start = 0;
    std::int32_t end = 0;
};

struct StudioSequence {
    std::string label;
    float fps = 0;
    std::int32_t flags = 0;
    std::int32_t activity = 0;
    std::int32_t actweight = 0;
    std::int32_t numevents = 0;
    std::int32_t eventindex = 0;
    std::int32_t numframes = 0;
    std::int32_t numpivots = 0;
    std::int32_t pivotindex = 0;
    std::int32_t motiontype = 0;
    std::int32_t motionbone = 0;
    StudioVec3 linearmovement{};
    std::int32_t automoveposindex = 0;
    std::int32_t automoveangleindex = 0;
    StudioVec3 bbmin{};
    StudioVec3 bbmax{};
    std::int32_t numblends = 0;
    std::int32_t animindex = 0;
    std::array<std::int32_t, 2> blendtype{};
    std::array<float, 2> blendstart{};
    std::array<float, 2> blendend{};
    std::int32_t blendparent = 0;
    std::int32_t seqgroup = 0;
    std::int32_t entrynode = 0;
    std::int32_t exitnode = 0;
    std::int32_t nodeflags = 0;
    std::int32_t nextseq = 0;
    std::vector<StudioEvent> events;
    std::vector<StudioPivot> pivots;
    // numblends × numbones records, blend by blend; empty when the animation lives in another
    // file (seqgroup != 0).
    std::vector<StudioBoneAnimation> animations;
};

struct StudioSequenceGroup {
    std::string label;
    std::string name;
    std::int32_t unused1 = 0;
    std::int32_t unused2 = 0;
};

// One record of a triangle command list.
struct StudioCommandVertex {
    std::int16_t vertex = 0;
    std::int16_t normal = 0;
    std::int16_t s = 0;
    std::int16_t t = 0;
};

// count > 0: a strip of `count` records; count < 0: a fan of `-count` records.
struct StudioCommand {
    std::int16_t count = 0;
    std::vector<StudioCommandVertex> vertices;
};

struct StudioMesh {
    std::int32_t numtris = 0;
    std::int32_t triindex = 0;
    std::int32_t skinref = 0;
    std::int32_t numnorms = 0;
    std::int32_t normindex = 0;
    std::vector<StudioCommand> commands;
    std::int64_t command_bytes = 0; // the list's size, terminating 0 included
};

struct StudioModel {
    std::string name;
    std::int32_t type = 0;
    float boundingradius = 0;
    std::int32_t nummesh = 0;
    std::int32_t meshindex = 0;
    std::int32_t numverts = 0;
    std::int32_t vertinfoindex = 0;
    std::int32_t vertindex = 0;
    std::int32_t numnorms = 0;
    std::int32_t norminfoindex = 0;
    std::int32_t normindex = 0;
    std::int32_t numgroups = 0;
    std::int32_t groupindex = 0;
    std::vector<std::uint8_t> vertex_bones; // vertinfo: the bone of each vertex
    std::vector<std::uint8_t> normal_bones; // norminfo: the bone of each normal
    std::vector<StudioVec3> vertices;
    std::vector<StudioVec3> normals;
    std::vector<StudioMesh> meshes;
};

struct StudioBodyPart {
    std::string name;
    std::int32_t nummodels = 0;
    std::int32_t base = 0;
    std::int32_t modelindex = 0;
    std::vector<StudioModel> models;
};

struct StudioTexture {
    std::string name;
    std::int32_t flags = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t index = 0;
    // Read where the engine reads them: one texture after another from texturedataindex.
    std::vector<std::uint8_t> pixels; // width × height palette indices, top row first
    std::array<std::uint8_t, 768> palette{};
};

// A byte range that the decoder read, named for messages ("vertices of body part 0 model 0").
struct StudioBlock {
    std::string what;
    std::int64_t offset = 0;
    std::int64_t size = 0;
    std::int64_t item_size = 0; // of one record; 0 for a block that is no array of records
};

struct DecodedModel {
    StudioHeader header;
    std::vector<StudioBone> bones;
    std::vector<StudioBoneController> bonecontrollers;
    std::vector<StudioAttachment> attachments;
    std::vector<StudioHitbox> hitboxes;
    std::vector<StudioSequence> sequences;
    std::vector<StudioSequenceGroup> seqgroups;
    std::vector<std::uint8_t> transitions; // numtransitions × numtransitions
    std::vector<StudioBodyPart> bodyparts;
    std::vector<StudioTexture> textures;
    std::vector<std::vector<std::int16_t>> skins; // [family][skinref] → texture
    std::vector<StudioBlock> blocks;              // in the order they were read
};

// Decodes every block; throws std::runtime_error naming the first thing that cannot be read
// (wrong id or version, a block outside the file, a broken command list or animation run).
[[nodiscard]] DecodedModel decode_studio_model(std::span<const std::uint8_t> bytes);

// Every structural fault found, one line each (empty when the model is sound): bounds, counts,
// indexes, alignment, the texture data's place at the end, command lists against their meshes.
[[nodiscard]] std::vector<std::string> check_studio_model(std::span<const std::uint8_t> bytes);

struct PosedCorner {
    std::array<double, 3> position{}; // world, in the pose of sequence 0, frame 0
    std::array<double, 3> normal{};   // world (turned by the bone, not renormalised)
    std::int16_t s = 0;
    std::int16_t t = 0;
};

// One triangle as the engine draws it, corners in the order the command list stores them.
struct PosedTriangle {
    std::size_t bodypart = 0;
    std::size_t model = 0;
    std::size_t mesh = 0;
    std::size_t texture = 0; // through the skin table, family 0
    std::string texture_name;
    std::int32_t texture_width = 0;
    std::int32_t texture_height = 0;
    std::int32_t texture_flags = 0;
    std::array<PosedCorner, 3> corners;
};

// The triangles of every model of every body part (a prop has one model per part), posed by
// sequence 0, frame 0. Throws std::runtime_error on an index that leads outside the model.
[[nodiscard]] std::vector<PosedTriangle> pose_triangles(const DecodedModel& model);

struct SmdCornerText {
    int bone = 0;
    std::array<double, 3> position{};
    std::array<double, 3> normal{};
    double u = 0;
    double v = 0;
};

struct SmdTriangleText {
    std::string texture;
    std::array<SmdCornerText, 3> corners;
};

// The triangles block of an .smd ("bone x y z nx ny nz u v" per corner), numbers as written.
// Throws std::runtime_error naming the line of anything malformed.
[[nodiscard]] std::vector<SmdTriangleText> read_smd_triangles(std::string_view text);

// Expected skin position (s, t) of an .smd corner with texture coordinates (u, v).
using TextureCoordinateRule =
    std::function<std::pair<double, double>(const std::string& texture, double u, double v)>;

// How a body part's .smd numbers become the posed model's.
struct SmdComparison {
    float scale = 1.0F;                    // $scale
    std::array<double, 3> origin{};        // $origin offset, taken off by the sequence
    double turn_degrees = 0.0;             // the sequence's turn about Z ($origin angle + 90)
    double position_tolerance = 0.0001;    // per axis, after truncation to hundredths
    double normal_tolerance_degrees = 2.5; // normals are merged within 2 degrees
    TextureCoordinateRule expected_st;     // empty: s and t are not compared
    double st_tolerance = 0.0;
    // For skins that repeat: a triangle's s and t may differ from the rule's by the same whole
    // number of skins (texture width, height) at all three corners.
    bool st_up_to_whole_skins = false;
};

// Matches the .smd triangles of one body part with its posed triangles as multisets per
// texture (meshes group by texture, strips reorder): each .smd triangle, corners reversed, needs
// its own posed triangle with the same texture (ASCII case-blind) and the same corners up to a
// rotation. Returns the first 20 mismatches (and a count of the rest); empty when they match.
[[nodiscard]] std::vector<std::string> compare_with_smd(std::span<const PosedTriangle> posed,
                                                        std::span<const SmdTriangleText> smd,
                                                        const SmdComparison& how);

// What a .qc says of placing its model, read with the compiler's word rules: "$modelname",
// "$scale", "$origin" and the .smd names of the "$body" lines.
struct QcPlacement {
    std::string modelname;
    float scale = 1.0F;
    std::array<double, 3> origin{};
    double origin_angle = 0.0;       // $origin's fourth number (0 when absent)
    std::vector<std::string> bodies; // .smd names of the $body lines, in order
};

[[nodiscard]] QcPlacement read_qc_placement(std::string_view text);

// The compiler's s and t for a model whose coordinates lie in [0, 1]: each texture's source
// image (a .bmp in `folder`) scaled by its size less one, cropped to the pixels its corners use
// over all body parts, rows counted from the top; chrome textures at (0, 63).
[[nodiscard]] TextureCoordinateRule
compiler_texture_rule(const std::filesystem::path& folder,
                      const std::vector<std::vector<SmdTriangleText>>& parts);

// A little-endian 32-bit field of a .bmp's headers (18: width, 22: height).
[[nodiscard]] std::int32_t bmp_field(const std::vector<std::uint8_t>& bmp, std::size_t at);

// Whether the placement leaves the model where its .smd has it: no offset and whole turns.
[[nodiscard]] bool stays_in_place(const QcPlacement& qc);

} // namespace brushcast::test
