// Whole conversions of small levels: each folder under tests/golden holds one input .map and
// the expected files of the run: every .smd and .qc, "files.txt" (everything in the output
// folder afterwards) and "log.txt" (the export lines and the driver's result).
// Set BRUSHCAST_REGENERATE_GOLDEN=1 to rewrite the expected files from a run.

#include "app/settings.hpp"
#include "export/export_test_support.hpp"
#include "export/process_models.hpp"
#include "formats/map_reader.hpp"
#include "platform/paths.hpp"
#include "platform/text.hpp"
#include "support/files.hpp"
#include "support/golden.hpp"
#include "support/real_levels.hpp"
#include "textures/texture_names.hpp"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace brushcast {
namespace {

namespace fs = std::filesystem;

struct GoldenCase {
    const char* folder;
    std::function<void(Settings&)> configure;
};

const std::vector<GoldenCase>& golden_cases() {
    static const std::vector<GoldenCase> cases{
        {"worldspawn_only", [](Settings&) {}},
        {"outputname", [](Settings& s) { s.qc_outputname = "crate"; }},
        {"own_models", [](Settings&) {}},
        {"tool_brushes", [](Settings&) {}},
        {"water", [](Settings&) {}},
        {"masked", [](Settings&) {}},
        {"chrome", [](Settings&) {}},
        {"smoothing_0", [](Settings& s) { s.smoothing = 0.0; }},
        {"smoothing_60", [](Settings& s) { s.smoothing = 60.0; }},
        {"smoothing_90", [](Settings& s) { s.smoothing = 90.0; }},
        {"offset_without_origin", [](Settings& s) { s.qc_offset = "8 8 0"; }},
        {"offset_with_origin", [](Settings& s) { s.qc_offset = "8 8 0"; }},
        {"no_props", [](Settings&) {}},
        {"only_tools", [](Settings&) {}},
    };
    return cases;
}

fs::path input_map(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".map") {
            return entry.path();
        }
    }
    throw Error("no .map in " + folder.string());
}

// Every texture of the level's plane lines that needs an image, as a 64 x 64 stand-in.
void write_textures(const fs::path& map, const fs::path& out) {
    const std::string text = test::read_text(map);
    for (const std::string_view line : split(text, '\n')) {
        const auto tokens = split_whitespace(line);
        if (tokens.size() == 31 && !is_tool_texture(tokens[15]) && !is_skip_texture(tokens[15])) {
            write_bmp8(out / to_path(std::string(tokens[15]) + ".bmp"), test::test_image(64, 64));
        }
    }
}

// Log lines with the output folder written as "{out}" and "/" between it and the file.
std::string log_text(const std::vector<std::string>& lines, const fs::path& out, int result) {
    const std::string folder = to_native(out);
    std::string text;
    for (std::string line : lines) {
        for (auto at = line.find(folder); at != std::string::npos; at = line.find(folder, at)) {
            line.replace(at, folder.size() + 1, "{out}/");
        }
        text.append(line).append("\n");
    }
    return text.append("result ").append(std::to_string(result)).append("\n");
}

class GoldenTest : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenTest, ConvertsToTheExpectedFiles) {
    const fs::path folder = test::golden_folder(GetParam().folder);
    const fs::path map = input_map(folder);
    const test::TempDir root;
    const fs::path out = root / "out";
    fs::create_directory(out);
    write_textures(map, out);
    Settings settings;
    settings.autocompile = false;
    GetParam().configure(settings);

    const test::LogCapture log{"export"};
    MapReader reader(map, out, make_level_textures(map, out, settings));
    const int result = process_models(path_stem(map), out, reader, settings);

    test::check_golden_output(folder, map, out, {{"log.txt", log_text(log.lines, out, result)}});
}

INSTANTIATE_TEST_SUITE_P(Levels, GoldenTest, ::testing::ValuesIn(golden_cases()),
                         [](const auto& test_info) { return std::string(test_info.param.folder); });

} // namespace
} // namespace brushcast

namespace brushcast {
namespace {

// The triangles of a written .smd: a texture line, then three vertex lines each, up to
// "end"; every texture is an image beside the file.
void expect_well_formed_smd(const fs::path& smd) {
    SCOPED_TRACE(smd.filename().string());
    const std::string text = test::read_text(smd);
    const auto lines = split(text, '\n');
    const auto start = std::find(lines.begin(), lines.end(), "triangles");
    ASSERT_NE(start, lines.end());
    std::set<std::string> textures;
    auto line = start + 1;
    std::size_t triangles = 0;
    for (; line != lines.end() && *line != "end"; line += 4, ++triangles) {
        ASSERT_TRUE(line->ends_with(".bmp")) << *line;
        textures.emplace(*line);
        ASSERT_GE(lines.end() - line, 4);
        for (int corner = 1; corner <= 3; ++corner) {
            const auto fields = split(line[corner], '\t');
            ASSERT_EQ(fields.size(), 4U) << line[corner];
            EXPECT_EQ(fields[0], "0");
            EXPECT_EQ(split(fields[1], ' ').size(), 3U);
            EXPECT_EQ(split(fields[2], ' ').size(), 3U);
            EXPECT_EQ(split(fields[3], ' ').size(), 2U);
        }
    }
    ASSERT_NE(line, lines.end());
    EXPECT_GT(triangles, 0U);
    for (const std::string& texture : textures) {
        EXPECT_TRUE(fs::is_regular_file(smd.parent_path() / to_path(texture))) << texture;
    }
}

class RealLevelTest : public ::testing::TestWithParam<fs::path> {};

TEST_P(RealLevelTest, ConvertsWithStandInTextures) {
    const fs::path& level = GetParam();
    if (level.empty()) {
        GTEST_SKIP() << "no real levels at " << test::realworld_folder("map");
    }
    const test::TempDir root;
    const fs::path out = root / "out";
    fs::create_directory(out);
    write_textures(level, out);
    Settings settings;
    settings.autocompile = false;
    const test::LogCapture log{"map_reader"};
    MapReader reader(level, out, make_level_textures(level, out, settings));
    // The levels whose folding faces are cut along their hull are converted end to end by
    // the map reader's tests.
    if (std::any_of(log.lines.begin(), log.lines.end(), [](const std::string& line) {
            return line.find("it was cut along the convex hull") != std::string::npos;
        })) {
        GTEST_SKIP() << "faces cut along their hull";
    }
    EXPECT_EQ(process_models(path_stem(level), out, reader, settings), 0);
    std::size_t written = 0;
    for (const auto& file : fs::directory_iterator(out)) {
        if (file.path().extension() == ".smd") {
            expect_well_formed_smd(file.path());
            EXPECT_TRUE(fs::exists(fs::path(file.path()).replace_extension(".qc")));
            ++written;
        }
    }
    EXPECT_GT(written, 0U);
}

INSTANTIATE_TEST_SUITE_P(Realworld, RealLevelTest,
                         ::testing::ValuesIn(test::realworld_files("map", ".map")),
                         test::realworld_case_name);

} // namespace
} // namespace brushcast
