/*
 * Computes, from a .qc file and the .smd files beside it, the bone rest values, the one stored
 * frame and the sequence box that the model compiler writes, repeating its float rounding step by
 * step. read_qc collects scale, origin, turn, bodies and the first sequence. read_smd pulls from
 * each .smd the root bone's skeleton line and every triangle corner. stock_pose takes the rest
 * values from the first body's skeleton and places the animation frame with placed_frame.
 * set_channels then quantises the frame against the rest values, and set_box turns the bone-space
 * vertices of all bodies by the frame's matrix to get the box.
 */
#include "support/stock_compiler_pose.hpp"

#include "support/stock_compiler_check.hpp"

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace brushcast::test {

namespace {

using stock_detail::read_float;
using stock_detail::read_lines;
using Float3 = std::array<float, 3>;

constexpr double PI = std::numbers::pi;

// The words of a .qc line, a quoted one taken whole without its quotes.
std::vector<std::string> qc_words(const std::string& line) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (true) {
        at = line.find_first_not_of(" \t", at);
        if (at == std::string::npos) {
            return words;
        }
        if (line[at] == '"') {
            const std::size_t close = line.find('"', at + 1);
            // An opening quote without a closing one throws rather than taking the rest of the
            // line.
            if (close == std::string::npos) {
                throw std::runtime_error("unterminated name in: " + line);
            }
            words.push_back(line.substr(at + 1, close - at - 1));
            at = close + 1;
        } else {
            // With no blank after the word, end is npos: substr takes the rest of the line, and at
            // becomes npos, so the next find_first_not_of returns npos and the loop ends.
            const std::size_t end = line.find_first_of(" \t", at);
            words.push_back(line.substr(at, end - at));
            at = end;
        }
    }
}

// One bone's skeleton line: its position and its rotation in radians, the unit that clip_angle and
// frame_matrix expect.
struct SmdBone {
    Float3 position{};
    Float3 rotation{};
};

struct Smd {
    SmdBone skeleton;            // the root at time 0
    std::vector<Float3> corners; // every triangle corner, in file order
};

Float3 read_three(const char*& at, const std::string& line) {
    Float3 v{};
    for (float& c : v) {
        c = read_float(at, line);
    }
    return v;
}

// Walks the lines as a small state machine. A section name opens a section and "end" closes it.
// Node lines are only counted. In the skeleton, every line other than a "time" line whose first
// number is 0 overwrites smd.skeleton, so the last such line wins.
Smd read_smd(const std::filesystem::path& path) {
    const std::vector<std::string> lines = read_lines(path);
    Smd smd;
    std::string section;
    std::size_t nodes = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (section.empty()) {
            if (line == "nodes" || line == "skeleton" || line == "triangles") {
                section = line;
            }
        } else if (line == "end") {
            section.clear();
        } else if (section == "nodes") {
            ++nodes;
        } else if (section == "skeleton" && line.rfind("time", 0) != 0) {
            const char* at = line.c_str();
            if (read_float(at, line) == 0) {
                smd.skeleton = {read_three(at, line), read_three(at, line)};
            }
        } else if (section == "triangles") {
            // Line i is the triangle's texture name and the next three lines are its corners. The
            // bound stops at a file cut short. Adding 3 plus the loop's ++i moves to the next
            // texture line.
            for (std::size_t corner = 1; corner <= 3 && i + corner < lines.size(); ++corner) {
                const char* at = lines[i + corner].c_str();
                (void)read_float(at, lines[i + corner]); // bone
                smd.corners.push_back(read_three(at, lines[i + corner]));
            }
            i += 3;
        }
    }
    // Exactly one node is accepted, so a file with no nodes section also throws.
    if (nodes != 1) {
        throw std::runtime_error(path.string() + ": " + std::to_string(nodes) +
                                 " nodes; only a single bone is covered");
    }
    return smd;
}

// Into [-pi, pi): the subtraction in double, each step stored as float.
float clip_angle(float radians) {
    // Example: 4.0 lies above pi, so it becomes 4.0 - 6.2832 = -2.2832, rounded to float. A value
    // already in range passes both loops unchanged.
    while (radians >= PI) {
        radians = static_cast<float>(radians - 2 * PI);
    }
    while (radians < -PI) {
        radians = static_cast<float>(radians + 2 * PI);
    }
    return radians;
}

// The sine and cosine of a float angle as the compiler takes them: in double, rounded to float.
std::array<float, 2> sin_cos(float radians) {
    const double angle = radians;
    return {static_cast<float>(std::sin(angle)), static_cast<float>(std::cos(angle))};
}

struct Qc {
    float scale = 1;
    Float3 origin{};
    // Default turn of 90 degrees in radians, the same value that an $origin line with a fourth
    // word of 0 gives, since that word has 90 added.
    float zrotation = static_cast<float>(90 * PI / 180);
    std::vector<std::pair<std::filesystem::path, Float3>> bodies; // .smd and its adjust
    std::filesystem::path animation;
};

Qc read_qc(const std::filesystem::path& path) {
    Qc qc;
    bool sequence_read = false;
    Float3 adjust{};
    // Maps an .smd name from the .qc to the file of that name plus ".smd" in the .qc's folder.
    const auto smd = [&](const std::string& name) { return path.parent_path() / (name + ".smd"); };
    for (const std::string& line : read_lines(path)) {
        const std::vector<std::string> words = qc_words(line);
        if (words.empty()) {
            continue;
        }
        if (words[0] == "$scale" && words.size() > 1) {
            qc.scale = stock_detail::parse_float(words[1]);
        } else if (words[0] == "$origin" && words.size() > 3) {
            for (std::size_t k = 0; k < 3; ++k) {
                qc.origin[k] = stock_detail::parse_float(words[k + 1]);
            }
            if (words.size() > 4) {
                qc.zrotation = static_cast<float>((std::atof(words[4].c_str()) + 90.0) * PI / 180);
            }
        } else if (words[0] == "$body" && words.size() > 2) {
            // A $body before any $sequence gets no adjust. One after a $sequence gets the origin
            // that was in force when the last $sequence was read.
            qc.bodies.emplace_back(smd(words[2]), sequence_read ? adjust : Float3{});
        } else if (words[0] == "$sequence" && words.size() > 2) {
            // Only the first $sequence names the animation file. Later ones still update adjust.
            if (!sequence_read) {
                qc.animation = smd(words[2]);
            }
            sequence_read = true;
            adjust = qc.origin;
        }
    }
    if (qc.bodies.empty() || !sequence_read) {
        throw std::runtime_error(path.string() + " has no $body or no $sequence");
    }
    return qc;
}

// Each row ((m0 x + m1 y) + m2 z) + m3, in float.
Float3 transform(const std::array<std::array<float, 4>, 3>& m, const Float3& v) {
    Float3 out{};
    for (std::size_t row = 0; row < 3; ++row) {
        out[row] = m[row][0] * v[0] + m[row][1] * v[1] + m[row][2] * v[2] + m[row][3];
    }
    return out;
}

// The corners of every body in bone space, truncated to hundredths.
std::vector<Float3> bone_space_vertices(const Qc& qc) {
    constexpr std::array<std::array<float, 4>, 3> identity{
        {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
    std::vector<Float3> vertices;
    for (const auto& [path, adjust] : qc.bodies) {
        const Smd smd = read_smd(path);
        // Only a skeleton with all three angles at 0 is handled, because the corners are shifted
        // by the position alone.
        if (smd.skeleton.rotation != Float3{}) {
            throw std::runtime_error(path.string() + ": a turned skeleton is not covered");
        }
        for (const Float3& corner : smd.corners) {
            Float3 p{};
            for (std::size_t k = 0; k < 3; ++k) {
                // Computed in float in this order: (corner - adjust) * scale first, then the
                // scaled skeleton position is subtracted, instead of subtracting the unscaled sum.
                p[k] = (corner[k] - adjust[k]) * qc.scale - smd.skeleton.position[k] * qc.scale;
            }
            Float3 q = transform(identity, p);
            for (float& c : q) {
                c = stock_detail::truncate_hundredths(c);
            }
            vertices.push_back(q);
        }
    }
    return vertices;
}

// The frame's root: moved by the offset, turned about z, scaled; angles clipped.
SmdBone placed_frame(const Qc& qc) {
    // The frame is the animation .smd's root skeleton line. Its position is shifted by the origin,
    // rotated about z and then scaled, in that order, each step in float.
    SmdBone frame = read_smd(qc.animation).skeleton;
    Float3& p = frame.position;
    for (std::size_t k = 0; k < 3; ++k) {
        p[k] = p[k] - qc.origin[k];
    }
    // A standard turn about z: x' = c x - s y and y' = s x + c y, both from the shifted position
    // before it is overwritten.
    const auto [s, c] = sin_cos(qc.zrotation);
    const float x = c * p[0] - s * p[1];
    const float y = s * p[0] + c * p[1];
    p = {x, y, p[2]};
    // The z angle takes the same turn as the position, and all three angles are then clipped into
    // [-pi, pi).
    frame.rotation[2] = frame.rotation[2] + qc.zrotation;
    for (std::size_t k = 0; k < 3; ++k) {
        p[k] = p[k] * qc.scale;
        frame.rotation[k] = clip_angle(frame.rotation[k]);
    }
    return frame;
}

// For each channel, picks a step scale so the frame's offset from the rest value fits an int16.
// The range is widened to the delta only when the delta exceeds ±range. Example: a delta of 10
// gives lo = -128, hi = 128 and scale = 128 / 32767. The step is then trunc(10 * 32767 / 128) =
// 2559. A delta of -200 gives scale = 200 / 32768 and a step of -32768.
void set_channels(StockPose& pose, const SmdBone& frame) {
    for (std::size_t k = 0; k < 6; ++k) {
        const float delta = k < 3 ? frame.position[k] - pose.value[k]
                                  : clip_angle(frame.rotation[k - 3] - pose.value[k]);
        const float range = k < 3 ? 128.0F : static_cast<float>(PI / 8);
        const float lo = delta < -range ? delta : -range;
        const float hi = delta > range ? delta : range;
        pose.scale[k] = -lo > hi ? lo / -32768.0F : hi / 32767.0F;
        // Truncation toward zero, through int, so the stored step never overshoots the delta.
        pose.steps[k] = static_cast<std::int16_t>(static_cast<int>(delta / pose.scale[k]));
    }
}

// The frame's matrix: its angles in degrees (float), then, as the compiler turns degrees into
// a matrix, radians as float and their sines and cosines. Brushcast's frames turn about z
// only; the order of the products for x and y turns is not covered.
std::array<std::array<float, 4>, 3> frame_matrix(const SmdBone& frame) {
    Float3 degrees{};
    for (std::size_t k = 0; k < 3; ++k) {
        degrees[k] = static_cast<float>(double{frame.rotation[k]} * 180 / PI);
    }
    // The degree values are compared after the round trip, so x or y angles that are not exactly 0
    // throw.
    if (degrees[0] != 0 || degrees[1] != 0) {
        throw std::runtime_error("a frame turned about x or y is not covered");
    }
    const auto [s, c] = sin_cos(static_cast<float>(double{degrees[2]} * PI / 180));
    const Float3& p = frame.position;
    return {{{c, -s, 0, p[0]}, {s, c, 0, p[1]}, {0, 0, 1, p[2]}}};
}

void set_box(StockPose& pose, const SmdBone& frame, const std::vector<Float3>& vertices) {
    const auto matrix = frame_matrix(frame);
    // The box starts inverted so that the first vertex sets both ends. With no vertices it stays
    // at 9999 and -9999.
    pose.bbmin = {9999, 9999, 9999};
    pose.bbmax = {-9999, -9999, -9999};
    for (const Float3& vertex : vertices) {
        const Float3 p = transform(matrix, vertex);
        for (std::size_t k = 0; k < 3; ++k) {
            if (p[k] < pose.bbmin[k]) {
                pose.bbmin[k] = p[k];
            }
            if (p[k] > pose.bbmax[k]) {
                pose.bbmax[k] = p[k];
            }
        }
    }
}

} // namespace

// The rest values come from the first $body's skeleton only, positions scaled and angles clipped.
// The frame's steps are deltas from those rest values, and the box uses the frame's matrix on the
// vertices of every body.
StockPose stock_pose(const std::filesystem::path& qc_path) {
    const Qc qc = read_qc(qc_path);
    StockPose pose;
    const Smd first = read_smd(qc.bodies.front().first);
    for (std::size_t k = 0; k < 3; ++k) {
        pose.value[k] = first.skeleton.position[k] * qc.scale;
        pose.value[k + 3] = clip_angle(first.skeleton.rotation[k]);
    }
    const SmdBone frame = placed_frame(qc);
    set_channels(pose, frame);
    set_box(pose, frame, bone_space_vertices(qc));
    return pose;
}

} // namespace brushcast::test
