/*
 * Tests build_command_list, which turns a mesh of triangles into the engine's command list. The
 * list holds commands, each a corner count (negative for a fan) followed by four int16 fields per
 * corner, and ends with a single 0. Lists are checked three ways: against lists the compiler
 * wrote, against ScannedStrips (a slow rewrite of the same choosing rules), and through decode,
 * which must draw every input triangle once with its winding. The helpers at, triangle, records
 * and concat build inputs and expected lists whose fields all follow from small numbers.
 */
#include "studio/stages/strips.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace brushcast {
namespace {

using Record = std::array<std::int16_t, 4>; // vertex, normal, s, t
using RecordTriangle = std::array<Record, 3>;

// A corner whose record fields all follow from one number, so that a swapped field shows.
StripCorner at(int number) {
    // at(5) gives vertex 5, normal 5, s 10, t 15 and zero float bits, so two corners from at are
    // equal exactly when their numbers are.
    const auto n = static_cast<std::int16_t>(number);
    return {n,
            static_cast<std::int16_t>(n % 7),
            static_cast<std::int16_t>(n * 2),
            static_cast<std::int16_t>(n * 3),
            0,
            0};
}

StripTriangle triangle(int a, int b, int c) {
    return {at(a), at(b), at(c)};
}

// Only these four fields reach the list. Corners that differ only in u_bits or v_bits give equal
// records here.
Record record_of(const StripCorner& corner) {
    return {corner.vertex, corner.normal, corner.s, corner.t};
}

// Flattens corners into the list layout, for example records({1, 2}) is {1, 1, 2, 3, 2, 2, 4, 6}.
std::vector<std::int16_t> records(std::initializer_list<int> numbers) {
    std::vector<std::int16_t> list;
    for (const int number : numbers) {
        const Record record = record_of(at(number));
        list.insert(list.end(), record.begin(), record.end());
    }
    return list;
}

// The same triangle whichever corner comes first; a reversed winding stays different.
RecordTriangle smallest_rotation(RecordTriangle corners) {
    // Two rotations plus the original cover all three starting corners. Choosing the lexicographic
    // minimum gives one canonical form that these rotations share.
    RecordTriangle smallest = corners;
    for (int turn = 0; turn < 2; ++turn) {
        std::rotate(corners.begin(), corners.begin() + 1, corners.end());
        smallest = std::min(smallest, corners);
    }
    return smallest;
}

// Counts keep their sign as written; triangles are the expanded drawing order of every command.
struct DecodedList {
    std::vector<int> counts;
    std::vector<RecordTriangle> triangles;
};

// Reads a command list the way the engine draws it, checking its framing on the way.
DecodedList decode(const std::vector<std::int16_t>& list) {
    DecodedList decoded;
    std::size_t at_index = 0;
    // Decoding stops at the first count of 0, which must be the list's last element (checked at
    // the end).
    while (at_index < list.size() && list[at_index] != 0) {
        const int count = list[at_index++];
        const auto corners = static_cast<std::size_t>(std::abs(count));
        EXPECT_GE(corners, 3U);
        EXPECT_LE(corners, 127U);
        EXPECT_LE(at_index + corners * 4, list.size());
        // On bad framing, stop rather than read past the end; the EXPECTs above have already
        // recorded the failure.
        if (corners < 3 || at_index + corners * 4 > list.size()) {
            return decoded;
        }
        std::vector<Record> run(corners);
        for (Record& record : run) {
            std::copy_n(list.begin() + static_cast<std::ptrdiff_t>(at_index), 4, record.begin());
            at_index += 4;
        }
        // A fan draws (first, q+1, q+2). A strip swaps the first two corners on odd steps to keep
        // one winding, so strip 0 1 2 3 draws (0,1,2) then (2,1,3).
        for (std::size_t q = 0; q + 2 < corners; ++q) {
            if (count < 0) {
                decoded.triangles.push_back({run[0], run[q + 1], run[q + 2]});
            } else if (q % 2 == 0) {
                decoded.triangles.push_back({run[q], run[q + 1], run[q + 2]});
            } else {
                decoded.triangles.push_back({run[q + 1], run[q], run[q + 2]});
            }
        }
        decoded.counts.push_back(count);
    }
    // A missing terminator leaves at_index at size, and anything after the 0 leaves it short;
    // either fails here.
    EXPECT_EQ(at_index + 1, list.size()) << "the list must end with its only count of 0";
    return decoded;
}

// Every input triangle is drawn exactly once, with its stored winding.
void expect_every_triangle_once(std::span<const StripTriangle> input,
                                const std::vector<std::int16_t>& list) {
    // Both sides become sorted multisets of rotation-normalised triangles, so a duplicate input
    // triangle must be drawn as many times as it appears.
    std::vector<RecordTriangle> expected;
    for (const StripTriangle& corners : input) {
        expected.push_back(smallest_rotation(
            {record_of(corners[0]), record_of(corners[1]), record_of(corners[2])}));
    }
    std::vector<RecordTriangle> drawn;
    for (const RecordTriangle& corners : decode(list).triangles) {
        drawn.push_back(smallest_rotation(corners));
    }
    std::sort(expected.begin(), expected.end());
    std::sort(drawn.begin(), drawn.end());
    EXPECT_TRUE(drawn == expected) << drawn.size() << " triangles drawn of " << expected.size();
}

std::vector<std::int16_t> concat(std::initializer_list<std::vector<std::int16_t>> parts) {
    std::vector<std::int16_t> list;
    for (const auto& part : parts) {
        list.insert(list.end(), part.begin(), part.end());
    }
    return list;
}

// The cube's mesh as the compiler reads its .smd: vertices and normals numbered by first
// appearance in file order, s and t from a 64-pixel range, corners stored reversed.
std::vector<StripTriangle> read_cube_mesh(const std::filesystem::path& smd) {
    // Lines up to and including "triangles" are skipped.
    std::ifstream file(smd);
    std::string line;
    while (std::getline(file, line) && line != "triangles") {
    }
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<float, 3>> normals;
    // Gives the index of a value's first appearance, by exact float equality and a linear search.
    auto number_of = [](std::vector<std::array<float, 3>>& seen, std::array<float, 3> value) {
        const auto found = std::find(seen.begin(), seen.end(), value);
        if (found == seen.end()) {
            seen.push_back(value);
            return static_cast<std::int16_t>(seen.size() - 1);
        }
        return static_cast<std::int16_t>(found - seen.begin());
    };
    std::vector<StripTriangle> mesh;
    // This getline consumes each triangle's leading line until "end"; three corner lines follow
    // it.
    while (std::getline(file, line) && line != "end") {
        StripTriangle stored;
        // Corners fill slots 2, 1, 0, so the file's first corner is stored last, reversing the
        // winding.
        for (int corner = 2; corner >= 0; --corner) {
            std::getline(file, line);
            std::istringstream fields(line);
            int bone = 0;
            std::array<float, 3> position{};
            std::array<float, 3> normal{};
            float u = 0;
            float v = 0;
            fields >> bone >> position[0] >> position[1] >> position[2] >> normal[0] >> normal[1] >>
                normal[2] >> u >> v;
            // s truncates u * 63 and t is 63 minus truncated v * 63. The raw float bits are kept
            // so corners whose u or v differ only in bits, like -0.0 and 0.0, stay distinct.
            stored[static_cast<std::size_t>(corner)] = {
                number_of(positions, position),
                number_of(normals, normal),
                static_cast<std::int16_t>(u * 63.0F),
                static_cast<std::int16_t>(63 - static_cast<int>(v * 63.0F)),
                std::bit_cast<std::uint32_t>(u),
                std::bit_cast<std::uint32_t>(v)};
        }
        mesh.push_back(stored);
    }
    return mesh;
}

TEST(StudioStripsGolden, CubeMatchesTheCompilersList) {
    const auto smd = std::filesystem::path(BRUSHCAST_SHARED_FIXTURES) / "studiomdl" / "cube" /
                     "expected" / "cube.smd";
    const std::vector<StripTriangle> mesh = read_cube_mesh(smd);
    // Six faces of two triangles each.
    ASSERT_EQ(mesh.size(), 12U);
    // What the SDK compiler wrote for this .smd (expected/cube.mdl, at the mesh's triindex).
    const std::vector<std::int16_t> compiler_list = {
        4, 1, 0, 0,  0,  0, 0, 63, 0, 2, 0, 0, 63, 3, 0, 63, 63, //
        4, 5, 1, 63, 63, 4, 1, 63, 0, 6, 1, 0, 63, 7, 1, 0,  0,  //
        4, 3, 2, 0,  0,  0, 2, 63, 0, 5, 2, 0, 63, 4, 2, 63, 63, //
        4, 7, 3, 63, 63, 1, 3, 63, 0, 6, 3, 0, 63, 2, 3, 0,  0,  //
        4, 4, 4, 63, 63, 0, 4, 63, 0, 7, 4, 0, 63, 1, 4, 0,  0,  //
        4, 2, 5, 0,  0,  3, 5, 63, 0, 6, 5, 0, 63, 5, 5, 63, 63, //
        0};
    // The expected list is six commands of 4 corners: each face becomes one two-triangle strip.
    EXPECT_EQ(build_command_list(mesh), compiler_list);
}

// A ribbon of `count` triangles over vertices 0..count+1, stored so that it is one strip.
std::vector<StripTriangle> ribbon(int count) {
    // Odd triangles swap their first two corners, matching how a strip draws odd steps. ribbon(2)
    // is (0,1,2), (2,1,3).
    std::vector<StripTriangle> mesh;
    for (int q = 0; q < count; ++q) {
        mesh.push_back(q % 2 == 0 ? triangle(q, q + 1, q + 2) : triangle(q + 1, q, q + 2));
    }
    return mesh;
}

TEST(StudioStripsGolden, SmallMeshesFollowTheCompilersChoices) {
    struct Case {
        const char* what;
        std::vector<StripTriangle> mesh;
        std::vector<std::int16_t> list;
    };
    const std::vector<StripTriangle> four = ribbon(4);
    const std::vector<Case> cases = {
        {"one triangle", {triangle(4, 5, 6)}, concat({{3}, records({4, 5, 6}), {0}})},
        {"a closed fan around corner 0 is one fan",
         {triangle(0, 1, 2), triangle(0, 2, 3), triangle(0, 3, 4), triangle(0, 4, 5),
          triangle(0, 5, 6), triangle(0, 6, 1)},
         concat({{-8}, records({0, 1, 2, 3, 4, 5, 6, 1}), {0}})},
        {"a ribbon in stored order is one strip", four,
         concat({{6}, records({0, 1, 2, 3, 4, 5}), {0}})},
        // Each triangle's peak starts at the triangle count (4): once the first triangle
        // gives a run of 4 corners no other is tried, though the ribbon makes a strip of 6.
        {"the peaks start at the triangle count",
         {four[1], four[0], four[2], four[3]},
         concat(
             {{4}, records({1, 3, 2, 4}), {3}, records({0, 1, 2}), {3}, records({4, 3, 5}), {0}})},
        // Triangle 0 links all three edges of triangle 2, so triangle 1 pairs with triangle 3.
        {"a fully linked triangle is passed over",
         {triangle(0, 1, 2), triangle(0, 1, 2), triangle(2, 1, 0), triangle(2, 1, 0)},
         concat({{4}, records({0, 1, 2, 0}), {4}, records({0, 1, 2, 0}), {0}})},
        // Triangle 1 takes the edge 0-1 of triangle 2 that triangle 0 linked already, so the
        // strip from triangle 2 goes on through triangles 1 and 3.
        {"a linked edge is linked again while its triangle has a free edge",
         {triangle(0, 1, 2), triangle(0, 1, 3), triangle(1, 0, 4), triangle(0, 3, 5),
          triangle(6, 7, 8)},
         concat({{5},
                 records({4, 1, 0, 3, 5}),
                 {3},
                 records({0, 1, 2}),
                 {3},
                 records({6, 7, 8}),
                 {0}})},
    };
    // Each case must match its list exactly and still draw every triangle once.
    for (const Case& c : cases) {
        const std::vector<std::int16_t> list = build_command_list(c.mesh);
        EXPECT_EQ(list, c.list) << c.what;
        expect_every_triangle_once(c.mesh, list);
    }
}

// The second triangle's edge from its corner 0 to corner 1 runs 2 to 1, the reverse of the first
// triangle's edge 1 to 2. Only fully equal corners let them join into one strip of 4.
TEST(StudioStripsGolden, CornersAreSharedOnlyWhenEveryFieldIsEqual) {
    StripCorner minus_zero_u = at(2);
    minus_zero_u.u_bits = 0x80000000U;
    StripCorner other_v = at(2);
    other_v.v_bits = 0x3F800000U;
    StripCorner other_normal = at(2);
    other_normal.normal = 5;
    struct Case {
        const char* what;
        StripCorner second_triangles_2; // its edge 2-1 meets the first triangle's 1-2
        std::vector<int> counts;
    };
    const std::vector<Case> cases = {
        {"equal", at(2), {4}},
        {"u of -0.0 against 0.0", minus_zero_u, {3, 3}},
        {"other v", other_v, {3, 3}},
        {"other normal", other_normal, {3, 3}},
    };
    for (const Case& c : cases) {
        const std::vector<StripTriangle> mesh = {triangle(0, 1, 2),
                                                 {c.second_triangles_2, at(1), at(3)}};
        const std::vector<std::int16_t> list = build_command_list(mesh);
        EXPECT_EQ(decode(list).counts, c.counts) << c.what;
        expect_every_triangle_once(mesh, list);
    }
}

TEST(StudioStripsEdges, EmptyMeshIsOnlyTheEnd) {
    // No triangles gives only the terminating 0.
    EXPECT_EQ(build_command_list({}), std::vector<std::int16_t>{0});
}

// A grid of quads as two triangles each, wound the same way, corners numbered per grid point.
std::vector<StripTriangle> grid(int columns, int rows) {
    std::vector<StripTriangle> mesh;
    // Points are numbered row by row, with columns + 1 points per row: for columns 2, point(1, 1)
    // is 4.
    const auto point = [columns](int x, int y) { return y * (columns + 1) + x; };
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) {
            // Each quad is split along its diagonal from (x, y) to (x + 1, y + 1), with both
            // halves wound the same way.
            mesh.push_back(triangle(point(x, y), point(x + 1, y), point(x + 1, y + 1)));
            mesh.push_back(triangle(point(x, y), point(x + 1, y + 1), point(x, y + 1)));
        }
    }
    return mesh;
}

// The compiler's rules written as its plain scans (quadratic): the reference that the fast
// builder must match byte for byte.
class ScannedStrips {
public:
    // across_ starts at -1 for every edge, and the constructor links edges between triangles
    // before any command is built.
    explicit ScannedStrips(const std::vector<StripTriangle>& mesh)
        : mesh_(mesh), count_(static_cast<int>(mesh.size())), across_(mesh.size(), {-1, -1, -1}),
          used_(mesh.size(), false), in_run_(mesh.size(), false) {
        // A per-triangle bitmask: bit e is set once edge e has a partner, and 7 means all three
        // edges are linked.
        std::vector<int> linked(mesh.size(), 0);
        for (int i = 0; i < count_; ++i) {
            for (int e = 0; e < 3; ++e) {
                // Only edges still unlinked start a search, and link looks only at later
                // triangles, so each pair is first met from the lower index.
                if ((linked[i] & (1 << e)) == 0) {
                    link(i, e, linked);
                }
            }
        }
    }

    std::vector<std::int16_t> commands() {
        std::vector<std::int16_t> list;
        // Peaks bound the longest run a triangle gave when last tried. They start at the triangle
        // count, so every triangle is tried until it has really been measured.
        std::vector<int> peak(mesh_.size(), count_);
        for (int i = 0; i < count_; ++i) {
            // The chosen run need not contain triangle i, so the search repeats until i itself is
            // emitted.
            while (!used_[i]) {
                bool best_fan = false;
                std::vector<std::array<int, 2>> best;
                // Scanning stops once a run of 127 corners is held, since nothing longer can be
                // taken.
                for (int t = i; t < count_ && best.size() < 127; ++t) {
                    // A triangle is skipped when its last measured peak cannot beat the current
                    // best.
                    if (used_[t] || peak[t] <= static_cast<int>(best.size())) {
                        continue;
                    }
                    peak[t] = 0;
                    for (const bool fan : {false, true}) {
                        for (int c = 0; c < 3; ++c) {
                            const auto trial = run(t, c, fan);
                            peak[t] = std::max(peak[t], static_cast<int>(trial.size()));
                            // Runs over 127 corners are not cut; they are passed over. The strict
                            // greater-than keeps the earliest start, strip before fan, and lower
                            // corner on ties.
                            if (trial.size() <= 127 && trial.size() > best.size()) {
                                best = trial;
                                best_fan = fan;
                            }
                        }
                    }
                }
                const auto length = static_cast<std::int16_t>(best.size());
                list.push_back(best_fan ? static_cast<std::int16_t>(-length) : length);
                // Emitting marks the run's triangles used, so later searches and runs stop at
                // them.
                for (const auto& [triangle, corner] : best) {
                    used_[triangle] = true;
                    const Record record = record_of(mesh_[triangle][corner]);
                    list.insert(list.end(), record.begin(), record.end());
                }
            }
        }
        list.push_back(0);
        return list;
    }

private:
    void link(int i, int e, std::vector<int>& linked) {
        for (int j = i + 1; j < count_; ++j) {
            // The guard looks only at whether triangle j is full, not at bit k. An already linked
            // edge of j can be taken again, overwriting its across_ entry, as one golden case
            // relies on.
            for (int k = 0; linked[j] != 7 && k < 3; ++k) {
                // Edge e runs from corner e to corner e + 1. A partner edge must run the opposite
                // way between equal corners, which keeps windings consistent.
                if (mesh_[j][k] == mesh_[i][(e + 1) % 3] && mesh_[j][(k + 1) % 3] == mesh_[i][e]) {
                    across_[i][e] = j * 3 + k;
                    across_[j][k] = i * 3 + e;
                    linked[i] |= 1 << e;
                    linked[j] |= 1 << k;
                    return;
                }
            }
        }
    }

    std::vector<std::array<int, 2>> run(int t, int c, bool fan) {
        // Every run begins with triangle t's three corners starting at c.
        std::vector<std::array<int, 2>> corners = {{t, c}, {t, (c + 1) % 3}, {t, (c + 2) % 3}};
        in_run_[t] = true;
        while (true) {
            // A fan always crosses edge c + 2, the edge back to the run's first corner. A strip
            // alternates, crossing c + 1 when the corner count is odd and c + 2 when it is even.
            const int edge = fan || corners.size() % 2 == 0 ? (c + 2) % 3 : (c + 1) % 3;
            const int next = across_[t][edge];
            // The run ends at an open edge, at an emitted triangle, or at a triangle already in
            // this run.
            if (next < 0 || used_[next / 3] || in_run_[next / 3]) {
                break;
            }
            // next encodes triangle * 3 + edge. The added corner, (c + 2) % 3, is the one off the
            // shared edge.
            t = next / 3;
            c = next % 3;
            in_run_[t] = true;
            corners.push_back({t, (c + 2) % 3});
        }
        // Clearing in_run_ lets the next trial start from a clean state.
        for (const auto& [triangle, corner] : corners) {
            in_run_[triangle] = false;
        }
        return corners;
    }

    // Held by reference: the mesh must outlive this object.
    const std::vector<StripTriangle>& mesh_;
    int count_;
    std::vector<std::array<int, 3>> across_; // triangle * 3 + edge, or -1
    std::vector<bool> used_;
    std::vector<bool> in_run_;
};

// Meshes that exercise every rule: manifold grids in and out of order, with holes, with rows
// longer than a command, and triangle soups whose edges are shared many times over.
std::vector<StripTriangle> random_mesh(unsigned seed) {
    std::mt19937 random(seed);
    const auto below = [&random](int limit) { return static_cast<int>(random() % limit); };
    std::vector<StripTriangle> mesh;
    // Soups draw corners from 3 to 32 numbers, so repeated and degenerate triangles and heavily
    // shared edges appear. Every tenth seed makes up to 1000 triangles.
    if (seed % 3 == 0) {
        const int corners = 3 + below(30);
        for (int i = 1 + below(seed % 10 == 0 ? 1000 : 300); i > 0; --i) {
            mesh.push_back(triangle(below(corners), below(corners), below(corners)));
        }
        return mesh;
    }
    // Up to 70 columns make rows of up to 140 triangles, a strip of 142 corners, longer than one
    // command allows.
    mesh = grid(1 + below(70), 1 + below(8));
    // Shuffling, rotating corners and dropping up to a third from the end leave windings unchanged
    // but change order and make holes; seeds with remainder 1 keep the grid in order.
    if (seed % 3 == 2) {
        std::shuffle(mesh.begin(), mesh.end(), random);
        for (StripTriangle& corners : mesh) {
            std::rotate(corners.begin(), corners.begin() + below(3), corners.end());
        }
        mesh.resize(mesh.size() -
                    static_cast<std::size_t>(below(1 + static_cast<int>(mesh.size()) / 3)));
    }
    return mesh;
}

// 300 triangles form one 302-corner strip, which must be split.
TEST(StudioStripsProperties, LongRibbonIsCutIntoCommandsOfAtMost127Corners) {
    const std::vector<StripTriangle> mesh = ribbon(300);
    const std::vector<std::int16_t> list = build_command_list(mesh);
    expect_every_triangle_once(mesh, list);
    const DecodedList decoded = decode(list);
    EXPECT_LE(decoded.counts.size(), 4U) << "the ribbon should stay in long strips";
    EXPECT_EQ(list, ScannedStrips(mesh).commands());
}

// Past 16384 triangles the builder lets its buffers go: the mesh after such a one must not
// see any of its state.
TEST(StudioStripsProperties, MeshAfterAHugeOneMatchesThePlainScans) {
    // Giving each quad its own u_bits keeps the 8200 quads from sharing corners, so each becomes
    // one strip of 4 across 16400 triangles.
    const auto quad_corners = [](StripTriangle corners, std::uint32_t quad) {
        for (StripCorner& corner : corners) {
            corner.u_bits = quad;
        }
        return corners;
    };
    std::vector<StripTriangle> quads;
    for (std::uint32_t q = 0; q < 8200; ++q) {
        quads.push_back(quad_corners(triangle(0, 1, 2), q));
        quads.push_back(quad_corners(triangle(0, 2, 3), q));
    }
    const std::vector<std::int16_t> huge = build_command_list(quads);
    EXPECT_EQ(decode(huge).counts, std::vector<int>(8200, 4));
    expect_every_triangle_once(quads, huge);
    // A shuffled grid built right after the huge mesh must still match the reference.
    const std::vector<StripTriangle> mesh = random_mesh(2);
    EXPECT_EQ(build_command_list(mesh), ScannedStrips(mesh).commands());
}

TEST(StudioStripsProperties, RandomMeshesMatchThePlainScansAndKeepEveryTriangle) {
    // Seeds 1 to 150 cover all three kinds of random mesh.
    for (unsigned seed = 1; seed <= 150; ++seed) {
        const std::vector<StripTriangle> mesh = random_mesh(seed);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(mesh.size()) +
                     " triangles");
        const std::vector<std::int16_t> list = build_command_list(mesh);
        expect_every_triangle_once(mesh, list);
        EXPECT_EQ(list, ScannedStrips(mesh).commands());
    }
}

} // namespace
} // namespace brushcast
