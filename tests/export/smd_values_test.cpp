// The built-in model writer takes a .smd's values from the polygons instead of reading back
// the file just written; they must be what reading the file gives, bit for bit.

#include "app/settings.hpp"
#include "export/export_test_support.hpp"
#include "export/write/smd_values.hpp"
#include "export/write/smd_writer.hpp"
#include "geometry/records.hpp"
#include "support/files.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <deque>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace brushcast {
namespace {

// Reinterprets the three floats as raw 32-bit words, so a comparison tells -0.0 from 0.0 and
// compares NaNs by their bits; std::bit_cast also refuses to compile unless Float3 is exactly the
// size of three such words.
std::array<std::uint32_t, 3> bits(const Float3& v) {
    return std::bit_cast<std::array<std::uint32_t, 3>>(v);
}

// Node and skeleton counts must match, but of their contents only the first node's name and parent
// and the first frame's bone count are checked; the texture list and every triangle corner are
// compared in full.
void expect_same(const SmdFile& read, const SmdFile& made) {
    ASSERT_EQ(read.nodes.size(), made.nodes.size());
    EXPECT_EQ(read.nodes[0].name, made.nodes[0].name);
    EXPECT_EQ(read.nodes[0].parent, made.nodes[0].parent);
    ASSERT_EQ(read.skeleton.size(), made.skeleton.size());
    ASSERT_EQ(read.skeleton[0].bones.size(), made.skeleton[0].bones.size());
    EXPECT_EQ(read.textures, made.textures);
    ASSERT_EQ(read.triangles.size(), made.triangles.size());
    for (std::size_t i = 0; i < read.triangles.size(); ++i) {
        const SmdTriangle& a = read.triangles[i];
        const SmdTriangle& b = made.triangles[i];
        ASSERT_EQ(a.texture, b.texture) << "triangle " << i;
        for (std::size_t k = 0; k < 3; ++k) {
            const SmdCorner& x = a.corners[k];
            const SmdCorner& y = b.corners[k];
            ASSERT_EQ(x.bone, y.bone);
            // Positions and normals are compared as bit patterns, so a value that merely rounds
            // the same, or a zero of the other sign, fails with its triangle and corner named.
            ASSERT_EQ(bits(x.position), bits(y.position)) << "triangle " << i << " corner " << k;
            ASSERT_EQ(bits(x.normal), bits(y.normal)) << "triangle " << i << " corner " << k;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(x.u), std::bit_cast<std::uint32_t>(y.u));
            ASSERT_EQ(std::bit_cast<std::uint32_t>(x.v), std::bit_cast<std::uint32_t>(y.v));
        }
    }
}

// Deques keep each record and polygon at a fixed address as more are appended, so the Vertex
// pointers inside polygons and the Polygon pointers in order stay valid.
struct Mesh {
    std::deque<Vertex> records;
    std::deque<Polygon> polygons;
    std::vector<Polygon*> order;

    void add(const std::string& texture, std::array<Vertex*, 3> corners) {
        order.push_back(&polygons.emplace_back(Polygon{corners, texture, false}));
    }
};

// Signed zeros, values that round to a negative zero, ties of the sixth decimal, values just
// off float ties, the largest nine-digit whole parts, and plain random coordinates.
Mesh tricky_mesh() {
    const std::array<double, 14> values{0.0,        -0.0,         -1e-7,         4.0000005,
                                        -0.0000005, 0.1,          1.0 / 3.0,     16777217.000001,
                                        0.3000001,  999999998.25, -4096.0078125, 123.4567895,
                                        1e-300,     2.5};
    // A fixed seed, so the same mesh is built on every run.
    std::mt19937 random(11);
    // Draws from 0 to size + 1: two of the sixteen outcomes (14 and 15) fall past the table and
    // give a uniform coordinate instead; the rest give a listed value.
    std::uniform_int_distribution<std::size_t> pick(0, values.size() + 1);
    std::uniform_real_distribution<double> any(-5000.0, 5000.0);
    const auto number = [&] {
        const std::size_t at = pick(random);
        return at < values.size() ? values[at] : any(random);
    };
    Mesh mesh;
    for (int i = 0; i < 300; ++i) {
        // Position, texture coordinate with its third component fixed at 0, and normal, each
        // coordinate drawn separately.
        mesh.records.push_back(Vertex{{number(), number(), number()},
                                      {number(), number(), 0.0},
                                      {number(), number(), number()}});
    }
    // Corners are drawn independently from the 300 records, so records are shared between
    // triangles and a triangle may repeat one.
    std::uniform_int_distribution<std::size_t> record(0, mesh.records.size() - 1);
    const std::array<std::string, 3> textures{"BRICK", "{FENCE", "~LIGHT 2"};
    for (int i = 0; i < 2000; ++i) {
        // The texture changes every seven triangles: i from 0 to 6 gives BRICK, 7 to 13 {FENCE, 14
        // to 20 ~LIGHT 2, then the cycle repeats.
        mesh.add(textures[(i / 7) % 3],
                 {&mesh.records[record(random)], &mesh.records[record(random)],
                  &mesh.records[record(random)]});
    }
    return mesh;
}

TEST(SmdValuesTest, AreWhatReadingTheWrittenFileGives) {
    const Mesh mesh = tricky_mesh();
    for (const ReaderKind kind : {ReaderKind::Map, ReaderKind::Obj}) {
        SCOPED_TRACE(kind == ReaderKind::Obj ? "obj" : "map");
        const test::TempDir out;
        const test::LogCapture log{"export"};
        // The writer and smd_values get the same polygons and axis order; the written file is
        // parsed back and must equal the built values exactly.
        write_smd("mixed", mesh.order, out.path(), axis_order_of(kind));
        const SmdFile read = parse_smd(test::read_text(out / "mixed.smd"), "mixed.smd");
        const std::optional<SmdFile> made = smd_values(mesh.order, axis_order_of(kind));
        ASSERT_TRUE(made.has_value());
        expect_same(read, *made);
    }
}

TEST(SmdValuesTest, LeaveToTheTextWhatOnlyItCanTell) {
    struct Case {
        const char* what;
        std::string texture;
        Vector3D position;
    };
    // Each case is one triangle whose three corners are a single record, and smd_values must give
    // no value for any of them. The halfway case is 2^24 + 1, which lies exactly between the
    // floats 2^24 and 2^24 + 2.
    const std::vector<Case> cases{
        {"ten whole digits", "BRICK", {1e9, 0.0, 0.0}},
        {"a value halfway between two floats", "BRICK", {0.0, 0.0, 16777217.0}},
        {"not finite", "BRICK", {0.0, std::numeric_limits<double>::infinity(), 0.0}},
        {"a name that fills the field", std::string(60, 'A'), {}},
        {"a line break in the name", "BR\nICK", {}},
        {"a byte beyond ASCII",
         "BR\xC9"
         "ICK",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mesh mesh;
        Vertex& vertex = mesh.records.emplace_back(Vertex{c.position, {}, {0.0, 0.0, 1.0}});
        mesh.add(c.texture, {&vertex, &vertex, &vertex});
        EXPECT_FALSE(smd_values(mesh.order, AxisOrder::Level).has_value());
    }
}

} // namespace
} // namespace brushcast
