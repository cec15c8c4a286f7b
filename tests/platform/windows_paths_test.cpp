// Path rules that differ between the platforms. The Windows build runs these under Wine, which
// also proves that the cross-built tests really execute Windows code.
#include "platform/paths.hpp"

#include <filesystem>
#include <gtest/gtest.h>

namespace brushcast {
namespace {

namespace fs = std::filesystem;

struct JoinCase {
    const char* left;
    const char* right;
    const char* joined;
};

#ifdef _WIN32

TEST(PlatformPaths, JoinFollowsWindowsDriveRules) {
    const JoinCase cases[] = {
        // A rooted right part without a drive keeps the left part's drive.
        {"D:\\maps", "/converted", "D:/converted"},
        {"D:\\maps", "\\converted", "D:/converted"},
        // A right part with its own drive replaces the left.
        {"D:\\maps", "C:/out", "C:/out"},
        {"D:\\maps", "converted", "D:/maps/converted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.left) + " / " + c.right);
        EXPECT_EQ(fs::path(c.left) / c.right, fs::path(c.joined));
    }
}

TEST(PlatformPaths, BackslashSeparatesComponents) {
    const fs::path level("C:\\maps\\Level.MAP");
    EXPECT_EQ(level.parent_path(), fs::path("C:/maps"));
    EXPECT_EQ(path_suffix(level), ".MAP");
    EXPECT_EQ(path_stem(level), "Level");
}

TEST(PlatformPaths, RunsWithWindowsFileSystem) {
    // Under Wine the temporary folder and the executable live on a drive letter.
    EXPECT_TRUE(fs::temp_directory_path().has_root_name());
    const fs::path exe_dir = executable_dir();
    EXPECT_TRUE(exe_dir.has_root_name()) << exe_dir.string();
    EXPECT_TRUE(fs::is_directory(exe_dir)) << exe_dir.string();
}

#else

TEST(PlatformPaths, JoinFollowsPosixRules) {
    const JoinCase cases[] = {
        {"/maps", "/converted", "/converted"},
        {"/maps", "converted", "/maps/converted"},
        // A drive letter means nothing here: "D:\maps" is one relative name.
        {"D:\\maps", "converted", "D:\\maps/converted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.left) + " / " + c.right);
        EXPECT_EQ(fs::path(c.left) / c.right, fs::path(c.joined));
    }
}

TEST(PlatformPaths, BackslashIsPartOfTheName) {
    const fs::path level("C:\\maps\\Level.MAP");
    EXPECT_TRUE(level.parent_path().empty());
    EXPECT_EQ(path_suffix(level), ".MAP");
    EXPECT_EQ(path_stem(level), "C:\\maps\\Level");
}

TEST(PlatformPaths, ExecutableDirIsAnExistingFolder) {
    const fs::path exe_dir = executable_dir();
    EXPECT_TRUE(exe_dir.is_absolute()) << exe_dir.string();
    EXPECT_TRUE(fs::is_directory(exe_dir)) << exe_dir.string();
}

#endif

} // namespace
} // namespace brushcast
