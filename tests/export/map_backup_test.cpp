// The backup of a rewritten .map: which func_brushcast brushes a new input still holds, and an
// earlier backup kept under a name of its own when it holds brushes that would be lost.
#include "export/toolchain/map_backup.hpp"
#include "platform/paths.hpp"
#include "support/files.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace brushcast {
namespace {

namespace fs = std::filesystem;

// Written in binary mode so that the bytes land exactly as given, "\r\n" included; the backup
// checks compare file contents byte for byte.
void write_text(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A worldspawn with one two-plane brush; brushes outside a func_brushcast never count as missing.
const std::string WORLD = "{\n\"classname\" \"worldspawn\"\n"
                          "{\n( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) FLOOR [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1\n"
                          "( 0 0 -8 ) ( 1 0 -8 ) ( 0 1 -8 ) FLOOR [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1\n"
                          "}\n}\n";
// The three prop planes; PLANE_C differs from the others in its second texture axis as well as its
// points.
const std::string PLANE_A = "( 1 0 0 ) ( 0 1 0 ) ( 0 0 0 ) CRATE [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1";
const std::string PLANE_B = "( 0 1 16 ) ( 1 0 16 ) ( 0 0 16 ) CRATE [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1";
const std::string PLANE_C = "( 0 0 1 ) ( 1 0 0 ) ( 0 0 0 ) CRATE [ 1 0 0 0 ] [ 0 0 -1 0 ] 0 1 1";

std::string brush(const std::vector<std::string>& planes) {
    std::string text = "{\n";
    for (const std::string& plane : planes) {
        text += plane + "\n";
    }
    return text + "}\n";
}

std::string entity(const std::string& classname, const std::string& brushes) {
    return "{\n\"classname\" \"" + classname + "\"\n" + brushes + "}\n";
}

// Two prop brushes, {A, B} and {C}, so an input that holds neither misses 2.
const std::string PROP = entity("func_brushcast", brush({PLANE_A, PLANE_B}) + brush({PLANE_C}));
const std::string SOURCE = WORLD + PROP;
// The rewritten shape: the prop replaced by a point entity with a model and no brushes.
const std::string REWRITTEN =
    WORLD + "{\n\"classname\" \"env_sprite\"\n\"model\" \"models/converted/a_0.mdl\"\n}\n";

TEST(MapBackup, CountsThePropBrushesThatTheInputDoesNotHold) {
    struct Case {
        const char* name;
        std::string backup;
        std::string input;
        std::size_t missing;
    };
    // The same prop with its first brush's planes swapped, a leading tab and trailing blanks, each
    // line end "\r\n" and each space followed by a tab; expected to match, so brushes compare by
    // their planes whatever the blanks and plane order.
    std::string crlf_tabs;
    for (const char c :
         entity("func_brushcast", brush({PLANE_B, "\t" + PLANE_A + "  "}) + brush({PLANE_C}))) {
        crlf_tabs += c == '\n'  ? std::string("\r\n")
                     : c == ' ' ? std::string(" \t")
                                : std::string(1, c);
    }
    // PLANE_C with its first texture axis offset moved from 0 to 8; that one change makes its
    // brush count as missing, so texture alignment is part of what a held brush must match.
    std::string shifted = PLANE_C;
    shifted.replace(shifted.find("[ 1 0 0 0 ]"), 11, "[ 1 0 0 8 ]");
    // The case of a prop brush moved into worldspawn expects 0: a brush counts as held wherever
    // the input holds it, not only inside a func_brushcast.
    const std::vector<Case> cases{
        {"the same text", SOURCE, SOURCE, 0},
        {"the rewritten map holds no prop", SOURCE, REWRITTEN, 2},
        {"other blanks, line ends and plane order", SOURCE, WORLD + crlf_tabs, 0},
        {"a prop's brush moved into the world", SOURCE,
         entity("worldspawn", brush({PLANE_A, PLANE_B}) + brush({PLANE_C})), 0},
        {"one plane's texture moved", SOURCE,
         WORLD + entity("func_brushcast", brush({PLANE_A, PLANE_B}) + brush({shifted})), 1},
        {"world brushes do not count", WORLD, REWRITTEN.substr(WORLD.size()), 0},
        {"class names in any case", entity("FUNC_BrushCast", brush({PLANE_C})), REWRITTEN, 1},
        {"the class after the brushes",
         "{\n" + brush({PLANE_C}) + "\"classname\" \"func_brushcast\"\n}\n", REWRITTEN, 1},
        {"comments and stray lines",
         "// {\n" + entity("func_brushcast", "// (\n" + brush({PLANE_C, "junk"})),
         WORLD + entity("func_brushcast", brush({PLANE_C})), 0},
        {"a brush without planes holds nothing", entity("func_brushcast", "{\n}\n"), REWRITTEN, 0},
        {"not a map at all", "an earlier backup\n", REWRITTEN, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(brushcast_brushes_missing(c.backup, c.input), c.missing);
    }
}

// Lists the folder's entries sorted by name, folders marked with a trailing "/", and captures the
// "export" log lines so that a warning shows.
class MapBackupFiles : public ::testing::Test {
protected:
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            found.push_back(entry.path().filename().string() + (entry.is_directory() ? "/" : ""));
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    test::TempDir dir;
    fs::path map = dir / "a.map";
    test::LogCapture log{"export"};
};

// The second backup of unchanged text leaves a single a.bcb and logs nothing, since the earlier
// backup holds no brush the input lacks.
TEST_F(MapBackupFiles, AnEarlierBackupThatHoldsNothingNewIsReplaced) {
    write_text(map, SOURCE);
    back_up_map(map, SOURCE);
    EXPECT_EQ(test::read_bytes(dir / "a.bcb"), SOURCE);
    back_up_map(map, SOURCE);
    EXPECT_EQ(names(), (std::vector<std::string>{"a.bcb", "a.map"}));
    EXPECT_EQ(log.lines, std::vector<std::string>{});
}

// a.1.bcb is taken by a file and a.2.bcb by a folder, so the first free number is 3; the write
// time is set three hours back so that the kept copy can be shown to keep it rather than take a
// fresh one.
TEST_F(MapBackupFiles, AnEarlierBackupWithPropsTheMapLacksIsKeptUnderTheFirstFreeNumber) {
    write_text(dir / "a.bcb", SOURCE);
    const auto written = fs::last_write_time(dir / "a.bcb") - std::chrono::hours(3);
    fs::last_write_time(dir / "a.bcb", written);
    write_text(dir / "a.1.bcb", "x");
    fs::create_directory(dir / "a.2.bcb");
    write_text(map, REWRITTEN);

    // The input now lacks both prop brushes of the earlier backup, so that backup is kept as
    // a.3.bcb, a.bcb takes the rewritten text and one warning names the count of 2.
    back_up_map(map, REWRITTEN);

    EXPECT_EQ(names(),
              (std::vector<std::string>{"a.1.bcb", "a.2.bcb/", "a.3.bcb", "a.bcb", "a.map"}));
    EXPECT_EQ(test::read_bytes(dir / "a.3.bcb"), SOURCE);
    EXPECT_EQ(fs::last_write_time(dir / "a.3.bcb"), written);
    EXPECT_EQ(test::read_bytes(dir / "a.1.bcb"), "x");
    EXPECT_EQ(test::read_bytes(dir / "a.bcb"), REWRITTEN);
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{
                  "WARNING " + path_text(dir / "a.bcb") + " held 2 func_brushcast brushes that " +
                  path_text(map) + " does not hold: kept it as " + path_text(dir / "a.3.bcb")}));
}

} // namespace
} // namespace brushcast
