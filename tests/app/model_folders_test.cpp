// The folders that a run's models need are made, nested as deep as they go: the mod's models
// folder and the output folder setting under --mapcompile, and a model's sub-folder below the
// output folder in every run. Names that lead out of the output folder stay refused.

#include "app_test_support.hpp"
#include "platform/paths.hpp"
#include "support/files.hpp"
#include "textures/bmp.hpp"
#include "textures/wad_test_writer.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace brushcast {
namespace {

namespace fs = std::filesystem;

bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

// A level beside its textures and a config.ini whose game "g" has the mod folder m, which
// exists without a models folder.
class ModelFolders {
public:
    explicit ModelFolders(const std::string& output_setting) {
        fs::create_directories(mod);
        test::write_bytes(exe / "config.ini",
                          "[default]\ngame config = g\noutput directory = " + output_setting +
                              "\nsteam directory = " + path_text(maps / "steam") +
                              "\n[g]\ngame = G\nmod = m\n");
        write_bmp8(maps / "CRATE.bmp", test::test_image(16, 16));
    }

    // Runs the level of one func_brushcast with `keys`, writing models with the built-in writer.
    test::RunResult run(const std::string& keys, bool mapcompile) const {
        test::write_bytes(level, test::box_level("CRATE", keys));
        std::vector<std::string> arguments{path_text(level), "-a", "-m", "builtin", "-x"};
        if (mapcompile) {
            arguments.emplace_back("-c");
        }
        return test::run_brushcast(exe.path(), arguments);
    }

    test::TempDir exe;
    test::TempDir maps;
    fs::path mod = maps / "steam" / "steamapps" / "common" / "G" / "m";
    fs::path level = maps / "a.map";
};

constexpr const char* CRATE_KEYS = "\"own_model\" \"1\"\n\"outname\" \"crate\"\n\"subdir\" "
                                   "\"props/wood\"\n";

TEST(ModelFoldersTest, NestedFoldersAreMadeWhereTheModelGoes) {
    const struct {
        const char* name;
        bool mapcompile;
        const char* output_setting;
        const char* model;     // below the level's folder, or with --mapcompile the mod folder
        const char* model_key; // the rewritten map's, with --mapcompile
    } cases[] = {
        {"below the output folder", false, "out", "out/props/wood/crate.mdl", ""},
        {"mod folder without models", true, "/converted", "models/converted/props/wood/crate.mdl",
         "models/converted/props/wood/crate.mdl"},
        {"nested output setting", true, "brushcast/level1",
         "models/brushcast/level1/props/wood/crate.mdl",
         "models/brushcast/level1/props/wood/crate.mdl"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ModelFolders setup(c.output_setting);
        const auto run = setup.run(CRATE_KEYS, c.mapcompile);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        const fs::path base = c.mapcompile ? setup.mod : setup.maps.path();
        EXPECT_TRUE(fs::is_regular_file(base / c.model)) << run.out;
        if (c.mapcompile) {
            const std::string map = test::read_text(setup.level);
            EXPECT_TRUE(contains(map, "\"model\" \"" + std::string(c.model_key) + "\"")) << map;
        }
    }
}

// Each failure ends the run with status 1, names what is wrong, makes nothing outside the
// output folder and leaves the map as it was.
TEST(ModelFoldersTest, FailuresSayWhyAndLeaveTheMap) {
    const std::string leads_out = "leads out of the output directory";
    const struct {
        const char* name;
        bool mapcompile;
        std::string keys;
        const char* in_the_way; // a file put below the level's folder first, or ""
        std::vector<std::string> says;
        const char* not_made; // below the level's folder
    } cases[] = {
        {"subdir leaving the output folder",
         false,
         "\"own_model\" \"1\"\n\"subdir\" \"../up\"\n",
         "",
         {"\"subdir\" value \"../up\"", leads_out},
         "up"},
        {"subdir leaving the models folder",
         true,
         "\"subdir\" \"../../up\"\n",
         "",
         {"\"subdir\" value \"../../up\"", leads_out},
         "steam/steamapps/common/G/m/up"},
        {"outname leaving the models folder",
         true,
         "\"outname\" \"../crate\"\n",
         "",
         {"\"outname\" value \"../crate\"", leads_out},
         "steam/steamapps/common/G/m/models/crate.mdl"},
        {"a file in the sub-folder's place",
         false,
         CRATE_KEYS,
         "out/props",
         {"Could not create the folder ",
          to_native(fs::path("out") / "props") +
              " for model props/wood/crate: a file of that name exists"},
         "out/props/wood"},
        {"a file in the models folder's place",
         true,
         CRATE_KEYS,
         "steam/steamapps/common/G/m/models",
         {"Could not create the output directory ",
          to_native(fs::path("m") / "models") + ": a file of that name exists"},
         "steam/steamapps/common/G/m/models/out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ModelFolders setup("out");
        if (*c.in_the_way != '\0') {
            fs::create_directories((setup.maps / c.in_the_way).parent_path());
            test::write_bytes(setup.maps / c.in_the_way, "in the way");
        }
        const auto run = setup.run(c.keys, c.mapcompile);
        EXPECT_EQ(run.status, 1) << run.out;
        for (const std::string& part : c.says) {
            EXPECT_TRUE(contains(run.err, part)) << run.err;
        }
        EXPECT_FALSE(fs::exists(setup.maps / c.not_made));
        EXPECT_EQ(test::read_text(setup.level), test::box_level("CRATE", c.keys));
        EXPECT_FALSE(fs::exists(setup.maps / "a.bcb"));
    }
}

} // namespace
} // namespace brushcast
