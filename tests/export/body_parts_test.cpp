/*
 * Tests how a model's triangles are counted against the stock GoldSrc per-body-part limits:
 * positions as the compiler truncates them, normals per texture, triangles, and textures per
 * model. The cases cover the warnings report_stock_limits logs, the splitting lay_out_body does
 * when fitting is on, the $body lines of the .qc, the clash check on part names, and
 * process_models writing one .smd per part. ModelBuilder creates vertices and polygons in its own
 * PolygonStore, and the RawModel only points into it.
 */
#include "app/settings.hpp"
#include "export/export_test_support.hpp"
#include "export/fit/body_parts.hpp"
#include "export/process_models.hpp"
#include "export/write/qc_writer.hpp"
#include "geometry/records.hpp"
#include "platform/errors.hpp"
#include "platform/text.hpp"
#include "support/files.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace brushcast {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// A model built triangle by triangle; the records live in the builder.
struct ModelBuilder {
    // The default name "m" is the one the expected warnings quote as "Model m".
    explicit ModelBuilder(std::string name = "m") { model.outname = std::move(name); }

    // Every corner gets its own Vertex record even when positions repeat, so the counts tested
    // below come from position and normal values, not from shared records. Texture coordinates
    // start at zero.
    void triangle(const std::array<Vector3D, 3>& corners, const Vector3D& normal = {0, 0, 1},
                  const std::string& texture = "T") {
        std::array<Vertex*, 3> vertices{};
        for (std::size_t i = 0; i < 3; ++i) {
            vertices[i] = &store.vertices.emplace_back(Vertex{corners[i], {}, normal});
        }
        // The model holds a pointer into the store, so the builder must outlive any layout made
        // from its model.
        model.polygons.push_back(&store.polygons.emplace_back(Polygon{vertices, texture, false}));
    }
    // Two triangles per cell of a flat n x n grid of unit squares.
    void grid(int n) {
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                const Vector3D a(i, j, 0);
                const Vector3D b(i + 1, j, 0);
                const Vector3D c(i + 1, j + 1, 0);
                const Vector3D d(i, j + 1, 0);
                triangle({a, b, c});
                triangle({a, c, d});
            }
        }
    }

    PolygonStore store;
    RawModel model;
};

// Cells of 0.01 as the compiler truncates: corners i + 0.004 and i + 0.008 along x share one.
// After a turn by 90 degrees that axis becomes y.
void two_corners_per_cell(ModelBuilder& builder, int cells) {
    // x runs 1..64 and each new row of 64 cells steps y by 1. The triangle repeats corner a, so
    // each cell adds one triangle and, once truncated, exactly one position; 2048 cells fill 32
    // rows.
    for (int c = 0; c < cells; ++c) {
        const double x = 1 + c % 64;
        const double y = c / 64 + 0.5;
        const Vector3D a(x + 0.004, y, 0.25);
        const Vector3D b(x + 0.008, y, 0.25);
        builder.triangle({a, b, a});
    }
}

// Level axis order with fitting off, so the layout always has exactly one part.
PartSizes sizes_of(const RawModel& model) {
    return lay_out_body(model, AxisOrder::Level, false).parts.at(0).sizes;
}

// 2048 and 2049 lie on either side of the position limit. With scale 2, the corners x + 0.004 and
// x + 0.008 land at 2x + 0.008 and 2x + 0.016, which truncate to 2x.00 and 2x.01, giving two
// cells.
TEST(StockCountsTest, PositionsCountAsTheCompilerTruncatesThemWhateverTheOriginLine) {
    for (const int cells : {2048, 2049}) {
        SCOPED_TRACE(cells);
        ModelBuilder builder;
        two_corners_per_cell(builder, cells);
        EXPECT_EQ(sizes_of(builder.model).positions, static_cast<std::size_t>(cells));
        // The "$origin" offset and turn move only the animation, never the vertices.
        builder.model.rotation = 45.0;
        builder.model.offset = Vector3D(0.005, 0.0, 0.0);
        EXPECT_EQ(sizes_of(builder.model).positions, static_cast<std::size_t>(cells));
        // The scale does reach them: doubled, each pair of corners falls into two cells.
        builder.model.scale = 2.0;
        EXPECT_EQ(sizes_of(builder.model).positions, 2U * cells);
    }
}

// With scale 4, 2.001 and 2.005 become 8.004 and 8.020, which truncate to 8.00 and 8.02.
TEST(StockCountsTest, ObjAxesAndScaleReachTheCount) {
    ModelBuilder builder;
    // Corners 0.004 apart along the model's y: one cell as written for a .map, but an .obj's
    // y is written as its third number, and a scale of 4 spreads them over two cells.
    builder.triangle({Vector3D(1, 2.001, 3), Vector3D(1, 2.005, 3), Vector3D(1, 2.001, 3)});
    EXPECT_EQ(sizes_of(builder.model).positions, 1U);
    EXPECT_EQ(lay_out_body(builder.model, AxisOrder::Obj, false).parts[0].sizes.positions, 1U);
    builder.model.scale = 4.0;
    EXPECT_EQ(sizes_of(builder.model).positions, 2U);
}

// The ten normals lie 0.001 rad apart and are all distinct when compared exactly. B's (1, 0, 0)
// equals A's first normal yet counts again because it belongs to another texture, giving 10 + 1 =
// 11. Every corner sits at the origin, so there is one position.
TEST(StockCountsTest, NormalsCountPerTextureAndExactly) {
    ModelBuilder builder;
    const Vector3D p(0, 0, 0);
    for (int i = 0; i < 10; ++i) {
        const double angle = i * 0.001;
        builder.triangle({p, p, p}, Vector3D(std::cos(angle), std::sin(angle), 0.0), "A");
    }
    builder.triangle({p, p, p}, Vector3D(1, 0, 0), "B");
    builder.triangle({p, p, p}, Vector3D(1, -0.0, 0), "B"); // a zero's sign makes no new one
    const PartSizes sizes = sizes_of(builder.model);
    EXPECT_EQ(sizes.normals, 11U);
    EXPECT_EQ(sizes.positions, 1U);
    EXPECT_EQ(sizes.triangles, 12U);
}

// `name` becomes the instantiated test's name, and `warnings` are the exact log lines expected
// from the report.
struct ReportCase {
    const char* name;
    std::function<void(ModelBuilder&)> build;
    Lines warnings;
};

// The ending shared by every per-body-part limit warning; the per-model texture and part-count
// warnings use their own ending.
const std::string ADVICE = " per body part of the stock GoldSrc compiler and engine; convert "
                           "with --fit-limits to write it as several body parts, or split it "
                           "into own func_brushcast models";

class StockReportTest : public ::testing::TestWithParam<ReportCase> {};

// Equal data pointers mean the single unfitted part refers to the model's own polygon array rather
// than a copy.
TEST_P(StockReportTest, WarnsOfEachLimitTheModelIsOver) {
    ModelBuilder builder;
    GetParam().build(builder);
    const test::LogCapture log{"export"};
    const BodyLayout layout = lay_out_body(builder.model, AxisOrder::Level, false);
    report_stock_limits(builder.model, layout, false, false);
    ASSERT_EQ(layout.parts.size(), 1U);
    EXPECT_EQ(layout.parts[0].polygons.data(), builder.model.polygons.data());
    EXPECT_EQ(log.lines, GetParam().warnings);
}

// Makes `count` triangles at one point with normals 0.0001 rad apart under one texture, so only
// the normal count grows.
void normals(ModelBuilder& builder, int count) {
    const Vector3D p(0, 0, 0);
    for (int i = 0; i < count; ++i) {
        const double angle = i * 0.0001;
        builder.triangle({p, p, p}, Vector3D(std::cos(angle), std::sin(angle), 0.0));
    }
}

// The position cases add a 90-degree turn, which, as shown above, leaves the count unchanged.
// Normals are reported as "up to" a count, and textures are judged per model: i % 101 over i =
// 0..100 gives 101 distinct names.
INSTANTIATE_TEST_SUITE_P(
    Limits, StockReportTest,
    ::testing::Values(
        ReportCase{"positions_at_the_limit",
                   [](ModelBuilder& b) {
                       b.model.rotation = 90.0;
                       two_corners_per_cell(b, 2048);
                   },
                   {}},
        ReportCase{"positions_over_the_limit",
                   [](ModelBuilder& b) {
                       b.model.rotation = 90.0;
                       two_corners_per_cell(b, 2049);
                   },
                   {"WARNING Model m: 2049 vertex positions in one body part exceed the limit of "
                    "2048" +
                    ADVICE}},
        ReportCase{"normals_at_the_limit", [](ModelBuilder& b) { normals(b, 2048); }, {}},
        ReportCase{"normals_over_the_limit",
                   [](ModelBuilder& b) { normals(b, 2049); },
                   {"WARNING Model m: up to 2049 normals in one body part may exceed the limit of "
                    "2048" +
                    ADVICE}},
        ReportCase{"triangles_over_the_limit",
                   [](ModelBuilder& b) {
                       for (int i = 0; i < 20001; ++i) {
                           b.triangle({Vector3D(0, 0, 0), Vector3D(1, 0, 0), Vector3D(0, 1, 0)});
                       }
                   },
                   {"WARNING Model m: 20001 triangles in one body part exceed the limit of 20000" +
                    ADVICE}},
        ReportCase{"textures_over_the_limit",
                   [](ModelBuilder& b) {
                       for (int i = 0; i <= 100; ++i) {
                           b.triangle({Vector3D(0, 0, 0), Vector3D(1, 0, 0), Vector3D(0, 1, 0)},
                                      {0, 0, 1}, "T" + std::to_string(i % 101));
                       }
                   },
                   {"WARNING Model m: 101 textures exceed the limit of 100 per model of the stock "
                    "GoldSrc compiler and engine; it is written anyway; split it into own "
                    "func_brushcast models"}}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

// The stock compiler clamps written coordinates into [-1, 2] (v is written as t.y + 1): a
// model whose coordinates leave it is named once, with its textures in the order first met;
// a run whose models keep their tiles hears nothing of it.
TEST(StockReportClamp, NamesTexturesWhoseCoordinatesTheStockCompilerClamps) {
    // Only the second corner of each triangle gets coordinates; the other two stay at (0, 0). The
    // 12 names are B (3.5 and -7.0, named once), A (v written -1.5) and T0..T9 (v written 2.5).
    // Only ten are listed, then "...".
    ModelBuilder builder;
    const Vector3D p(0, 0, 0);
    const auto textured = [&](const std::string& texture, double u, double v) {
        builder.triangle({p, p, p}, {0, 0, 1}, texture);
        builder.model.polygons.back()->vertices[1]->t = Vector3D(u, v, 0);
    };
    textured("INSIDE", 2.0, 1.0);     // written 2.000000 and 2.000000: kept
    textured("WIDE", 2.0000004, 0.0); // written 2.000000: kept
    textured("B", 3.5, 0.0);
    textured("A", 0.0, -2.5); // written -1.500000
    textured("B", -7.0, 0.0);
    for (int i = 0; i < 10; ++i) {
        textured("T" + std::to_string(i), 0.0, 1.5);
    }
    const BodyLayout layout = lay_out_body(builder.model, AxisOrder::Level, false);
    {
        const test::LogCapture log{"export"};
        report_stock_limits(builder.model, layout, false, false);
        EXPECT_EQ(log.lines,
                  (Lines{"WARNING Model m: texture coordinates of 12 textures leave [-1, 2], "
                         "which the stock GoldSrc compiler clamps, so they come out smeared: B, "
                         "A, T0, T1, T2, T3, T4, T5, T6, T7, ...; convert with --fit-limits or "
                         "write the models with -m builtin"}));
    }
    const test::LogCapture quiet{"export"};
    // The fourth argument set to true keeps the report silent about clamping; the run is the same
    // as above otherwise.
    report_stock_limits(builder.model, layout, false, true);
    EXPECT_EQ(quiet.lines, Lines{});
}

// Each part within the limits and counted as recorded, every triangle in exactly one part,
// each part in the model's order.
void expect_sound_parts(const RawModel& model, const BodyLayout& layout) {
    std::unordered_map<const Polygon*, std::size_t> place_of;
    for (std::size_t i = 0; i < model.polygons.size(); ++i) {
        place_of.emplace(model.polygons[i], i);
    }
    std::vector<const Polygon*> seen;
    for (std::size_t k = 0; k < layout.parts.size(); ++k) {
        const BodyPart& part = layout.parts[k];
        SCOPED_TRACE(part.name);
        EXPECT_EQ(part.name, body_part_name(model.outname, k + 1));
        EXPECT_LE(part.sizes.positions, FIT_PART_LIMITS.positions);
        EXPECT_LE(part.sizes.normals, FIT_PART_LIMITS.normals);
        EXPECT_LE(part.sizes.triangles, FIT_PART_LIMITS.triangles);
        const CompilerView view(model.scale, AxisOrder::Level);
        const PartSizes counted = count_corners(part.polygons, view, false).sizes;
        EXPECT_EQ(counted.positions, part.sizes.positions);
        EXPECT_EQ(counted.normals, part.sizes.normals);
        EXPECT_EQ(counted.triangles, part.polygons.size());
        std::vector<std::size_t> places;
        for (const Polygon* polygon : part.polygons) {
            places.push_back(place_of.at(polygon));
            seen.push_back(polygon);
        }
        EXPECT_TRUE(std::is_sorted(places.begin(), places.end()));
    }
    std::sort(seen.begin(), seen.end());
    std::vector<const Polygon*> all(model.polygons.begin(), model.polygons.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(seen, all);
}

// The grid is far over the position limit and lands in six to eight parts. A 40 x 40 grid (1,681
// positions, 3,200 triangles) fits, so it stays one part named plainly "crate".
TEST(BodyPartsTest, FittingSplitsAnOversizedModelIntoCompactParts) {
    ModelBuilder builder("floor");
    builder.grid(100); // 10,201 positions, 20,000 triangles
    const BodyLayout layout = lay_out_body(builder.model, AxisOrder::Level, true);
    EXPECT_GE(layout.parts.size(), 6U);
    EXPECT_LE(layout.parts.size(), 8U);
    expect_sound_parts(builder.model, layout);
    // The same model gives the same parts.
    const BodyLayout again = lay_out_body(builder.model, AxisOrder::Level, true);
    ASSERT_EQ(again.parts.size(), layout.parts.size());
    for (std::size_t k = 0; k < layout.parts.size(); ++k) {
        EXPECT_TRUE(std::equal(layout.parts[k].polygons.begin(), layout.parts[k].polygons.end(),
                               again.parts[k].polygons.begin(), again.parts[k].polygons.end()));
    }
    // A model that fits stays whole, fitting or not.
    ModelBuilder small("crate");
    small.grid(40);
    const BodyLayout whole = lay_out_body(small.model, AxisOrder::Level, true);
    ASSERT_EQ(whole.parts.size(), 1U);
    EXPECT_EQ(whole.parts[0].name, "crate");
}

// The triangles share a single position, so only the normal count can force the split into three
// parts.
TEST(BodyPartsTest, ManyNormalsAloneAlsoSplit) {
    ModelBuilder builder;
    normals(builder, 5000);
    const BodyLayout layout = lay_out_body(builder.model, AxisOrder::Level, true);
    EXPECT_EQ(layout.parts.size(), 3U);
    expect_sound_parts(builder.model, layout);
}

// A 260 x 260 grid gives 261^2 = 68,121 positions. With fitting on, the only warning is the part
// count, which the message gives exactly.
TEST(BodyPartsTest, MoreThanThirtyTwoPartsAreWrittenWithAWarning) {
    ModelBuilder builder("terrain");
    builder.grid(260); // 68,121 positions
    const test::LogCapture log{"export"};
    const BodyLayout layout = lay_out_body(builder.model, AxisOrder::Level, true);
    report_stock_limits(builder.model, layout, true, false);
    ASSERT_GT(layout.parts.size(), 32U);
    expect_sound_parts(builder.model, layout);
    EXPECT_EQ(log.lines, Lines{"WARNING Model terrain: " + std::to_string(layout.parts.size()) +
                               " body parts exceed the limit of 32 per model of the stock GoldSrc "
                               "compiler and engine; it is written anyway; split it into own "
                               "func_brushcast models"});
}

// Three parts give "studio", "studio2" and "studio3", with "_partN" from the second part on.
// Leaving out the part count writes the same text as passing 1.
TEST(BodyPartsTest, QcNamesEveryPartInABodyLine) {
    RawModel model;
    model.outname = "yard";
    model.rotation = 270.0;
    const std::string text = qc_text(model, Settings{}, 3);
    EXPECT_NE(text.find("$gamma 1.8\n"
                        "$body studio \"yard\"\n"
                        "$body studio2 \"yard_part2\"\n"
                        "$body studio3 \"yard_part3\"\n"
                        "$sequence \"Generated_with_Olvek's_Brushcast\" \"yard\"\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(qc_text(model, Settings{}), qc_text(model, Settings{}, 1));
}

// Layouts with only the names of their parts.
BodyLayout named_parts(const std::string& outname, std::size_t parts) {
    BodyLayout layout;
    for (std::size_t k = 1; k <= parts; ++k) {
        layout.parts.push_back({body_part_name(outname, k), {}, {}});
    }
    return layout;
}

// A model's part clashes with another model's name, and the message names whichever comes first in
// the list. In the b case, "b_part2" and "b_Part2" clash despite the case difference, and the file
// takes the model's spelling.
TEST(BodyPartsTest, PartNamesMustNotTakeAnotherModelsName) {
    struct Case {
        std::vector<std::pair<std::string, std::size_t>> models; // name, parts
        std::string error;                                       // "" when none
    };
    const std::vector<Case> cases{
        {{{"a", 3}, {"a_part3", 1}},
         "Cannot write the body parts: body part a_part3 of model a and model a_part3 would both "
         "be written as a_part3.smd; give one of the models another name"},
        {{{"a_part2", 1}, {"a", 2}},
         "Cannot write the body parts: model a_part2 and body part a_part2 of model a would both "
         "be written as a_part2.smd; give one of the models another name"},
        {{{"a_part2", 2}, {"a", 1}}, ""},
        // One file on Windows: a clash on every platform, so a level gives the same files.
        {{{"b", 2}, {"b_Part2", 1}},
         "Cannot write the body parts: body part b_part2 of model b and model b_Part2 would both "
         "be written as b_Part2.smd; give one of the models another name"},
        // Models that differ in case only were never parts: not this check's business.
        {{{"c", 1}, {"C", 1}}, ""},
    };
    for (const Case& c : cases) {
        std::vector<BodyLayout> layouts;
        for (const auto& [name, parts] : c.models) {
            layouts.push_back(named_parts(name, parts));
        }
        // Labels each case by its first and last model names.
        SCOPED_TRACE(c.models.front().first + " / " + c.models.back().first);
        try {
            check_part_names(layouts);
            EXPECT_EQ(c.error, "");
        } catch (const Error& error) {
            EXPECT_EQ(error.what(), c.error);
        }
    }
}

// With autocompile off, only the .qc and .smd files appear in the output. T.bmp gives the boxes'
// texture "T" a file, and written() leaves .bmp files out of its list.
class FitExportTest : public ::testing::Test {
protected:
    FitExportTest() {
        fs::create_directory(output);
        settings.autocompile = false;
        write_bmp8(output / "T.bmp", test::test_image(16, 16));
    }
    // A world of 300 separate boxes (2,400 positions) and any further entities.
    int convert(std::vector<std::unique_ptr<BaseEntity>> more = {}) {
        test::TestReader reader(root / "level.map", output, settings);
        std::vector<std::unique_ptr<BaseBrush>> boxes;
        for (int i = 0; i < 300; ++i) {
            const Vector3D lo(64.0 * (i % 20), 64.0 * (i / 20), 0);
            boxes.push_back(test::box_brush(lo, lo + Vector3D(32, 32, 32), {"T"}));
        }
        reader.entities.push_back(test::entity_of("worldspawn", {}, std::move(boxes)));
        for (auto& entity : more) {
            reader.entities.push_back(std::move(entity));
        }
        return process_models("level", output, reader, settings);
    }
    Lines written() const {
        Lines names;
        for (const auto& entry : fs::directory_iterator(output)) {
            if (entry.path().extension() != ".bmp") {
                names.push_back(entry.path().filename().string());
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    test::TempDir root;
    fs::path output = root / "out";
    Settings settings;
};

TEST_F(FitExportTest, FittingWritesAFilePerPartAndWithoutItTheModelIsWarnedOf) {
    {
        const test::LogCapture log{"export"};
        EXPECT_EQ(convert(), 0);
        EXPECT_EQ(written(), (Lines{"level.qc", "level.smd"}));
        EXPECT_EQ(std::count_if(log.lines.begin(), log.lines.end(),
                                [](const std::string& line) {
                                    return line.starts_with("WARNING Model level: 2400 vertex "
                                                            "positions in one body part");
                                }),
                  1);
    }
    // The first run's files are removed so that written() lists only what the fitted run makes.
    fs::remove(output / "level.smd");
    fs::remove(output / "level.qc");
    settings.fit_limits = true;
    const test::LogCapture log{"export"};
    EXPECT_EQ(convert(), 0);
    EXPECT_EQ(written(), (Lines{"level.qc", "level.smd", "level_part2.smd"}));
    EXPECT_TRUE(std::none_of(log.lines.begin(), log.lines.end(),
                             [](const std::string& line) { return line.starts_with("WARNING"); }));
    EXPECT_NE(test::read_text(output / "level.qc")
                  .find("$body studio \"level\"\n$body studio2 \"level_part2\"\n"),
              std::string::npos);
}

// The own model "level_part2" takes the name of the world model's second part once fitting splits
// it. The check must throw before anything is written, so written() must stay empty.
TEST_F(FitExportTest, APartNamedLikeAnotherModelEndsTheRunBeforeAnyFileIsWritten) {
    settings.fit_limits = true;
    std::vector<std::unique_ptr<BaseEntity>> more;
    more.push_back(test::entity_of(
        "func_brushcast", {{"own_model", "1"}, {"outname", "level_part2"}},
        test::brushes(test::box_brush(Vector3D(0, 0, 512), Vector3D(32, 32, 544), {"T"}))));
    EXPECT_THROW(
        {
            try {
                (void)convert(std::move(more));
            } catch (const Error& error) {
                EXPECT_EQ(std::string(error.what()),
                          "Cannot write the body parts: body part level_part2 of model level and "
                          "model level_part2 would both be written as level_part2.smd; give one "
                          "of the models another name");
                // Rethrows after checking the message so EXPECT_THROW still sees an Error.
                throw;
            }
        },
        Error);
    EXPECT_EQ(written(), Lines{});
}

} // namespace
} // namespace brushcast
