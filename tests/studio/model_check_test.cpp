// The test-side studio model reader (tests/support/studio_model_check.hpp) on the SDK compiler's
// own models: they check clean, the worked cube decodes to its documented values, their posed
// triangles round-trip to the .smd files they were compiled from, and damaged copies of the cube
// are reported. Then the pose, .smd reading and comparison on small hand-made inputs.

#include "support/files.hpp"
#include "support/studio_model_check.hpp"
#include "support/studio_model_diff.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <limits>
#include <map>
#include <numbers>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace brushcast::test {
namespace {

namespace fs = std::filesystem;

// Root of the shared compiler fixtures: each subfolder holds an "expected" folder with compiled
// .mdl files and, beside each one, the .qc and .smd files that expect_round_trip reads from that
// same folder.
const fs::path STUDIOMDL = fs::path(BRUSHCAST_SHARED_FIXTURES) / "studiomdl";
// The worked cube model; every test that reads it skips itself when the file is absent instead of
// failing.
const fs::path CUBE = STUDIOMDL / "cube" / "expected" / "cube.mdl";

// Each line gets a trailing newline, so an empty list gives "" and the EXPECT_EQ(joined(...), "")
// checks both pass on no findings and print every finding when they fail.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text.append(line).append("\n");
    }
    return text;
}

// A substring match on any one line, so expectations can name just a telling part of a fault text;
// an empty list never mentions anything.
bool mentions(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(part) != std::string::npos;
    });
}

// Uses the error_code overloads, so a missing fixture root, or an entry without an "expected"
// folder, adds nothing rather than throwing. The sort fixes the order, because directory iteration
// order is unspecified.
std::vector<fs::path> reference_models() {
    std::vector<fs::path> models;
    std::error_code error;
    for (const auto& folder : fs::directory_iterator(STUDIOMDL, error)) {
        for (const auto& file : fs::directory_iterator(folder.path() / "expected", error)) {
            if (file.path().extension() == ".mdl") {
                models.push_back(file.path());
            }
        }
    }
    std::sort(models.begin(), models.end());
    return models;
}

// ---- the compiler's texture coordinates for coordinates in [0, 1] --------------------------

// ---- the SDK compiler's models --------------------------------------------------------------

TEST(StudioModelCheckReference, EveryReferenceModelChecksClean) {
    // An empty list means the fixtures are not installed, which skips the test rather than passing
    // it vacuously.
    const std::vector<fs::path> models = reference_models();
    if (models.empty()) {
        GTEST_SKIP() << "no reference models under " << STUDIOMDL;
    }
    for (const fs::path& path : models) {
        SCOPED_TRACE(path.string());
        const std::vector<std::uint8_t> bytes = read_bytes<Bytes>(path);
        // A clean model is one for which the checker returns no fault lines at all.
        EXPECT_EQ(check_studio_model(bytes), std::vector<std::string>{});
        // Posing must also succeed on every reference model, because the round-trip test relies on
        // it.
        EXPECT_NO_THROW(static_cast<void>(pose_triangles(decode_studio_model(bytes))));
    }
}

// EXPECT_FLOAT_EQ allows a few units in the last place, so tiny rounding in stored floats still
// passes, and a failure names the axis.
void expect_vec(const StudioVec3& actual, const StudioVec3& expected) {
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(actual[k], expected[k]) << "axis " << k;
    }
}

// Checks the whole header of the cube against known values. The length of 6228 equals the file
// size asserted in the worked-example test.
void expect_cube_header(const StudioHeader& h) {
    EXPECT_EQ(h.id, "IDST");
    EXPECT_EQ(h.version, 10);
    EXPECT_EQ(h.name, "cube.mdl");
    EXPECT_EQ(h.length, 6228);
    for (const StudioVec3* box : {&h.eyeposition, &h.min, &h.max, &h.bbmin, &h.bbmax}) {
        expect_vec(*box, {0, 0, 0});
    }
    // Pairs each integer header field with its name, so a failing EXPECT in the loop says which
    // field differs.
    struct Field {
        const char* name;
        std::int32_t actual;
        std::int32_t expected;
    };
    const std::vector<Field> fields = {
        {"flags", h.flags, 0},
        {"numbones", h.numbones, 1},
        {"boneindex", h.boneindex, 244},
        {"numbonecontrollers", h.numbonecontrollers, 0},
        {"bonecontrollerindex", h.bonecontrollerindex, 356},
        {"numhitboxes", h.numhitboxes, 1},
        {"hitboxindex", h.hitboxindex, 356},
        {"numseq", h.numseq, 1},
        {"seqindex", h.seqindex, 400},
        {"numseqgroups", h.numseqgroups, 1},
        {"seqgroupindex", h.seqgroupindex, 576},
        {"numtextures", h.numtextures, 1},
        {"textureindex", h.textureindex, 1280},
        {"texturedataindex", h.texturedataindex, 1364},
        {"numskinref", h.numskinref, 1},
        {"numskinfamilies", h.numskinfamilies, 1},
        {"skinindex", h.skinindex, 1360},
        {"numbodyparts", h.numbodyparts, 1},
        {"bodypartindex", h.bodypartindex, 680},
        {"numattachments", h.numattachments, 0},
        {"attachmentindex", h.attachmentindex, 356},
        {"soundtable", h.soundtable, 0},
        {"soundindex", h.soundindex, 0},
        {"soundgroups", h.soundgroups, 0},
        {"soundgroupindex", h.soundgroupindex, 0},
        {"numtransitions", h.numtransitions, 0},
        {"transitionindex", h.transitionindex, 680},
    };
    for (const Field& field : fields) {
        EXPECT_EQ(field.actual, field.expected) << field.name;
    }
}

void expect_cube_bone_and_sequence(const DecodedModel& m) {
    // ASSERT stops this helper before indexing bones[0] when the count is wrong.
    ASSERT_EQ(m.bones.size(), 1U);
    const StudioBone& bone = m.bones[0];
    EXPECT_EQ(bone.name, "root");
    EXPECT_EQ(bone.parent, -1);
    EXPECT_EQ(bone.flags, 0);
    EXPECT_EQ(bone.bonecontroller, (std::array<std::int32_t, 6>{-1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(bone.value, (std::array<float, 6>{}));
    // The first three scale entries share one value and the last three share another; both are
    // compared with float tolerance.
    for (std::size_t k = 0; k < 6; ++k) {
        EXPECT_FLOAT_EQ(bone.scale[k], k < 3 ? 0.0039063692F : 1.1984591e-5F) << k;
    }
    ASSERT_EQ(m.hitboxes.size(), 1U);
    EXPECT_EQ(m.hitboxes[0].bone, 0);
    EXPECT_EQ(m.hitboxes[0].group, 0);
    expect_vec(m.hitboxes[0].bbmin, {0, 0, 0});
    expect_vec(m.hitboxes[0].bbmax, {64, 64, 64});

    ASSERT_EQ(m.sequences.size(), 1U);
    const StudioSequence& s = m.sequences[0];
    EXPECT_EQ(s.label, "Generated_with_Olvek's_Brushcast"); // all 32 bytes, no terminator
    EXPECT_EQ(s.fps, 30.0F);
    EXPECT_EQ(s.flags, 0);
    EXPECT_EQ(s.numframes, 1);
    EXPECT_EQ(s.eventindex, 576);
    EXPECT_EQ(s.pivotindex, 576);
    // A tiny negative value rather than zero, so it is compared within 1e-8 instead of exactly.
    EXPECT_NEAR(s.bbmin[0], -1.119e-5, 0.001e-5);
    EXPECT_EQ(s.bbmin[1], 0.0F);
    EXPECT_EQ(s.bbmin[2], 0.0F);
    expect_vec(s.bbmax, {64, 64.0000076F, 64});
    EXPECT_EQ(s.numblends, 1);
    EXPECT_EQ(s.animindex, 388);
    EXPECT_EQ(s.blendend, (std::array<float, 2>{1, 0}));
    EXPECT_EQ(s.seqgroup, 0);
    ASSERT_EQ(s.animations.size(), 1U);
    // Every animation offset is zero. As AnimationRunsRepeatTheirLastValue shows, an offset of 0
    // means the channel has no data and reads as 0 in every frame.
    EXPECT_EQ(s.animations[0].offset, (std::array<std::uint16_t, 6>{}));

    ASSERT_EQ(m.seqgroups.size(), 1U);
    EXPECT_EQ(m.seqgroups[0].label, "default");
    EXPECT_EQ(m.seqgroups[0].name, "");
}

void expect_cube_geometry(const DecodedModel& m) {
    ASSERT_EQ(m.bodyparts.size(), 1U);
    const StudioBodyPart& part = m.bodyparts[0];
    EXPECT_EQ(part.name, "studio");
    EXPECT_EQ(part.nummodels, 1);
    EXPECT_EQ(part.base, 1);
    EXPECT_EQ(part.modelindex, 756);
    ASSERT_EQ(part.models.size(), 1U);
    const StudioModel& model = part.models[0];
    EXPECT_EQ(model.name, "cube");
    EXPECT_EQ((std::array{model.nummesh, model.meshindex, model.numverts, model.vertinfoindex,
                          model.vertindex, model.numnorms, model.norminfoindex, model.normindex}),
              (std::array{1, 1052, 8, 868, 884, 6, 876, 980}));
    EXPECT_EQ(model.vertex_bones, std::vector<std::uint8_t>(8, 0));
    EXPECT_EQ(model.normal_bones, std::vector<std::uint8_t>(6, 0));
    // Vertices and normals are numbered by first appearance in the fixture's cube.smd.
    EXPECT_EQ(model.vertices, (std::vector<StudioVec3>{{64, 64, 64},
                                                       {0, 64, 64},
                                                       {0, 0, 64},
                                                       {64, 0, 64},
                                                       {64, 64, 0},
                                                       {64, 0, 0},
                                                       {0, 0, 0},
                                                       {0, 64, 0}}));
    EXPECT_EQ(model.normals,
              (std::vector<StudioVec3>{
                  {0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}}));
    ASSERT_EQ(model.meshes.size(), 1U);
    const StudioMesh& mesh = model.meshes[0];
    EXPECT_EQ(
        (std::array{mesh.numtris, mesh.triindex, mesh.skinref, mesh.numnorms, mesh.normindex}),
        (std::array{12, 1072, 0, 6, 0}));
    // The command block ends at 1278. Rounding that up to a multiple of 4 gives 1280, the
    // textureindex in the header.
    EXPECT_EQ(mesh.triindex + mesh.command_bytes, 1278);

    using R = std::array<std::int16_t, 4>;
    // Six strips of four records (vertex, normal, s, t); s, t follow the fixture's .smd.
    const std::vector<std::vector<R>> strips = {
        {{1, 0, 0, 0}, {0, 0, 63, 0}, {2, 0, 0, 63}, {3, 0, 63, 63}},
        {{5, 1, 63, 63}, {4, 1, 63, 0}, {6, 1, 0, 63}, {7, 1, 0, 0}},
        {{3, 2, 0, 0}, {0, 2, 63, 0}, {5, 2, 0, 63}, {4, 2, 63, 63}},
        {{7, 3, 63, 63}, {1, 3, 63, 0}, {6, 3, 0, 63}, {2, 3, 0, 0}},
        {{4, 4, 63, 63}, {0, 4, 63, 0}, {7, 4, 0, 63}, {1, 4, 0, 0}},
        {{2, 5, 0, 0}, {3, 5, 63, 0}, {6, 5, 0, 63}, {5, 5, 63, 63}}};
    // Each command's count is 4. A positive count is a strip, as the strip and fan test shows.
    ASSERT_EQ(mesh.commands.size(), strips.size());
    for (std::size_t i = 0; i < strips.size(); ++i) {
        EXPECT_EQ(mesh.commands[i].count, 4) << "strip " << i;
        std::vector<R> records;
        // Records are copied into plain arrays so that a failure prints the whole strip.
        for (const StudioCommandVertex& r : mesh.commands[i].vertices) {
            records.push_back({r.vertex, r.normal, r.s, r.t});
        }
        EXPECT_EQ(records, strips[i]) << "strip " << i;
    }
}

void expect_cube_texture(const DecodedModel& m) {
    ASSERT_EQ(m.textures.size(), 1U);
    const StudioTexture& texture = m.textures[0];
    EXPECT_EQ(texture.name, "CRATE.bmp");
    EXPECT_EQ((std::array{texture.flags, texture.width, texture.height, texture.index}),
              (std::array{0, 64, 64, 1364}));
    // 64 × 64 = 4096 palette indexes, one byte per pixel.
    EXPECT_EQ(texture.pixels.size(), 4096U);
    // One skin family with one entry, which points at texture 0.
    EXPECT_EQ(m.skins, (std::vector<std::vector<std::int16_t>>{{0}}));
}

TEST(StudioModelCheckReference, CubeDecodesToTheWorkedExample) {
    if (!fs::exists(CUBE)) {
        GTEST_SKIP() << CUBE << " is absent";
    }
    const std::vector<std::uint8_t> bytes = read_bytes<Bytes>(CUBE);
    // The file size must equal the header's length field checked below.
    ASSERT_EQ(bytes.size(), 6228U);
    const DecodedModel model = decode_studio_model(bytes);
    expect_cube_header(model.header);
    expect_cube_bone_and_sequence(model);
    expect_cube_geometry(model);
    expect_cube_texture(model);

    // Strip triangle 0 = records 0, 1, 2: the .smd's first triangle (64,64,64) uv(1,1),
    // (0,64,64) uv(0,1), (0,0,64) uv(0,0), reversed; clockwise seen from +Z, so visible from above.
    const std::vector<PosedTriangle> posed = pose_triangles(model);
    // Six strips of four records give 4 − 2 = 2 triangles each, so 12 in all.
    ASSERT_EQ(posed.size(), 12U);
    const std::array<std::array<double, 3>, 3> corners = {{{0, 64, 64}, {64, 64, 64}, {0, 0, 64}}};
    // The corners follow the records in order: record 0 is vertex 1 with s, t (0, 0), record 1 is
    // vertex 0 with (63, 0), and record 2 is vertex 2 with (0, 63). Normal index 0 is (0, 0, 1),
    // which is why only k == 2 expects a 1.
    const std::array<std::array<std::int16_t, 2>, 3> st = {{{0, 0}, {63, 0}, {0, 63}}};
    for (std::size_t c = 0; c < 3; ++c) {
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_NEAR(posed[0].corners[c].position[k], corners[c][k], 1e-9);
            EXPECT_NEAR(posed[0].corners[c].normal[k], k == 2 ? 1.0 : 0.0, 1e-9);
        }
        EXPECT_EQ((std::array{posed[0].corners[c].s, posed[0].corners[c].t}), st[c]);
    }
    EXPECT_EQ(posed[0].texture_name, "CRATE.bmp");
    EXPECT_EQ(posed[0].texture_width, 64);
}

// A byte-for-byte comparison names the field of the first difference.
TEST(StudioModelCheckReference, FirstDifferenceNamesTheField) {
    if (!fs::exists(CUBE)) {
        GTEST_SKIP() << CUBE << " is absent";
    }
    const std::vector<std::uint8_t> cube = read_bytes<Bytes>(CUBE);
    // Identical bytes give an empty text.
    EXPECT_EQ(first_difference(cube, cube), "");
    // The bone block's offset comes from the decoded header, so the second case follows the layout
    // rather than a fixed number.
    const auto bone = static_cast<std::size_t>(decode_studio_model(cube).header.boneindex);
    const struct {
        std::size_t at;
        std::string named;
    } cases[] = {
        {112 + 5, "first difference at byte 117, in header, field bbmin, byte 5 of it"},
        {bone + 64 + 4, "in bones, field value, byte 4 of it"},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> changed = cube;
        // XOR with 0x40 always changes the byte, whatever it held, so exactly one byte differs at
        // c.at.
        changed[c.at] ^= 0x40;
        EXPECT_NE(first_difference(changed, cube).find(c.named), std::string::npos)
            << first_difference(changed, cube);
    }
    // Dropping the last 4 bytes tests the size message: 6228 − 4 = 6224.
    const std::vector<std::uint8_t> shorter(cube.begin(), cube.end() - 4);
    EXPECT_NE(first_difference(shorter, cube).find("6224 bytes, expected 6228"), std::string::npos);
}

void expect_round_trip(const fs::path& mdl) {
    const fs::path folder = mdl.parent_path();
    // The .qc has the same stem as the .mdl; its bodies are listed in the order of the model's
    // body parts.
    const QcPlacement qc = read_qc_placement(read_bytes(fs::path(mdl).replace_extension(".qc")));
    ASSERT_FALSE(qc.bodies.empty());
    std::vector<std::vector<SmdTriangleText>> parts;
    for (const std::string& body : qc.bodies) {
        parts.push_back(read_smd_triangles(read_bytes(folder / (body + ".smd"))));
    }
    SmdComparison how;
    how.scale = qc.scale;
    how.origin = qc.origin;
    // Whatever angle the .qc gives, 90 degrees is always added to it before the comparison turns
    // the .smd positions.
    how.turn_degrees = qc.origin_angle + 90.0;
    // Turned or moved models are posed through quantised animation values.
    how.position_tolerance = stays_in_place(qc) ? 0.0001 : 0.01 * qc.scale;
    // Tiled coordinates are clamped and moved by whole tiles: no simple rule to compare with.
    if (folder.parent_path().filename() != "prop2tiled") {
        // When this is left unset, texture coordinates are not compared at all.
        how.expected_st = compiler_texture_rule(folder, parts);
    }
    const std::vector<PosedTriangle> posed =
        pose_triangles(decode_studio_model(read_bytes<Bytes>(mdl)));
    // Posed triangles carry the index of their body part, and that index picks the .smd parsed
    // from qc.bodies[p].
    for (std::size_t p = 0; p < parts.size(); ++p) {
        std::vector<PosedTriangle> part;
        std::copy_if(posed.begin(), posed.end(), std::back_inserter(part),
                     [&](const PosedTriangle& t) { return t.bodypart == p; });
        // Each body part is compared separately, so a failure names the part.
        EXPECT_EQ(joined(compare_with_smd(part, parts[p], how)), "") << "body part " << p;
    }
}

TEST(StudioModelCheckReference, PosedTrianglesMatchTheirSmdFiles) {
    const std::vector<fs::path> models = reference_models();
    if (models.empty()) {
        GTEST_SKIP() << "no reference models under " << STUDIOMDL;
    }
    for (const fs::path& path : models) {
        SCOPED_TRACE(path.string());
        expect_round_trip(path);
    }
}

// ---- damaged copies of the cube -------------------------------------------------------------

void put_i32(std::vector<std::uint8_t>& bytes, std::size_t at, std::int32_t value) {
    // Little endian, lowest byte first. For example, 6000 = 0x1770 is written as 70 17 00 00.
    // Using .at() throws out_of_range past the end instead of writing outside the buffer.
    const auto bits = static_cast<std::uint32_t>(value);
    for (std::size_t i = 0; i < 4; ++i) {
        bytes.at(at + i) = static_cast<std::uint8_t>(bits >> (8 * i));
    }
}

// Same little-endian writing for 16-bit fields, such as command counts and record members.
void put_i16(std::vector<std::uint8_t>& bytes, std::size_t at, std::int16_t value) {
    const auto bits = static_cast<std::uint16_t>(value);
    bytes.at(at) = static_cast<std::uint8_t>(bits);
    bytes.at(at + 1) = static_cast<std::uint8_t>(bits >> 8);
}

// A damaging edit with a label for SCOPED_TRACE. It is applied to a fresh copy of the cube each
// time, and `reported` only needs to appear somewhere in one fault line.
struct Damage {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> apply;
    const char* reported; // part of the fault's text
};

// Offsets of the cube's layout.
constexpr std::size_t first_record = 1074; // vertex, normal, s, t of strip 0's first record

// Built once on first call, as a function-local static. first_record is 1074 because strip 0's
// 16-bit count sits at the mesh's triindex 1072. In the list, the vertex index is at first_record
// and the normal index two bytes later.
const std::vector<Damage>& damages() {
    static const std::vector<Damage> list = {
        {"wrong length", [](auto& b) { put_i32(b, 72, 6000); }, "length is 6000"},
        {"bytes after the padded end", [](auto& b) { b.resize(b.size() + 8); }, "file is 6236"},
        {"version 11", [](auto& b) { put_i32(b, 4, 11); }, "version is 11"},
        {"other id", [](auto& b) { b[3] = 'Q'; }, "IDSQ"},
        {"empty name", [](auto& b) { b[8] = 0; }, "name is empty"},
        {"no bones", [](auto& b) { put_i32(b, 140, 0); }, "numbones is 0"},
        {"negative count", [](auto& b) { put_i32(b, 156, -1); }, "is negative"},
        {"offset past the end", [](auto& b) { put_i32(b, 208, 7000); }, "body parts [7000"},
        {"misaligned block", [](auto& b) { put_i32(b, 160, 358); }, "358, not a multiple of 4"},
        {"command count too large", [](auto& b) { put_i16(b, 1072, 30000); },
         "past the end of the file"},
        {"vertex index >= numverts", [](auto& b) { put_i16(b, first_record, 8); },
         "vertex index outside numverts 8"},
        {"normal index outside its mesh", [](auto& b) { put_i16(b, first_record + 2, 6); },
         "outside the mesh's normal range [0, 6)"},
        {"numtris off by one", [](auto& b) { put_i32(b, 1052, 11); }, "numtris is 11"},
        {"mesh normals not adding up", [](auto& b) { put_i32(b, 1064, 5); }, "add up to 5"},
        {"texture index not contiguous", [](auto& b) { put_i32(b, 1356, 1368); },
         "index is 1368, its data is at 1364"},
        {"texture data not last", [](auto& b) { put_i32(b, 188, 1280); },
         "reaches past texturedataindex 1280"},
        {"empty texture", [](auto& b) { put_i32(b, 1348, 0); }, "0 x 64 pixels"},
        {"skinref outside the skin table", [](auto& b) { put_i32(b, 1060, 1); }, "skinref 1"},
        {"skin entry outside the textures", [](auto& b) { put_i16(b, 1360, 1); },
         "skin table entry [0][0] is 1"},
        {"numskinref != numtextures", [](auto& b) { put_i32(b, 192, 2); }, "numskinref 2"},
        {"bone parent is itself", [](auto& b) { put_i32(b, 276, 0); }, "parent 0"},
        {"body part without models", [](auto& b) { put_i32(b, 744, 0); }, "has 0 models"},
        {"group 0 with a data offset", [](auto& b) { put_i32(b, 676, 4); }, "unused2 is 4"},
        {"animation run outside the file", [](auto& b) { put_i16(b, 388, 30000); },
         "outside the file"},
        {"sequence box misses the model", [](auto& b) { put_i32(b, 508, 0x41200000); },
         "misses the posed vertex"},
    };
    return list;
}

// Each damage starts from an untouched copy, so the faults from one edit never mask another. On
// failure, all fault lines are printed.
TEST(StudioModelCheckDamage, EachDamageIsReported) {
    if (!fs::exists(CUBE)) {
        GTEST_SKIP() << CUBE << " is absent";
    }
    const std::vector<std::uint8_t> cube = read_bytes<Bytes>(CUBE);
    for (const Damage& damage : damages()) {
        SCOPED_TRACE(damage.what);
        std::vector<std::uint8_t> bytes = cube;
        damage.apply(bytes);
        // The checker reports faults as text and does not throw, unlike the decoder tested next.
        const std::vector<std::string> faults = check_studio_model(bytes);
        EXPECT_TRUE(mentions(faults, damage.reported)) << joined(faults);
    }
}

// Only these damages are unreadable enough that decoding itself must stop, each with a
// runtime_error carrying the given text.
TEST(StudioModelCheckDamage, DecodingStopsWithAClearErrorOnUnreadableData) {
    if (!fs::exists(CUBE)) {
        GTEST_SKIP() << CUBE << " is absent";
    }
    const std::vector<std::uint8_t> cube = read_bytes<Bytes>(CUBE);
    const std::vector<Damage> cases = {
        {"no header", [](auto& b) { b.clear(); }, "shorter than the 244-byte header"},
        {"cut", [](auto& b) { b.resize(1200); }, "lies outside the 1200-byte file"},
        {"version 11", [](auto& b) { put_i32(b, 4, 11); }, "version is 11"},
        {"command count too large", [](auto& b) { put_i16(b, 1072, 30000); },
         "a run of 30000 records at 1072 runs past the end of the file"},
    };
    for (const Damage& damage : cases) {
        SCOPED_TRACE(damage.what);
        std::vector<std::uint8_t> bytes = cube;
        damage.apply(bytes);
        // A runtime_error is the expected outcome. Any other exception type escapes the try and
        // fails the test on its own.
        try {
            static_cast<void>(decode_studio_model(bytes));
            ADD_FAILURE() << "decoded a damaged file";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(damage.reported), std::string::npos)
                << error.what();
        }
    }
}

// Every int32 field of the model data set to hostile values, and every cut of the file: the
// checker reports, decoding throws only std::runtime_error, nothing crashes or hangs.
TEST(StudioModelCheckDamage, HostileValuesAndCutsNeverCrash) {
    if (!fs::exists(CUBE)) {
        GTEST_SKIP() << CUBE << " is absent";
    }
    const std::vector<std::uint8_t> cube = read_bytes<Bytes>(CUBE);
    // The checker must return, not throw. Decoding and posing may throw std::runtime_error only:
    // any other exception escapes the lambda and fails the test. The faults are returned even when
    // decoding threw.
    const auto survives = [](const std::vector<std::uint8_t>& bytes) {
        std::vector<std::string> faults;
        EXPECT_NO_THROW(faults = check_studio_model(bytes));
        try {
            static_cast<void>(pose_triangles(decode_studio_model(bytes)));
        } catch (const std::runtime_error&) {
        }
        return faults;
    };
    // Every even offset below texturedataindex 1364 gets each of five values, giving 681 offsets ×
    // 5 = 3405 variants. The texture bytes from 1364 on are not included.
    for (std::size_t at = 0; at + 4 <= 1364; at += 2) {
        for (const std::int32_t value : {-1, std::numeric_limits<std::int32_t>::max(),
                                         std::numeric_limits<std::int32_t>::min(), 6228, 3}) {
            std::vector<std::uint8_t> bytes = cube;
            put_i32(bytes, at, value);
            survives(bytes);
        }
    }
    // Every fifth length from 0 up to 6225. None of these cut files may check clean, so each must
    // yield at least one fault.
    for (std::size_t size = 0; size < cube.size(); size += 5) {
        SCOPED_TRACE(size);
        // Cast to a signed type for iterator arithmetic; size never exceeds cube.size().
        const auto end = cube.begin() + static_cast<long>(size);
        EXPECT_FALSE(survives(std::vector<std::uint8_t>(cube.begin(), end)).empty());
    }
}

// ---- animation values and the pose ----------------------------------------------------------

TEST(StudioModelCheckPose, AnimationRunsRepeatTheirLastValue) {
    // Channel 0's data sits at offset 12. As the frames array shows, the first run gives two
    // values over four frames, so 7 repeats in frames 2 and 3, and the second run gives 9 for
    // frame 4.
    StudioBoneAnimation animation;
    animation.offset = {12, 0, 0, 0, 0, 0};
    animation.runs[0] = {{2, 4, {5, 7}}, {1, 1, {9}}};
    const std::array<std::int16_t, 5> frames = {5, 7, 7, 7, 9};
    for (int frame = 0; frame < 5; ++frame) {
        EXPECT_EQ(animation_value(animation, 0, frame), frames[static_cast<std::size_t>(frame)]);
        EXPECT_EQ(animation_value(animation, 1, frame), 0); // offset 0: no data
    }
    // Frame 5 lies past the five frames the runs cover, so reading it throws rather than
    // repeating.
    EXPECT_THROW(static_cast<void>(animation_value(animation, 0, 5)), std::runtime_error);
}

constexpr double quarter_turn = std::numbers::pi / 2;

// One texture, two bones (the second a child of the first), one mesh of `commands` over the
// unit vectors along x, y and z and one vertex at the origin.
DecodedModel hand_model(std::vector<StudioCommand> commands) {
    // Bone 0 sits at (10, 20, 30) and has an x scale of 0.5. Its animated x value of 4 moves it to
    // x = 12. Bone 1, its child, has no offset of its own and turns a quarter about X and about Z.
    DecodedModel m;
    m.bones.resize(2);
    m.bones[0].parent = -1;
    m.bones[0].value = {10, 20, 30, 0, 0, 0};
    m.bones[0].scale = {0.5F, 0, 0, 0, 0, 0};
    m.bones[1].parent = 0;
    m.bones[1].value = {
        0, 0, 0, static_cast<float>(quarter_turn), 0, static_cast<float>(quarter_turn)};
    m.sequences.resize(1);
    m.sequences[0].animations.resize(2);
    m.sequences[0].animations[0].offset = {12, 0, 0, 0, 0, 0};
    m.sequences[0].animations[0].runs[0] = {{1, 1, {4}}}; // x = 10 + 4 × 0.5
    StudioModel model;
    model.vertices = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
    // The three unit vectors ride on bone 1; the origin vertex rides on bone 0.
    model.vertex_bones = {1, 1, 1, 0};
    model.normals = {{0, 0, 1}};
    model.normal_bones = {1};
    model.meshes.push_back({0, 0, 0, 1, 0, std::move(commands), 0});
    m.bodyparts.push_back({"studio", 1, 1, 0, {std::move(model)}});
    // Flags 0x40 and a 16 × 8 size are distinct values, so the pose test can see they are copied
    // into each posed triangle.
    m.textures.push_back({"SKIN.bmp", 0x40, 16, 8, 0, {}, {}});
    m.skins = {{0}};
    return m;
}

// s carries the vertex index, so corner_records can read back which vertex ended up in which
// corner. The normal and t are 0.
StudioCommandVertex record(std::int16_t vertex) {
    return {vertex, 0, vertex, 0};
}

TEST(StudioModelCheckPose, BonesTurnRollThenYawAndComposeWithTheirParent) {
    const std::vector<PosedTriangle> posed =
        pose_triangles(hand_model({{3, {record(0), record(1), record(2)}}}));
    ASSERT_EQ(posed.size(), 1U);
    // Roll 90° about X then yaw 90° about Z, moved by the parent's animated position.
    const std::array<std::array<double, 3>, 3> expected = {
        {{12, 21, 30}, {12, 20, 31}, {13, 20, 30}}};
    for (std::size_t c = 0; c < 3; ++c) {
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_NEAR(posed[0].corners[c].position[k], expected[c][k], 1e-6) << c << k;
        }
    }
    EXPECT_NEAR(posed[0].corners[0].normal[0], 1.0, 1e-6); // (0,0,1) → (0,-1,0) → (1,0,0)
    EXPECT_EQ(posed[0].texture_name, "SKIN.bmp");
    EXPECT_EQ(posed[0].texture_flags, 0x40);
    EXPECT_EQ((std::array{posed[0].texture_width, posed[0].texture_height}), (std::array{16, 8}));
}

// Reads only s from each corner, which record() set to the vertex index.
std::vector<std::array<std::int16_t, 3>> corner_records(const std::vector<PosedTriangle>& posed) {
    std::vector<std::array<std::int16_t, 3>> records;
    for (const PosedTriangle& t : posed) {
        records.push_back({t.corners[0].s, t.corners[1].s, t.corners[2].s});
    }
    return records;
}

TEST(StudioModelCheckPose, StripsAlternateAndFansTurnAroundTheirFirstRecord) {
    // Five strip records give 5 − 2 = 3 triangles. Every second triangle swaps its first two
    // corners, so (1, 2, 3) becomes (2, 1, 3) and keeps the strip's facing.
    const auto strip =
        pose_triangles(hand_model({{5, {record(0), record(1), record(2), record(3), record(0)}}}));
    EXPECT_EQ(corner_records(strip),
              (std::vector<std::array<std::int16_t, 3>>{{0, 1, 2}, {2, 1, 3}, {2, 3, 0}}));
    // A negative count makes a fan of |−4| = 4 records, giving 2 triangles that all share the
    // first record, vertex 3.
    const auto fan =
        pose_triangles(hand_model({{-4, {record(3), record(0), record(1), record(2)}}}));
    EXPECT_EQ(corner_records(fan),
              (std::vector<std::array<std::int16_t, 3>>{{3, 0, 1}, {3, 1, 2}}));
}

TEST(StudioModelCheckPose, IndexesOutsideTheModelThrow) {
    // Each edit points one index past what the hand model holds. Vertex 4 exceeds the 4 vertices,
    // and normal −1 is below the range. Bone 2 does not exist with only 2 bones. Skinref 1 and
    // skin entry 1 exceed the single skin ref and the single texture. Bone 0's parent becomes bone
    // 1, whose parent is bone 0. Clearing the sequences leaves nothing to pose from.
    const std::vector<std::function<void(DecodedModel&)>> breaks = {
        [](DecodedModel& m) {
            m.bodyparts[0].models[0].meshes[0].commands[0].vertices[0].vertex = 4;
        },
        [](DecodedModel& m) {
            m.bodyparts[0].models[0].meshes[0].commands[0].vertices[0].normal = -1;
        },
        [](DecodedModel& m) { m.bodyparts[0].models[0].vertex_bones[0] = 2; },
        [](DecodedModel& m) { m.bodyparts[0].models[0].meshes[0].skinref = 1; },
        [](DecodedModel& m) { m.skins[0][0] = 1; },
        [](DecodedModel& m) { m.bones[0].parent = 1; },
        [](DecodedModel& m) { m.sequences.clear(); },
    };
    for (std::size_t i = 0; i < breaks.size(); ++i) {
        SCOPED_TRACE(i);
        // A fresh model for each edit, so that only one thing is wrong at a time.
        DecodedModel model = hand_model({{3, {record(0), record(1), record(2)}}});
        breaks[i](model);
        EXPECT_THROW(static_cast<void>(pose_triangles(model)), std::runtime_error);
    }
}

// ---- .smd text ------------------------------------------------------------------------------

TEST(StudioModelCheckSmd, ReadsTheTrianglesBlockAsWritten) {
    // The nodes and skeleton blocks come before "triangles" and must be skipped. Corner fields are
    // separated by tabs or spaces: bone, position, normal, u, v.
    const std::string text = "version 1\nnodes\n0 \"root\" -1\nend\nskeleton\ntime 0\n"
                             "0 0 0 0 0 0 0\nend\ntriangles\n"
                             "{GRATE.bmp \r\n"
                             "0\t1.500000 -2.250000 3.000000\t0.000000 0.000000 1.000000\t"
                             "0.125000 1.000000\n"
                             "0 4 5 6 0 1 0 0.5 0.25\n"
                             "0 7 8 9 1 0 0 -1 2\n"
                             "end\n";
    const std::vector<SmdTriangleText> triangles = read_smd_triangles(text);
    ASSERT_EQ(triangles.size(), 1U);
    const SmdTriangleText& t = triangles[0];
    // Trailing spaces and the CR after the texture name are dropped, but the leading brace is kept
    // as part of the name.
    EXPECT_EQ(t.texture, "{GRATE.bmp");
    EXPECT_EQ(t.corners[0].position, (std::array<double, 3>{1.5, -2.25, 3.0}));
    EXPECT_EQ(t.corners[0].normal, (std::array<double, 3>{0, 0, 1}));
    EXPECT_EQ((std::array{t.corners[0].u, t.corners[0].v}), (std::array{0.125, 1.0}));
    EXPECT_EQ(t.corners[2].position, (std::array<double, 3>{7, 8, 9}));
    EXPECT_EQ((std::array{t.corners[2].u, t.corners[2].v}), (std::array{-1.0, 2.0}));
}

TEST(StudioModelCheckSmd, MalformedTextNamesItsLine) {
    const std::string head = "triangles\nA.bmp\n0 0 0 0 0 0 1 0 0\n";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"version 1\nnodes\nend\n", "no \"triangles\" line"},
        {head + "0 0 0 0 0 0 1 0 0\n0 0 0 0 0 0 1 0 0\n", "no closing \"end\""},
        {head + "0 0 0 0 0 0 1 0\n", "line 4: a corner needs 9 numbers"},
        {head + "0 0 0 0 0 0 1 0 0x\n", "line 4: \"0x\" is not a number"},
        {head, "ends inside a triangle"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(message);
        try {
            static_cast<void>(read_smd_triangles(text));
            ADD_FAILURE() << "read malformed text";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
        }
    }
}

// ---- comparison with the .smd ---------------------------------------------------------------

const char* const two_triangles = "triangles\n"
                                  "Crate.bmp\n"
                                  "0 0 0 0.004 0 0 1 0 0\n"
                                  "0 10.019 0 0 0 0 1 1 0\n"
                                  "0 10 10 0 0 0 1 1 1\n"
                                  "WALL.bmp\n"
                                  "0 0 0 5 1 0 0 0 0\n"
                                  "0 0 5 5 1 0 0 0.5 1\n"
                                  "0 0 5 0 1 0 0 0 1\n"
                                  "end\n";

// s = u × 63, t = 63 − v × 63, as for a 64 × 64 skin.
std::pair<double, double> skin_64(const std::string&, double u, double v) {
    // For example, the wall corner with u = 0.5, v = 1 gives s = trunc(31.5) = 31 and t = 63 − 63
    // = 0. The texture name is ignored.
    return {std::trunc(u * 63), 63 - std::trunc(v * 63)};
}

// The posed triangles a sound model makes of `two_triangles`: positions truncated to
// hundredths, corners reversed, each triangle's corners rotated to show that rotation is fine.
std::vector<PosedTriangle> sound_pose() {
    // The texture names differ in case from the .smd ("CRATE" for "Crate", "wall" for "WALL"), and
    // the two triangles are listed in the opposite order. The "sound" case still expects no
    // mismatch, so neither case nor order matters.
    const auto corner = [](std::array<double, 3> p, std::array<double, 3> n, std::int16_t s,
                           std::int16_t t) {
        return PosedCorner{p, n, s, t};
    };
    PosedTriangle crate;
    crate.texture_name = "CRATE.bmp";
    // Truncation turns the .smd's 10.019 into 10.01 and its 0.004 into 0. The .smd's uv (1, 1)
    // becomes s, t = (63, 0) through skin_64.
    crate.corners = {corner({10, 10, 0}, {0, 0, 1}, 63, 0),
                     corner({10.01, 0, 0}, {0, 0, 1}, 63, 63), corner({0, 0, 0}, {0, 0, 1}, 0, 63)};
    // Rotating left by one gives (10.01,0,0), (0,0,0), (10,10,0): the same triangle with the same
    // winding, starting at another corner.
    std::rotate(crate.corners.begin(), crate.corners.begin() + 1, crate.corners.end());
    PosedTriangle wall;
    wall.texture_name = "wall.bmp";
    wall.corners = {corner({0, 5, 0}, {1, 0, 0}, 0, 0), corner({0, 5, 5}, {1, 0, 0}, 31, 0),
                    corner({0, 0, 5}, {1, 0, 0}, 0, 63)};
    return {wall, crate};
}

void turn_normal_about_y(PosedCorner& corner, double degrees) {
    // Degrees to radians, then a standard rotation about Y that leaves n[1] unchanged.
    const double a = degrees * std::numbers::pi / 180;
    const auto n = corner.normal;
    corner.normal = {std::cos(a) * n[0] + std::sin(a) * n[2], n[1],
                     -std::sin(a) * n[0] + std::cos(a) * n[2]};
}

TEST(StudioModelCheckCompare, FindsEachKindOfDifference) {
    const std::vector<SmdTriangleText> smd = read_smd_triangles(two_triangles);
    SmdComparison how;
    how.expected_st = skin_64;
    struct Case {
        const char* what;
        std::function<void(std::vector<PosedTriangle>&)> change;
        const char* reported; // nullptr: no mismatch
    };
    // p[1] is the crate and p[0] the wall, as sound_pose returns them. A normal turned 2 degrees
    // still matches, but one turned 5 degrees is reported, so the normal check tolerates something
    // between those angles.
    const std::vector<Case> cases = {
        {"sound", [](auto&) {}, nullptr},
        {"normal turned 2 degrees", [](auto& p) { turn_normal_about_y(p[1].corners[0], 2); },
         nullptr},
        {"vertex moved 0.05", [](auto& p) { p[1].corners[0].position[0] += 0.05; },
         "no posed triangle"},
        {"untruncated position", [](auto& p) { p[1].corners[0].position[0] = 10.019; },
         "no posed triangle"},
        {"winding flipped", [](auto& p) { std::swap(p[0].corners[0], p[0].corners[1]); },
         "opposite winding"},
        {"s off by 2", [](auto& p) { p[0].corners[1].s += 2; }, "has s, t = 33, 0"},
        {"normal turned 5 degrees", [](auto& p) { turn_normal_about_y(p[0].corners[2], 5); },
         "normal is"},
        {"other texture", [](auto& p) { p[0].texture_name = "WALL2.bmp"; }, "matches no .smd"},
        {"triangle missing", [](auto& p) { p.pop_back(); }, "1 posed triangles, 2 in the .smd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<PosedTriangle> posed = sound_pose();
        c.change(posed);
        const std::vector<std::string> mismatches = compare_with_smd(posed, smd, how);
        if (c.reported == nullptr) {
            EXPECT_EQ(joined(mismatches), "");
        } else {
            EXPECT_TRUE(mentions(mismatches, c.reported)) << joined(mismatches);
        }
    }
}

// Scale 2, then the offset (1, 2, 3) off, then a quarter turn about Z: (x, y) → (−y, x).
TEST(StudioModelCheckCompare, AppliesScaleOffsetAndTurnAfterTruncation) {
    // The third corner's 1.006 is the one that shows truncation happens after scaling.
    const std::vector<SmdTriangleText> smd = read_smd_triangles("triangles\nA.bmp\n"
                                                                "0 1 0 0 1 0 0 0 0\n"
                                                                "0 0 1 0 1 0 0 0 0\n"
                                                                "0 0 0 1.006 1 0 0 0 0\n"
                                                                "end\n");
    PosedTriangle posed;
    posed.texture_name = "A.bmp";
    // Corners reversed; 1.006 × 2 = 2.012 is stored as 2.01.
    posed.corners = {PosedCorner{{4, -2, -3.99}, {0, 1, 0}, 0, 0},
                     PosedCorner{{2, -2, -6}, {0, 1, 0}, 0, 0},
                     PosedCorner{{4, 0, -6}, {0, 1, 0}, 0, 0}};
    SmdComparison how;
    how.scale = 2.0F;
    how.origin = {1, 2, 3};
    how.turn_degrees = 90.0;
    EXPECT_EQ(joined(compare_with_smd(std::span(&posed, 1), smd, how)), "");
    // −3.988 differs from the truncated −3.99, so the triangle must no longer be found.
    posed.corners[0].position[2] = -3.988; // not truncated
    EXPECT_TRUE(mentions(compare_with_smd(std::span(&posed, 1), smd, how), "no posed triangle"));
}

TEST(StudioModelCheckCompare, ReportsAtMostTwentyMismatches) {
    std::string text = "triangles\n";
    // Thirty triangles, each with a distinct x value so that none coincide.
    for (int i = 0; i < 30; ++i) {
        text += "A.bmp\n0 " + std::to_string(i) + " 0 0 0 0 1 0 0\n0 " + std::to_string(i) +
                " 1 0 0 0 1 0 0\n0 " + std::to_string(i) + " 0 1 0 0 1 0 0\n";
    }
    const std::vector<SmdTriangleText> smd = read_smd_triangles(text + "end\n");
    // With no posed triangles at all, every .smd triangle goes unmatched.
    const std::vector<std::string> mismatches = compare_with_smd({}, smd, SmdComparison{});
    // Twenty fault lines are listed plus one summary line, which counts the 11 further mismatches
    // that were left out.
    ASSERT_EQ(mismatches.size(), 21U);
    EXPECT_EQ(mismatches.back(), "... and 11 more mismatches");
}

} // namespace
} // namespace brushcast::test
