#pragma once
// The sources of a studio model as the GoldSrc model compiler reads them: the compile script
// (.qc), the triangle files (.smd) and the 8-bit skins (.bmp). Each reader parses text or
// bytes held in memory; `source` names the file in messages. Whatever the compiler's rules
// cannot read is a ParseError whose text names the file and what is wrong.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brushcast {

using Float3 = std::array<float, 3>;

// Texture flags that the script sets.
inline constexpr int STUDIO_FLAG_FLATSHADE = 0x01;
inline constexpr int STUDIO_FLAG_CHROME = 0x02;
inline constexpr int STUDIO_FLAG_ADDITIVE = 0x20;
inline constexpr int STUDIO_FLAG_MASKED = 0x40;

// "$texrendermode TEXTURE masked|additive": creates the texture's entry when it is read.
struct QcTextureMode {
    std::string texture;           // as written, e.g. "{GRATE.bmp"
    int flag = 0;                  // STUDIO_FLAG_MASKED or STUDIO_FLAG_ADDITIVE
    std::size_t bodies_before = 0; // the "$body" lines read before this line
};

// "$body NAME SMD [reverse] [scale N]".
struct QcBody {
    std::string name;     // "studio", "studio2", ...
    std::string smd;      // the file's name without ".smd"
    bool reverse = false; // keep the .smd's corner order (the compiler reverses it otherwise)
    float scale = 1.0F;   // the "$scale" in force, or the line's own "scale N"
    Float3 adjust{};      // the "$origin" offset of the last "$sequence" before this line, else 0
};

// "$sequence LABEL SMD [fps N] [loop]".
struct QcSequence {
    std::string label;
    std::string smd;
    float fps = 30.0F;
    bool loop = false;
    float scale = 1.0F;     // the "$scale" in force
    Float3 origin{};        // the "$origin" offset in force
    float zrotation = 0.0F; // radians: float of (R + 90) * pi / 180, pi / 2 when no R was given
};

// A compile script, its commands executed top to bottom. Numbers are read as C's atof reads
// them and stored as float (the integer of "$flags" as atoi reads it).
struct QcScript {
    std::string modelname; // as written, quotes removed
    std::string cd;        // folder of the .smd files ("" when not given)
    std::string cdtexture; // folder of the .bmp files ("" when not given)
    float gamma = 1.8F;
    int flags = 0;
    Float3 eyeposition{}; // as written (A, B, C)
    bool eyeposition_given = false;
    Float3 bbox_min{};
    Float3 bbox_max{};
    Float3 cbox_min{};
    Float3 cbox_max{};
    std::vector<QcTextureMode> texture_modes; // in script order
    std::vector<QcBody> bodies;
    std::vector<QcSequence> sequences;
};

// Reads a .qc as the compiler does: tokens split at bytes that are <= 32 as signed chars
// (so also at every byte from 0x80 on), "..." quoting, ';', '#' and '//' comments to the end
// of the line; a line whose first token does not start with '$' is skipped. Commands:
// $modelname, $cd, $cdtexture, $cliptotextures, $scale, $origin, $texrendermode, $gamma,
// $flags, $eyeposition, $bbox, $cbox, $body, $sequence; any other is an error. CR LF and LF
// both end a line. Also refused: a token left over on a command's line, a second $cd, and a
// number whose float is not finite (so every float here is finite).
[[nodiscard]] QcScript parse_qc(std::string_view text, std::string_view source);

struct SmdNode {
    std::string name;
    int parent = -1;
};

struct SmdBonePose {
    int bone = 0;
    Float3 position{};
    Float3 rotation{}; // radians
};

struct SmdFrame {
    int time = 0;
    std::vector<SmdBonePose> bones; // in file order
};

struct SmdCorner {
    int bone = 0;
    Float3 position{};
    Float3 normal{};
    float u = 0.0F;
    float v = 0.0F;
};

struct SmdTriangle {
    std::uint32_t texture = 0;          // index into SmdFile::textures
    std::array<SmdCorner, 3> corners{}; // in file order
};

// A triangle file: "version 1", then "nodes", "skeleton" and "triangles" blocks, each ended
// by a line "end". Numbers are read as float (correctly rounded, as %f reads them); a number
// that is not finite, a bone that names no node, a line that is not a full record, a texture
// name of 64 bytes or more or one without the ".bmp" ending (ASCII case-blind) is an error.
// A texture line loses its trailing bytes outside printable ASCII (33 to 126); an empty
// name skips its triangle (its three lines are still read). CR LF and LF both end a line.
// Nodes come in one block, numbered 0, 1, 2, ..., each after its parent (-1 for none).
struct SmdFile {
    std::vector<SmdNode> nodes;         // by index
    std::vector<SmdFrame> skeleton;     // in file order
    std::vector<std::string> textures;  // distinct names (exact bytes), in order of first use
    std::vector<SmdTriangle> triangles; // in file order
};

[[nodiscard]] SmdFile parse_smd(std::string_view text, std::string_view source);

// The float that parse_smd reads from a number "%.6f" wrote, given the number's magnitude as
// a count of millionths and its sign; none where only the text's reading can tell (a count
// of 10^15 or more, or a value exactly halfway between two floats).
[[nodiscard]] std::optional<float> six_decimal_float(std::uint64_t millionths,
                                                     bool negative) noexcept;

// An 8-bit skin as the compiler loads it.
struct SkinImage {
    int width = 0;
    int height = 0;
    // Rows from the top of the image down, each (width + 3) & ~3 bytes (as stored).
    std::vector<std::uint8_t> pixels;
    // 256 x (red, green, blue): the colour table's entries, black where it has none.
    std::array<std::uint8_t, 768> palette{};
};

// Reads a .bmp the compiler accepts: 8 bits per pixel, uncompressed, a 40-byte info header,
// one plane, reserved fields 0, width and height > 0, at most 256 colours (0 meaning 256);
// the pixel rows come right after the colour table (the offset field is not used) and
// bfSize counts the file's bytes: the bytes from the end of the colour table to bfSize must
// hold the rows, and bfSize must not pass the end of the data.
[[nodiscard]] SkinImage parse_skin_bmp(std::span<const std::uint8_t> bytes,
                                       std::string_view source);

} // namespace brushcast
