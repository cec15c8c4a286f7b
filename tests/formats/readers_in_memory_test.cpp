// Every reader runs on a level's text or bytes with textures held in memory, and then writes
// no file and reads none: the proof is an empty folder, the working directory and the level's
// supposed place, that stays empty.
#include "formats/base_reader.hpp"
#include "formats/jmf_reader.hpp"
#include "formats/level_writer.hpp"
#include "formats/map_reader.hpp"
#include "formats/obj_reader.hpp"
#include "formats/rmf_reader.hpp"
#include "platform/errors.hpp"
#include "support/memory_textures.hpp"
#include "support/temp_dir.hpp"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace brushcast {
namespace {

namespace fs = std::filesystem;

// A cube of BRICK in each format.
const std::string MAP_LEVEL =
    "{\n\"classname\" \"worldspawn\"\n{\n"
    "( 0 0 16 ) ( 0 0 0 ) ( 0 16 0 ) BRICK [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1\n"
    "( 64 16 0 ) ( 64 0 0 ) ( 64 0 16 ) BRICK [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1\n"
    "( 16 0 0 ) ( 0 0 0 ) ( 0 0 16 ) BRICK [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1\n"
    "( 0 64 16 ) ( 0 64 0 ) ( 16 64 0 ) BRICK [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1\n"
    "( 0 16 0 ) ( 0 0 0 ) ( 16 0 0 ) BRICK [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1\n"
    "( 16 0 64 ) ( 0 0 64 ) ( 0 16 64 ) BRICK [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1\n"
    "}\n}\n";

const std::string OBJ_LEVEL = "v 0 0 0\nv 64 0 0\nv 64 64 0\nv 0 64 0\nvt 0 0 0\nvn 0 0 1\n"
                              "o entity (func_wall)\ng a\nusemtl BRICK\n"
                              "f 1/1/1 2/1/1 3/1/1 4/1/1\n";

using Read = std::function<std::unique_ptr<BaseReader>(const fs::path& level,
                                                       const fs::path& output, LevelTextures)>;

struct Level {
    const char* name;
    Read read;
};

std::vector<Level> levels() {
    static const test::Bytes rmf = test::rmf_file(
        test::RmfFile{.objects = {test::rmf_solid(test::rmf_box({0, 0, 0}, {64, 64, 64}))}});
    static const test::Bytes jmf = test::jmf_file(
        test::JmfFile{.entities = {{.classname = "worldspawn",
                                    .brushes = {test::jmf_box({0, 0, 0}, {64, 64, 64})}}}});
    return {
        {"level.map",
         [](const fs::path& level, const fs::path& output, LevelTextures textures) {
             return std::make_unique<MapReader>(level, output, std::move(textures), MAP_LEVEL);
         }},
        {"level.rmf",
         [](const fs::path& level, const fs::path& output, LevelTextures textures) {
             return std::make_unique<RmfReader>(level, output, std::move(textures), rmf);
         }},
        {"level.jmf",
         [](const fs::path& level, const fs::path& output, LevelTextures textures) {
             return std::make_unique<JmfReader>(level, output, std::move(textures), jmf);
         }},
        {"level.obj",
         [](const fs::path& level, const fs::path& output, LevelTextures textures) {
             return std::make_unique<ObjReader>(level, output, std::move(textures), OBJ_LEVEL);
         }},
    };
}

// Runs `step` with the folder as working directory.
template <class Step> void inside(const fs::path& folder, Step&& step) {
    const fs::path before = fs::current_path();
    fs::current_path(folder);
    try {
        step();
    } catch (...) {
        fs::current_path(before);
        throw;
    }
    fs::current_path(before);
}

std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        names.push_back(fs::relative(entry.path(), folder).generic_string());
    }
    return names;
}

TEST(ReadersInMemory, WriteNoFile) {
    const test::TempDir root;
    for (const Level& level : levels()) {
        SCOPED_TRACE(level.name);
        inside(root.path(), [&] {
            // Relative and absolute places in the folder, neither of which exists.
            for (const fs::path& dir : {fs::path("maps"), root / "maps"}) {
                const auto reader =
                    level.read(dir / level.name, dir / "out", test::every_texture_in_memory());
                std::size_t polygons = 0;
                for (const auto& entity : reader->entities) {
                    for (const auto& brush : entity->brushes) {
                        polygons += brush->all_polygons().size();
                    }
                }
                EXPECT_GT(polygons, 0U);
                EXPECT_FALSE(reader->missing_textures);
            }
            // A texture without image ends the run as ever, writing nothing either.
            const auto without_image = [&] {
                (void)level.read(fs::path("maps") / level.name, "out",
                                 test::textures_in_memory({}));
            };
            if (std::string(level.name) == "level.obj") {
                EXPECT_NO_THROW(without_image()); // .obj levels look up no image
            } else {
                EXPECT_THROW(without_image(), MissingTextureException);
            }
        });
        EXPECT_EQ(listing(root.path()), std::vector<std::string>{});
    }
}

} // namespace
} // namespace brushcast
