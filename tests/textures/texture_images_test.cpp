/*
 * Tests OutputFolderImages, which gives image sizes by name from a folder's .bmp files, and
 * make_level_textures, which pairs a level's texture source with such a folder. They check that a
 * found size stays cached after its file is removed, that a miss is looked up again, and that
 * names are case-sensitive. They also check that a file that is no image throws, and that
 * check_texture on the level source copies the level folder's bitmap into the output folder.
 */
#include "platform/errors.hpp"
#include "support/temp_dir.hpp"
#include "textures/bmp.hpp"
#include "textures/texture_images.hpp"
#include "textures/wad_test_writer.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>

namespace brushcast {
namespace {

namespace fs = std::filesystem;

TEST(OutputFolderImages, ReadsEachImageOnceAndAnAbsentOneAgain) {
    const test::TempDir root;
    OutputFolderImages images(root.path());
    EXPECT_FALSE(images.size_of("brick").has_value());
    // Absent when first asked, there once a search made it.
    write_bmp8(root / "brick.bmp", test::test_image(32, 16));
    const std::optional<ImageInfo> first = images.size_of("brick");
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->width, 32);
    EXPECT_EQ(first->height, 16);
    // Kept: without the file the size is still known.
    fs::remove(root / "brick.bmp");
    const std::optional<ImageInfo> again = images.size_of("brick");
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->width, 32);
    // Another case is another name.
    EXPECT_FALSE(images.size_of("BRICK").has_value());
}

TEST(OutputFolderImages, RefusesAFileThatIsNoImage) {
    const test::TempDir root;
    test::write_file(root / "stone.bmp", test::Bytes{'n', 'o'});
    OutputFolderImages images(root.path());
    EXPECT_THROW((void)images.size_of("stone"), Error);
}

TEST(LevelTextures, TheRealOnesSearchTheLevelsFolderIntoTheOutputFolder) {
    const test::TempDir root;
    fs::create_directory(root / "out");
    write_bmp8(root / "wall.bmp", test::test_image(64, 32));
    // level.map is never created; wall.bmp sits beside it in root.
    LevelTextures textures = make_level_textures(root / "level.map", root / "out", TextureSearch{});
    ASSERT_TRUE(textures.source && textures.images);
    // Before check_texture the output folder has no wall.bmp. This miss is not cached, since the
    // lookup below finds the size.
    EXPECT_FALSE(textures.images->size_of("wall").has_value());
    EXPECT_TRUE(textures.source->check_texture("wall"));
    EXPECT_TRUE(fs::exists(root / "out" / "wall.bmp"));
    const std::optional<ImageInfo> size = textures.images->size_of("wall");
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->width, 64);
    EXPECT_EQ(size->height, 32);
}

} // namespace
} // namespace brushcast
