// The .smd writer copies the text of vertex records and vectors it has already written; each
// line must still be exactly the one its own record gives.

#include "app/settings.hpp"
#include "export/export_test_support.hpp"
#include "export/model/raw_model.hpp"
#include "export/write/smd_writer.hpp"
#include "geometry/records.hpp"
#include "platform/text.hpp"
#include "support/files.hpp"

#include <array>
#include <cmath>
#include <deque>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>

namespace brushcast {
namespace {

std::string numbers(double a, double b, double c) {
    return fixed6(a) + " " + fixed6(b) + " " + fixed6(c);
}

std::string vector_text(const Vector3D& v, bool obj_axes) {
    return obj_axes ? numbers(v.x, -v.z, v.y) : numbers(v.x, v.y, v.z);
}

// The file as plain appends of fixed6 give it.
std::string expected_smd(const RawModel& model, bool obj_axes) {
    std::string text = "version 1\nnodes\n0 \"root\" -1\nend\nskeleton\ntime 0\n"
                       "0 0 0 0 0 0 0\nend\ntriangles\n";
    for (const Polygon* polygon : model.polygons) {
        text += polygon->texture + ".bmp\n";
        for (const Vertex* vertex : polygon->vertices) {
            text += "0\t" + vector_text(vertex->v, obj_axes) + "\t" +
                    vector_text(vertex->n, obj_axes) + "\t" + fixed6(vertex->t.x) + " " +
                    fixed6(vertex->t.y + 1.0) + "\n";
        }
    }
    return text + "end\n";
}

TEST(SmdWriterTextTest, RepeatedRecordsAndValuesKeepTheirOwnText) {
    // Few values, so records share positions and normals bit for bit or differ only in the
    // sign of a zero; long values make lines too long to keep.
    const std::array<double, 12> values{
        0.0,  -0.0, 1.0,           -1.0, 0.5,    64.0,
        1e-7, 1e22, -4096.0078125, 1e30, -1e300, std::numeric_limits<double>::quiet_NaN()};
    std::mt19937 random(5);
    std::uniform_int_distribution<std::size_t> pick_value(0, values.size() - 1);
    const auto vector = [&] {
        return Vector3D{values[pick_value(random)], values[pick_value(random)],
                        values[pick_value(random)]};
    };
    std::deque<Vertex> records;
    for (int i = 0; i < 400; ++i) {
        records.push_back(Vertex{vector(), vector(), vector()});
    }
    // A texture name longer than the text the writer keeps before it writes.
    const std::array<std::string, 3> textures{"BRICK", "{FENCE", std::string(1100000, 'W')};
    std::uniform_int_distribution<std::size_t> pick_record(0, records.size() - 1);
    std::deque<Polygon> polygons;
    RawModel model;
    model.outname = "mixed";
    for (int i = 0; i < 6000; ++i) {
        Polygon polygon;
        polygon.texture = textures[i % 3000 == 2999 ? 2 : i % 2];
        for (Vertex*& vertex : polygon.vertices) {
            vertex = &records[pick_record(random)];
        }
        if (!polygons.empty() && i % 3 != 0) { // a fan: the corners of the polygon before
            polygon.vertices[0] = polygons.back().vertices[0];
            polygon.vertices[1] = polygons.back().vertices[2];
        }
        model.polygons.push_back(&polygons.emplace_back(std::move(polygon)));
    }
    for (const ReaderKind kind : {ReaderKind::Map, ReaderKind::Obj}) {
        SCOPED_TRACE(kind == ReaderKind::Obj ? "obj" : "map");
        const test::TempDir out;
        const test::LogCapture log{"export"};
        write_smd(model.outname, model.polygons, out.path(), axis_order_of(kind));
        const std::string expected =
            with_platform_line_ends(expected_smd(model, kind == ReaderKind::Obj));
        const std::string actual = test::read_bytes(out / "mixed.smd");
        ASSERT_EQ(actual.size(), expected.size());
        EXPECT_TRUE(actual == expected);
    }
}

} // namespace
} // namespace brushcast
