// Failures of the file system name the path and the system's reason. Tests run as root,
// where permissions never refuse: a file standing where a folder must be provokes them.

#include "platform/errors.hpp"
#include "platform/paths.hpp"
#include "platform/text_file.hpp"
#include "textures/bmp.hpp"
#include "textures/wad_test_writer.hpp"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace brushcast {
namespace {

namespace fs = std::filesystem;

// with_reason joins the message and the system's text for the error number with ": "; an error
// number of 0 gets a fixed phrase instead.
TEST(FileErrors, WithReasonAddsTheSystemsText) {
    EXPECT_EQ(with_reason("Could not create x", ENOENT),
              "Could not create x: " + std::generic_category().message(ENOENT));
    EXPECT_EQ(with_reason("Could not write x", 0), "Could not write x: the system gave no reason");
}

TEST(FileErrors, WritesAndCopiesNameThePathAndTheReason) {
    const test::TempDir dir;
    // A plain file where a folder is needed makes any path under it fail to be created, even as
    // root.
    std::ofstream(dir / "file", std::ios::binary) << "not a folder";
    const fs::path under_file = dir / "file" / "name";
    // Each action must throw an Error whose message starts with its own form of the path: unquoted
    // for TextFile, quoted for the bitmap, and both paths through path_text for the copy.
    const struct {
        const char* what;
        std::function<void()> act;
        std::string start;
    } cases[] = {
        {"text file", [&] { TextFile file(under_file); },
         "Could not create " + to_native(under_file)},
        {"image", [&] { write_bmp8(under_file, test::test_image(2, 2)); },
         "Could not create '" + to_native(under_file) + "'"},
        {"copy", [&] { copy_file_with_times(dir / "file", under_file); },
         "Could not copy " + path_text(dir / "file") + " to " + path_text(under_file)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.act();
            ADD_FAILURE() << "no error";
        } catch (const Error& error) {
            const std::string message = error.what();
            ASSERT_TRUE(message.starts_with(c.start + ": ")) << message;
            // Text beyond the ": " shows that a reason was appended.
            EXPECT_GT(message.size(), c.start.size() + 2) << "no reason: " << message;
        }
    }
}

} // namespace
} // namespace brushcast
