/*
 * Tests make_folders_below, which creates a relative path's folders under a base and returns
 * nothing on success, or else the folder that failed and why. Dot parts and a trailing slash are
 * accepted, existing folders are no failure, a missing base is not created, and a file in the way
 * is named.
 */
#include "platform/paths.hpp"
#include "support/temp_dir.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace brushcast {
namespace {

namespace fs = std::filesystem;

TEST(FoldersBelow, AreMadeOutermostFirstAndNeverTheBase) {
    const test::TempDir root;
    EXPECT_FALSE(make_folders_below(root.path(), "a/./b/"));
    EXPECT_TRUE(fs::is_directory(root / "a" / "b"));
    EXPECT_FALSE(make_folders_below(root.path(), "a/b")); // there already

    const auto missing = make_folders_below(root / "missing", "x");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->folder, root / "missing" / "x");
    EXPECT_FALSE(missing->reason.empty());
    EXPECT_FALSE(fs::exists(root / "missing"));

    std::ofstream(root / "f") << "a file";
    const auto blocked = make_folders_below(root.path(), "f/g");
    ASSERT_TRUE(blocked);
    EXPECT_EQ(blocked->folder, root / "f");
    EXPECT_EQ(blocked->reason, "a file of that name exists");
}

} // namespace
} // namespace brushcast
