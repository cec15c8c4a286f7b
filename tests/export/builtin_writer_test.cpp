// The built-in writer in the export step: a model file replaced only by a whole one, and the
// line between a model it refuses (logged, the run goes on) and a fault of the program (thrown
// on to the run's error path).

#include "export/toolchain/builtin_writer.hpp"
#include "platform/paths.hpp"
#include "studio/limits.hpp"
#include "support/files.hpp"
#include "support/log_capture.hpp"
#include "support/source_folder.hpp"
#include "support/studio_model_check.hpp"
#include "support/temp_dir.hpp"
#include "textures/bmp.hpp"
#include "textures/wad_test_writer.hpp"

#include <algorithm>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace brushcast {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view QC = "$modelname m.mdl\n$cd \".\"\n$cdtexture \".\"\n"
                                "$body studio \"m\"\n$sequence idle \"m\"\n";

// Two triangles over the 8-by-8 square that share two corners and one normal (0 0 1), giving the 4
// vertices, 1 normals and 2 triangles that the log line checked further down expects.
constexpr std::string_view SMD = "version 1\nnodes\n0 \"root\" -1\nend\nskeleton\ntime 0\n"
                                 "0 0 0 0 0 0 0\nend\ntriangles\n"
                                 "T.bmp\n0 0 0 0 0 0 1 0 1\n0 8 0 0 0 0 1 1 0\n0 0 8 0 0 0 1 0 0\n"
                                 "T.bmp\n0 8 0 0 0 0 1 1 0\n0 8 8 0 0 0 1 1 1\n0 0 8 0 0 0 1 0 0\n"
                                 "end\n";

// Binary mode writes the text byte for byte, with no newline translation on any platform.
void write_text(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The outname "m" matches "$modelname m.mdl" and the m.qc and m.smd files the tests write.
RawModel model_m() {
    RawModel model;
    model.outname = "m";
    return model;
}

// The whole captured line must match, so a line that only contains the text does not count.
bool logged(const test::LogCapture& log, const std::string& line) {
    return std::find(log.lines.begin(), log.lines.end(), line) != log.lines.end();
}

// The first pass reads a broken texture, so the writer returns 1 and the older m.mdl must keep its
// bytes. The second pass, with a valid bitmap, replaces it.
TEST(BuiltinWriter, ReplacesAModelOnlyWithAWholeOne) {
    const test::TempDir dir;
    write_text(dir / "m.qc", QC);
    write_text(dir / "m.smd", SMD);
    write_text(dir / "m.mdl", "older model");
    write_text(dir / "T.bmp", "BM broken");
    {
        // This source folder lives only for the first pass; the second pass builds its own after
        // T.bmp is replaced.
        test::SourceFolder sources(dir.path());
        EXPECT_EQ(write_builtin_model(model_m(), dir.path(), false, QC, sources), 1);
        EXPECT_EQ(test::read_bytes(dir / "m.mdl"), "older model");
    }

    fs::remove(dir / "T.bmp");
    write_bmp8(dir / "T.bmp", test::test_image(16, 16));
    test::SourceFolder sources(dir.path());
    // The capture starts after the failing pass, so only the successful pass's lines are searched.
    const test::LogCapture log("export");
    EXPECT_EQ(write_builtin_model(model_m(), dir.path(), false, QC, sources), 0);
    const std::vector<std::uint8_t> bytes = test::read_bytes<test::Bytes>(dir / "m.mdl");
    // An empty list means the structural check found no problem in the written model.
    EXPECT_EQ(test::check_studio_model(bytes), std::vector<std::string>{});
    EXPECT_TRUE(logged(log, "INFO Wrote " + path_text(dir / "m.mdl") +
                                ": 1 body parts, 4 vertices, 1 normals, 2 triangles, 1 "
                                "textures, " +
                                std::to_string(bytes.size()) + " bytes"))
        << ::testing::PrintToString(log.lines);
    // Counting every directory entry shows the write left no scratch file beside the model.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) {
        ++files;
    }
    EXPECT_EQ(files, 4U) << "m.qc, m.smd, T.bmp and m.mdl, no scratch file";
}

// A source set that fails as told when asked for the model's triangles.
class FailingSources final : public SourceSet {
public:
    explicit FailingSources(std::function<void()> fail) : fail_(std::move(fail)) {}
    // Every call runs the given failure first; the logic_error is reached only if that failure
    // returns instead of throwing.
    const SmdFile& smd(const std::string&) override {
        fail_();
        throw std::logic_error("unreachable");
    }
    const SkinImage& skin(const std::string&) override { return image_; }

private:
    std::function<void()> fail_;
    SkinImage image_;
};

// One case of the suite: name becomes the test's suffix, and fail throws the error under test.
struct Failure {
    const char* name;
    std::function<void()> fail;
    bool refused; // logged as a model not written; else thrown on
};

class BuiltinWriterFailure : public ::testing::TestWithParam<Failure> {};

// Refused errors make the writer return 1 and log a warning carrying the error's message. Other
// errors leave the writer as thrown exceptions, with no warning logged. No m.mdl exists in either
// case.
TEST_P(BuiltinWriterFailure, RefusesTheWritersErrorsAndThrowsProgramFaultsOn) {
    const test::TempDir dir;
    FailingSources sources(GetParam().fail);
    const test::LogCapture log("export");
    if (GetParam().refused) {
        EXPECT_EQ(write_builtin_model(model_m(), dir.path(), false, QC, sources), 1);
        EXPECT_TRUE(logged(log, "WARNING Model m was not written: the reason"))
            << ::testing::PrintToString(log.lines);
    } else {
        EXPECT_ANY_THROW((void)write_builtin_model(model_m(), dir.path(), false, QC, sources));
        EXPECT_TRUE(std::none_of(log.lines.begin(), log.lines.end(), [](const std::string& line) {
            return line.starts_with("WARNING");
        }));
    }
    EXPECT_FALSE(fs::exists(dir / "m.mdl"));
}

// Only parse, limit and unreadable-source errors are refused; a plain Error is still thrown on,
// alongside std::out_of_range and std::bad_alloc.
INSTANTIATE_TEST_SUITE_P(
    Errors, BuiltinWriterFailure,
    ::testing::Values(
        Failure{"parse", [] { throw ParseError("the reason"); }, true},
        Failure{"limit", [] { throw StudioLimitError("the reason", StudioRemedy::None); }, true},
        Failure{"unreadable", [] { throw SourceError("the reason"); }, true},
        Failure{"out_of_range", [] { throw std::out_of_range("the reason"); }, false},
        Failure{"bad_alloc", [] { throw std::bad_alloc(); }, false},
        Failure{"other_error", [] { throw Error("the reason"); }, false}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

} // namespace
} // namespace brushcast
