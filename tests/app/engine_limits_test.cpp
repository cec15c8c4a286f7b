// What the stock engine takes, reported by whole runs: the models a rewritten level makes the
// game load (at most 512), and skins (at most 512 pixels a side; chrome 64 x 64).
#include "app_test_support.hpp"
#include "platform/console.hpp"
#include "support/box_brush_text.hpp"
#include "support/log_capture.hpp"
#include "textures/bmp.hpp"
#include "textures/wad_test_writer.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace brushcast {
namespace {

namespace fs = std::filesystem;

// An axis-aligned box from (x, y, z) of the given size; the texture's u runs along x and its v
// along y, `scale` units a pixel along u.
std::string box(int x, int y, int z, int sx, int sy, int sz, const std::string& texture,
                double scale = 1) {
    return test::box_brush_text({double(x), double(y), double(z)},
                                {double(x + sx), double(y + sy), double(z + sz)}, {texture},
                                " [ 1 0 0 0 ] [ 0 1 0 0 ] 0 " + std::to_string(scale) + " 1");
}

// A func_brushcast of a 16-unit crate with an ORIGIN brush, at the n-th place of a grid.
std::string prop(int n, const std::string& keys) {
    const int x = (n % 40) * 32;
    const int y = (n / 40) * 32;
    return "{\n\"classname\" \"func_brushcast\"\n" + keys + box(x, y, 0, 16, 16, 16, "CRATE") +
           box(x + 4, y + 4, 4, 8, 8, 8, "ORIGIN") + "}\n";
}

// The log lines (in the platform's encoding) that hold `part`, as UTF-8.
std::vector<std::string> lines_with(const std::vector<std::string>& lines,
                                    const std::string& part) {
    std::vector<std::string> found;
    for (const std::string& line : lines) {
        std::string text = native_to_utf8(line);
        if (test::contains(text, part)) {
            found.push_back(std::move(text));
        }
    }
    return found;
}

struct BudgetCase {
    const char* name;
    int own;       // props of their own models
    int templates; // named props whose models the children show
    int children;  // props of "parent_model", spread over the templates
    std::vector<std::string> expected;
};

// A level compile of many props: each own model counts, a template's children add nothing; the
// world, a brush entity and a sprite count too.
TEST(ModelBudget, LevelCompileCountsThePropsModelsOnce) {
    const std::string advice =
        "; a template (a func_brushcast that others name in \"parent_model\") is one model however "
        "many props show it, so make props that look alike copies of one template";
    const BudgetCase cases[] = {
        {"600 props of one template each",
         0,
         600,
         0,
         {"WARNING The map loads at least 603 models of the engine's 512",
          "WARNING Of these: props' models 600 (shown by 600 props), brush entities 1, other "
          "models and sprites 1, the world 1" +
              advice}},
        {"600 props sharing 3 templates",
         0,
         3,
         597,
         {"INFO The map loads at least 6 models of the engine's 512"}},
        {"510 own models and 90 copies of 2 templates",
         510,
         2,
         90,
         {"WARNING The map loads at least 515 models of the engine's 512",
          "WARNING Of these: props' models 512 (shown by 602 props), brush entities 1, other "
          "models and sprites 1, the world 1" +
              advice}},
    };
    for (const BudgetCase& c : cases) {
        SCOPED_TRACE(c.name);
        const test::TempDir exe;
        const test::TempDir maps;
        test::write_mod_config(exe.path(), maps.path(), "autocompile = no\n");
        write_bmp8(maps / "CRATE.bmp", test::test_image(16, 16));
        std::string level =
            "{\n\"classname\" \"worldspawn\"\n" + box(0, 0, -64, 2048, 2048, 16, "CRATE") +
            "}\n{\n\"classname\" \"func_wall\"\n" + box(0, -64, 0, 16, 16, 16, "CRATE") +
            "}\n{\n\"classname\" \"env_sprite\"\n\"model\" \"sprites/glow01.spr\"\n}\n";
        int n = 0;
        for (int i = 0; i < c.own; ++i) {
            level += prop(n++, "\"outname\" \"own" + std::to_string(i) + "\"\n");
        }
        for (int i = 0; i < c.templates; ++i) {
            level += prop(n++, "\"targetname\" \"t" + std::to_string(i) + "\"\n");
        }
        for (int i = 0; i < c.children; ++i) {
            level += prop(n++, "\"parent_model\" \"t" + std::to_string(i % c.templates) + "\"\n");
        }
        test::write_bytes(maps / "a.map", level);

        const test::LogCapture log("export");
        const auto run = test::run_brushcast(exe.path(), {path_text(maps / "a.map"), "-c", "-x"});
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(lines_with(log.lines, "models of the engine's 512"),
                  std::vector<std::string>{c.expected.front()});
        EXPECT_EQ(lines_with(log.lines, "Of these:"),
                  std::vector<std::string>(c.expected.begin() + 1, c.expected.end()));
    }
}

struct SkinCase {
    const char* name;
    bool builtin; // written with -a -m builtin, which keeps a repeating texture whole
    const char* texture;
    int width;
    int height;
    int box_x;            // the box's length along u (v spans the image's height once)
    double scale;         // units a pixel along u
    const char* expected; // "" for no line
    int second_x = 0;     // where a second box of the same size starts along u; 0: none
};

std::string skin_warning(const std::string& size) {
    return "WARNING Model a: skin WIDE is " + size +
           "; the stock engine shows at most 512 \u00d7 512; use a smaller texture or repeat it";
}

// A skin as it will be written: the pixels the faces reach, clamped into [-1, 2] by the
// compiler; the whole image of a repeating texture with the built-in writer. A chrome image of
// another size than 64 x 64 is used only in part.
TEST(SkinSizes, LimitsReportNamesSkinsTheStockEngineCannotShow) {
    const std::string times = " \u00d7 ";
    const std::string wide = skin_warning("1024 \u00d7 64");
    const std::string twice_wide = skin_warning("2048 \u00d7 64");
    const SkinCase cases[] = {
        {"1024 x 64 over the whole face", false, "WIDE", 1024, 64, 1024, 1, wide.c_str()},
        {"1024 x 64 over the whole face, built in", true, "WIDE", 1024, 64, 1024, 1, wide.c_str()},
        {"a quarter of it used", false, "WIDE", 1024, 64, 256, 1, ""},
        {"a quarter of it used, built in", true, "WIDE", 1024, 64, 256, 1, ""},
        {"repeated twice: the compiler spans both", false, "WIDE", 1024, 64, 512, 0.25,
         twice_wide.c_str()},
        {"repeated twice, built in: the whole image", true, "WIDE", 1024, 64, 512, 0.25,
         wide.c_str()},
        {"pieces a tile apart: the compiler moves one next to the other", false, "WIDE", 1024, 64,
         200, 1, "", 1126},
        {"512 x 512 whole", false, "SQUARE", 512, 512, 512, 1, ""},
        {"a 128 x 128 chrome texture", false, "CHROME_A", 128, 128, 128, 1,
         "INFO Model a: chrome CHROME_A is 128 \u00d7 128; only its bottom-left 64 \u00d7 64 "
         "pixels are used"},
        {"a 64 x 64 chrome texture", false, "CHROME_B", 64, 64, 64, 1, ""},
    };
    for (const SkinCase& c : cases) {
        SCOPED_TRACE(c.name);
        const test::TempDir exe;
        const test::TempDir maps;
        test::write_bytes(exe / "config.ini", "[default]\nautocompile = no\n");
        write_bmp8(maps / (std::string(c.texture) + ".bmp"), test::test_image(c.width, c.height));
        test::write_bytes(maps / "a.map",
                          "{\n\"classname\" \"worldspawn\"\n}\n{\n\"classname\" "
                          "\"func_brushcast\"\n" +
                              box(0, 0, 0, c.box_x, c.height, 16, c.texture, c.scale) +
                              (c.second_x == 0 ? ""
                                               : box(c.second_x, 0, 0, c.box_x, c.height, 16,
                                                     c.texture, c.scale)) +
                              "}\n");
        std::vector<std::string> arguments{path_text(maps / "a.map"), "-o", path_text(maps / "out"),
                                           "-x"};
        if (c.builtin) {
            arguments.insert(arguments.end(), {"-a", "-m", "builtin"});
        }

        const test::LogCapture log("export");
        const auto run = test::run_brushcast(exe.path(), arguments);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        const std::vector<std::string> expected = std::string(c.expected).empty()
                                                      ? std::vector<std::string>{}
                                                      : std::vector<std::string>{c.expected};
        EXPECT_EQ(lines_with(log.lines, times), expected);
    }
}

} // namespace
} // namespace brushcast
