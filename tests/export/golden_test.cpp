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
#include "textures/texture_names.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace brushcast {
namespace {

namespace fs = std::filesystem;

const fs::path GOLDEN = fs::path(BRUSHCAST_TEST_DATA) / "golden";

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

bool regenerating() {
    const char* value = std::getenv("BRUSHCAST_REGENERATE_GOLDEN");
    return value != nullptr && std::string(value) == "1";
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

std::string listing(const fs::path& out) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(out)) {
        std::string name = fs::relative(entry.path(), out).generic_string();
        names.insert(entry.is_directory() ? name + "/" : name);
    }
    std::string text;
    for (const std::string& name : names) {
        text.append(name).append("\n");
    }
    return text;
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

void write_expected(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

void check(const fs::path& expected, const std::string& actual) {
    SCOPED_TRACE(expected.filename().string());
    if (regenerating()) {
        write_expected(expected, actual);
        return;
    }
    ASSERT_TRUE(fs::exists(expected)) << "missing " << expected;
    EXPECT_EQ(test::read_text(expected), actual);
}

class GoldenTest : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenTest, ConvertsToTheExpectedFiles) {
    const fs::path folder = GOLDEN / GetParam().folder;
    const fs::path map = input_map(folder);
    const test::TempDir root;
    const fs::path out = root / "out";
    fs::create_directory(out);
    write_textures(map, out);
    Settings settings;
    settings.autocompile = false;
    GetParam().configure(settings);

    const test::ExportLog log;
    MapReader reader(map, out, make_level_textures(map, out, settings));
    const int result = process_models(path_stem(map), out, reader, settings);

    if (regenerating()) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path() != map) {
                fs::remove(entry.path());
            }
        }
    }
    for (const auto& entry : fs::directory_iterator(out)) {
        const std::string suffix = entry.path().extension().string();
        if (suffix == ".smd" || suffix == ".qc") {
            check(folder / entry.path().filename(), test::read_text(entry.path()));
        }
    }
    check(folder / "files.txt", listing(out));
    check(folder / "log.txt", log_text(log.lines, out, result));
    // Every expected model file was written.
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string suffix = entry.path().extension().string();
        if (suffix == ".smd" || suffix == ".qc") {
            EXPECT_TRUE(fs::exists(out / entry.path().filename())) << entry.path();
        }
    }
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

TEST(RealLevelsTest, ConvertWithStandInTextures) {
    const fs::path folder = fs::path(BRUSHCAST_SHARED_FIXTURES) / "realworld" / "map";
    if (!fs::is_directory(folder)) {
        GTEST_SKIP() << "no real levels at " << folder;
    }
    // The two large levels whose folding faces are cut along their hull are converted end
    // to end by the map reader's tests.
    const std::set<std::string> failing{"msr_islesofdread1.map", "msr_bly2.map"};
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || entry.path().extension() != ".map" ||
            failing.contains(name)) {
            continue;
        }
        SCOPED_TRACE(name);
        const test::TempDir root;
        const fs::path out = root / "out";
        fs::create_directory(out);
        write_textures(entry.path(), out);
        Settings settings;
        settings.autocompile = false;
        MapReader reader(entry.path(), out, make_level_textures(entry.path(), out, settings));
        EXPECT_EQ(process_models(path_stem(entry.path()), out, reader, settings), 0);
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
}

} // namespace
} // namespace brushcast
