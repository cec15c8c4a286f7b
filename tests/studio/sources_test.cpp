// The readers of a studio model's sources: the compile script, the triangle files and the
// 8-bit skins, each read with the model compiler's rules.

#include "platform/errors.hpp"
#include "studio/c_numbers.hpp"
#include "studio/qc_reader.hpp"
#include "studio/skin_reader.hpp"
#include "studio/smd_reader.hpp"
#include "studio/texture_flags.hpp"
#include "support/files.hpp"
#include "textures/bmp.hpp"
#include "textures/wad_test_writer.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <limits>
#include <numbers>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace brushcast {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// The angle the compiler stores for "$origin X Y Z R".
float zrotation_of(double degrees) {
    return static_cast<float>((degrees + 90.0) * (std::numbers::pi / 180.0));
}

// Compares the bit patterns rather than the float values, so -0.0 and 0.0 count as different and a
// stray sign of zero fails the test; the streamed message prints both values only to make a
// failure readable.
void expect_float3(const Float3& actual, const Float3& expected) {
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(actual[i]),
                  std::bit_cast<std::uint32_t>(expected[i]))
            << "component " << i << ": " << actual[i] << " != " << expected[i];
    }
}

// The text of a ParseError the call throws ("" when it throws none).
template <class Call> std::string parse_error_of(Call&& call) {
    // Only ParseError is caught: any other exception escapes and fails the test. A call that
    // returns normally yields the empty string, so a search for a non-empty expected message in it
    // then fails.
    try {
        call();
    } catch (const ParseError& error) {
        return error.what();
    }
    return {};
}

// ------------------------------------------------------------------------------------------
// .qc

const fs::path STUDIOMDL = fs::path(BRUSHCAST_SHARED_FIXTURES) / "studiomdl";

// The fixture tests skip rather than fail when the shared fixture tree is absent, so a checkout
// without it still runs the rest of the file.
TEST(StudioSourcesQc, ReadsBrushcastScriptWithFlagsAndBoxes) {
    const fs::path path = STUDIOMDL / "flagged" / "expected" / "boxed.qc";
    if (!fs::exists(path)) {
        GTEST_SKIP() << "no fixture " << path;
    }
    const QcScript qc = parse_qc(test::read_bytes(path), "boxed.qc");
    EXPECT_EQ(qc.modelname, "boxed.mdl");
    EXPECT_EQ(qc.cd, ".");
    EXPECT_EQ(qc.cdtexture, ".");
    EXPECT_EQ(qc.flags, 512);
    EXPECT_EQ(qc.gamma, 1.8F);
    expect_float3(qc.eyeposition, {0, 0, 0});
    expect_float3(qc.bbox_min, {-8, -8, -8});
    expect_float3(qc.bbox_max, {72, 72, 72});
    expect_float3(qc.cbox_min, {-0.0F, -0.0F, -0.0F}); // the sign of zero survives
    expect_float3(qc.cbox_max, {64, 64, 32});
    ASSERT_EQ(qc.texture_modes.size(), 1U);
    EXPECT_EQ(qc.texture_modes[0].texture, "{GRATE.bmp");
    EXPECT_EQ(qc.texture_modes[0].flag, STUDIO_FLAG_MASKED);
    EXPECT_EQ(qc.texture_modes[0].bodies_before, 0U);
    ASSERT_EQ(qc.bodies.size(), 1U);
    EXPECT_EQ(qc.bodies[0].name, "studio");
    EXPECT_EQ(qc.bodies[0].smd, "boxed");
    EXPECT_FALSE(qc.bodies[0].reverse);
    EXPECT_EQ(qc.bodies[0].scale, 1.0F);
    expect_float3(qc.bodies[0].adjust, {0, 0, 0});
    ASSERT_EQ(qc.sequences.size(), 1U);
    const QcSequence& sequence = qc.sequences[0];
    EXPECT_EQ(sequence.label, "Generated_with_Olvek's_Brushcast");
    EXPECT_EQ(sequence.smd, "boxed");
    EXPECT_EQ(sequence.fps, 30.0F);
    EXPECT_FALSE(sequence.loop);
    EXPECT_EQ(sequence.scale, 1.0F);
    expect_float3(sequence.origin, {0, 0, 0});
    // Traced: (270 + 90) degrees is 360 degrees, which is 2π radians, about 6.2831855 as a float.
    // The EXPECT_NEAR checks that the helper really adds the quarter turn rather than only
    // agreeing with itself.
    EXPECT_EQ(sequence.zrotation, zrotation_of(270.0));
    EXPECT_NEAR(sequence.zrotation, 2 * std::numbers::pi, 1e-6);
}

TEST(StudioSourcesQc, ReadsBrushcastScriptWithPlacement) {
    const fs::path path = STUDIOMDL / "placed" / "expected" / "placed.qc";
    if (!fs::exists(path)) {
        GTEST_SKIP() << "no fixture " << path;
    }
    // This fixture holds $origin with a rotation and a $scale of 2, which both the body and the
    // sequence inherit.
    const QcScript qc = parse_qc(test::read_bytes(path), "placed.qc");
    EXPECT_EQ(qc.modelname, "placed.mdl");
    EXPECT_EQ(qc.cd, ".");
    EXPECT_EQ(qc.cdtexture, ".");
    EXPECT_EQ(qc.flags, 0);
    EXPECT_EQ(qc.gamma, 2.2F);
    expect_float3(qc.bbox_min, {0, 0, 0});
    expect_float3(qc.bbox_max, {0, 0, 0});
    expect_float3(qc.cbox_min, {0, 0, 0});
    expect_float3(qc.cbox_max, {0, 0, 0});
    EXPECT_TRUE(qc.texture_modes.empty());
    ASSERT_EQ(qc.bodies.size(), 1U);
    EXPECT_EQ(qc.bodies[0].name, "studio");
    EXPECT_EQ(qc.bodies[0].smd, "placed");
    EXPECT_EQ(qc.bodies[0].scale, 2.0F);
    expect_float3(qc.bodies[0].adjust, {0, 0, 0}); // read before the $sequence
    ASSERT_EQ(qc.sequences.size(), 1U);
    EXPECT_EQ(qc.sequences[0].smd, "placed");
    EXPECT_EQ(qc.sequences[0].scale, 2.0F);
    expect_float3(qc.sequences[0].origin, {10, 20, 30});
    // Traced: 315 + 90 is 405 degrees, or 2.25π radians, about 7.0686.
    EXPECT_EQ(qc.sequences[0].zrotation, zrotation_of(315.0));
}

// Every script of the compiler fixtures reads, and so do the .smd files and skins it names.
TEST(StudioSourcesQc, ReadsEveryFixtureModelsSources) {
    if (!fs::exists(STUDIOMDL)) {
        GTEST_SKIP() << "no fixtures " << STUDIOMDL;
    }
    std::size_t scripts = 0;
    // The walk is recursive, so every .qc at any depth under the fixture root counts, and any
    // other file is passed over.
    for (const auto& entry : fs::recursive_directory_iterator(STUDIOMDL)) {
        if (entry.path().extension() != ".qc") {
            continue;
        }
        SCOPED_TRACE(entry.path().string());
        ++scripts;
        const fs::path folder = entry.path().parent_path();
        // SCOPED_TRACE above tags every failure inside this iteration with the script's path.
        const QcScript qc = parse_qc(test::read_bytes(entry.path()), entry.path().string());
        for (const QcBody& body : qc.bodies) {
            // Paths are resolved from the script's own folder through its $cd, and ".smd" is
            // appended to the body's name; with $cd "." this becomes folder/./name.smd.
            const fs::path smd_path = folder / qc.cd / (body.smd + ".smd");
            const SmdFile smd = parse_smd(test::read_bytes(smd_path), smd_path.string());
            EXPECT_EQ(smd.nodes.size(), 1U);
            EXPECT_FALSE(smd.triangles.empty());
            for (const std::string& texture : smd.textures) {
                // Texture names from the .smd are resolved through $cdtexture, not $cd, so the two
                // directories may differ.
                const std::string bytes = test::read_bytes(folder / qc.cdtexture / texture);
                // read_bytes gives a std::string, so its characters are viewed as bytes for the
                // skin reader.
                const SkinImage skin = parse_skin_bmp(
                    std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                    texture);
                EXPECT_GT(skin.width * skin.height, 0);
            }
        }
    }
    // A floor on the number of scripts keeps an empty or moved fixture tree from passing with
    // nothing read.
    EXPECT_GE(scripts, 7U);
}

TEST(StudioSourcesQc, TokenizesAsTheCompiler) {
    // One script exercises the tokenizer: a block comment spanning lines (its "$gamma 9" is
    // ignored), CRLF line ends, quoted names with spaces, the three line-comment forms, trailing
    // text after a number, and option keywords in mixed case.
    const std::string text = "/* a banner $gamma 9\r\n"
                             "  with \"quotes\" */\r\n"
                             "$modelname \"my model.mdl\" // a comment\r\n"
                             "$cd\x80"
                             "dir\xff\r\n" // bytes from 0x80 on separate tokens
                             "$gamma 2.5x;comment\r\n"
                             "# $flags 7\r\n"
                             "; $flags 8\r\n"
                             "// $flags 9\r\n"
                             "$flags 12#3\r\n"
                             "$body studio \"part one\" REVERSE Scale 3\r\n"
                             "\t$sequence idle part fps 15.5 LOOP\r\n"
                             "$cdtexture \"tex dir\n$flags 5";
    const QcScript qc = parse_qc(text, "test.qc");
    EXPECT_EQ(qc.modelname, "my model.mdl");
    // The bytes 0x80 and 0xff around "dir" are dropped and "dir" is the token that remains.
    EXPECT_EQ(qc.cd, "dir");
    // "2.5x;comment" gives 2.5 with no error about extra arguments: the number stops at the first
    // character that cannot continue it.
    EXPECT_EQ(qc.gamma, 2.5F);
    // Of the four $flags lines only "12#3" counts; the ones behind '#', ';' and '//' are comments,
    // and the value stops at '#'.
    EXPECT_EQ(qc.flags, 12);
    // An unclosed quote runs to the end of the text, line ends included.
    EXPECT_EQ(qc.cdtexture, "tex dir\n$flags 5");
    ASSERT_EQ(qc.bodies.size(), 1U);
    EXPECT_EQ(qc.bodies[0].smd, "part one");
    // REVERSE, Scale and LOOP are accepted in any case, while commands are not: "$MODELNAME" is
    // refused in the error test below.
    EXPECT_TRUE(qc.bodies[0].reverse);
    EXPECT_EQ(qc.bodies[0].scale, 3.0F);
    ASSERT_EQ(qc.sequences.size(), 1U);
    EXPECT_EQ(qc.sequences[0].label, "idle");
    EXPECT_EQ(qc.sequences[0].fps, 15.5F);
    EXPECT_TRUE(qc.sequences[0].loop);
    // With no $origin at all the rotation is 0 degrees, and the quarter turn added by the compiler
    // gives π/2.
    EXPECT_EQ(qc.sequences[0].zrotation, static_cast<float>(std::numbers::pi / 2));
}

TEST(StudioSourcesQc, OriginScaleAndAdjustFollowTheOrderOfCommands) {
    // The script traces how state carries from command to command: $origin and $scale are current
    // values copied into each later $body or $sequence, and a $texrendermode records how many
    // $body commands came before it.
    const std::string text = "$modelname m.mdl\n"
                             "$origin 1 2 3 10\n"
                             "$origin 4 5 6\n" // keeps the rotation of the line before
                             "$scale 0.75\n"
                             "$texrendermode A.bmp additive\n"
                             "$body b1 s1\n"
                             "$sequence q1 s1\n"
                             "$origin 7 8 9\n"
                             "$body b2 s2 scale 2\n"
                             "$texrendermode B.bmp masked\n"
                             "$sequence q2 s2\n"
                             "$body b3 s3\n";
    const QcScript qc = parse_qc(text, "order.qc");
    ASSERT_EQ(qc.texture_modes.size(), 2U);
    EXPECT_EQ(qc.texture_modes[0].flag, STUDIO_FLAG_ADDITIVE);
    // "A.bmp" comes before any $body, so 0; "B.bmp" follows b1 and b2, so 2.
    EXPECT_EQ(qc.texture_modes[0].bodies_before, 0U);
    EXPECT_EQ(qc.texture_modes[1].texture, "B.bmp");
    EXPECT_EQ(qc.texture_modes[1].bodies_before, 2U);
    ASSERT_EQ(qc.sequences.size(), 2U);
    // q1 takes the origin current at its line: the second $origin replaced the position 1 2 3 but,
    // having only three numbers, kept the rotation 10.
    expect_float3(qc.sequences[0].origin, {4, 5, 6});
    EXPECT_EQ(qc.sequences[0].zrotation, zrotation_of(10.0));
    EXPECT_EQ(qc.sequences[0].scale, 0.75F);
    expect_float3(qc.sequences[1].origin, {7, 8, 9});
    // "$origin 7 8 9" has no fourth number either, so q2 still has the rotation 10.
    EXPECT_EQ(qc.sequences[1].zrotation, zrotation_of(10.0));
    ASSERT_EQ(qc.bodies.size(), 3U);
    // b1 comes before any $sequence, so its adjust stays zero; its scale is the $scale 0.75 read
    // before it.
    expect_float3(qc.bodies[0].adjust, {0, 0, 0});
    EXPECT_EQ(qc.bodies[0].scale, 0.75F);
    // The offset of the last $sequence, not the $origin read since.
    expect_float3(qc.bodies[1].adjust, {4, 5, 6});
    // The "scale 2" option on the $body line wins over the current $scale for that body alone; b3
    // gets 0.75 again.
    EXPECT_EQ(qc.bodies[1].scale, 2.0F);
    expect_float3(qc.bodies[2].adjust, {7, 8, 9});
    EXPECT_EQ(qc.bodies[2].scale, 0.75F);
}

// $scale tokens are read the way C's atof reads: the longest numeric prefix, 0 when there is none,
// and no error for trailing text.
TEST(StudioSourcesQc, ReadsNumbersAsAtof) {
    struct Case {
        std::string token;
        float value;
    };
    // Worth noting: "0x10", "inf" and "-nan" all give 0, so hex and the special values are not
    // recognised; "1e" gives 1 because the dangling exponent is not part of the prefix; "1e-999"
    // underflows to 0 without an error; "16777217" is 2^24 + 1, which a float cannot hold, and the
    // tie rounds to the even 16777216.
    const Case cases[] = {
        {"1.5", 1.5F},      {"+2", 2.0F},     {"\" 3\"", 3.0F}, {"-0", -0.0F},
        {".5", 0.5F},       {"5.", 5.0F},     {"1e3", 1000.0F}, {"1e", 1.0F},
        {"2.5e-1x", 0.25F}, {"abc", 0.0F},    {"0x10", 0.0F},   {"inf", 0.0F},
        {"-nan", 0.0F},     {"1e-999", 0.0F}, {"0.1", 0.1F},    {"16777217", 16777216.0F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        const QcScript qc =
            parse_qc("$modelname m\n$scale " + c.token + "\n$body b s\n$sequence q s\n", "n.qc");
        // Bits are compared so that "-0" must keep its sign.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(qc.bodies[0].scale),
                  std::bit_cast<std::uint32_t>(c.value));
    }
    // $flags is read as an integer with the same prefix rule, and overflow clamps to the int
    // limits instead of wrapping.
    const auto flags_of = [](const std::string& token) {
        return parse_qc("$modelname m\n$flags " + token + "\n$body b s\n$sequence q s\n", "f.qc")
            .flags;
    };
    EXPECT_EQ(flags_of("-5"), -5);
    EXPECT_EQ(flags_of("x"), 0);
    EXPECT_EQ(flags_of("99999999999999999999"), std::numeric_limits<int>::max());
    EXPECT_EQ(flags_of("-99999999999999999999"), std::numeric_limits<int>::min());
}

TEST(StudioSourcesQc, RefusesWhatTheCompilerCannotRead) {
    struct Case {
        std::string line; // between $modelname and a $body and $sequence
        std::string message;
    };
    const Case cases[] = {
        {"$bogus 1", "bad.qc: line 2: unknown command '$bogus'"},
        {"$MODELNAME x", "line 2: unknown command '$MODELNAME'"},
        {"$scale", "line 2: $scale needs a scale"},
        {"$origin 1 2", "line 2: $origin needs three coordinates"},
        {"$bbox 1 2 3 4 5", "line 2: $bbox needs six coordinates"},
        {"$texrendermode A.bmp", "line 2: $texrendermode needs a render mode"},
        {"$texrendermode A.bmp Masked", "line 2: render mode 'Masked' (only masked or additive)"},
        {"$body studio", "line 2: $body needs a .smd name"},
        {"$body studio smd flip", "line 2: unknown option 'flip'"},
        {"$body studio smd scale", "line 2: $body needs a number after scale"},
        {"$sequence q s fps", "line 2: $sequence needs a number after fps"},
        {"$sequence q s blend", "line 2: unknown option 'blend'"},
        {"$gamma 1 2", "line 2: unexpected '2' after the arguments of $gamma"},
        {"$cd a\n$cd b", "line 3: a second $cd"},
        {"$scale 1e39", "line 2: $scale: a scale out of range of a float"},
        {"$origin 0 0 0 1e308", "line 2: $origin: the rotation out of range of a float"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string text = "$modelname m\n" + c.line + "\n$body b s\n$sequence q s\n";
        // find() matches a substring, so most cases list only the tail of the message; the first
        // case also checks the "bad.qc:" prefix. The streamed part re-runs the parse only when the
        // expectation fails, to show the actual text.
        EXPECT_NE(parse_error_of([&] { (void)parse_qc(text, "bad.qc"); }).find(c.message),
                  std::string::npos)
            << parse_error_of([&] { (void)parse_qc(text, "bad.qc"); });
    }
    // The checks for required commands run in the order $modelname, $body, $sequence: the empty
    // script reports the $modelname first. These messages carry no line number and are compared
    // exactly.
    const Case missing[] = {
        {"$body b s\n$sequence q s\n", "bad.qc: the script has no $modelname"},
        {"$modelname m\n$sequence q s\n", "bad.qc: the script has no $body"},
        {"$modelname m\n$body b s\n", "bad.qc: the script has no $sequence"},
        {"", "bad.qc: the script has no $modelname"},
    };
    for (const Case& c : missing) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(parse_error_of([&] { (void)parse_qc(c.line, "bad.qc"); }), c.message);
    }
}

// ------------------------------------------------------------------------------------------
// .smd

// Everything the reader keeps, floats by their bits, for comparing two reads.
std::string dump(const SmdFile& file) {
    // Every field is written, floats by their bits, so two dumps are equal only when the two reads
    // match in every bit, signs of zero included.
    std::ostringstream out;
    const auto put = [&](const Float3& v) {
        for (const float c : v) {
            out << ' ' << std::bit_cast<std::uint32_t>(c);
        }
    };
    for (const SmdNode& node : file.nodes) {
        out << "node " << node.name << ' ' << node.parent << '\n';
    }
    for (const SmdFrame& frame : file.skeleton) {
        out << "time " << frame.time << '\n';
        for (const SmdBonePose& pose : frame.bones) {
            out << pose.bone;
            put(pose.position);
            put(pose.rotation);
            out << '\n';
        }
    }
    for (const std::string& texture : file.textures) {
        out << "texture " << texture << '\n';
    }
    for (const SmdTriangle& triangle : file.triangles) {
        out << "triangle " << triangle.texture << '\n';
        for (const SmdCorner& corner : triangle.corners) {
            out << corner.bone;
            put(corner.position);
            put(corner.normal);
            // u and v are packed into a Float3 with a 0 third component so the same printer serves
            // them.
            put({corner.u, corner.v, 0.0F});
            out << '\n';
        }
    }
    return out.str();
}

// The text covers quoted node names with extra spaces, a stray line between blocks that is read
// without error, a frame that lists only one bone, a corner line with extra fields, a texture line
// with trailing blank and control bytes, and texture names that differ only in case.
const std::string SMALL_SMD = "version 1\n"
                              "nodes\n"
                              "0 \"root bone\" -1\n"
                              "  1 \"child\"  0  \n"
                              "end\n"
                              "\n"
                              "a line the compiler calls an unknown studio command\n"
                              "skeleton\n"
                              "time 0\n"
                              "0 0.1 -2.5 +3 0 1.5707964 -0\n"
                              "1 1e2 0 0 0 0 0\n"
                              "time 4\n"
                              "0 0 0 0 0 0 0\n"
                              "end\n"
                              "triangles\n"
                              "Crate.bmp\n"
                              "0 0.1 0.2 0.3 0 0 1 0.25 0.75\n"
                              "1\t-64.125 1e-50 7 0 -1 0 1 0\n"
                              "0 1 2 3 1 0 0 0.5 0.5 1 0 1.0\n" // fields past the ninth: unread
                              "{grate.BMP \t\x7f\x80\n"
                              "0 0 0 0 0 0 1 0 0\n"
                              "0 0 0 0 0 0 1 0 0\n"
                              "0 0 0 0 0 0 1 0 0\n"
                              "crate.bmp\n"
                              "0 0 0 0 0 0 1 0 0\n"
                              "0 0 0 0 0 0 1 0 0\n"
                              "0 0 0 0 0 0 1 0 0\n"
                              "Crate.bmp\n"
                              "0 0 0 0 0 0 1 0 0\n"
                              "0 0 0 0 0 0 1 0 0\n"
                              "0 0 0 0 0 0 1 0 0\n"
                              "end\n";

TEST(StudioSourcesSmd, ReadsBlocksWithExactFloats) {
    // Parsing from a std::string literal works because parse_smd takes the text, and the name is
    // used only in messages.
    const SmdFile smd = parse_smd(SMALL_SMD, "small.smd");
    ASSERT_EQ(smd.nodes.size(), 2U);
    EXPECT_EQ(smd.nodes[0].name, "root bone");
    EXPECT_EQ(smd.nodes[0].parent, -1);
    EXPECT_EQ(smd.nodes[1].name, "child");
    EXPECT_EQ(smd.nodes[1].parent, 0);

    ASSERT_EQ(smd.skeleton.size(), 2U);
    EXPECT_EQ(smd.skeleton[0].time, 0);
    ASSERT_EQ(smd.skeleton[0].bones.size(), 2U);
    EXPECT_EQ(smd.skeleton[0].bones[0].bone, 0);
    expect_float3(smd.skeleton[0].bones[0].position, {0.1F, -2.5F, 3.0F});
    // The rotation's "-0" keeps its sign, which expect_float3 checks by bits.
    expect_float3(smd.skeleton[0].bones[0].rotation, {0.0F, 1.5707964F, -0.0F});
    EXPECT_EQ(smd.skeleton[0].bones[1].bone, 1);
    expect_float3(smd.skeleton[0].bones[1].position, {100.0F, 0, 0});
    EXPECT_EQ(smd.skeleton[1].time, 4);
    // The frame at time 4 lists only bone 0, so a frame does not have to cover every node.
    EXPECT_EQ(smd.skeleton[1].bones.size(), 1U);

    // Exact spellings, in order of first use; the trailing blank and bytes went.
    EXPECT_EQ(smd.textures, (std::vector<std::string>{"Crate.bmp", "{grate.BMP", "crate.bmp"}));
    ASSERT_EQ(smd.triangles.size(), 4U);
    // Triangle 3 uses "Crate.bmp" again and gets index 0, while "crate.bmp" got its own index 2:
    // names are matched with case.
    EXPECT_EQ(smd.triangles[0].texture, 0U);
    EXPECT_EQ(smd.triangles[1].texture, 1U);
    EXPECT_EQ(smd.triangles[2].texture, 2U);
    EXPECT_EQ(smd.triangles[3].texture, 0U);
    const auto& corners = smd.triangles[0].corners;
    EXPECT_EQ(corners[0].bone, 0);
    expect_float3(corners[0].position, {0.1F, 0.2F, 0.3F});
    expect_float3(corners[0].normal, {0, 0, 1});
    EXPECT_EQ(corners[0].u, 0.25F);
    EXPECT_EQ(corners[0].v, 0.75F);
    EXPECT_EQ(corners[1].bone, 1);
    expect_float3(corners[1].position, {-64.125F, 0.0F, 7.0F}); // 1e-50 is too small: 0
    expect_float3(corners[1].normal, {0, -1, 0});
    // Corner 2 is the line with twelve fields; u and v come from the eighth and ninth.
    EXPECT_EQ(corners[2].u, 0.5F);
    EXPECT_EQ(corners[2].v, 0.5F);
}

// Corner lines as Brushcast writes them take a quicker path: every number must still be the
// correctly rounded float of its text, halfway cases and the longest numbers included.
TEST(StudioSourcesSmd, SixDecimalNumbersAreCorrectlyRounded) {
    // Fixed cases cover both zeros, 2^24 + 1 and 2^25 - 1 (ties and near-ties in float rounding),
    // and the longest nine-digit whole part.
    std::vector<std::string> numbers{"0.000000",        "-0.000000",        "16777217.000000",
                                     "0.100000",        "999999999.999999", "-1234567.890123",
                                     "33554431.000000", "1.000000"};
    // A fixed seed keeps the random numbers the same on every run.
    std::mt19937_64 random(7);
    for (int i = 0; i < 3000; ++i) {
        // The whole part is below 2^k for a random k from 0 to 29, so short and long numbers both
        // occur; the fraction is always six zero-padded digits.
        const std::uint64_t whole = random() % (std::uint64_t{1} << (random() % 30));
        char text[32];
        std::snprintf(text, sizeof text, "%s%llu.%06llu", random() % 2 != 0 ? "-" : "",
                      static_cast<unsigned long long>(whole),
                      static_cast<unsigned long long>(random() % 1000000));
        numbers.emplace_back(text);
    }
    std::string smd = "version 1\nnodes\n0 \"root\" -1\nend\ntriangles\n";
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        smd += "T.bmp\n";
        for (int corner = 0; corner < 3; ++corner) {
            // Each line is tab-separated with six decimals; u takes the next number in the list,
            // wrapping at the end, so every number also appears in a u field, though only position
            // x is checked below.
            smd += "0\t" + numbers[i] + " 0.000000 0.000000\t0.000000 0.000000 1.000000\t" +
                   numbers[(i + 1) % numbers.size()] + " 0.500000\n";
        }
    }
    const SmdFile file = parse_smd(smd + "end\n", "numbers.smd");
    ASSERT_EQ(file.triangles.size(), numbers.size());
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        SCOPED_TRACE(numbers[i]);
        const std::string& text = numbers[i];
        // from_chars gives the correctly rounded float of the digits. The sign is stripped and
        // applied afterwards, so "-0.000000" gives -0.0 and its bits must match.
        float expected = 0.0F;
        const bool negative = text.front() == '-';
        std::from_chars(text.data() + (negative ? 1 : 0), text.data() + text.size(), expected);
        expected = negative ? -expected : expected;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(file.triangles[i].corners[0].position[0]),
                  std::bit_cast<std::uint32_t>(expected));
    }
}

TEST(StudioSourcesSmd, CrLfLinesReadAsLf) {
    // Every LF becomes CRLF, and the full dump must equal the LF read in every field.
    std::string crlf;
    for (const char c : SMALL_SMD) {
        crlf += c == '\n' ? "\r\n" : std::string(1, c);
    }
    EXPECT_EQ(dump(parse_smd(crlf, "crlf.smd")), dump(parse_smd(SMALL_SMD, "lf.smd")));
}

TEST(StudioSourcesSmd, EmptyTextureNameSkipsItsTriangle) {
    // After trimming, this texture line is empty, so its triangle is dropped: the lines after it
    // are passed over without checks, and reading goes on at "A.bmp".
    const std::string text = "version 1\nnodes\n0 \"root\" -1\nend\ntriangles\n"
                             " \t\x01\xfe\n"
                             "not a corner line\n"
                             "end\n" // read as a corner line of the skipped triangle
                             "\n"
                             "A.bmp\n"
                             "0 1 2 3 0 0 1 0 0\n"
                             "0 1 2 3 0 0 1 0 0\n"
                             "0 1 2 3 0 0 1 0 0\n"; // no "end": the file's end ends the block
    const SmdFile smd = parse_smd(text, "skip.smd");
    EXPECT_EQ(smd.textures, (std::vector<std::string>{"A.bmp"}));
    ASSERT_EQ(smd.triangles.size(), 1U);
    // Only the kept triangle is in the result, so corner 2 of triangle 0 is the last line of the
    // text.
    EXPECT_EQ(smd.triangles[0].corners[2].position[2], 3.0F);
}

TEST(StudioSourcesSmd, RefusesWhatTheCompilerCannotRead) {
    const std::string nodes = "version 1\nnodes\n0 \"root\" -1\n1 \"b\" 0\nend\n";
    const std::string corner = "0 0 0 0 0 0 1 0 0\n";
    const std::string triangle_head = nodes + "triangles\nA.bmp\n";
    struct Case {
        std::string text;
        std::string message;
    };
    // Unlike the .qc reader, corner numbers must be complete and finite: nan, inf and values
    // beyond float range are errors, and a bone index must be a whole number. A cut-off triangle
    // is reported at its texture line when the file ends, but at the line of the interrupting
    // "end".
    const Case cases[] = {
        {triangle_head + corner + corner + "2 0 0 0 0 0 1 0 0\n",
         "bad.smd: line 10: bone 2 names no node (the file has 2)"},
        {triangle_head + corner + corner + "0 0 0 0 0 0 1 0\n",
         "line 10: a corner line is BONE X Y Z NX NY NZ U V"},
        {triangle_head + corner + "0 nan 0 0 0 0 1 0 0\n",
         "line 9: position 'nan' is not a number"},
        {triangle_head + corner + "0 0 0 0 0 0 inf 0 0\n", "line 9: normal 'inf' is not a number"},
        {triangle_head + corner + "0 0 0 1e39 0 0 1 0 0\n",
         "line 9: position '1e39' is out of range"},
        {triangle_head + "0.5 0 0 0 0 0 1 0 0\n", "line 8: bone '0.5' is not a number"},
        {triangle_head + corner + corner, "line 7: the triangle is cut off by the end of the file"},
        {triangle_head + corner + "end\n", "line 9: the triangle is cut off by 'end'"},
        {nodes + "triangles\n" + std::string(60, 'x') + ".bmp\n" + corner + corner + corner,
         "line 7: texture name of 64 bytes (at most 63)"},
        {nodes + "triangles\nA.tga\n" + corner + corner + corner,
         "line 7: texture 'A.tga' is not a .bmp (only .bmp textures are read)"},
        {"version 2\n", "bad.smd: line 1: version 2 (only version 1 is read)"},
        {"\nnodes\n", "line 2: the file must start with 'version 1'"},
        {"", "bad.smd: no 'version 1' line (the file is empty)"},
        {"version 1\nnodes\n1 \"a\" -1\nend\n", "line 3: node 1 where node 0 comes next"},
        {"version 1\nnodes\n0 \"a\" 0\nend\n", "line 3: node 0 has parent 0"},
        {"version 1\nnodes\n0 a -1\nend\n", "line 3: a node line is INDEX \"NAME\" PARENT"},
        {nodes + "nodes\n", "line 6: a second 'nodes' block"},
        {nodes + "skeleton\n0 0 0 0 0 0 0\n", "line 7: a bone line before any 'time' line"},
        {nodes + "skeleton\ntime 0\n5 0 0 0 0 0 0\n", "line 8: bone 5 names no node"},
        {nodes + "skeleton\ntime 0\n0 0 0 0 0 0\n", "line 8: a bone line is BONE X Y Z RX RY RZ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const std::string error = parse_error_of([&] { (void)parse_smd(c.text, "bad.smd"); });
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    // 63 bytes is the longest name.
    const std::string name63 = std::string(59, 'x') + ".bmp";
    EXPECT_EQ(parse_smd(nodes + "triangles\n" + name63 + "\n" + corner + corner + corner, "ok.smd")
                  .textures.front(),
              name63);
}

// ------------------------------------------------------------------------------------------
// .bmp

struct BmpFields {
    std::int32_t width = 5;
    std::int32_t height = 3;
    std::uint32_t info_size = 40;
    std::uint16_t planes = 1;
    std::uint16_t bit_count = 8;
    std::uint32_t compression = 0;
    std::uint32_t colours_used = 200;
    std::uint16_t reserved = 0;
    std::int64_t size_change = 0; // added to the true file size in bfSize
    std::size_t cut = 0;          // bytes removed from the end (bfSize counts them)
};

// Stores little-endian, low byte first, as the .bmp headers use.
void put_u16(Bytes& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Colour i of the table is (red i, green 255 - i, blue i ^ 0x55); stored row k (from the
// bottom) holds 10k + x at column x and 0xEE in its padding.
Bytes build_bmp(const BmpFields& fields) {
    // A colours-used count of 0 means a full 256-entry table; any other count, even one above 256,
    // is written out so the reader sees the table it claims.
    const std::size_t colours = fields.colours_used == 0 ? 256 : fields.colours_used;
    // Zero or negative sizes are built as 1 so the buffer stays valid; the header still carries
    // the given values.
    const std::size_t width = fields.width > 0 ? static_cast<std::size_t>(fields.width) : 1;
    const std::size_t height = fields.height > 0 ? static_cast<std::size_t>(fields.height) : 1;
    // Rows are padded to a multiple of 4 bytes: width 5 gives a stride of 8.
    const std::size_t stride = (width + 3) / 4 * 4;
    // Over 4096 pixels only one row is built, so the 100000 x 100000 case allocates no more than a
    // row's worth of pixel bytes; the reader must refuse it from the header alone.
    const std::size_t rows = width * height <= 4096 ? height : 1;
    // Layout: a 14-byte file header and a 40-byte info header (54 bytes), then 4 bytes per colour,
    // then the rows.
    Bytes bytes(54 + 4 * colours + stride * rows, 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    // bfSize at offset 2 is computed before the cut, so a cut file still claims its full size
    // unless size_change lowers it too.
    test::put_u32(
        bytes, 2,
        static_cast<std::uint32_t>(static_cast<std::int64_t>(bytes.size()) + fields.size_change));
    put_u16(bytes, 6, fields.reserved);
    test::put_u32(bytes, 10, 0); // the offset field: not used
    test::put_u32(bytes, 14, fields.info_size);
    test::put_u32(bytes, 18, static_cast<std::uint32_t>(fields.width));
    test::put_u32(bytes, 22, static_cast<std::uint32_t>(fields.height));
    put_u16(bytes, 26, fields.planes);
    put_u16(bytes, 28, fields.bit_count);
    test::put_u32(bytes, 30, fields.compression);
    // Colours-used sits at offset 46 of the file, inside the info header.
    test::put_u32(bytes, 46, fields.colours_used);
    // Entries are stored blue, green, red, then a zero byte: colour 1 is stored as 0x54, 254, 1,
    // 0.
    for (std::size_t i = 0; i < colours; ++i) {
        const auto v = static_cast<std::uint8_t>(i);
        bytes[54 + 4 * i] = static_cast<std::uint8_t>(v ^ 0x55);
        bytes[54 + 4 * i + 1] = static_cast<std::uint8_t>(255 - v);
        bytes[54 + 4 * i + 2] = v;
    }
    for (std::size_t k = 0; k < rows; ++k) {
        for (std::size_t x = 0; x < stride; ++x) {
            // Stored row 2, column 4 holds 24; the padding bytes hold 0xEE, so a reader that drops
            // or keeps them is visible.
            bytes[54 + 4 * colours + k * stride + x] =
                x < width ? static_cast<std::uint8_t>(10 * k + x) : 0xEE;
        }
    }
    bytes.resize(bytes.size() - fields.cut);
    return bytes;
}

TEST(StudioSourcesSkin, ReadsRowsTopDownWithAShortColourTable) {
    const BmpFields fields;
    const SkinImage skin = parse_skin_bmp(build_bmp(fields), "skin.bmp");
    EXPECT_EQ(skin.width, 5);
    EXPECT_EQ(skin.height, 3);
    // The pixels keep the padded stride of 8, padding included, not the width of 5.
    ASSERT_EQ(skin.pixels.size(), 8U * 3U);
    for (std::size_t row = 0; row < 3; ++row) {
        for (std::size_t x = 0; x < 8; ++x) {
            // Output row 0 is stored row 2, the last in the file: .bmp rows are kept bottom-up and
            // the reader turns them top-down.
            const std::size_t stored = 2 - row;
            EXPECT_EQ(skin.pixels[row * 8 + x], x < 5 ? 10 * stored + x : 0xEE)
                << "row " << row << " column " << x;
        }
    }
    for (std::size_t i = 0; i < 256; ++i) {
        const auto v = static_cast<std::uint8_t>(i);
        // The palette comes back as RGB triples for all 256 entries, and the 56 entries the file
        // does not hold read as black.
        const std::array<std::uint8_t, 3> expected =
            i < 200 ? std::array<std::uint8_t, 3>{v, static_cast<std::uint8_t>(255 - v),
                                                  static_cast<std::uint8_t>(v ^ 0x55)}
                    : std::array<std::uint8_t, 3>{0, 0, 0};
        for (std::size_t c = 0; c < 3; ++c) {
            EXPECT_EQ(skin.palette[3 * i + c], expected[c]) << "colour " << i << "." << c;
        }
    }
}

TEST(StudioSourcesSkin, ReadsWhatTheImageWriterWrites) {
    // An image from the library's own .bmp writer must read back: width 3 pads to a stride of 4,
    // and only the first 3 columns of each row are compared.
    const IndexedImage image = test::test_image(3, 2, 7);
    const SkinImage skin = parse_skin_bmp(encode_bmp8(image), "written.bmp");
    ASSERT_EQ(skin.pixels.size(), 4U * 2U);
    for (std::size_t row = 0; row < 2; ++row) {
        for (std::size_t x = 0; x < 3; ++x) {
            EXPECT_EQ(skin.pixels[row * 4 + x], image.pixels[row * 3 + x]);
        }
    }
    for (std::size_t i = 0; i < 256; ++i) {
        for (std::size_t c = 0; c < 3; ++c) {
            EXPECT_EQ(skin.palette[3 * i + c], image.palette[i][c]);
        }
    }
}

TEST(StudioSourcesSkin, RefusesWhatTheCompilerCannotRead) {
    struct Case {
        BmpFields fields;
        std::string message;
    };
    // Each case starts from the valid defaults and changes one or two fields, so only the fault
    // under test is present.
    const auto with = [](auto change) {
        BmpFields fields;
        change(fields);
        return fields;
    };
    // Traced sizes: the table ends at 854, and the rows need 24 bytes. A cut of 8 with bfSize 870
    // leaves 16; bfSize 879 passes the 878 bytes present; bfSize 18 ends before the table, so 0
    // remains. A cut of 778 leaves 100 bytes, inside the table, and a cut of 858 leaves 20, inside
    // the headers. Zero and negative heights are both refused.
    const Case cases[] = {
        {with([](BmpFields& s) { s.bit_count = 16; }),
         "skin.bmp: not an 8-bit uncompressed .bmp (16 bits per pixel)"},
        {with([](BmpFields& s) { s.compression = 1; }),
         "skin.bmp: not an 8-bit uncompressed .bmp (compression 1)"},
        {with([](BmpFields& s) {
             s.cut = 8;
             s.size_change = -8;
         }),
         "skin.bmp: the pixel rows need 24 bytes after the colour table, bfSize 870 leaves 16"},
        {with([](BmpFields& s) { s.size_change = 1; }),
         "skin.bmp: bfSize 879 passes the end of the data (878 bytes)"},
        {with([](BmpFields& s) { s.size_change = -860; }), "bfSize 18 leaves 0"},
        {with([](BmpFields& s) { s.colours_used = 300; }),
         "skin.bmp: colour table of 300 entries (at most 256)"},
        {with([](BmpFields& s) { s.height = 0; }), "skin.bmp: image of 5 x 0 (width and height"},
        {with([](BmpFields& s) { s.height = -3; }), "image of 5 x -3"},
        {with([](BmpFields& s) { s.width = 0; }), "image of 0 x 3"},
        {with([](BmpFields& s) {
             s.width = 100000;
             s.height = 100000;
         }),
         "skin.bmp: image of 100000 x 100000 is too large"},
        {with([](BmpFields& s) { s.info_size = 108; }), "info header of 108 bytes"},
        {with([](BmpFields& s) { s.planes = 2; }), "2 colour planes"},
        {with([](BmpFields& s) { s.reserved = 1; }), "reserved header fields are not 0"},
        {with([](BmpFields& s) { s.cut = 878 - 100; }), "ends inside its colour table"},
        {with([](BmpFields& s) { s.cut = 878 - 20; }), "ends inside its headers (20 of 54 bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The image is built anew for each case from its fields.
        const Bytes bytes = build_bmp(c.fields);
        const std::string error = parse_error_of([&] { (void)parse_skin_bmp(bytes, "skin.bmp"); });
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    // Four bytes that do not begin with "BM" must fail on the signature, with this exact message.
    const Bytes not_bmp = {'P', 'K', 3, 4};
    EXPECT_EQ(parse_error_of([&] { (void)parse_skin_bmp(not_bmp, "skin.bmp"); }),
              "skin.bmp: not a .bmp file (no \"BM\" signature)");
}

} // namespace
} // namespace brushcast
