// Models written for the stock GoldSrc model compiler: the test-side counter of what that
// compiler counts (tests/support/stock_compiler_check.hpp) on hand-written files, then real
// levels converted with --fit-limits, each body part checked against the stock limits.

#include "app/settings.hpp"
#include "export/export_test_support.hpp"
#include "export/process_models.hpp"
#include "formats/map_reader.hpp"
#include "platform/paths.hpp"
#include "platform/text.hpp"
#include "support/files.hpp"
#include "support/map_entities.hpp"
#include "support/real_levels.hpp"
#include "support/stock_compiler_check.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <numbers>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace brushcast {
namespace {

namespace fs = std::filesystem;
using test::count_for_stock_compiler;
using test::map_entities;
using test::MapEntity;
using test::StockLimits;
using test::StockModelCount;

// Writes in binary mode, so each \n stays a single byte on every platform; the temporary stream
// closes, flushing the file, at the end of the statement.
void write_file(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// ---- the checker on hand-written models ---------------------------------------------------

struct Corner {
    std::string position;
    std::string normal = "0 0 1";
};

struct Tri {
    std::string texture;
    std::array<Corner, 3> corners;
};

// One vertex line: bone 0, position, normal and the texture coordinates 0 0, separated by tabs.
std::string vertex_line(const Corner& corner) {
    return "0\t" + corner.position + "\t" + corner.normal + "\t0 0";
}

// A minimal file: one root node, one skeleton frame of zeros, then each triangle as its texture
// name plus .bmp and three vertex lines.
std::string smd_text(const std::vector<Tri>& triangles) {
    std::string text = "version 1\nnodes\n0 \"root\" -1\nend\nskeleton\ntime 0\n0 0 0 0 0 0 0\n"
                       "end\ntriangles\n";
    for (const Tri& triangle : triangles) {
        text.append(triangle.texture).append(".bmp\n");
        for (const Corner& corner : triangle.corners) {
            text.append(vertex_line(corner)).append("\n");
        }
    }
    return text.append("end\n");
}

// A model "m" with one body part per .smd text: "m", "m_part2", "m_part3", ...
StockModelCount count_model(const test::TempDir& dir, const std::string& placement,
                            const std::vector<std::string>& parts) {
    // Writes one .smd per part and a .qc naming them: part 1 as $body studio "m", part 2 as $body
    // studio2 "m_part2", and so on, with the single idle sequence on m. The placement lines come
    // after the folder lines and before the first body line.
    std::string qc = "$modelname m.mdl\n$cd \".\"\n$cdtexture \".\"\n" + placement;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string name = i == 0 ? "m" : "m_part" + std::to_string(i + 1);
        const std::string body = i == 0 ? "studio" : "studio" + std::to_string(i + 1);
        qc.append("$body ").append(body).append(" \"").append(name).append("\"\n");
        write_file(dir / (name + ".smd"), parts[i]);
    }
    qc.append("$sequence \"idle\" \"m\"\n");
    write_file(dir / "m.qc", qc);
    return count_for_stock_compiler(dir / "m.qc");
}

// Triangles over the positions in order; the last one is filled up with the first position.
std::vector<Tri> triangles_through(const std::vector<std::string>& positions) {
    std::vector<Tri> triangles;
    // Four positions give (p0 p1 p2) and (p3 p0 p0): the filler repeats a position already
    // counted, so the distinct count stays that of the list.
    for (std::size_t i = 0; i < positions.size(); i += 3) {
        Tri triangle{"wall", {}};
        for (std::size_t k = 0; k < 3; ++k) {
            triangle.corners[k].position =
                i + k < positions.size() ? positions[i + k] : positions.front();
        }
        triangles.push_back(triangle);
    }
    return triangles;
}

struct PositionCase {
    const char* name;
    const char* placement;
    std::vector<std::string> positions;
    std::size_t expected;
};

TEST(StockCompilerCheckTest, PositionsAreScaledAndTruncatedToHundredthsInFloat) {
    const char* none = "$scale 1.0\n$origin 0 0 0 0\n";
    // Traced, truncating toward zero: 1.004 and 1.009 both give 100 hundredths, 1.011 gives 101;
    // under $scale 3, 0.004 and 0.001 become 0.012 and 0.003, so 1 and 0; 8.001 and 8.004 both
    // give 800, where taking off the 0.003 offset would split them into 799 and 800; under $scale
    // 2, 0.006 and 0.009 become 0.012 and 0.018, both 1.
    const std::vector<PositionCase> cases{
        // 1.05 reads as 1.04999995, times 100 as 104.999992: both truncate to 1.04.
        {"float reading", none, {"1.05 0 0", "1.04 0 0"}, 1},
        // 0.29 reads as 0.289999992; the float product rounds to 29, the double one would not.
        {"float product", none, {"0.29 0 0", "0.28 0 0"}, 2},
        {"within a hundredth", none, {"1.004 0 0", "1.009 0 0"}, 1},
        {"across a hundredth", none, {"1.009 0 0", "1.011 0 0"}, 2},
        {"toward zero, without a sign on zero",
         none,
         {"-1.004 0 0", "-1.009 0 0", "-0.004 0 0", "0.004 0 0"},
         2},
        {"each axis", none, {"0 1.004 0", "0 1.009 0", "0 0 2.001", "0 0 2.009"}, 2},
        {"scale", "$scale 3\n$origin 0 0 0 0\n", {"0.004 0 0", "0.001 0 0"}, 2},
        // The "$origin" offset and turn move only the animation: "$body" comes first.
        {"offset", "$scale 1.0\n$origin 0.003 0 0 0\n", {"8.001 0 0", "8.004 0 0"}, 1},
        {"rotation", "$scale 1.0\n$origin 0 0 0 45\n", {"0.709 0 0", "0.701 0 0"}, 1},
        {"offset and rotation with a scale",
         "$scale 2\n$origin 0.005 0 0 90\n",
         {"0.006 0 0", "0.009 0 0"},
         1},
    };
    for (const PositionCase& c : cases) {
        SCOPED_TRACE(c.name);
        const test::TempDir dir;
        const StockModelCount count =
            count_model(dir, c.placement, {smd_text(triangles_through(c.positions))});
        // Each case writes one part, and only its distinct positions are counted.
        ASSERT_EQ(count.parts.size(), 1U);
        EXPECT_EQ(count.parts[0].positions, c.expected);
    }
}

struct NormalCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> normals; // texture, normal
    std::size_t expected;
};

TEST(StockCompilerCheckTest, NormalsJoinAnEarlierOneOfTheirTextureWithinTwoDegrees) {
    const std::string up = "0 0 1";
    const std::string one_degree = "0.017452 0 0.999848";
    const std::string one_and_a_half = "0.026177 0 0.999657";
    const std::string three_degrees = "0.052336 0 0.998630";
    // All corners sit at the origin, so every case has exactly one position; each triangle's three
    // corners share one texture and one normal.
    const std::vector<NormalCase> cases{
        {"one degree apart", {{"a", up}, {"a", one_degree}}, 1},
        {"one degree apart, two textures", {{"a", up}, {"b", one_degree}}, 2},
        {"three degrees apart", {{"a", up}, {"a", three_degrees}}, 2},
        {"normalised first", {{"a", up}, {"a", "0 0 0.5"}, {"a", "0.03 0 1.5"}}, 1},
        // The middle one joins the first; the last is 3 degrees from the only listed one.
        {"no chains", {{"a", up}, {"a", one_and_a_half}, {"a", three_degrees}}, 2},
        {"later ones join the list", {{"a", up}, {"b", up}, {"a", one_degree}, {"b", up}}, 2},
        // A zero normal matches nothing, itself included: each corner adds one.
        {"zero normals", {{"a", "0 0 0"}}, 3},
    };
    for (const NormalCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Tri> triangles;
        for (const auto& [texture, normal] : c.normals) {
            triangles.push_back(
                {texture, {{{"0 0 0", normal}, {"0 0 0", normal}, {"0 0 0", normal}}}});
        }
        const test::TempDir dir;
        const StockModelCount count =
            count_model(dir, "$scale 1.0\n$origin 0 0 0 270\n", {smd_text(triangles)});
        ASSERT_EQ(count.parts.size(), 1U);
        EXPECT_EQ(count.parts[0].normals, c.expected);
        EXPECT_EQ(count.parts[0].positions, 1U);
    }
}

TEST(StockCompilerCheckTest, BodyPartsAreCountedApartAndTexturesAcrossThem) {
    const Tri first{"wall", {{{"1 2 3", "0 0 1"}, {"4 5 6", "0 0 1"}, {"7 8 9", "0 0 1"}}}};
    const Tri second{"wall", {{{"1 2 3", "0 0 1"}, {"0 0 0", "1 0 0"}, {"7 8 9", "0 0 1"}}}};
    const Tri third{"floor", {{{"1 2 3", "0 0 1"}, {"4 5 6", "0 0 1"}, {"7 8 9", "0 0 1"}}}};
    // The second part with the line ends of files written on Windows.
    std::string crlf;
    // Rewritten with \r\n line ends; the checker must read such a file to the same triangles and
    // texts.
    for (const char c : smd_text({second, third})) {
        crlf.append(c == '\n' ? "\r\n" : std::string(1, c));
    }
    const test::TempDir dir;
    const StockModelCount count =
        count_model(dir, "$scale 1.0\n$origin 0 0 0 270\n", {smd_text({first}), crlf});

    ASSERT_EQ(count.parts.size(), 2U);
    EXPECT_EQ(count.parts[0].name, "m");
    EXPECT_EQ(count.parts[1].name, "m_part2");
    EXPECT_EQ(count.parts[0].triangles, 1U);
    EXPECT_EQ(count.parts[0].positions, 3U);
    EXPECT_EQ(count.parts[0].normals, 1U);
    EXPECT_EQ(count.parts[1].triangles, 2U);
    // Part 2 holds 1 2 3, 0 0 0, 7 8 9 and 4 5 6: positions are counted per part, so 1 2 3 and 7 8
    // 9 count again after part 1.
    EXPECT_EQ(count.parts[1].positions, 4U);
    EXPECT_EQ(count.parts[1].normals, 3U); // (0 0 1) of wall, (1 0 0) of wall, (0 0 1) of floor
    // wall in both parts plus floor: textures are counted across the whole model.
    EXPECT_EQ(count.textures, 2U);
    EXPECT_EQ(count.total_triangles(), 3U);
    EXPECT_TRUE(count.within_limits()) << count.description();

    ASSERT_EQ(count.parts[1].triangle_list.size(), 2U);
    // triangle_list keeps each triangle as text with \n line ends, although this file was written
    // with \r\n.
    EXPECT_EQ(count.parts[1].triangle_list[0].text(),
              "wall.bmp\n0\t1 2 3\t0 0 1\t0 0\n0\t0 0 0\t1 0 0\t0 0\n0\t7 8 9\t0 0 1\t0 0\n");
    const auto read = test::read_smd_triangles(dir / "m_part2.smd");
    ASSERT_EQ(read.size(), 2U);
    EXPECT_EQ(read[1].text(), count.parts[1].triangle_list[1].text());
}

// ---- limits, at their value and one past ------------------------------------------------

// A direction per index, at least 3 degrees from every other: a grid of 3-degree steps in
// azimuth and elevation around the equator.
std::string direction(std::size_t index) {
    // Rows of 120 azimuth steps of 3 degrees make a full turn; indices 0 to 119 sit at -30 degrees
    // elevation, 120 to 239 at -27, and so on. The text has six decimals.
    const double step = 3.0 * std::numbers::pi / 180.0;
    const double azimuth = static_cast<double>(index % 120) * step;
    const double elevation = (static_cast<double>(index / 120) - 10.0) * step;
    char text[64];
    std::snprintf(text, sizeof text, "%.6f %.6f %.6f", std::cos(elevation) * std::cos(azimuth),
                  std::cos(elevation) * std::sin(azimuth), std::sin(elevation));
    return text;
}

// Builds a model with count of one measure and little of the others: distinct positions along x,
// distinct normals at the origin, identical triangles, one triangle per texture, or count
// identical parts.
std::vector<std::string> model_with(const std::string& measure, std::size_t count) {
    std::vector<Tri> triangles;
    const Corner origin{"0 0 0"};
    if (measure == "positions") {
        std::vector<std::string> positions;
        for (std::size_t i = 0; i < count; ++i) {
            positions.push_back(std::to_string(i) + " 0 0");
        }
        triangles = triangles_through(positions);
    } else if (measure == "normals") {
        for (std::size_t i = 0; i < count; i += 3) {
            Tri triangle{"wall", {}};
            for (std::size_t k = 0; k < 3; ++k) {
                // The last triangle is filled with the last direction, which adds no normal: a
                // count of 4 gives directions 0 1 2, then 3 3 3.
                triangle.corners[k] = {"0 0 0", direction(std::min(i + k, count - 1))};
            }
            triangles.push_back(triangle);
        }
    } else if (measure == "triangles") {
        triangles.assign(count, Tri{"wall", {origin, origin, origin}});
    } else if (measure == "textures") {
        for (std::size_t i = 0; i < count; ++i) {
            triangles.push_back({"t" + std::to_string(i), {origin, origin, origin}});
        }
    } else if (measure == "body parts") {
        // Body parts return one text per part, not a single text.
        return std::vector<std::string>(count, smd_text({Tri{"wall", {origin, origin, origin}}}));
    }
    return {smd_text(triangles)};
}

TEST(StockCompilerCheckTest, LimitsHoldUpToTheirValue) {
    const std::vector<std::pair<std::string, std::size_t>> limits{
        {"positions", StockLimits::positions},
        {"normals", StockLimits::normals},
        {"triangles", StockLimits::triangles},
        {"textures", StockLimits::textures},
        {"body parts", StockLimits::body_parts}};
    for (const auto& [measure, limit] : limits) {
        // Each measure at its limit must pass and one past it must fail, and the checker must
        // count exactly the number built.
        for (const std::size_t count : {limit, limit + 1}) {
            SCOPED_TRACE(measure + " " + std::to_string(count));
            const test::TempDir dir;
            const StockModelCount model =
                count_model(dir, "$scale 1.0\n$origin 0 0 0 270\n", model_with(measure, count));
            // Per-part measures are read from the first part; textures and body parts from the
            // whole model.
            const std::map<std::string, std::size_t> counted{
                {"positions", model.parts[0].positions},
                {"normals", model.parts[0].normals},
                {"triangles", model.parts[0].triangles},
                {"textures", model.textures},
                {"body parts", model.parts.size()}};
            EXPECT_EQ(counted.at(measure), count);
            EXPECT_EQ(model.within_limits(), count == limit) << model.description();
        }
    }
}

// ---- real levels ------------------------------------------------------------------------

const fs::path REALWORLD = fs::path(BRUSHCAST_SHARED_FIXTURES) / "realworld";

// A level of the worldspawn's keys whose world brushes are the brushes of these entities.
std::string level_text(const MapEntity& world, const std::vector<const MapEntity*>& entities) {
    // Everything goes into one entity: the worldspawn's key lines, then each brush of the given
    // entities in braces, so their brushes become world brushes.
    std::string text = "{\n";
    for (const std::string& key : world.keys) {
        text.append(key).append("\n");
    }
    for (const MapEntity* entity : entities) {
        for (const std::string& brush : entity->brushes) {
            text.append("{\n").append(brush).append("}\n");
        }
    }
    return text.append("}\n");
}

// The texture names of a map's plane lines (token 15 of 31).
std::set<std::string> texture_names(const std::string& text) {
    // A line of 31 whitespace tokens starting with ( is taken as a plane line; the set holds each
    // name once.
    std::set<std::string> names;
    for (const std::string_view line : split(text, '\n')) {
        const auto tokens = split_whitespace(line);
        if (tokens.size() == 31 && tokens[0] == "(") {
            names.emplace(tokens[15]);
        }
    }
    return names;
}

struct Source {
    const char* file;
    std::vector<const char*> packages; // none: stand-in images for every texture
};

// whole marks the uncut source level; both results stay -1 until a run sets them.
struct ConvertedLevel {
    std::string label;
    std::string model; // the level's stem, the name of its model
    bool whole = false;
    fs::path fitted; // output folder of the run with fit_limits
    fs::path plain;  // output folder of the run without
    int fitted_result = -1;
    int plain_result = -1;
    std::vector<std::string> fitted_log; // export records of the run with fit_limits
    std::vector<std::string> plain_log;  // export records of the run without
    std::vector<StockModelCount> counts; // of every .qc of the fitted run
};

// Converts one map into out with autocompile off and fit_limits as asked. With no packages, a 16
// by 16 .bmp is first written into out for every texture name. Returns the result of
// process_models, which the checks expect to be 0.
int convert(const fs::path& map, const fs::path& out, const Source& source,
            const std::set<std::string>& textures, bool fit) {
    fs::create_directories(out);
    Settings settings;
    settings.autocompile = false;
    settings.fit_limits = fit;
    for (const char* package : source.packages) {
        settings.wad_list.push_back(REALWORLD / "wad" / package);
    }
    if (source.packages.empty()) {
        for (const std::string& texture : textures) {
            write_bmp8(out / to_path(texture + ".bmp"), test::test_image(16, 16));
        }
    }
    MapReader reader(map, out, make_level_textures(map, out, settings));
    return process_models(path_stem(map), out, reader, settings);
}

std::vector<fs::path> files_with(const fs::path& folder, const std::string& extension) {
    std::vector<fs::path> found;
    // Lists only the folder's own entries, not those of subfolders, sorted so the order is the
    // same on every file system.
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == extension) {
            found.push_back(entry.path());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Each source level is cut into levels of its four largest brush entities and of all its
// brush entities; these and the whole level are converted once with fit_limits and once
// without.
class StockLimitsRealLevelsTest : public ::testing::TestWithParam<Source> {
protected:
    // GTEST_SKIP in SetUp skips the test when the fixture is absent. All conversions run here,
    // before the test body, and each .qc of a fitted run is counted once for all checks.
    void SetUp() override {
        const fs::path path = REALWORLD / "map" / GetParam().file;
        if (!fs::is_regular_file(path)) {
            GTEST_SKIP() << "no real level at " << path;
        }
        convert_source(GetParam());
        for (ConvertedLevel& level : levels_) {
            for (const fs::path& qc : files_with(level.fitted, ".qc")) {
                level.counts.push_back(count_for_stock_compiler(qc));
            }
        }
    }

    void convert_source(const Source& source) {
        const fs::path path = REALWORLD / "map" / source.file;
        const std::string text = test::read_text(path);
        const std::set<std::string> textures = texture_names(text);
        const std::vector<MapEntity> entities = map_entities(text);
        const std::string stem = path_stem(path);

        const MapEntity* world = nullptr;
        std::vector<const MapEntity*> brush_entities;
        for (const MapEntity& entity : entities) {
            if (entity.classname == "worldspawn") {
                world = &entity;
            } else if (!entity.brushes.empty()) {
                brush_entities.push_back(&entity);
            }
        }
        // Every cut level copies the worldspawn's keys, so a source without one cannot be cut.
        if (world == nullptr) {
            throw std::runtime_error(path.string() + " has no worldspawn");
        }
        // Largest first by brush count; the stable sort keeps file order among entities with
        // equally many brushes.
        std::stable_sort(
            brush_entities.begin(), brush_entities.end(),
            [](const auto* a, const auto* b) { return a->brushes.size() > b->brushes.size(); });

        struct Level {
            std::string name;
            std::string label;
            std::vector<const MapEntity*> entities;
        };
        std::vector<Level> levels;
        // Up to four levels of one entity each, named after the stem with _top1 to _top4, then one
        // level of all brush entities.
        for (std::size_t i = 0; i < std::min<std::size_t>(4, brush_entities.size()); ++i) {
            const MapEntity& entity = *brush_entities[i];
            levels.push_back(
                {stem + "_top" + std::to_string(i + 1),
                 entity.classname + ", " + std::to_string(entity.brushes.size()) + " brushes",
                 {&entity}});
        }
        levels.push_back({stem + "_entities",
                          std::to_string(brush_entities.size()) + " brush entities",
                          brush_entities});

        for (const Level& level : levels) {
            const fs::path folder = root_ / level.name;
            fs::create_directories(folder);
            const fs::path map = folder / to_path(level.name + ".map");
            write_file(map, level_text(*world, level.entities));
            ConvertedLevel converted;
            converted.label = level.name + " (" + level.label + ")";
            converted.model = level.name;
            converted.fitted = folder / "fitted";
            converted.plain = folder / "plain";
            {
                // The block limits the capture to the fitted run, whose lines are copied out
                // before it closes; the plain run of a cut level is not captured, so its plain_log
                // stays empty.
                const test::LogCapture log{"export"};
                converted.fitted_result = convert(map, converted.fitted, source, textures, true);
                converted.fitted_log = log.lines;
            }
            converted.plain_result = convert(map, converted.plain, source, textures, false);
            levels_.push_back(std::move(converted));
        }

        // The whole level is converted from the source file itself into a folder named after its
        // stem, with both logs kept for the warning checks.
        ConvertedLevel whole;
        whole.label = stem + " (whole level)";
        whole.model = stem;
        whole.whole = true;
        whole.fitted = root_ / stem / "fitted";
        whole.plain = root_ / stem / "plain";
        {
            const test::LogCapture log{"export"};
            whole.fitted_result = convert(path, whole.fitted, source, textures, true);
            whole.fitted_log = log.lines;
        }
        {
            const test::LogCapture log{"export"};
            whole.plain_result = convert(path, whole.plain, source, textures, false);
            whole.plain_log = log.lines;
        }
        levels_.push_back(std::move(whole));
    }

    // root_ owns every folder written; levels_ holds the cut levels first and the whole level
    // last.
    test::TempDir root_;
    std::vector<ConvertedLevel> levels_;
};

// Each fitted run must succeed and yield at least one .qc, every part must be within limits and
// hold triangles, and the .smd files in the folder must be exactly the parts the .qc files name.
void fittedModelsAreWithinTheStockLimits(const std::vector<ConvertedLevel>& levels) {
    for (const ConvertedLevel& level : levels) {
        SCOPED_TRACE(level.label);
        EXPECT_EQ(level.fitted_result, 0);
        ASSERT_FALSE(level.counts.empty());
        std::set<fs::path> bodies;
        for (const StockModelCount& model : level.counts) {
            // More body parts or textures than a model may have are written with a warning.
            const std::string name = path_stem(model.qc);
            // A structured binding over a braced list of tuples, so both measures go through the
            // same check.
            for (const auto& [count, limit, measure] :
                 {std::tuple{model.parts.size(), StockLimits::body_parts, "body parts"},
                  std::tuple{model.textures, StockLimits::textures, "textures"}}) {
                // Body parts and textures may exceed their limits, but then a log line must begin
                // with this exact warning.
                if (count > limit) {
                    const std::string warning = "WARNING Model " + name + ": " +
                                                std::to_string(count) + " " + measure +
                                                " exceed the limit of " + std::to_string(limit);
                    EXPECT_TRUE(std::any_of(
                        level.fitted_log.begin(), level.fitted_log.end(),
                        [&](const std::string& line) { return line.starts_with(warning); }))
                        << warning;
                }
            }
            // largest is only printed, beside the total, to show how a model was split.
            std::size_t largest = 0;
            for (const auto& part : model.parts) {
                EXPECT_TRUE(part.within_limits()) << model.description();
                EXPECT_GT(part.triangles, 0U) << model.description();
                largest = std::max(largest, part.triangles);
                bodies.insert(level.fitted / to_path(part.name + ".smd"));
            }
            // The [          ] prefix lines the report up with the test framework's own output.
            std::cout << "[          ] " << level.label << ": " << model.total_triangles()
                      << " triangles in " << model.parts.size() << " body part"
                      << (model.parts.size() == 1 ? "" : "s") << " (largest " << largest << ")\n";
            if (level.whole) {
                // The whole levels are far over the limits in one part.
                EXPECT_GT(model.parts.size(), 1U) << model.description();
            }
        }
        // No .smd is left out of the .qc files.
        const std::vector<fs::path> smds = files_with(level.fitted, ".smd");
        // Every .smd in the folder must be a part of some model, and every part must have its
        // file.
        EXPECT_EQ(std::set<fs::path>(smds.begin(), smds.end()), bodies);
    }
}

// The .qc written with fit_limits is the one written without, its $body line followed by
// one line per further part.
void fittedScriptsDifferOnlyInTheirBodyLines(const std::vector<ConvertedLevel>& levels) {
    // For 3 parts the plain line $body studio "name" becomes that line plus $body studio2
    // "name_part2" and $body studio3 "name_part3"; the rest of the .qc must be unchanged.
    for (const ConvertedLevel& level : levels) {
        SCOPED_TRACE(level.label);
        for (const StockModelCount& model : level.counts) {
            const std::string name = path_stem(model.qc);
            const std::string first = "$body studio \"" + name + "\"\n";
            std::string bodies = first;
            for (std::size_t k = 2; k <= model.parts.size(); ++k) {
                bodies.append("$body studio" + std::to_string(k) + " \"" + name + "_part" +
                              std::to_string(k) + "\"\n");
            }
            // The plain .qc of the same name, from the run without fit_limits, is the base the
            // fitted one must equal after the replacement.
            std::string expected = test::read_text(level.plain / model.qc.filename());
            // Only the first occurrence of the plain body line is replaced.
            const auto at = expected.find(first);
            ASSERT_NE(at, std::string::npos) << expected;
            expected.replace(at, first.size(), bodies);
            EXPECT_EQ(test::read_text(model.qc), expected);
        }
    }
}

// The written texture coordinates (u, and v + 1) of a vertex line: the last two numbers.
std::array<double, 2> written_coordinates(const std::string& line) {
    // Starts after the last tab; strtod leaves end just after u, where v is read.
    const char* at = line.c_str() + line.rfind('\t') + 1;
    char* end = nullptr;
    const double u = std::strtod(at, &end);
    const double v = std::strtod(end, nullptr);
    return {u, v};
}

// Whether every written coordinate of the triangle lies in [0, 1]; with `strictly`, clear of
// 0 and 1 by more than the six decimals can show (the text cannot tell 0 from a hair below).
bool within_first_tile(const test::SmdTriangle& triangle, bool strictly) {
    const double margin = strictly ? 1e-6 : 0.0;
    return std::all_of(triangle.vertices.begin(), triangle.vertices.end(), [&](const auto& line) {
        const auto [u, v] = written_coordinates(line);
        return u >= margin && u <= 1.0 - margin && v >= margin && v <= 1.0 - margin;
    });
}

bool left_uncut(const ConvertedLevel& level, const std::string& model) {
    // Only the fixed start is matched; the count that follows varies.
    const std::string warning =
        "WARNING Model " + model + ": cutting its textures along their tiles would make up to ";
    return std::any_of(level.fitted_log.begin(), level.fitted_log.end(),
                       [&](const std::string& line) { return line.starts_with(warning); });
}

// Every written coordinate lies in [0, 1], with no sign on a zero; a triangle that lay there
// already is kept as it was written without the option. A model whose cut would make too
// many pieces is written uncut, with a warning.
void partsHoldTrianglesWithinTheFirstTextureTile(const std::vector<ConvertedLevel>& levels) {
    for (const ConvertedLevel& level : levels) {
        SCOPED_TRACE(level.label);
        EXPECT_EQ(level.plain_result, 0);
        // Besides the tile checks, each plain run must succeed and write as many .qc files as the
        // fitted run.
        EXPECT_EQ(files_with(level.plain, ".qc").size(), level.counts.size());
        for (const StockModelCount& model : level.counts) {
            // A model written uncut is exempt from the tile checks and only reported.
            if (left_uncut(level, path_stem(model.qc))) {
                std::cout << "[          ] " << level.label << ": left uncut, too many pieces\n";
                continue;
            }
            // fitted collects the text of every fitted triangle of the model, across all its
            // parts.
            std::set<std::string> fitted;
            for (const auto& part : model.parts) {
                for (const auto& triangle : part.triangle_list) {
                    fitted.insert(triangle.text());
                    EXPECT_TRUE(within_first_tile(triangle, false)) << triangle.text();
                    for (const std::string& line : triangle.vertices) {
                        // No minus sign may follow the last tab, which rules out negative
                        // coordinates and -0.000000 alike.
                        EXPECT_EQ(line.find('-', line.rfind('\t')), std::string::npos) << line;
                    }
                }
            }
            std::size_t kept = 0;
            std::size_t written = 0;
            const fs::path smd = level.plain / to_path(path_stem(model.qc) + ".smd");
            for (const auto& triangle : test::read_smd_triangles(smd)) {
                ++written;
                // Only plain triangles strictly inside the first tile must reappear, text for
                // text, among the fitted ones; a written 0.000000 may have been a hair below 0 and
                // so been cut.
                if (within_first_tile(triangle, true)) {
                    EXPECT_TRUE(fitted.contains(triangle.text())) << triangle.text();
                    ++kept;
                }
            }
            std::cout << "[          ] " << level.label << ": " << written << " triangles, " << kept
                      << " of them inside the first tile and kept, became " << fitted.size()
                      << "\n";
        }
    }
}

// Adds the area of each triangle to its texture's total.
void add_areas(const std::vector<test::SmdTriangle>& triangles,
               std::map<std::string, double>& areas) {
    for (const test::SmdTriangle& triangle : triangles) {
        // Each vertex line is read as a bone number with strtol, then three coordinates with
        // strtod; end carries the reading from one number to the next, and the normal and texture
        // coordinates are not read.
        std::array<std::array<double, 3>, 3> p{};
        for (std::size_t corner = 0; corner < 3; ++corner) {
            // The bone number, then the position.
            const char* at = triangle.vertices[corner].c_str();
            char* end = nullptr;
            (void)std::strtol(at, &end, 10);
            for (double& value : p[corner]) {
                at = end;
                value = std::strtod(at, &end);
            }
        }
        const std::array<double, 3> u{p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
        const std::array<double, 3> v{p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
        const double x = u[1] * v[2] - u[2] * v[1];
        const double y = u[2] * v[0] - u[0] * v[2];
        const double z = u[0] * v[1] - u[1] * v[0];
        // Half the length of the cross product of two edges is the area: corners (0 0 0), (2 0 0),
        // (0 3 0) give edges (2 0 0) and (0 3 0), cross product (0 0 6), area 3.
        areas[triangle.texture] += 0.5 * std::sqrt(x * x + y * y + z * z);
    }
}

// Parts may cut triangles, never add surface, and drop only pieces that the compiler's
// truncation to hundredths flattens: each texture covers the same area, or falls short by
// what strips under a hundredth wide along the cuts cover.
void partsTogetherCoverTheSurfaceOfTheUnsplitModel(const std::vector<ConvertedLevel>& levels) {
    for (const ConvertedLevel& level : levels) {
        SCOPED_TRACE(level.label);
        for (const StockModelCount& model : level.counts) {
            std::map<std::string, double> fitted;
            for (const auto& part : model.parts) {
                add_areas(part.triangle_list, fitted);
            }
            std::map<std::string, double> unsplit;
            add_areas(test::read_smd_triangles(level.plain / to_path(path_stem(model.qc) + ".smd")),
                      unsplit);
            // Both must hold the same set of textures: a texture may lose area but not vanish.
            ASSERT_EQ(fitted.size(), unsplit.size());
            // Each texture is compared over the whole model, so a triangle moved between parts
            // still counts.
            for (const auto& [texture, area] : unsplit) {
                ASSERT_TRUE(fitted.contains(texture)) << texture;
                // Corners are written to six decimals: cut triangles add up to the area
                // they cover within a part in a million.
                const double margin = 1e-6 * std::max(area, 1.0);
                // For a texture of 5000 square units the margin is 0.005, so its fitted area must
                // lie between 4994.995 and 5000.005.
                EXPECT_LE(fitted.at(texture), area + margin) << texture;
                EXPECT_GE(fitted.at(texture), area - 1e-3 * area - margin) << texture;
            }
        }
    }
}

// Each whole level's plain run must have warned: every warning names the model and one of three
// known phrases, exactly one .smd is written, and each counted measure over its limit is named
// with its count and limit in some warning.
void wholeLevelsWithoutTheOptionAreWarnedAbout(const std::vector<ConvertedLevel>& levels) {
    std::size_t whole_levels = 0;
    for (const ConvertedLevel& level : levels) {
        if (!level.whole) {
            continue;
        }
        ++whole_levels;
        SCOPED_TRACE(level.label);
        std::vector<std::string> warnings;
        for (const std::string& line : level.plain_log) {
            if (line.starts_with("WARNING ")) {
                warnings.push_back(line);
            }
        }
        // A whole level is far over the limits, so its plain run must warn at least once.
        ASSERT_FALSE(warnings.empty());
        for (const std::string& warning : warnings) {
            EXPECT_NE(warning.find(level.model), std::string::npos) << warning;
            // A limit's warning, the one of coordinates that compiler clamps, or a skin's.
            EXPECT_TRUE(warning.find("the stock GoldSrc compiler and engine") !=
                            std::string::npos ||
                        warning.find("the stock GoldSrc compiler clamps") != std::string::npos ||
                        warning.find("the stock engine shows at most 512") != std::string::npos)
                << warning;
        }
        // The files are those of any run without the option: one .smd per model.
        EXPECT_EQ(files_with(level.plain, ".smd").size(), 1U);
        // Each measure over its limit is named with the count the compiler would reach.
        const StockModelCount plain =
            count_for_stock_compiler(level.plain / to_path(level.model + ".qc"));
        EXPECT_FALSE(plain.within_limits()) << plain.description();
        const test::StockBodyPart& part = plain.parts.at(0);
        const std::vector<std::tuple<std::string, std::size_t, std::size_t>> measures{
            {"triangles", part.triangles, StockLimits::triangles},
            {"positions", part.positions, StockLimits::positions},
            {"normals", part.normals, StockLimits::normals},
            {"textures", plain.textures, StockLimits::textures}};
        for (const auto& [measure, count, limit] : measures) {
            // Measures within their limit need no warning.
            if (count <= limit) {
                continue;
            }
            // Spaces around the numbers keep a count such as 1024 from matching inside 10240.
            const bool named = std::any_of(warnings.begin(), warnings.end(), [&](const auto& w) {
                return w.find(measure) != std::string::npos &&
                       w.find(" " + std::to_string(count) + " ") != std::string::npos &&
                       w.find(" " + std::to_string(limit) + " ") != std::string::npos;
            });
            EXPECT_TRUE(named) << measure << ": " << count << " of " << limit << "\n"
                               << plain.description();
        }
    }
    // Exactly one whole level exists per source.
    EXPECT_EQ(whole_levels, 1U);
}

// One test per level, so that it is converted once: every test runs in a process of its own.
TEST_P(StockLimitsRealLevelsTest, FittedRealLevel) {
    {
        SCOPED_TRACE("FittedModelsAreWithinTheStockLimits");
        fittedModelsAreWithinTheStockLimits(levels_);
    }
    {
        SCOPED_TRACE("FittedScriptsDifferOnlyInTheirBodyLines");
        fittedScriptsDifferOnlyInTheirBodyLines(levels_);
    }
    {
        SCOPED_TRACE("PartsHoldTrianglesWithinTheFirstTextureTile");
        partsHoldTrianglesWithinTheFirstTextureTile(levels_);
    }
    {
        SCOPED_TRACE("PartsTogetherCoverTheSurfaceOfTheUnsplitModel");
        partsTogetherCoverTheSurfaceOfTheUnsplitModel(levels_);
    }
    {
        SCOPED_TRACE("WholeLevelsWithoutTheOptionAreWarnedAbout");
        wholeLevelsWithoutTheOptionAreWarnedAbout(levels_);
    }
}

// Two sources: one with two texture packages, and one without, which runs on the generated
// bitmaps.
INSTANTIATE_TEST_SUITE_P(
    Realworld, StockLimitsRealLevelsTest,
    ::testing::Values(Source{"msr_islesofdread1.map",
                             {"msr_islesofdread1.wad", "msr_SPECIALMSR.wad"}},
                      Source{"msr_bly2.map", {}}),
    [](const auto& test_info) {
        // Cases are named from the source file and its index in the list.
        return test::realworld_case_name({test_info.param.file, test_info.index});
    });

} // namespace
} // namespace brushcast
