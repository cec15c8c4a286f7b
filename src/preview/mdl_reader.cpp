/*
 * Reads a studio model from a byte span into an MdlFile. check_header runs first; then come the
 * bones with the first sequence's frame-0 pose, then the skins, and last the models, which check
 * their bone and texture indices against the counts already read. Every access goes through
 * Fields, which decodes little-endian values byte by byte and throws ParseError for anything past
 * the file's end. Block pairs a header count with an offset only after the whole block is checked
 * to fit. One records counter, shared by all body parts, caps vertices, normals and triangles
 * together.
 */
#include "preview/mdl_reader.hpp"

#include "platform/errors.hpp"

#include <bit>
#include <cstring>
#include <string>
#include <string_view>

namespace brushcast {

namespace {

// Sizes in bytes of the format's records; the field offsets below are relative to each record's
// start.
constexpr std::size_t HEADER_SIZE = 244;
constexpr std::size_t BONE_SIZE = 112;
constexpr std::size_t SEQUENCE_SIZE = 176;
constexpr std::size_t BODY_PART_SIZE = 76;
constexpr std::size_t MODEL_SIZE = 112;
constexpr std::size_t MESH_SIZE = 20;
constexpr std::size_t TEXTURE_SIZE = 80;
constexpr std::size_t PALETTE_SIZE = 768;
constexpr std::size_t CORNER_SIZE = 8;
// Six 16-bit offsets per bone, one for each pose channel.
constexpr std::size_t ANIMATION_RECORD_SIZE = 12;
constexpr int MAX_BONES = 128; // the engine's arrays
// A chain of animation runs longer than any sequence's frames is damage, not data.
constexpr int MAX_ANIMATION_RUNS = 65536;
// Vertices, normals and triangles of all models together: far over what compilers and engines
// take (32 body parts of 2,048 vertices and 20,000 triangles). Body parts or meshes that share
// one long block would otherwise make a small file hold billions.
constexpr std::size_t MAX_RECORDS = 4'000'000;

// Adds `count` to the records read so far; ParseError beyond the most a model may hold.
void count_records(std::size_t& records, std::size_t count) {
    // The total builds up over every model, so the limit applies to the whole file, not to each
    // part.
    records += count;
    if (records > MAX_RECORDS) {
        throw ParseError("it holds more than " + std::to_string(MAX_RECORDS) +
                         " vertices, normals and triangles");
    }
}

// Fixed-size fields at absolute offsets, each read checked against the file.
class Fields {
public:
    explicit Fields(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    [[nodiscard]] std::size_t size() const noexcept { return bytes_.size(); }

    // Throws unless `count` records of `record_size` bytes from `offset` lie in the file.
    void require(std::int64_t offset, std::int64_t count, std::size_t record_size,
                 std::string_view what) const {
        // A negative count is rejected before the cast to unsigned would turn it huge.
        if (count < 0) {
            throw ParseError("the count of " + std::string(what) + " is negative (" +
                             std::to_string(count) + ")");
        }
        // A count of at most 2^31 - 1 times a record of a few hundred bytes cannot overflow 64
        // bits.
        const auto total = static_cast<std::uint64_t>(count) * record_size;
        // Testing offset > size first means size - offset cannot wrap around.
        if (offset < 0 || static_cast<std::uint64_t>(offset) > bytes_.size() ||
            total > bytes_.size() - static_cast<std::uint64_t>(offset)) {
            throw ParseError(std::string(what) + " at offset " + std::to_string(offset) + " (" +
                             std::to_string(total) + " bytes) lie beyond the end of the file (" +
                             std::to_string(bytes_.size()) + " bytes)");
        }
    }

    [[nodiscard]] std::int32_t int32(std::size_t offset) const {
        return std::bit_cast<std::int32_t>(uint32(offset));
    }
    // Bytes 0xFF 0xFF read as -1 here and as 65535 through uint16.
    [[nodiscard]] int int16(std::size_t offset) const {
        check(offset, 2);
        const auto value = static_cast<std::uint16_t>(bytes_[offset] | (bytes_[offset + 1] << 8));
        return std::bit_cast<std::int16_t>(value);
    }
    [[nodiscard]] int uint16(std::size_t offset) const {
        check(offset, 2);
        return bytes_[offset] | (bytes_[offset + 1] << 8);
    }
    [[nodiscard]] int byte(std::size_t offset) const {
        check(offset, 1);
        return bytes_[offset];
    }
    [[nodiscard]] double float32(std::size_t offset) const {
        return std::bit_cast<float>(uint32(offset));
    }
    [[nodiscard]] Vector3D vector(std::size_t offset) const {
        return {float32(offset), float32(offset + 4), float32(offset + 8)};
    }
    [[nodiscard]] std::string text(std::size_t offset, std::size_t length) const {
        check(offset, length);
        std::string out(reinterpret_cast<const char*>(bytes_.data() + offset), length);
        // The field is cut at its first NUL; if it has none, all `length` bytes are kept.
        return out.substr(0, out.find('\0'));
    }
    [[nodiscard]] std::span<const std::uint8_t> bytes(std::size_t offset,
                                                      std::size_t length) const {
        check(offset, length);
        return bytes_.subspan(offset, length);
    }

private:
    void check(std::size_t offset, std::size_t length) const {
        if (offset > bytes_.size() || length > bytes_.size() - offset) {
            throw ParseError("a field at offset " + std::to_string(offset) +
                             " lies beyond the end of the file (" + std::to_string(bytes_.size()) +
                             " bytes)");
        }
    }
    [[nodiscard]] std::uint32_t uint32(std::size_t offset) const {
        check(offset, 4);
        return static_cast<std::uint32_t>(bytes_[offset]) |
               static_cast<std::uint32_t>(bytes_[offset + 1]) << 8 |
               static_cast<std::uint32_t>(bytes_[offset + 2]) << 16 |
               static_cast<std::uint32_t>(bytes_[offset + 3]) << 24;
    }

    std::span<const std::uint8_t> bytes_;
};

// A block of the header: its count and its offset, checked to lie in the file.
struct Block {
    std::size_t count = 0;
    std::size_t offset = 0;
};

Block block(const Fields& file, std::size_t count_at, std::size_t offset_at,
            std::size_t record_size, std::string_view what) {
    // Both values are read signed so that require rejects negative ones before they become size_t.
    const std::int32_t count = file.int32(count_at);
    const std::int32_t offset = file.int32(offset_at);
    file.require(offset, count, record_size, what);
    return {static_cast<std::size_t>(count), static_cast<std::size_t>(offset)};
}

// A header block whose offset follows its count.
Block block(const Fields& file, std::size_t count_at, std::size_t record_size,
            std::string_view what) {
    return block(file, count_at, count_at + 4, record_size, what);
}

void check_header(const Fields& file) {
    if (file.size() < HEADER_SIZE) {
        throw ParseError("the file has " + std::to_string(file.size()) +
                         " bytes, fewer than a studio model's header");
    }
    if (file.text(0, 4) != "IDST") {
        throw ParseError("it is no studio model (it does not start with IDST)");
    }
    // A file that passed the size test always has these header fields, so these reads cannot fail.
    if (const int version = file.int32(4); version != 10) {
        throw ParseError("it is a studio model of version " + std::to_string(version) + ", not 10");
    }
    // A declared length larger than the bytes on hand is rejected.
    if (const std::int32_t length = file.int32(72);
        length < 0 || static_cast<std::size_t>(length) > file.size()) {
        throw ParseError("its header gives a length of " + std::to_string(length) +
                         " bytes, but the file has " + std::to_string(file.size()) +
                         " (is it cut short?)");
    }
}

// The value a channel takes in frame 0: its runs are walked as the engine walks them.
double first_frame_value(const Fields& file, std::size_t record, int channel) {
    // An offset of 0 means the channel is not animated and adds nothing to the bone's value.
    const int offset = file.uint16(record + 2 * static_cast<std::size_t>(channel));
    if (offset == 0) {
        return 0.0;
    }
    std::size_t at = record + static_cast<std::size_t>(offset);
    int frame = 0;
    // Each run is two bytes, valid and total, then `valid` 16-bit values, so the next run starts 2
    // * (valid + 1) bytes on. Runs with total 0 are skipped. Example: the first run has valid 3
    // and total 5; 5 > 0, so index 1 reads the first value, right after the run's header.
    for (int runs = 0; runs < MAX_ANIMATION_RUNS; ++runs) {
        const int valid = file.byte(at);
        const int total = file.byte(at + 1);
        if (total > frame) {
            const int index = valid > frame ? frame + 1 : valid;
            return file.int16(at + 2 * static_cast<std::size_t>(index));
        }
        frame -= total;
        at += 2 * static_cast<std::size_t>(valid + 1);
    }
    throw ParseError("the animation of channel " + std::to_string(channel) + " at offset " +
                     std::to_string(record) + " never reaches its first frame");
}

// The bones in the first sequence's first frame. An animation kept in another file (a
// sequence group other than 0) leaves the bones' own values.
std::vector<MdlBone> read_bones(const Fields& file) {
    const Block bones = block(file, 140, BONE_SIZE, "bones");
    if (bones.count == 0 || bones.count > MAX_BONES) {
        throw ParseError("it has " + std::to_string(bones.count) + " bones (1 to " +
                         std::to_string(MAX_BONES) + " can be drawn)");
    }
    const Block sequences = block(file, 164, SEQUENCE_SIZE, "sequences");
    if (sequences.count == 0) {
        throw ParseError("it has no sequence, so no pose to draw");
    }
    const std::size_t sequence = sequences.offset;
    // The group field at +156 is 0 when the animation is in this file. The table at +124 is
    // checked once for all bones; each channel's runs are still checked as they are read.
    const bool animated = file.int32(sequence + 156) == 0;
    const std::int32_t animation = file.int32(sequence + 124);
    if (animated) {
        file.require(animation, static_cast<std::int64_t>(bones.count), ANIMATION_RECORD_SIZE,
                     "the first sequence's animation");
    }
    std::vector<MdlBone> out(bones.count);
    for (std::size_t i = 0; i < bones.count; ++i) {
        const std::size_t at = bones.offset + i * BONE_SIZE;
        MdlBone& bone = out[i];
        bone.parent = file.int32(at + 32);
        // Needing a parent with a lower index means bone 0 can only have -1, and following parents
        // always goes down, so they form no cycles.
        if (bone.parent < -1 || bone.parent >= static_cast<int>(i)) {
            throw ParseError("bone " + std::to_string(i) + " has the parent " +
                             std::to_string(bone.parent) + ", which is no bone before it");
        }
        const std::size_t record = static_cast<std::size_t>(animation) + i * ANIMATION_RECORD_SIZE;
        for (int k = 0; k < 6; ++k) {
            const auto channel = static_cast<std::size_t>(k);
            const double value = file.float32(at + 64 + 4 * channel);
            const double scale = file.float32(at + 88 + 4 * channel);
            const double step = animated ? first_frame_value(file, record, k) : 0.0;
            // Example: value 0.5, frame step 10 and scale 0.01 give 0.6. Without animation the
            // bone keeps its own value.
            bone.pose[channel] = value + step * scale;
        }
    }
    return out;
}

// Triangles of one command list: strips alternate their winding, fans keep it.
void read_commands(const Fields& file, std::size_t at, const MdlModel& model, MdlMesh& mesh) {
    std::vector<MdlCorner> run;
    for (;;) {
        // A positive count starts a strip, a negative one a fan, and 0 ends the list. A list that
        // runs off the file throws on its next read.
        int count = file.int16(at);
        at += 2;
        if (count == 0) {
            return;
        }
        const bool fan = count < 0;
        count = fan ? -count : count;
        file.require(static_cast<std::int64_t>(at), count, CORNER_SIZE, "a triangle command");
        run.clear();
        for (int i = 0; i < count; ++i, at += CORNER_SIZE) {
            MdlCorner corner{file.int16(at), file.int16(at + 2), file.int16(at + 4),
                             file.int16(at + 6)};
            // Corners are checked against vertices and normals already read, so read_model must
            // fill those before calling this.
            if (corner.vertex < 0 ||
                static_cast<std::size_t>(corner.vertex) >= model.vertices.size() ||
                corner.normal < 0 ||
                static_cast<std::size_t>(corner.normal) >= model.normals.size()) {
                throw ParseError("a triangle corner at offset " + std::to_string(at) +
                                 " names vertex " + std::to_string(corner.vertex) + " and normal " +
                                 std::to_string(corner.normal) + " of a model with " +
                                 std::to_string(model.vertices.size()) + " and " +
                                 std::to_string(model.normals.size()));
            }
            run.push_back(corner);
        }
        // Runs of one or two corners give no triangle. A strip a, b, c, d gives a, b, c and then
        // c, b, d, which swaps the odd triangle's first two corners; a fan a, b, c, d gives a, b,
        // c and a, c, d.
        for (std::size_t i = 2; i < run.size(); ++i) {
            if (fan) {
                mesh.triangles.push_back({run[0], run[i - 1], run[i]});
            } else if (i % 2 == 0) {
                mesh.triangles.push_back({run[i - 2], run[i - 1], run[i]});
            } else {
                mesh.triangles.push_back({run[i - 1], run[i - 2], run[i]});
            }
        }
    }
}

std::vector<int> read_bone_bytes(const Fields& file, Block block, std::size_t bones,
                                 std::string_view what) {
    std::vector<int> out(block.count);
    for (std::size_t i = 0; i < block.count; ++i) {
        // One byte per vertex or normal; with at most 128 bones, bytes up to 255 can still name a
        // missing bone, which throws.
        out[i] = file.byte(block.offset + i);
        if (static_cast<std::size_t>(out[i]) >= bones) {
            throw ParseError(std::string(what) + " " + std::to_string(i) + " belongs to bone " +
                             std::to_string(out[i]) + " of " + std::to_string(bones));
        }
    }
    return out;
}

std::vector<Vector3D> read_vectors(const Fields& file, Block block) {
    std::vector<Vector3D> out(block.count);
    for (std::size_t i = 0; i < block.count; ++i) {
        // Each vector is three floats, 12 bytes.
        out[i] = file.vector(block.offset + 12 * i);
    }
    return out;
}

// The texture that a mesh's skin reference names in skin family 0.
int mesh_texture(const Fields& file, int skinref, std::size_t textures) {
    const std::int32_t references = file.int32(192);
    const std::int32_t table = file.int32(200);
    // The table is checked before the early return, so a bad table fails even when the skins are
    // kept elsewhere.
    file.require(table, references, 2, "the skin table");
    if (textures == 0) {
        return -1; // the skins are kept in a file of their own
    }
    if (skinref < 0 || skinref >= references) {
        throw ParseError("a mesh uses skin " + std::to_string(skinref) + " of " +
                         std::to_string(references));
    }
    const int texture =
        file.int16(static_cast<std::size_t>(table) + 2 * static_cast<std::size_t>(skinref));
    if (texture < 0 || static_cast<std::size_t>(texture) >= textures) {
        throw ParseError("skin " + std::to_string(skinref) + " names texture " +
                         std::to_string(texture) + " of " + std::to_string(textures));
    }
    return texture;
}

MdlModel read_model(const Fields& file, std::size_t at, std::size_t bones, std::size_t textures,
                    std::size_t& records) {
    MdlModel model;
    // Vertices and normals share their counts with their bone bytes: count at +80, bone bytes at
    // +84, vectors at +88; count at +92, bone bytes at +96, vectors at +100.
    const Block vertices = block(file, at + 80, at + 88, 12, "vertices");
    const Block normals = block(file, at + 92, at + 100, 12, "normals");
    // Counted before reading, so a huge count throws before the vectors are allocated.
    count_records(records, vertices.count + normals.count);
    model.vertices = read_vectors(file, vertices);
    model.normals = read_vectors(file, normals);
    model.vertex_bones =
        read_bone_bytes(file, block(file, at + 80, at + 84, 1, "vertex bones"), bones, "vertex");
    model.normal_bones =
        read_bone_bytes(file, block(file, at + 92, at + 96, 1, "normal bones"), bones, "normal");
    const Block meshes = block(file, at + 72, MESH_SIZE, "meshes");
    model.meshes.resize(meshes.count);
    for (std::size_t i = 0; i < meshes.count; ++i) {
        const std::size_t mesh_at = meshes.offset + i * MESH_SIZE;
        MdlMesh& mesh = model.meshes[i];
        mesh.texture = mesh_texture(file, file.int32(mesh_at + 8), textures);
        const std::int32_t commands = file.int32(mesh_at + 4);
        // This checks that at least the first command count lies in the file.
        file.require(commands, 1, 2, "a mesh's triangle commands");
        read_commands(file, static_cast<std::size_t>(commands), model, mesh);
        // Triangles can only be counted after the list is walked.
        count_records(records, mesh.triangles.size());
    }
    return model;
}

// Body 0: the first model of every body part.
std::vector<MdlModel> read_models(const Fields& file, std::size_t bones, std::size_t textures) {
    const Block parts = block(file, 204, BODY_PART_SIZE, "body parts");
    if (parts.count == 0) {
        throw ParseError("it has no body part, so nothing to draw");
    }
    std::vector<MdlModel> models;
    std::size_t records = 0;
    for (std::size_t i = 0; i < parts.count; ++i) {
        const std::size_t at = parts.offset + i * BODY_PART_SIZE;
        // require checks every model of the part, though only the first one is read.
        const Block part_models = block(file, at + 64, at + 72, MODEL_SIZE, "a body part's models");
        if (part_models.count == 0) {
            throw ParseError("body part " + std::to_string(i) + " has no model");
        }
        models.push_back(read_model(file, part_models.offset, bones, textures, records));
    }
    return models;
}

// The skins, read as the engine reads them: one after another from the texture data's
// offset, each its pixels and then its palette.
std::vector<MdlSkin> read_skins(const Fields& file) {
    const Block headers = block(file, 180, TEXTURE_SIZE, "textures");
    std::vector<MdlSkin> skins(headers.count);
    // With no textures the data offset is never used, so it is not read.
    std::int64_t data = headers.count == 0 ? 0 : file.int32(188);
    for (std::size_t i = 0; i < headers.count; ++i) {
        const std::size_t at = headers.offset + i * TEXTURE_SIZE;
        MdlSkin& skin = skins[i];
        skin.name = file.text(at, 64);
        skin.flags = file.int32(at + 64);
        skin.width = file.int32(at + 68);
        skin.height = file.int32(at + 72);
        if (skin.width <= 0 || skin.height <= 0) {
            throw ParseError("texture " + skin.name + " is " + std::to_string(skin.width) + " × " +
                             std::to_string(skin.height) + " pixels");
        }
        // The product is taken in 64 bits: two values below 2^31 multiply to less than 2^62.
        const std::int64_t pixels = std::int64_t{skin.width} * skin.height;
        file.require(data, pixels + static_cast<std::int64_t>(PALETTE_SIZE), 1,
                     "the pixels of texture " + skin.name);
        const auto from = static_cast<std::size_t>(data);
        const auto count = static_cast<std::size_t>(pixels);
        const auto image = file.bytes(from, count);
        skin.pixels.assign(image.begin(), image.end());
        const auto palette = file.bytes(from + count, PALETTE_SIZE);
        std::memcpy(skin.palette.data(), palette.data(), PALETTE_SIZE);
        // Skins lie back to back. Example: a 64 × 64 skin at 1000 has pixels at 1000 to 5095 and
        // its palette at 5096 to 5863, so the next skin starts at 5864.
        data += pixels + static_cast<std::int64_t>(PALETTE_SIZE);
    }
    return skins;
}

} // namespace

MdlFile read_mdl_file(std::span<const std::uint8_t> bytes) {
    const Fields file(bytes);
    check_header(file);
    MdlFile model;
    model.bones = read_bones(file);
    model.skins = read_skins(file);
    // Models come last because their bone bytes and skin references are checked against the bone
    // and skin counts.
    model.models = read_models(file, model.bones.size(), model.skins.size());
    return model;
}

} // namespace brushcast
