// The built-in model writer: the reference models of the Half-Life SDK's compiler rebuilt
// byte for byte from their sources, its bone, frame and box at any turn, and the models it
// refuses.

#include "studio/layout.hpp"
#include "studio/limits.hpp"
#include "support/files.hpp"
#include "support/source_folder.hpp"
#include "support/stock_compiler_pose.hpp"
#include "support/studio_model_check.hpp"
#include "support/studio_model_diff.hpp"
#include "support/temp_dir.hpp"
#include "textures/bmp.hpp"
#include "textures/wad_test_writer.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

namespace brushcast {
namespace {

namespace fs = std::filesystem;

// Reference models live in a "studiomdl" folder under the shared fixtures; each case looks in its
// own "<folder>/expected" inside it and skips when that folder is absent.
const fs::path REFERENCES = fs::path(BRUSHCAST_SHARED_FIXTURES) / "studiomdl";

// Binary mode keeps the text byte for byte, so "\n" is never widened to CR LF on any platform. The
// reference comparisons depend on that.
void write_text(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// One reference case: `folder` names the directory under REFERENCES and `model` the base name
// shared by its .qc and .mdl. One folder may hold several models, as "flagged" does.
struct Reference {
    const char* folder;
    const char* model;
};

// Parameterised by Reference. Both reference tests below share the instantiation at the end of
// this group.
class StudioWriterReference : public ::testing::TestWithParam<Reference> {};

// From the very .qc, .smd and .bmp files the SDK compiler read, the writer alone.
TEST_P(StudioWriterReference, RebuildsTheCompilersModelByteForByte) {
    // The reference files are optional, so a checkout without them skips rather than fails.
    const fs::path expected = REFERENCES / GetParam().folder / "expected";
    if (!fs::is_directory(expected)) {
        GTEST_SKIP() << "no reference models at " << expected;
    }
    const fs::path qc = expected / (std::string(GetParam().model) + ".qc");
    const std::vector<std::uint8_t> bytes =
        lay_out_studio_model(test::build_model_from_files(qc, TileRule::Clamp));
    const std::vector<std::uint8_t> reference =
        test::read_bytes<test::Bytes>(expected / (std::string(GetParam().model) + ".mdl"));
    // The test expects first_difference to give an empty string for identical bytes. The checker
    // runs as well, so a byte match does not hide a model its reader would reject.
    EXPECT_EQ(test::first_difference(bytes, reference), "");
    EXPECT_EQ(test::check_studio_model(bytes), std::vector<std::string>{});
}

// Each float's bits, so that a stored value is compared exactly (-0 is not 0).
template <std::size_t N> std::array<std::uint32_t, N> bits(const std::array<float, N>& values) {
    // Zero-initialised and then filled element by element, so N outputs match N inputs.
    std::array<std::uint32_t, N> out{};
    std::transform(values.begin(), values.end(), out.begin(),
                   [](float v) { return std::bit_cast<std::uint32_t>(v); });
    return out;
}

// The bone, the frame and the sequence box of a model against the compiler's arithmetic.
void expect_compilers_pose(const std::vector<std::uint8_t>& bytes, const fs::path& qc) {
    // The expected pose is worked out from the .qc alone, by the stock compiler arithmetic in the
    // support code.
    const test::StockPose expected = test::stock_pose(qc);
    const test::DecodedModel model = test::decode_studio_model(bytes);
    // These are ASSERTs, not EXPECTs, because the indexing below assumes exactly one bone and one
    // sequence with one animation. They stop the test before an out-of-range read.
    ASSERT_EQ(model.bones.size(), 1U);
    ASSERT_EQ(model.sequences.size(), 1U);
    ASSERT_EQ(model.sequences[0].animations.size(), 1U);
    EXPECT_EQ(bits(model.bones[0].value), bits(expected.value));
    EXPECT_EQ(bits(model.bones[0].scale), bits(expected.scale));
    // The stored steps of frame 0 for channel indices 0 to 5, compared as whole int16 values
    // against the expected six.
    std::array<std::int16_t, 6> steps{};
    for (int k = 0; k < 6; ++k) {
        steps[static_cast<std::size_t>(k)] =
            test::animation_value(model.sequences[0].animations[0], k, 0);
    }
    // Steps are integers, so plain equality is exact here; only the float fields need bits().
    EXPECT_EQ(steps, expected.steps);
    EXPECT_EQ(bits(model.sequences[0].bbmin), bits(expected.bbmin));
    EXPECT_EQ(bits(model.sequences[0].bbmax), bits(expected.bbmax));
}

// The checker's arithmetic against the SDK compiler's own bytes, so that it can stand for the
// compiler at turns no reference model has.
TEST_P(StudioWriterReference, TheCheckerGivesTheCompilersPose) {
    const fs::path expected = REFERENCES / GetParam().folder / "expected";
    if (!fs::is_directory(expected)) {
        GTEST_SKIP() << "no reference models at " << expected;
    }
    // A std::string copy, so ".mdl" and ".qc" can be appended with operator+.
    const std::string model = GetParam().model;
    expect_compilers_pose(test::read_bytes<test::Bytes>(expected / (model + ".mdl")),
                          expected / (model + ".qc"));
}

// Seven cases. Two share the folder "flagged" (models "boxed" and "flagged"), so the generated
// name adds the index: for example "flagged_2" and "flagged_3".
INSTANTIATE_TEST_SUITE_P(Fixtures, StudioWriterReference,
                         ::testing::Values(Reference{"cube", "cube"}, Reference{"placed", "placed"},
                                           Reference{"flagged", "boxed"},
                                           Reference{"flagged", "flagged"},
                                           Reference{"prop1", "msr_islesofdread1_prop1"},
                                           Reference{"props", "msr_islesofdread1_props"},
                                           Reference{"prop2tiled", "msr_islesofdread1_prop2"}),
                         [](const auto& test_info) {
                             // The index makes each name unique even when folders repeat. Gtest
                             // requires unique, identifier-like names.
                             return std::string(test_info.param.folder) + "_" +
                                    std::to_string(test_info.index);
                         });

// A model's sources as Brushcast writes them, made by hand: "m.qc" with the given extra lines
// before its bodies, one .smd per body, 16 x 16 skins.
class Sources {
public:
    // One triangle of a .smd. Normals default to +Z and the UVs to "0 1", "1 0", "0 1", so a test
    // sets only what it probes.
    struct Triangle {
        std::string texture;
        std::array<std::array<double, 3>, 3> positions;
        // Brace-initialised per vertex, so a test can replace a single normal, as the float-range
        // refusal does.
        std::array<std::array<double, 3>, 3> normals{{{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}};
        std::array<const char*, 3> uv{"0 1", "1 0", "0 1"};
    };

    // A .smd of the bone `bone` at `pose` ("X Y Z RX RY RZ") with the triangles.
    void smd(const std::string& name, const std::vector<Triangle>& triangles,
             const std::string& pose = "0 0 0 0 0 0") {
        // Node 0 is `bone` with parent -1, and the one skeleton frame at time 0 places it at
        // `pose`. Every vertex below is bound to this node.
        std::string text = "version 1\nnodes\n0 \"" + bone + "\" -1\nend\nskeleton\ntime 0\n0 " +
                           pose + "\nend\ntriangles\n";
        for (const Triangle& triangle : triangles) {
            text += triangle.texture + "\n";
            for (std::size_t c = 0; c < 3; ++c) {
                // The leading "0" on each vertex line is the index of the bone that vertex
                // follows.
                text += "0";
                for (const double v : triangle.positions[c]) {
                    // std::to_string prints six decimals, so 0.5 becomes "0.500000" and 3e38
                    // prints as its full digits. Values stay readable as decimal text.
                    text += " " + std::to_string(v);
                }
                for (const double v : triangle.normals[c]) {
                    text += " " + std::to_string(v);
                }
                text += " " + std::string(triangle.uv[c]) + "\n";
                // This runs once per vertex, but skin() writes a texture only when it is missing.
                // Each texture is created once, at 16 x 16 unless made earlier.
                skin(triangle.texture);
            }
        }
        // The closing "end" ends the triangles block. An empty triangle list still yields a
        // well-formed file.
        write_text(dir / (name + ".smd"), text + "end\n");
    }

    // Unlike smd(), this also lists the file as a $body. A file written with smd() alone can serve
    // as the sequence's source without becoming a body part.
    void body(const std::string& name, const std::vector<Triangle>& triangles,
              const std::string& pose = "0 0 0 0 0 0") {
        smd(name, triangles, pose);
        bodies_.push_back(name);
    }

    // A texture that already exists is left as it is. A test can therefore make a 640 x 480 skin
    // first and have body() reuse it.
    void skin(const std::string& texture, int width = 16, int height = 16) {
        if (!fs::exists(dir / texture)) {
            write_bmp8(dir / texture, test::test_image(width, height));
        }
    }

    // `extra` goes after $origin and before $gamma. The qc is always written as "m.qc" in `dir`,
    // whatever `modelname` says.
    fs::path qc(const std::string& modelname = "m.mdl", const std::string& extra = "") {
        std::string text = "/*\n Automatically generated by Olvek's GoldSrc Brushcast.\n*/\n\n"
                           "$modelname " +
                           modelname + "\n$cd \".\"\n$cdtexture \".\"\n$scale 1.0\n$origin " +
                           origin + "\n" + extra + "$gamma 1.8\n";
        // Body lines are named "studio", "studio2", "studio3"… in the order body() was called. The
        // first has no number: k = 1 gives "studio2".
        for (std::size_t k = 0; k < bodies_.size(); ++k) {
            text += "$body studio" + (k == 0 ? std::string() : std::to_string(k + 1)) + " \"" +
                    bodies_[k] + "\"\n";
        }
        // With `sequence` empty, the sequence reuses the first body's file, so at least one body
        // must exist before qc() is called.
        text += before_sequence + "$sequence \"" + label + "\" \"" +
                (sequence.empty() ? bodies_.front() : sequence) + "\"\n";
        write_text(dir / "m.qc", text);
        return dir / "m.qc";
    }

    // Every source file of one test goes here, so tests never share textures or .smd files.
    test::TempDir dir;
    std::string origin = "0 0 0 270.0"; // offset and turn
    std::string bone = "root";
    std::string label = "Generated_with_Olvek's_Brushcast";
    std::string sequence;        // the .smd of the sequence: the first body's when empty
    std::string before_sequence; // lines between the bodies and the sequence

private:
    // The order of body() calls fixes the order of the $body lines and which body the default
    // sequence uses.
    std::vector<std::string> bodies_;
};

// A triangle in the z = 0 plane with corners x, x + 0.5 along X and 0.5 along Y. Whole-number x
// values never share a corner: x = 0 and x = 1 give six distinct points.
Sources::Triangle triangle_at(double x, const std::string& texture = "T.bmp") {
    return {texture, {{{x, 0, 0}, {x + 0.5, 0, 0}, {x, 0.5, 0}}}};
}

// Distinct positions: three new ones per triangle.
std::vector<Sources::Triangle> spread_triangles(int count) {
    std::vector<Sources::Triangle> triangles;
    for (int i = 0; i < count; ++i) {
        triangles.push_back(triangle_at(i));
    }
    return triangles;
}

// Directions at least 4 degrees apart (a spiral over the sphere), three per triangle.
std::vector<Sources::Triangle> spread_normals(int count) {
    std::vector<Sources::Triangle> triangles;
    // The golden angle π(3 − √5), about 2.4 radians. Successive directions wind around the sphere
    // while z steps evenly from near 1 to near −1.
    const double golden = 3.14159265358979 * (3.0 - std::sqrt(5.0));
    std::vector<std::array<double, 3>> normals;
    for (int i = 0; i < 3 * count; ++i) {
        // Each direction gets its own z band, at (i + 0.5) / (3·count) of the way down. No two of
        // the 3·count normals coincide.
        const double z = 1.0 - 2.0 * (i + 0.5) / (3.0 * count);
        const double r = std::sqrt(1.0 - z * z);
        normals.push_back({r * std::cos(golden * i), r * std::sin(golden * i), z});
    }
    for (int i = 0; i < count; ++i) {
        // Every triangle sits at x = 0, so positions stay at three while normals grow. The normal
        // limit is hit before the vertex limit.
        Sources::Triangle t = triangle_at(0);
        t.normals = {normals[3 * i], normals[3 * i + 1], normals[3 * i + 2]};
        triangles.push_back(t);
    }
    return triangles;
}

// One triangle per texture, all at x = 0. Each texture becomes its own mesh while positions and
// normals stay few: 257 textures give 257 meshes.
std::vector<Sources::Triangle> textured(int textures) {
    std::vector<Sources::Triangle> triangles;
    for (int i = 0; i < textures; ++i) {
        triangles.push_back(triangle_at(0, "T" + std::to_string(i) + ".bmp"));
    }
    return triangles;
}

// `name` becomes the test name, `make` writes sources and returns the .qc path, and `says` must
// appear somewhere in the error text.
struct Refusal {
    const char* name;
    std::function<fs::path(Sources&)> make;
    const char* says;
};

class StudioWriterRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(StudioWriterRefuses, WhatTheCompilerOrTheEngineCannotTake) {
    Sources sources;
    // Sources lives on this stack frame, so its temporary folder outlives the build attempt below.
    const fs::path qc = GetParam().make(sources);
    try {
        (void)test::build_model_from_files(qc, TileRule::Keep);
        // Reached only when no Error was thrown. An exception of any other type escapes the try
        // and fails the test through gtest.
        FAIL() << "the model was built";
    } catch (const Error& error) {
        // Matching a substring keeps the test independent of paths and of wording before or after
        // the quoted part.
        EXPECT_NE(std::string(error.what()).find(GetParam().says), std::string::npos)
            << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Limits, StudioWriterRefuses,
    ::testing::Values(Refusal{"vertices",
                              [](Sources& s) {
                                  // 683 triangles with three new positions each give 2049
                                  // vertices, one over 2048.
                                  s.body("m", spread_triangles(683));
                                  return s.qc();
                              },
                              "body part studio (m.smd) has 2049 vertices, over the limit of 2048"},
                      Refusal{"normals",
                              [](Sources& s) {
                                  // 683 × 3 = 2049 distinct normals, while positions stay at
                                  // three.
                                  s.body("m", spread_normals(683));
                                  return s.qc();
                              },
                              "body part studio (m.smd) has 2049 normals, over the limit of 2048"},
                      Refusal{"meshes",
                              [](Sources& s) {
                                  // 257 textures in one body give 257 meshes, one over 256.
                                  s.body("m", textured(257));
                                  return s.qc();
                              },
                              "has 257 meshes, over the limit of 256"},
                      Refusal{"textures",
                              [](Sources& s) {
                                  // 60 textures here and 41 in the second body make 101 in the
                                  // model. Each body alone stays well under the mesh limit, so
                                  // only the model-wide texture count trips.
                                  s.body("m", textured(60));
                                  std::vector<Sources::Triangle> more;
                                  for (int i = 60; i < 101; ++i) {
                                      more.push_back(
                                          triangle_at(0, "T" + std::to_string(i) + ".bmp"));
                                  }
                                  s.body("m_part2", more);
                                  return s.qc();
                              },
                              "the model has 101 textures, over the limit of 100"},
                      Refusal{"body parts",
                              [](Sources& s) {
                                  for (int k = 0; k < 33; ++k) {
                                      s.body("m" + std::to_string(k), spread_triangles(1));
                                  }
                                  return s.qc();
                              },
                              "the model has 33 body parts, over the limit of 32"},
                      Refusal{"skin",
                              [](Sources& s) {
                                  // The large skin is written before body(), which then leaves it
                                  // unchanged.
                                  s.skin("BIG.bmp", 640, 480);
                                  s.body("m", {triangle_at(0, "BIG.bmp")});
                                  return s.qc();
                              },
                              "texture BIG.bmp needs a skin of 640 x 480 pixels (307968 bytes"},
                      Refusal{"repeated skin",
                              [](Sources& s) {
                                  s.skin("BIG.bmp", 640, 480);
                                  Sources::Triangle repeats = triangle_at(0, "BIG.bmp");
                                  // A U of 2 makes the texture repeat, and the refusal message is
                                  // the same as for the plain case above.
                                  repeats.uv = {"0 1", "2 0", "0 1"};
                                  s.body("m", {repeats});
                                  return s.qc();
                              },
                              "texture BIG.bmp needs a skin of 640 x 480 pixels (307968 bytes"},
                      Refusal{"position",
                              [](Sources& s) {
                                  s.body("m", {triangle_at(30000000.0)});
                                  return s.qc();
                              },
                              "beyond the 32-bit range"},
                      Refusal{"bone beyond a float",
                              [](Sources& s) {
                                  // The bone at 1e10, times $scale 1e30 passed through `extra`,
                                  // gives 1e40. That is beyond the largest float, about 3.4e38.
                                  s.body("m", {triangle_at(0)}, "1e10 0 0 0 0 0");
                                  return s.qc("m.mdl", "$scale 1e30\n");
                              },
                              "m.smd: the bone lies at (10000000000.0, 0.0, 0.0) times 1e+30, "
                              "beyond the range of a float"},
                      Refusal{"frame beyond a float",
                              [](Sources& s) {
                                  s.body("m", {triangle_at(0)});
                                  // The body's bone stays at the origin. Only the frame file
                                  // places it at 1e10, and $scale 1e30 is written after the
                                  // bodies, just before the sequence.
                                  s.smd("frame", {}, "1e10 0 0 0 0 0");
                                  s.sequence = "frame";
                                  s.before_sequence = "$scale 1e30\n";
                                  return s.qc();
                              },
                              "sequence Generated_with_Olvek's_Brushcast places the bone at "
                              "(inf, "},
                      Refusal{"normal beyond a float once turned",
                              [](Sources& s) {
                                  Sources::Triangle huge = triangle_at(0);
                                  // Each component, 3e38, fits in a float, but the bone's turn
                                  // mixes them. A turn of 0.5 alone gives y = (sin 0.5 + cos
                                  // 0.5)·3e38 ≈ 4.07e38, past the float limit.
                                  huge.normals[0] = {3e38, 3e38, 0};
                                  s.body("m", {huge}, "0 0 0 0 0 0.5");
                                  return s.qc();
                              },
                              "body part studio (m.smd) has a normal (3e+38, 3e+38, 0.0) beyond "
                              "the range of a float once its bone turns it"},
                      Refusal{"bone name",
                              [](Sources& s) {
                                  // 33 bytes, one over the 32-byte limit the message names.
                                  s.bone = std::string(33, 'b');
                                  s.body("m", spread_triangles(1));
                                  return s.qc();
                              },
                              "bone bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb has 33 bytes, over the "
                              "limit of 32"},
                      Refusal{"sequence label",
                              [](Sources& s) {
                                  // A 33-byte sequence label, one over 32.
                                  s.label = std::string(33, 'q');
                                  s.body("m", spread_triangles(1));
                                  return s.qc();
                              },
                              "sequence qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq has 33 bytes, over the "
                              "limit of 32"},
                      Refusal{"model name",
                              [](Sources& s) {
                                  s.body("m", spread_triangles(1));
                                  // 61 characters plus ".mdl" give 65 bytes, against a limit of
                                  // 63.
                                  return s.qc(std::string(61, 'n') + ".mdl");
                              },
                              "has 65 bytes, over the limit of 63"},
                      Refusal{"smd name",
                              [](Sources& s) {
                                  // The body's file name alone is 64 characters, one over 63.
                                  s.body(std::string(64, 'b'), spread_triangles(1));
                                  return s.qc();
                              },
                              "has 64 bytes, over the limit of 63"},
                      Refusal{"unreadable skin",
                              [](Sources& s) {
                                  s.body("m", spread_triangles(1));
                                  // This overwrites the 16 x 16 skin that body() wrote, so the
                                  // file exists but does not read as an image.
                                  write_text(s.dir / "T.bmp", "BM not an image");
                                  return s.qc();
                              },
                              "T.bmp"},
                      Refusal{"missing source",
                              [](Sources& s) {
                                  s.body("m", spread_triangles(1));
                                  // The .smd is removed after being written, while the qc still
                                  // names it.
                                  fs::remove(s.dir / "m.smd");
                                  return s.qc();
                              },
                              "m.smd"},
                      Refusal{"first texture without triangles",
                              [](Sources& s) {
                                  s.body("m", spread_triangles(1));
                                  // The skin exists and $texrendermode names it, but no triangle
                                  // uses it.
                                  s.skin("{GRATE.bmp");
                                  return s.qc("m.mdl", "$texrendermode {GRATE.bmp masked\n");
                              },
                              "texture {GRATE.bmp is named but no triangle uses it"}),
    [](const auto& test_info) {
        std::string name = test_info.param.name;
        // Spaces become underscores because gtest names must be identifier-like ("bone name"
        // becomes "bone_name").
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

// `make` only fills the Sources; the test writes the qc itself with the defaults.
struct Sound {
    const char* name;
    std::function<void(Sources&)> make;
};

class StudioWriterSound : public ::testing::TestWithParam<Sound> {};

// Models at the edges of what is written, sound as the model reader sees them.
TEST_P(StudioWriterSound, ModelsAtTheEdgesCheckClean) {
    // Built with TileRule::Keep, as the refusals are, and then laid out and read back by the
    // checker.
    Sources sources;
    GetParam().make(sources);
    const fs::path qc = sources.qc();
    EXPECT_EQ(test::check_studio_model(
                  lay_out_studio_model(test::build_model_from_files(qc, TileRule::Keep))),
              std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Edges, StudioWriterSound,
    ::testing::Values(
        // The body part's model record is the last block before the (absent) skins.
        Sound{"no_triangles", [](Sources& s) { s.body("m", {}); }},
        // The turned box's float arithmetic is a few units off at five million units.
        Sound{"far_from_the_origin",
              [](Sources& s) {
                  // One triangle spanning about five million units in X, so the turned box's float
                  // arithmetic works with large values.
                  s.body("m",
                         {{"T.bmp", {{{-5120000, -64, 0}, {-5120000, -512, 0}, {-448, -64, 0}}}}});
              }}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

// An offset ("$origin"'s first three numbers) and a turn (its fourth).
class StudioWriterTurn : public ::testing::TestWithParam<std::tuple<const char*, const char*>> {};

// The bits of the box follow the sine and cosine of the turn; with an offset far enough to
// widen the position steps, so do the bone's scales and the stored frame.
TEST_P(StudioWriterTurn, StoresTheCompilersBoneFrameAndBox) {
    Sources sources;
    // Offset and degrees joined into the four numbers of $origin, for example "123 456 7 30.0".
    sources.origin = std::string(std::get<0>(GetParam())) + " " + std::get<1>(GetParam());
    // Two triangles spanning X 0..96, Y 0..64 and Z −8.5..48. A turn moves the box's corners off
    // the axes.
    sources.body("m", {{"T.bmp", {{{0, 0, 0}, {96, 0, 48}, {96, 64, 48}}}},
                       {"T.bmp", {{{0, 0, 0}, {96, 64, 48}, {0, 64, -8.5}}}}});
    const fs::path qc = sources.qc();
    // The expected pose comes from the same qc, so both sides share one offset and turn.
    expect_compilers_pose(lay_out_studio_model(test::build_model_from_files(qc, TileRule::Keep)),
                          qc);
}

// At 225, 283, 295 and 330 degrees glibc's single-precision sine or cosine differs from the
// compiler's: in the box's matrix (225, 295) or in the frame's turn (283, 330).
INSTANTIATE_TEST_SUITE_P(
    Degrees, StudioWriterTurn,
    ::testing::Combine(::testing::Values("0 0 0", "123 456 7"),
                       ::testing::Values("0.0", "30.0", "90.0", "135.0", "225.0", "270.0", "283.0",
                                         "295.0", "315.0", "330.0")),
    [](const auto& test_info) {
        // "30.0" becomes "30". The offset string's first character tells "0 0 0" ("in_place_")
        // from "123 456 7" ("offset_"), giving names like "offset_283".
        const std::string degrees = std::get<1>(test_info.param);
        return std::string(std::get<0>(test_info.param)[0] == '0' ? "in_place_" : "offset_") +
               degrees.substr(0, degrees.find('.'));
    });

} // namespace
} // namespace brushcast
