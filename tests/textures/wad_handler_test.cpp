/*
 * Tests for WadHandler, which answers whether a texture name can be supplied. It looks first in a
 * .bmp in the input folder, then in the ordered list of .wad packages, and writes the texture as a
 * .bmp into the output folder. Each test gets a fresh temporary root with in and out folders and
 * fills the settings. It then builds a handler, calls check_texture, check_wads or the
 * package-list methods, and inspects output files, timestamps, used_wads and lines captured from
 * the "wad_handler" logger. Settings are always set before handler() builds the handler meant to
 * see them.
 */
#include "app/settings.hpp"
#include "geometry/texture.hpp"
#include "platform/errors.hpp"
#include "platform/logger.hpp"
#include "support/files.hpp"
#include "support/log_capture.hpp"
#include "textures/texture_names.hpp"
#include "textures/wad3_reader.hpp"
#include "textures/wad_handler.hpp"
#include "textures/wad_test_writer.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace brushcast {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::make_wad_of;
using test::write_file;
using Paths = std::vector<fs::path>;

// Members are initialised in declaration order, so root exists before input and output are built
// from it; moving root below them would join paths onto an empty TempDir.
class WadHandlerTest : public ::testing::Test {
protected:
    // create_directory makes one level only, which suffices because root already exists.
    WadHandlerTest() {
        fs::create_directory(input);
        fs::create_directory(output);
    }

    // Builds a new handler from the current settings on each call, so a test that edits settings
    // must call this afterwards.
    WadHandler handler() { return {input, output, settings}; }

    // Stamps set from this lie clearly in the past, so the newer/older comparisons the handler
    // makes depend on the test's stamps rather than on clock resolution against files written
    // during the test.
    static fs::file_time_type an_hour_ago() {
        return fs::file_time_type::clock::now() - std::chrono::hours(1);
    }

    test::TempDir root;
    fs::path input = root / "in";
    fs::path output = root / "out";
    Settings settings;
};

// The only configured package does not exist; searching it would throw FileNotFoundError, as
// MissingConfiguredPackageMattersOnlyWhenReached shows, so passing proves no search ran.
TEST_F(WadHandlerTest, SkipAndToolNamesAnswerTrueAtOnce) {
    // A search would fail on this package, so any search shows.
    settings.wad_list = {root / "missing.wad"};
    auto wads = handler();
    // Mixed case shows these names are matched without regard to case.
    for (const char* name : {"CLIP", "Clip", "clip", "NULL", "aaatrigger", "Origin", "SKIP"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(wads.check_texture(name));
    }
    // Nothing is written and no package counts as used for such names.
    EXPECT_TRUE(fs::is_empty(output));
    EXPECT_TRUE(wads.used_wads().empty());
    // skip_face and is_tool_texture are separate sets: "clip" answers true at once above yet is
    // not skipped, and "null" is skipped but is not a tool texture.
    EXPECT_TRUE(skip_face("NULL"));
    EXPECT_TRUE(skip_face("Hint"));
    EXPECT_FALSE(skip_face("clip"));
    EXPECT_TRUE(is_tool_texture("ContentWater"));
    EXPECT_FALSE(is_tool_texture("null"));
}

TEST_F(WadHandlerTest, ExtractsFromTheFirstPackageThatHoldsTheName) {
    write_file(root / "a.wad", make_wad_of({"stone"}));
    write_file(root / "b.wad", make_wad_of({"other", "Brick"}));
    write_file(root / "c.wad", Bytes{'n', 'o', 't'}); // never opened
    settings.wad_list = {root / "a.wad", root / "b.wad", root / "c.wad"};
    const test::LogCapture log{"wad_handler"};
    auto wads = handler();

    // The package lump is "Brick" but "BRICK" finds it, so package lookup ignores case.
    ASSERT_TRUE(wads.check_texture("BRICK"));
    EXPECT_EQ(wads.used_wads(), Paths{root / "b.wad"});
    const Wad3Reader b(root / "b.wad");
    // The output file takes the name as asked ("BRICK.bmp"), and its bytes must equal encode_bmp8
    // of the lump read directly from the package.
    EXPECT_EQ(test::read_bytes<test::Bytes>(output / "BRICK.bmp"), encode_bmp8(b.image("brick")));
    EXPECT_EQ(log.lines, std::vector<std::string>{"INFO Extracting BRICK from " +
                                                  (root / "b.wad").string() + "."});
    // get_texture returns the image remembered by the check, keyed by the exact name that was
    // checked.
    EXPECT_EQ(wads.get_texture("BRICK").pixels, b.image("brick").pixels);
    EXPECT_THROW((void)wads.get_texture("brick"), Error); // exact name only

    // Found once, answered from memory: the package may go away.
    fs::remove(root / "b.wad");
    // Still true with the package deleted and no second log line, so the result and image are kept
    // in memory after the first success.
    EXPECT_TRUE(wads.check_texture("BRICK"));
    EXPECT_EQ(log.lines.size(), 1U);
}

// A brick.bmp in the input folder supplies the texture instead of the package. The output copy
// must match its bytes, modification time and (outside Windows) permissions. No log line is
// written, yet the package holding the same name still appears in used_wads.
TEST_F(WadHandlerTest, CopyFromInputFolderWinsButThePackageIsStillUsed) {
    write_file(input / "pack.wad", make_wad_of({"brick"}));
    const Bytes own{'B', 'M', 'o', 'w', 'n'};
    write_file(input / "brick.bmp", own);
    fs::last_write_time(input / "brick.bmp", an_hour_ago());
    // Read back rather than reusing an_hour_ago(), because the file system may round the time that
    // was set.
    const auto stamp = fs::last_write_time(input / "brick.bmp"); // as the file system keeps it
    fs::permissions(input / "brick.bmp",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const test::LogCapture log{"wad_handler"};
    auto wads = handler();

    ASSERT_TRUE(wads.check_texture("brick"));
    EXPECT_EQ(test::read_bytes<test::Bytes>(output / "brick.bmp"), own);
    EXPECT_EQ(fs::last_write_time(output / "brick.bmp"), stamp);
#ifndef _WIN32
    EXPECT_EQ(fs::status(output / "brick.bmp").permissions(),
              fs::status(input / "brick.bmp").permissions());
#endif
    EXPECT_EQ(wads.used_wads(), Paths{input / "pack.wad"});
    EXPECT_TRUE(log.lines.empty());
}

// The input file is stamped two hours ago and the existing output one hour ago. Being newer, the
// output keeps its bytes and time, while the package still counts as used.
TEST_F(WadHandlerTest, ExistingOutputFileNewerThanItsSourceStays) {
    write_file(input / "pack.wad", make_wad_of({"brick"}));
    write_file(input / "brick.bmp", Bytes{'i', 'n'});
    fs::last_write_time(input / "brick.bmp", an_hour_ago() - std::chrono::hours(1));
    const Bytes kept{'k', 'e', 'p', 't'};
    write_file(output / "brick.bmp", kept);
    fs::last_write_time(output / "brick.bmp", an_hour_ago());
    const auto stamp = fs::last_write_time(output / "brick.bmp");
    auto wads = handler();

    ASSERT_TRUE(wads.check_texture("brick"));
    EXPECT_EQ(test::read_bytes<test::Bytes>(output / "brick.bmp"), kept);
    EXPECT_EQ(fs::last_write_time(output / "brick.bmp"), stamp);
    EXPECT_EQ(wads.used_wads(), Paths{input / "pack.wad"});
}

// Where the texture comes from: a lump in pack.wad or brick.bmp in the input folder.
enum class Source { Package, File };
// How the second source differs from the first: pixel data, palette only, nothing, or an output
// file replaced by bytes that do not decode.
enum class Change { Pixels, Colours, None, OutputUndecodable };

// One scenario; written_again is the expected outcome of the second run.
struct RepaintCase {
    const char* label;
    Source source;
    Change change;
    bool output_newer; // the output's file was edited after the source changed
    bool written_again;
};

// A texture's source changes after a first run. The output's file follows it when the
// source is newer and holds another image; a file newer than its source (the designer's own
// edit) stays, and so does one that already holds the source's image.
TEST_F(WadHandlerTest, RepaintedSourceIsWrittenAgain) {
    // The file source has no OutputUndecodable case; every other combination's outcome follows the
    // rule stated above the test.
    const RepaintCase cases[] = {
        {"package: pixels repainted", Source::Package, Change::Pixels, false, true},
        {"package: colours repainted", Source::Package, Change::Colours, false, true},
        {"package: saved again unchanged", Source::Package, Change::None, false, false},
        {"package: output undecodable", Source::Package, Change::OutputUndecodable, false, true},
        {"package: designer's own edit", Source::Package, Change::Pixels, true, false},
        {"file: pixels repainted", Source::File, Change::Pixels, false, true},
        {"file: saved again unchanged", Source::File, Change::None, false, false},
        {"file: designer's own edit", Source::File, Change::Colours, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case uses its own scratch folders so one case's output cannot affect the next.
        const test::TempDir scratch;
        const fs::path in = scratch / "in";
        const fs::path out = scratch / "out";
        fs::create_directories(in);
        fs::create_directories(out);
        const fs::path source = in / (c.source == Source::Package ? "pack.wad" : "brick.bmp");
        // For a package, a second lump named by beside ("first" or "second") makes the package
        // bytes differ between runs even when brick itself is unchanged. For a file source only
        // the image is written.
        const auto write_source = [&](const IndexedImage& image, const char* beside) {
            if (c.source == Source::Package) {
                write_file(source, test::make_wad({test::make_lump("brick", image),
                                                   test::make_lump(beside, image)}));
            } else {
                write_bmp8(source, image);
            }
        };
        const IndexedImage first = test::test_image(8, 4, 1);
        write_source(first, "first");
        // The first run writes out/brick.bmp from the first image.
        ASSERT_TRUE(WadHandler(in, out, settings).check_texture("brick")); // the first run

        IndexedImage repainted = first;
        if (c.change == Change::Pixels) {
            // XOR flips one bit of pixel 5, so the image differs in a single index.
            repainted.pixels[5] ^= 0x40;
        } else if (c.change == Change::Colours) {
            // Flips one bit of a single palette channel, so only the colours differ; this case
            // shows a palette-only change must also count as a different image.
            repainted.palette[200][1] ^= 0x01;
        }
        write_source(repainted, "second"); // the package changes either way
        if (c.change == Change::OutputUndecodable) {
            // A truncated header that cannot be decoded, so the output cannot be compared with the
            // source and must be rewritten.
            write_file(out / "brick.bmp", Bytes{'B', 'M', 0, 0});
        } else if (c.output_newer) {
            // Stands for the designer's edit: a different image that, by its newer stamp, must
            // survive.
            write_bmp8(out / "brick.bmp", test::test_image(8, 4, 9));
        }
        // The source is stamped an hour ago and the output one minute after or before. Example:
        // output_newer false gives output = source - 1 minute, so the source is newer.
        const auto then = an_hour_ago();
        fs::last_write_time(source, then);
        fs::last_write_time(out / "brick.bmp",
                            then + std::chrono::minutes(c.output_newer ? 1 : -1));
        // Bytes and time before the second run, to prove an untouched file stayed exactly as it
        // was.
        const Bytes before = test::read_bytes<Bytes>(out / "brick.bmp");
        const auto before_time = fs::last_write_time(out / "brick.bmp");

        const test::LogCapture log{"wad_handler"};
        ASSERT_TRUE(WadHandler(in, out, settings).check_texture("brick"));
        const Bytes after = test::read_bytes<Bytes>(out / "brick.bmp");
        // Not rewritten: same bytes, same time and no log line.
        if (!c.written_again) {
            EXPECT_EQ(after, before);
            EXPECT_EQ(fs::last_write_time(out / "brick.bmp"), before_time);
            EXPECT_TRUE(log.lines.empty());
            continue;
        }
        // Rewritten from the repainted source, with a log line that says "extracted" for a package
        // and "copied" for a file.
        EXPECT_EQ(after, encode_bmp8(repainted));
        const std::string how = c.source == Source::Package ? "extracted" : "copied";
        EXPECT_EQ(log.lines, std::vector<std::string>{"INFO Texture brick changed in " +
                                                      source.string() + ": " + how + " again"});
        // Only copies are checked for keeping the source's time; an extracted file carries no such
        // expectation here.
        if (c.source == Source::File) { // a copy keeps its source's time
            EXPECT_EQ(fs::last_write_time(out / "brick.bmp"), fs::last_write_time(source));
        }
        // Now the output follows its source: the next run leaves it alone.
        const test::LogCapture next{"wad_handler"};
        ASSERT_TRUE(WadHandler(in, out, settings).check_texture("brick"));
        EXPECT_EQ(test::read_bytes<Bytes>(out / "brick.bmp"), after);
        EXPECT_TRUE(next.lines.empty());
    }
}

// With the input folder as the output folder, a texture's file there is the input folder's
// own, which wins over any package: a newer package does not replace it.
TEST_F(WadHandlerTest, OutputFolderThatIsTheInputFolderKeepsItsFiles) {
    // The package is written now, while brick.bmp is stamped an hour ago, so the package is newer;
    // even so, the folder's own file is kept and nothing is logged.
    write_file(input / "pack.wad", make_wad_of({"brick"}));
    const Bytes own = encode_bmp8(test::test_image(4, 4, 9));
    write_file(input / "brick.bmp", own);
    fs::last_write_time(input / "brick.bmp", an_hour_ago());
    const test::LogCapture log{"wad_handler"};
    ASSERT_TRUE(WadHandler(input, input, settings).check_texture("brick"));
    EXPECT_EQ(test::read_bytes<Bytes>(input / "brick.bmp"), own);
    EXPECT_TRUE(log.lines.empty());
}

// A name held nowhere returns false and a null reader, writes nothing, uses no package, and logs
// this warning as its first line.
TEST_F(WadHandlerTest, TextureFoundNowhere) {
    write_file(input / "pack.wad", make_wad_of({"brick"}));
    const test::LogCapture log{"wad_handler"};
    auto wads = handler();
    EXPECT_FALSE(wads.check_texture("marble"));
    EXPECT_EQ(wads.check_wads("marble"), nullptr);
    EXPECT_TRUE(fs::is_empty(output));
    EXPECT_TRUE(wads.used_wads().empty());
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.front(),
              "WARNING Texture marble not found in neither input file's directory or any .wad "
              "packages within that directory. Please place the .wad package containing the "
              "texture in the input file's directory and re-run the application or extract the "
              "textures manually prior to compilation.");
}

// Writing on request gives the same files, sizes and log lines as writing at the check, only
// later: nothing is written before write_images, and only the images asked for.
TEST_F(WadHandlerTest, ImagesWrittenOnRequestAreThoseWrittenAtTheCheck) {
    // Initial state of a run: only the package, an input-folder file, an output file newer than
    // its sources, or an output file older than a package or input file.
    enum class Start {
        PackageOnly,
        InputFile,
        CurrentOutput,
        OutputBehindPackage,
        OutputBehindFile
    };
    const std::pair<const char*, Start> cases[] = {
        {"package", Start::PackageOnly},
        {"input folder's file", Start::InputFile},
        {"output file that stays", Start::CurrentOutput},
        {"output file behind a repainted package", Start::OutputBehindPackage},
        {"output file behind a repainted input file", Start::OutputBehindFile},
    };
    // Both folders of a run, set up alike: the package always holds brick (16 x 8).
    const auto set_up = [](const fs::path& in, const fs::path& out, Start start) {
        fs::create_directories(in);
        fs::create_directories(out);
        write_file(in / "pack.wad",
                   test::make_wad({test::make_lump("brick", test::test_image(16, 8, 1))}));
        if (start == Start::InputFile || start == Start::OutputBehindFile) {
            write_bmp8(in / "brick.bmp", test::test_image(32, 4, 2));
        }
        if (start == Start::PackageOnly || start == Start::InputFile) {
            return;
        }
        write_bmp8(out / "brick.bmp", test::test_image(8, 8, 3));
        const auto then = an_hour_ago();
        // behind puts the output one minute before the sources; otherwise it is one minute after.
        const bool behind = start != Start::CurrentOutput;
        fs::last_write_time(out / "brick.bmp", then + std::chrono::minutes(behind ? -1 : 1));
        fs::last_write_time(in / "pack.wad", then);
        if (fs::exists(in / "brick.bmp")) {
            fs::last_write_time(in / "brick.bmp", then);
        }
    };
    for (const auto& [label, start] : cases) {
        SCOPED_TRACE(label);
        const test::TempDir scratch;
        set_up(scratch / "a" / "in", scratch / "a" / "out", start);
        set_up(scratch / "b" / "in", scratch / "b" / "out", start);
        // Runs one side: check brick and CLIP, record the output before any writing, ask
        // image_size, then request writes including a name never checked. Log lines are normalised
        // so the two sides can be compared.
        const auto run = [&](const char* side, ImageWrites writes) {
            const test::LogCapture log{"wad_handler"};
            // The fourth argument selects whether images are written during check_texture or only
            // by write_images.
            WadHandler wads(scratch / side / "in", scratch / side / "out", settings, writes);
            EXPECT_TRUE(wads.check_texture("brick"));
            EXPECT_TRUE(wads.check_texture("CLIP"));
            std::optional<Bytes> before;
            if (fs::exists(scratch / side / "out" / "brick.bmp")) {
                before = test::read_bytes<Bytes>(scratch / side / "out" / "brick.bmp");
            }
            const std::optional<ImageInfo> size = wads.image_size("brick");
            wads.write_images({"CLIP", "brick", "never checked"});
            std::vector<std::string> lines = log.lines;
            const std::string folder = (scratch / side).string();
            for (std::string& line : lines) { // the two runs differ in their folder only
                // Searches again from the start after each replacement; this ends because
                // "{folder}" cannot contain the folder path.
                for (auto at = line.find(folder); at != std::string::npos; at = line.find(folder)) {
                    line.replace(at, folder.size(), "{folder}");
                }
            }
            return std::tuple{before, size, lines,
                              test::read_bytes<Bytes>(scratch / side / "out" / "brick.bmp")};
        };
        // Side a writes at the check, side b on request; everything else is identical.
        const auto [at_check_before, at_check_size, at_check_log, at_check_file] =
            run("a", ImageWrites::AtCheck);
        const auto [on_request_before, on_request_size, on_request_log, on_request_file] =
            run("b", ImageWrites::OnRequest);
        // Only the starts that prepare an output file have one before writing; on side b the check
        // must not have changed it.
        const bool existed = start != Start::PackageOnly && start != Start::InputFile;
        EXPECT_EQ(on_request_before.has_value(), existed); // the check wrote nothing
        if (existed) {
            EXPECT_EQ(on_request_before, encode_bmp8(test::test_image(8, 8, 3)));
        }
        // Final bytes and normalised log lines must match between modes, so only the timing
        // differs.
        EXPECT_EQ(on_request_file, at_check_file);
        EXPECT_EQ(on_request_log, at_check_log);
        // image_size, asked before anything was written on side b, must give the dimensions of the
        // file finally written on side a.
        const ImageInfo written = read_bmp_size(scratch / "a" / "out" / "brick.bmp");
        ASSERT_TRUE(on_request_size.has_value());
        EXPECT_EQ(on_request_size->width, written.width);
        EXPECT_EQ(on_request_size->height, written.height);
    }
}

// A texture checked but not asked for is never written; one found nowhere has no size.
TEST_F(WadHandlerTest, OnRequestWritesOnlyWhatIsAskedFor) {
    // Both names are in the package and marble is not.
    write_file(input / "pack.wad", make_wad_of({"brick", "stone"}));
    WadHandler wads(input, output, settings, ImageWrites::OnRequest);
    EXPECT_TRUE(wads.check_texture("brick"));
    EXPECT_TRUE(wads.check_texture("stone"));
    EXPECT_FALSE(wads.check_texture("marble"));
    // A check alone marks the package used, even though no file is written yet.
    EXPECT_EQ(wads.used_wads(), Paths{input / "pack.wad"});
    EXPECT_FALSE(wads.image_size("marble").has_value());
    // Only stone is both checked and requested; brick was checked but not requested, and marble
    // was never found.
    wads.write_images({"stone", "marble"});
    EXPECT_TRUE(fs::exists(output / "stone.bmp"));
    EXPECT_FALSE(fs::exists(output / "brick.bmp"));
    EXPECT_FALSE(fs::exists(output / "marble.bmp"));
}

// brick is found in a.wad before the search reaches the missing package; marble forces the search
// on to missing.wad, which throws FileNotFoundError.
TEST_F(WadHandlerTest, MissingConfiguredPackageMattersOnlyWhenReached) {
    write_file(root / "a.wad", make_wad_of({"brick"}));
    settings.wad_list = {root / "a.wad", root / "missing.wad"};
    auto wads = handler();
    EXPECT_TRUE(wads.check_texture("brick"));
    EXPECT_THROW((void)wads.check_texture("marble"), FileNotFoundError);
}

// Four bytes that do not form a valid WAD3 file; the error ends the search and names the offending
// file.
TEST_F(WadHandlerTest, DamagedPackageEndsTheSearch) {
    write_file(input / "bad.wad", Bytes{'W', 'A', 'D', '2'});
    auto wads = handler();
    try {
        (void)wads.check_texture("brick");
        FAIL() << "no error";
    } catch (const InvalidFormatException& error) {
        EXPECT_EQ(std::string(error.what()),
                  (input / "bad.wad").string() + " is not a valid WAD3 file.");
    }
}

// The cache keeps the newest packages by order of opening; a hit does not refresh. The
// packages are rewritten on disk after the first search, so each lookup shows whether the
// reader in hand is the cached one or a fresh opening.
TEST_F(WadHandlerTest, CacheOfTwoOverThreePackages) {
    // Trace with a limit of 2: the search opens a, b, c and keeps b and c. Hits on b and c return
    // old readers. Opening a evicts b, the earliest opened, since hits do not refresh it. Opening
    // b again evicts c. Then c is opened fresh and shows c_new.
    const auto a = root / "a.wad";
    const auto b = root / "b.wad";
    const auto c = root / "c.wad";
    write_file(a, make_wad_of({"a_old"}));
    write_file(b, make_wad_of({"b_old"}));
    write_file(c, make_wad_of({"c_old", "target"}));
    settings.wad_list = {a, b, c};
    // The limit counts open readers.
    settings.wad_cache = 2;
    auto wads = handler();
    const Wad3Reader* found = wads.check_wads("target");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->file(), c);

    write_file(a, make_wad_of({"a_new"}));
    write_file(b, make_wad_of({"b_new"}));
    write_file(c, make_wad_of({"c_new"}));
    EXPECT_TRUE(wads.get_wad_reader(b).contains("b_old")); // cached: B and C
    EXPECT_TRUE(wads.get_wad_reader(c).contains("c_old"));
    EXPECT_TRUE(wads.get_wad_reader(a).contains("a_new")); // opened again, B leaves
    EXPECT_TRUE(wads.get_wad_reader(c).contains("c_old"));
    EXPECT_TRUE(wads.get_wad_reader(b).contains("b_new")); // opened again, C leaves
    EXPECT_TRUE(wads.get_wad_reader(c).contains("c_new"));
}

TEST_F(WadHandlerTest, CacheWithoutLimit) {
    // Both 0 and -1 mean no limit. After a full search all three readers stay cached, so none sees
    // the rewritten "new" lump. Each pass reuses the same paths under root.
    for (const long long size : {0LL, -1LL}) {
        SCOPED_TRACE(size);
        Paths list;
        for (const char* name : {"a", "b", "c"}) {
            list.push_back(root / (std::string(name) + ".wad"));
            write_file(list.back(), make_wad_of({std::string(name) + "_old"}));
        }
        settings.wad_list = list;
        settings.wad_cache = size;
        auto wads = handler();
        EXPECT_EQ(wads.check_wads("nothing"), nullptr);
        for (const auto& path : list) {
            write_file(path, make_wad_of({"new"}));
        }
        for (const auto& path : list) {
            EXPECT_FALSE(wads.get_wad_reader(path).contains("new"));
        }
    }
}

// Configured packages first, then those of the mod folder (an _addon, _hd or _downloads
// folder before its base folder), then those of the input folder.
TEST_F(WadHandlerTest, PackageListOrder) {
    struct Case {
        const char* mod;
        const char* base; // nullptr: no base folder searched
    };
    // A suffixed mod also searches its base folder. For my_addon_mod_addon the base is my_mod, so
    // every _addon in the name is removed, not just the trailing one. A plain mod has no base.
    const Case cases[] = {
        {"mymod_addon", "mymod"},         {"mymod_hd", "mymod"}, {"mymod_downloads", "mymod"},
        {"my_addon_mod_addon", "my_mod"}, {"mymod", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mod);
        const test::TempDir steam;
        // The mod folders sit under steamdir/steamapps/common/<game_name>.
        const auto common = steam / "steamapps" / "common" / "Half-Life";
        fs::create_directories(common / c.mod);
        // Empty files suffice: listing packages does not open them, and notes.txt is ignored
        // because only .wad files are collected.
        write_file(common / c.mod / "first.wad", Bytes{});
        write_file(common / c.mod / "notes.txt", Bytes{});
        if (c.base != nullptr) {
            fs::create_directories(common / c.base);
            write_file(common / c.base / "second.wad", Bytes{});
        }
        write_file(input / "third.wad", Bytes{});
        // configured.wad never exists, yet it heads the expected list, so configured paths are not
        // checked for existence here.
        settings.wad_list = {root / "configured.wad"};
        settings.steamdir = steam.path();
        settings.game_config = "halflife";
        settings.game_name = "Half-Life";
        settings.mod_name = c.mod;
        auto wads = handler();
        Paths expected{root / "configured.wad", common / c.mod / "first.wad"};
        if (c.base != nullptr) {
            expected.push_back(common / c.base / "second.wad");
        }
        expected.push_back(input / "third.wad");
        EXPECT_EQ(wads.get_wad_list(), expected);
    }
}

TEST_F(WadHandlerTest, SkipListFiltersOnlyDiscoveredPackages) {
    // Decals.wad and GFX.wad match the skip list despite their capitals, so the match ignores
    // case; only good.wad survives among discovered packages.
    for (const char* name : {"Decals.wad", "GFX.wad", "fonts.wad", "cached.wad", "spraypaint.wad",
                             "tempdecal.wad", "good.wad"}) {
        write_file(input / name, Bytes{});
    }
    fs::create_directory(root / "cfg");
    // A configured path with a skipped name is kept, because the filter applies to discovered
    // packages only.
    settings.wad_list = {root / "cfg" / "Decals.wad"};
    auto wads = handler();
    EXPECT_EQ(wads.get_wad_list(), (Paths{root / "cfg" / "Decals.wad", input / "good.wad"}));
}

// An empty list is not kept as the answer: a package added later appears on the next call.
TEST_F(WadHandlerTest, EmptyComputedListIsComputedAgain) {
    auto wads = handler();
    EXPECT_TRUE(wads.get_wad_list().empty());
    write_file(input / "late.wad", Bytes{});
    EXPECT_EQ(wads.get_wad_list(), Paths{input / "late.wad"});
}

TEST_F(WadHandlerTest, MapPackageList) {
    write_file(input / "found.wad", Bytes{});
    write_file(root / "map.wad", Bytes{});
    settings.wad_list = {root / "configured.wad"};
    const auto map = input / "level.map";
    const Paths computed{root / "configured.wad", input / "found.wad"};

    auto wads = handler();
    // An empty list from the map leaves the computed list in place.
    wads.set_wadlist({}, map); // nothing changes
    EXPECT_EQ(wads.get_wad_list(), computed);
    // Empty entries are skipped and gone.wad, which does not exist, is dropped; the one existing
    // path replaces the whole computed list.
    wads.set_wadlist({"", (root / "map.wad").string(), (root / "gone.wad").string(), ""}, map);
    EXPECT_EQ(wads.get_wad_list(), Paths{root / "map.wad"});
    // When no entry yields an existing file, the list falls back to the computed one, the same as
    // with no entries.
    wads.set_wadlist({""}, map); // no usable path: computed as if none were named
    EXPECT_EQ(wads.get_wad_list(), computed);
    wads.set_wadlist({(root / "gone.wad").string()}, map);
    EXPECT_EQ(wads.get_wad_list(), computed);
}

// A path without an anchor is tried under the Steam folder's anchor, then the map's.
TEST_F(WadHandlerTest, CheckWadPathSuppliesTheAnchor) {
    write_file(root / "t.wad", Bytes{});
    const fs::path absolute = root / "t.wad";
    // relative_path() strips the root name and root directory, leaving a path with no anchor.
    const fs::path unanchored = absolute.relative_path();
    const fs::path anchor = absolute.root_path();
    // If the working directory were the root, the unanchored path would resolve as it is and the
    // test could not tell whether an anchor was supplied.
    if (fs::exists(unanchored)) {
        GTEST_SKIP() << "the working directory is the root";
    }
    auto wads = handler();
    // An absolute, existing path comes back unchanged, whatever the map.
    EXPECT_EQ(wads.check_wad_path(absolute, "level.map"), absolute);
    // The map's anchor is joined onto the unanchored path. A relative map path has no anchor, so
    // the next lookup fails, as does an absolute path that does not exist.
    EXPECT_EQ(wads.check_wad_path(unanchored, anchor / "maps" / "level.map"), anchor / unanchored);
    EXPECT_EQ(wads.check_wad_path(unanchored, "maps/level.map"), std::nullopt);
    EXPECT_EQ(wads.check_wad_path(root / "gone.wad", anchor / "level.map"), std::nullopt);
    settings.steamdir = anchor / "Steam";
    auto with_steam = handler();
    // With steamdir set, its anchor is used even though the map path has none.
    EXPECT_EQ(with_steam.check_wad_path(unanchored, "maps/level.map"), anchor / unanchored);
}

#ifdef _WIN32
// "\games\mod\textures.wad": the Steam folder's drive first, then the map's.
TEST_F(WadHandlerTest, CheckWadPathSuppliesTheDrive) {
    write_file(root / "t.wad", Bytes{});
    const fs::path absolute = root / "t.wad";
    const fs::path drive = absolute.root_name();
    // A rooted path without a drive, such as "\dir\t.wad".
    const fs::path rooted = absolute.root_directory() / absolute.relative_path();
    // Picks a drive letter different from the temporary folder's, so lookups through it fail.
    const fs::path other_drive = drive == fs::path("Z:") ? "Y:" : "Z:";
    if (fs::exists(rooted)) {
        GTEST_SKIP() << "the working directory is on the temporary folder's drive";
    }
    auto wads = handler();
    // Only the map's drive completes the path; a map path without a drive gives nothing.
    EXPECT_EQ(wads.check_wad_path(rooted, drive / "\\maps\\level.map"), drive / rooted);
    EXPECT_EQ(wads.check_wad_path(rooted, "\\maps\\level.map"), std::nullopt);
    settings.steamdir = other_drive / "\\Steam";
    auto steam_first = handler();
    // steamdir's drive is tried first; it fails there, so the map's drive is used.
    EXPECT_EQ(steam_first.check_wad_path(rooted, drive / "\\level.map"), drive / rooted);
    settings.steamdir = drive / "\\Steam";
    auto steam_drive = handler();
    // steamdir's drive is tried first and succeeds, even though the map names another drive.
    EXPECT_EQ(steam_drive.check_wad_path(rooted, other_drive / "\\level.map"), drive / rooted);
}
#endif

// A texture name becomes a file name: anything that could point elsewhere is refused before
// it reaches the file system.
TEST_F(WadHandlerTest, UnsafeTextureNamesAreRefused) {
    write_file(input / "pack.wad", make_wad_of({"evil"}));
    auto wads = handler();
    // Parent and current folder names, separators, a drive prefix, control and null characters,
    // and reserved device names, the last with an extension or a trailing space, are all refused
    // with ParseError.
    const std::vector<std::string> unsafe{"../evil",
                                          "..\\evil",
                                          "sub/evil",
                                          "C:evil",
                                          "..",
                                          ".",
                                          std::string("ta\tb"),
                                          std::string("nul\0x", 5),
                                          "CON",
                                          "aux.tex",
                                          "Lpt1",
                                          "com9 .x"};
    for (const std::string& name : unsafe) {
        SCOPED_TRACE(name);
        try {
            (void)wads.check_texture(name);
            FAIL() << "no error";
        } catch (const ParseError& error) {
            EXPECT_NE(std::string(error.what()).find("' is not a plain file name"),
                      std::string::npos);
        }
    }
    // No refused name wrote anything, neither in the output folder nor one level up.
    EXPECT_TRUE(fs::is_empty(output));
    EXPECT_FALSE(fs::exists(root / "evil.bmp"));
    // An empty name only makes the plain file ".bmp": looked up like any other.
    EXPECT_FALSE(wads.check_texture(""));
    // Prefix characters and names that only resemble device names (com10, console) pass the name
    // check and are simply not found.
    for (const char* name : {"{fence", "!water", "+0~lava", "~x.y", "com10", "console"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(wads.check_texture(name));
    }
}

TEST_F(WadHandlerTest, ExtractsRealPackageTexture) {
    // A real package from the shared fixtures; the test is skipped when the fixtures are absent.
    const auto bear = fs::path(BRUSHCAST_SHARED_FIXTURES) / "realworld" / "wad" / "msr_Bear.wad";
    if (!fs::exists(bear)) {
        GTEST_SKIP() << "no real-world fixtures";
    }
    settings.wad_list = {bear};
    auto wads = handler();
    // A name starting with '{' is a plain file name, so it is extracted under that exact name.
    ASSERT_TRUE(wads.check_texture("{GIANTCOBRA"));
    const ImageInfo size = read_bmp_size(output / "{GIANTCOBRA.bmp");
    // The real lump's dimensions must survive extraction into the .bmp.
    EXPECT_EQ(size.width, 512);
    EXPECT_EQ(size.height, 256);
    EXPECT_EQ(wads.used_wads(), Paths{bear});
}

} // namespace
} // namespace brushcast
