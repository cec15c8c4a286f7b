/*
 * Tests two parts of the model export. The first is rename_chrome, which renames chrome textures
 * in models that ask for it and copies their images. The second is process_models, checked through
 * its returned count, its log lines and the files it leaves in the output directory. ExportTest
 * gives each test a temporary root with an output directory. reader() must run before add(),
 * because add() pushes onto reader_, which is empty until then. textured() builds models whose
 * polygons point into a vector the test owns, so renames can be read back from that vector.
 */
#include "app/settings.hpp"
#include "export/export_test_support.hpp"
#include "export/model/chrome_names.hpp"
#include "export/process_models.hpp"
#include "geometry/records.hpp"
#include "platform/errors.hpp"
#include "platform/paths.hpp"
#include "support/files.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace brushcast {
namespace {

namespace fs = std::filesystem;
using test::box_brush;
using test::brushes;
using test::entity_of;
using Lines = std::vector<std::string>;

// Fixture shared by the process_models and rename_chrome tests.
class ExportTest : public ::testing::Test {
protected:
    // The output directory is created here because image() writes BMPs into it. Autocompile is off
    // so no compiler is looked for unless a test turns it back on.
    ExportTest() {
        fs::create_directory(output);
        settings.autocompile = false;
    }
    // Replaces any earlier reader with one over root/level.map that writes to output. The compile
    // test changes settings before calling it.
    test::TestReader& reader() {
        reader_ = std::make_unique<test::TestReader>(root / "level.map", output, settings);
        return *reader_;
    }
    // Dereferences reader_, so reader() must have been called first.
    void add(std::unique_ptr<BaseEntity> entity) { reader_->entities.push_back(std::move(entity)); }
    // Writes a 16x16 test image as an 8-bit BMP named name.bmp. Different seeds give different
    // bytes, which lets the byte comparisons tell a fresh copy from a file that was kept.
    void image(const std::string& name, int seed = 0) {
        write_bmp8(output / (name + ".bmp"), test::test_image(16, 16, seed));
    }

    test::TempDir root;
    fs::path output = root / "out";
    Settings settings;
    std::unique_ptr<test::TestReader> reader_;
};

// The model holds pointers into `polygons`, so the vector must outlive it. Those pointers are how
// the test sees renamed textures. The outname is "m" plus the polygon count: the first chrome
// test's models become m6 and m1, which find() uses.
RawModel textured(std::vector<Polygon>& polygons, bool chrome,
                  std::vector<std::string> masked = {}) {
    RawModel model;
    model.outname = "m" + std::to_string(polygons.size());
    for (Polygon& p : polygons) {
        model.polygons.push_back(&p);
    }
    model.rename_chrome = chrome;
    model.maskedtextures = std::move(masked);
    return model;
}

// Traced expectations: a name containing chrome in any case is upper-cased with CHRM in its place,
// so chrome1 becomes CHRM1 and Metal_Chrome becomes METAL_CHRM. BRICK and the model without the
// flag keep their names.
TEST_F(ExportTest, RenameChromeRenamesPolygonsMaskedNamesAndCopiesImages) {
    image("chrome1", 1);
    image("Metal_Chrome", 2);
    image("{chromegrate", 3);
    image("{ChromeGrate", 4);
    // Newer than the copy that {chromegrate gives: still the first name's image stays.
    fs::last_write_time(output / "{ChromeGrate.bmp",
                        fs::last_write_time(output / "{chromegrate.bmp") + std::chrono::hours(1));
    image("METAL_CHRM", 5); // present already: kept as it is
    // Backdated two hours so the copy's time can be compared with the source's.
    const auto old_time = fs::last_write_time(output / "chrome1.bmp") - std::chrono::hours(2);
    fs::last_write_time(output / "chrome1.bmp", old_time);
    std::vector<Polygon> renaming{{{}, "chrome1", false},      {{}, "Metal_Chrome", false},
                                  {{}, "{chromegrate", false}, {{}, "BRICK", false},
                                  {{}, "{ChromeGrate", false}, {{}, "chrome1", false}};
    std::vector<Polygon> keeping{{{}, "chrome1", false}};
    ModelMap models;
    // The masked list is expected to become {fence, {CHRMGRATE}. The three chrome spellings
    // collapse into one entry, placed where the first one stood.
    models.add(textured(renaming, true, {"{fence", "{chromegrate", "{CHRMGRATE", "{ChromeGrate"}));
    models.add(textured(keeping, false, {"{chromegrate"}));
    rename_chrome(models, output);

    Lines names;
    for (const Polygon& p : renaming) {
        names.push_back(p.texture);
    }
    EXPECT_EQ(names, (Lines{"CHRM1", "METAL_CHRM", "{CHRMGRATE", "BRICK", "{CHRMGRATE", "CHRM1"}));
    EXPECT_EQ(models.find("m6")->maskedtextures, (Lines{"{fence", "{CHRMGRATE"}));
    EXPECT_EQ(keeping.front().texture, "chrome1");
    EXPECT_EQ(models.find("m1")->maskedtextures, Lines{"{chromegrate"});

    // CHRM1.bmp is a byte copy of chrome1.bmp, and it keeps the source's backdated modification
    // time.
    EXPECT_EQ(test::read_bytes<test::Bytes>(output / "CHRM1.bmp"),
              test::read_bytes<test::Bytes>(output / "chrome1.bmp"));
    // Within a second: some file systems keep coarser times.
    const auto drift = fs::last_write_time(output / "CHRM1.bmp") - old_time;
    EXPECT_LT(std::chrono::abs(drift), std::chrono::seconds(1));
    // The copy comes from {chromegrate, the first name met, even though {ChromeGrate.bmp was made
    // an hour newer.
    EXPECT_EQ(test::read_bytes<test::Bytes>(output / "{CHRMGRATE.bmp"),
              test::read_bytes<test::Bytes>(output / "{chromegrate.bmp"));
    // METAL_CHRM.bmp (seed 5) was written after Metal_Chrome.bmp (seed 2), so its different bytes
    // survive.
    EXPECT_NE(test::read_bytes<test::Bytes>(output / "METAL_CHRM.bmp"),
              test::read_bytes<test::Bytes>(output / "Metal_Chrome.bmp"));
}

// A texture repainted since the last run reaches its renamed copy too; a copy edited after
// its image (a designer's own) stays.
TEST_F(ExportTest, RenamedChromeCopiesFollowARepaintedImage) {
    image("chrome1", 1);
    image("CHRM1", 2);
    image("chrome2", 3);
    image("CHRM2", 4);
    const auto now = fs::last_write_time(output / "chrome1.bmp");
    // CHRM1 is now an hour older than chrome1, so chrome1 counts as repainted and its copy is
    // refreshed.
    fs::last_write_time(output / "CHRM1.bmp", now - std::chrono::hours(1));
    // chrome2 is now an hour older than its copy CHRM2, so the copy counts as edited and is kept.
    fs::last_write_time(output / "chrome2.bmp", now - std::chrono::hours(1));
    std::vector<Polygon> polygons{{{}, "chrome1", false}, {{}, "chrome2", false}};
    ModelMap models;
    models.add(textured(polygons, true));
    rename_chrome(models, output);
    EXPECT_EQ(test::read_bytes<test::Bytes>(output / "CHRM1.bmp"),
              test::read_bytes<test::Bytes>(output / "chrome1.bmp"));
    EXPECT_NE(test::read_bytes<test::Bytes>(output / "CHRM2.bmp"),
              test::read_bytes<test::Bytes>(output / "chrome2.bmp"));
}

// BRICK needs no image. The chrome name needs its BMP in output, and its absence throws
// FileNotFoundError naming that path. ADD_FAILURE records the case where nothing was thrown.
TEST_F(ExportTest, RenameChromeNeedsTheImage) {
    std::vector<Polygon> polygons{{{}, "BRICK", false}, {{}, "xchromex", false}};
    ModelMap models;
    models.add(textured(polygons, true));
    try {
        rename_chrome(models, output);
        ADD_FAILURE() << "no error";
    } catch (const FileNotFoundError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Could not find " + (output / "xchromex.bmp").string());
    }
}

TEST_F(ExportTest, NoPropsFound) {
    reader();
    add(entity_of("worldspawn", {}));
    // spawnflags 1 leaves this as the only candidate, and it is expected to give no props.
    // process_models returns 1 here and logs a single line.
    add(entity_of("func_brushcast", {{"spawnflags", "1"}},
                  brushes(box_brush({0, 0, 0}, {8, 8, 8}, {"BRICK"}))));
    const test::LogCapture log{"export"};
    EXPECT_EQ(process_models("level", output, *reader_, settings), 1);
    EXPECT_EQ(log.lines, Lines{"INFO No props found in level"});
}

TEST_F(ExportTest, ModelsWithoutPolygonsAreCountedButNotWritten) {
    reader();
    // Every face is ORIGIN, so the model has no polygons. It is counted in the one "prepared" line
    // but no file reaches output.
    add(entity_of("worldspawn", {}, brushes(box_brush({0, 0, 0}, {8, 8, 8}, {"ORIGIN"}))));
    const test::LogCapture log{"export"};
    EXPECT_EQ(process_models("level", output, *reader_, settings), 0);
    EXPECT_EQ(log.lines, Lines{"INFO level prepared."});
    EXPECT_TRUE(fs::is_empty(output));
}

// Three own-model entities: a and b are textured BRICK, while tools has only CLIP faces and gets
// no .smd. config.ini does not exist, so no compiler is found. Each written model logs its four
// lines, the compiler advice appears once after a, and the return value 2 counts a and b as failed
// compiles.
TEST_F(ExportTest, FailedCompilesAreSummedAndListed) {
    settings.autocompile = true;
    settings.config_file = output / "config.ini";
    image("BRICK");
    reader();
    add(entity_of("func_brushcast", {{"own_model", "1"}, {"outname", "a"}},
                  brushes(box_brush({0, 0, 0}, {8, 8, 8}, {"BRICK"}))));
    add(entity_of("func_brushcast", {{"own_model", "1"}, {"outname", "tools"}},
                  brushes(box_brush({0, 0, 0}, {8, 8, 8}, {"CLIP"}))));
    add(entity_of("func_brushcast", {{"own_model", "1"}, {"outname", "b"}},
                  brushes(box_brush({0, 0, 0}, {8, 8, 8}, {"BRICK"}))));
    const test::LogCapture log{"export"};
    EXPECT_EQ(process_models("level", output, *reader_, settings), 2);
    const std::string missing =
        "WARNING Autocompile enabled, but could not proceed. None was not found or is not a "
        "file.";
    // The log lines expected for one written model, ending with the autocompile warning.
    const auto written = [&](const std::string& name) {
        const std::string smd = (output / (name + ".smd")).string();
        return Lines{"INFO Writing to " + smd, "INFO Successfully written to " + smd,
                     "INFO Writing .qc file", missing};
    };
    Lines expected{"INFO 2 models from level prepared."};
    for (const char* name : {"a", "b"}) {
        const Lines lines = written(name);
        expected.insert(expected.end(), lines.begin(), lines.end());
        if (name == std::string("a")) { // once a run
            expected.push_back("WARNING Give the model compiler with -m or \"studiomdl\" in " +
                               path_text(output / "config.ini") +
                               ", write models without one with -m builtin, or turn autocompile "
                               "off");
        }
    }
    // The summary lines come after every model and list the failed outnames in order.
    expected.push_back("INFO Something went wrong during model compilation, check the logs.");
    expected.push_back("INFO The following models did not compile: a, b");
    EXPECT_EQ(log.lines, expected);
    EXPECT_FALSE(fs::exists(output / "tools.smd"));
}

} // namespace
} // namespace brushcast
