#pragma once
// What the stock GoldSrc model compiler counts in a written model, and whether it fits the
// limits of that compiler and the engine. Reads the .qc and each body part's .smd with its
// own parser and repeats the compiler's arithmetic (32-bit floats, positions truncated to
// hundredths, normals merged within 2 degrees), so that it shares nothing with the
// converter's own counting.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brushcast::test {

struct StockLimits {
    static constexpr std::size_t triangles = 20000; // per body part
    static constexpr std::size_t positions = 2048;  // per body part
    static constexpr std::size_t normals = 2048;    // per body part
    static constexpr std::size_t body_parts = 32;   // per model
    static constexpr std::size_t textures = 100;    // per model
};

// One triangle of an .smd as written: its texture line and three vertex lines.
struct SmdTriangle {
    std::string texture;
    std::array<std::string, 3> vertices;

    [[nodiscard]] std::string text() const {
        return texture + "\n" + vertices[0] + "\n" + vertices[1] + "\n" + vertices[2] + "\n";
    }
};

struct StockBodyPart {
    std::string name; // as the $body line names it
    std::size_t triangles = 0;
    std::size_t positions = 0;
    std::size_t normals = 0;
    std::vector<SmdTriangle> triangle_list;
    // The triangles (indices into triangle_list) whose corners, as the compiler places them,
    // are equal or on one line: they show nothing.
    std::vector<std::size_t> without_area;

    [[nodiscard]] bool within_limits() const {
        return triangles <= StockLimits::triangles && positions <= StockLimits::positions &&
               normals <= StockLimits::normals;
    }
};

struct StockModelCount {
    std::filesystem::path qc;
    std::vector<StockBodyPart> parts;
    std::size_t textures = 0; // distinct texture names of all parts

    [[nodiscard]] bool within_limits() const {
        if (parts.size() > StockLimits::body_parts || textures > StockLimits::textures) {
            return false;
        }
        for (const StockBodyPart& part : parts) {
            if (!part.within_limits()) {
                return false;
            }
        }
        return true;
    }

    [[nodiscard]] std::size_t total_triangles() const {
        std::size_t total = 0;
        for (const StockBodyPart& part : parts) {
            total += part.triangles;
        }
        return total;
    }

    // One line for the model, one per body part; the measures over a limit are named.
    [[nodiscard]] std::string description() const {
        std::ostringstream text;
        text << qc.filename().string() << ": " << parts.size() << " body parts (limit "
             << StockLimits::body_parts << "), " << textures << " textures (limit "
             << StockLimits::textures << ")\n";
        for (const StockBodyPart& part : parts) {
            text << "  \"" << part.name << "\": " << part.triangles << " triangles, "
                 << part.positions << " positions, " << part.normals << " normals";
            const auto over = [&](std::string_view measure, std::size_t count, std::size_t limit) {
                if (count > limit) {
                    text << "; " << measure << " over " << limit;
                }
            };
            over("triangles", part.triangles, StockLimits::triangles);
            over("positions", part.positions, StockLimits::positions);
            over("normals", part.normals, StockLimits::normals);
            text << "\n";
        }
        return text.str();
    }
};

namespace stock_detail {

inline std::vector<std::string> read_lines(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot open " + path.string());
    }
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

inline std::vector<std::string> words(std::string_view line) {
    std::vector<std::string> out;
    std::istringstream in{std::string(line)};
    for (std::string word; in >> word;) {
        out.push_back(std::move(word));
    }
    return out;
}

// A number as the compiler's sscanf("%f") reads it.
inline float read_float(const char*& at, const std::string& line) {
    char* end = nullptr;
    const float value = std::strtof(at, &end);
    if (end == at) {
        throw std::runtime_error("expected a number in: " + line);
    }
    at = end;
    return value;
}

inline float parse_float(const std::string& text) {
    const char* at = text.c_str();
    return read_float(at, text);
}

// (int)(x * 100) / 100.0 stored into a float: the product in float, the cast truncating
// toward zero, the quotient in double.
inline float truncate_hundredths(float x) {
    const float scaled = x * 100;
    if (!(std::fabs(scaled) < 2147483648.0F)) {
        throw std::runtime_error("coordinate out of the compiler's range");
    }
    return static_cast<float>(static_cast<int>(scaled) / 100.0);
}

struct Vec3f {
    float x = 0;
    float y = 0;
    float z = 0;
};

inline Vec3f normalized(Vec3f v) {
    const auto length = static_cast<float>(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z));
    if (length != 0) {
        const float inverse = 1 / length;
        v.x *= inverse;
        v.y *= inverse;
        v.z *= inverse;
    }
    return v;
}

inline float dot(const Vec3f& a, const Vec3f& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

using Bits3 = std::array<std::uint32_t, 3>;

// Whether three placed corners span no area: their cross product, in double, is zero.
inline bool flat(const std::array<Vec3f, 3>& p) {
    const auto d = [](float a, float b) { return static_cast<double>(a) - static_cast<double>(b); };
    const double ax = d(p[1].x, p[0].x);
    const double ay = d(p[1].y, p[0].y);
    const double az = d(p[1].z, p[0].z);
    const double bx = d(p[2].x, p[0].x);
    const double by = d(p[2].y, p[0].y);
    const double bz = d(p[2].z, p[0].z);
    return ay * bz - az * by == 0.0 && az * bx - ax * bz == 0.0 && ax * by - ay * bx == 0.0;
}

inline Bits3 bits(const Vec3f& v) {
    return {std::bit_cast<std::uint32_t>(v.x), std::bit_cast<std::uint32_t>(v.y),
            std::bit_cast<std::uint32_t>(v.z)};
}

// How the .qc places a body's positions: moved by -offset only when a "$sequence" came
// before its "$body" (the "$origin" turn reaches only the animation), then scaled.
struct Placement {
    Vec3f offset;
    float scale = 1;
};

struct QcBody {
    std::string name;
};

inline std::string quoted_or_word(const std::string& line, const std::vector<std::string>& tokens,
                                  std::size_t index) {
    const std::size_t open = line.find('"');
    if (open != std::string::npos) {
        const std::size_t close = line.find('"', open + 1);
        if (close == std::string::npos) {
            throw std::runtime_error("unterminated name in: " + line);
        }
        return line.substr(open + 1, close - open - 1);
    }
    if (tokens.size() <= index) {
        throw std::runtime_error("no name in: " + line);
    }
    return tokens[index];
}

// Counts one body part's .smd as the compiler does.
inline StockBodyPart count_part(const std::string& name, const std::filesystem::path& smd,
                                const Placement& placement, std::set<std::string>& textures) {
    StockBodyPart part;
    part.name = name;
    std::vector<std::string> lines = read_lines(smd);
    std::size_t at = 0;
    while (at < lines.size() && lines[at] != "triangles") {
        ++at;
    }
    if (at == lines.size()) {
        throw std::runtime_error(smd.string() + " has no triangles section");
    }
    ++at;

    const auto cos_2 = static_cast<float>(std::cos(2.0 * std::numbers::pi / 180.0));

    std::vector<Bits3> positions; // sorted and made unique at the end
    // Only normals of the same texture can merge, so a list per texture scans the same
    // candidates in the same order as one list of all.
    struct TextureNormals {
        std::vector<Vec3f> list;
        // A normal equal to one met before finds a match (itself or the one it joined), as
        // long as it matches itself: a zero normal never does and is added each time.
        std::set<Bits3> seen;
    };
    std::map<std::string, TextureNormals> normals;

    for (; at < lines.size() && lines[at] != "end"; at += 4) {
        if (lines.size() - at < 4) {
            throw std::runtime_error(smd.string() + " ends inside a triangle");
        }
        SmdTriangle triangle;
        triangle.texture = lines[at];
        textures.insert(triangle.texture);
        TextureNormals& texture_normals = normals[triangle.texture];
        std::array<Vec3f, 3> placed{};
        for (std::size_t corner = 0; corner < 3; ++corner) {
            std::string& line = lines[at + 1 + corner];
            const char* cursor = line.c_str();
            (void)read_float(cursor, line); // bone
            Vec3f p;
            p.x = read_float(cursor, line);
            p.y = read_float(cursor, line);
            p.z = read_float(cursor, line);
            Vec3f n;
            n.x = read_float(cursor, line);
            n.y = read_float(cursor, line);
            n.z = read_float(cursor, line);
            (void)read_float(cursor, line); // u
            (void)read_float(cursor, line); // v
            triangle.vertices[corner] = std::move(line);

            const float px = (p.x - placement.offset.x) * placement.scale;
            const float py = (p.y - placement.offset.y) * placement.scale;
            const float pz = (p.z - placement.offset.z) * placement.scale;
            placed[corner] = {truncate_hundredths(px), truncate_hundredths(py),
                              truncate_hundredths(pz)};
            positions.push_back(bits(placed[corner]));

            const Vec3f unit = normalized(n);
            const bool self_match = dot(unit, unit) > cos_2;
            if (self_match && texture_normals.seen.contains(bits(unit))) {
                continue;
            }
            bool joined = false;
            for (const Vec3f& earlier : texture_normals.list) {
                if (dot(unit, earlier) > cos_2) {
                    joined = true;
                    break;
                }
            }
            if (!joined) {
                texture_normals.list.push_back(unit);
            }
            if (self_match) {
                texture_normals.seen.insert(bits(unit));
            }
        }
        if (flat(placed)) {
            part.without_area.push_back(part.triangle_list.size());
        }
        part.triangle_list.push_back(std::move(triangle));
    }
    if (at >= lines.size()) {
        throw std::runtime_error(smd.string() + " has no end line");
    }
    part.triangles = part.triangle_list.size();
    std::sort(positions.begin(), positions.end());
    part.positions = static_cast<std::size_t>(std::unique(positions.begin(), positions.end()) -
                                              positions.begin());
    for (const auto& [texture, texture_normals] : normals) {
        part.normals += texture_normals.list.size();
    }
    return part;
}

} // namespace stock_detail

// The triangles of an .smd as written, without counting anything.
inline std::vector<SmdTriangle> read_smd_triangles(const std::filesystem::path& smd) {
    const std::vector<std::string> lines = stock_detail::read_lines(smd);
    std::size_t at = 0;
    while (at < lines.size() && lines[at] != "triangles") {
        ++at;
    }
    std::vector<SmdTriangle> triangles;
    for (++at; at + 4 <= lines.size() && lines[at] != "end"; at += 4) {
        triangles.push_back({lines[at], {lines[at + 1], lines[at + 2], lines[at + 3]}});
    }
    return triangles;
}

// Reads the .qc ($origin, $scale, $body) and counts each body part's .smd, found beside the
// .qc as "{name}.smd".
inline StockModelCount count_for_stock_compiler(const std::filesystem::path& qc) {
    StockModelCount model;
    model.qc = qc;
    stock_detail::Placement placement;
    stock_detail::Vec3f origin;
    std::vector<std::pair<std::string, stock_detail::Placement>> bodies;
    for (const std::string& line : stock_detail::read_lines(qc)) {
        const std::vector<std::string> tokens = stock_detail::words(line);
        if (tokens.empty()) {
            continue;
        }
        if (tokens[0] == "$origin") {
            if (tokens.size() < 4) {
                throw std::runtime_error("short $origin line: " + line);
            }
            origin = {stock_detail::parse_float(tokens[1]), stock_detail::parse_float(tokens[2]),
                      stock_detail::parse_float(tokens[3])};
        } else if (tokens[0] == "$scale" && tokens.size() > 1) {
            placement.scale = stock_detail::parse_float(tokens[1]);
        } else if (tokens[0] == "$sequence") {
            placement.offset = origin;
        } else if (tokens[0] == "$body") {
            bodies.emplace_back(stock_detail::quoted_or_word(line, tokens, 2), placement);
        }
    }
    std::set<std::string> textures;
    for (const auto& [name, body_placement] : bodies) {
        const std::filesystem::path smd = qc.parent_path() / (name + ".smd");
        model.parts.push_back(stock_detail::count_part(name, smd, body_placement, textures));
    }
    model.textures = textures.size();
    return model;
}

} // namespace brushcast::test
