#pragma once
// The compile script (.qc) of a studio model as the GoldSrc model compiler reads it, from text
// held in memory; `source` names the file in messages. Whatever the compiler's rules cannot
// read is a ParseError whose text names the file, the line and what is wrong.

#include "studio/float3.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brushcast {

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

} // namespace brushcast
