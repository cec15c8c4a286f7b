#pragma once
// Whole conversions of small .rmf, .jmf and .obj levels: each folder tests/golden/<name>
// holds the input level and the expected files of the run: every .smd and .qc, "files.txt"
// (everything in the output folder afterwards), "log.txt" (the export's lines and the
// driver's result) and "entities.txt" (the Valve-220 text of the entities after model
// assembly, which shows the properties it wrote). Temporary folders appear as "{root}".
// Set BRUSHCAST_REGENERATE_GOLDEN=1 to rewrite the expected files (and the binary inputs,
// from the test's level writer) from a run.

#include "app/settings.hpp"
#include "export/export_test_support.hpp"
#include "export/process_models.hpp"
#include "formats/level_writer.hpp"
#include "platform/paths.hpp"
#include "support/golden.hpp"
#include "support/log_capture.hpp"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace brushcast::test {

// Every occurrence of `from` in `text` replaced.
inline std::string replaced(std::string text, const std::string& from, const std::string& to) {
    if (from.empty()) {
        return text;
    }
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The temporary root in the forms the run writes it: native (files in its folders "in" and
// "out" written with "/"), and as a package path of the "wad" property (without drive, "/"
// between components).
inline std::string without_root(std::string text, const std::filesystem::path& root) {
    for (const char* folder : {"in", "out"}) {
        text = replaced(std::move(text),
                        to_native(root / folder) + char(std::filesystem::path::preferred_separator),
                        "{root}/" + std::string(folder) + "/");
    }
    text = replaced(std::move(text), to_native(root), "{root}");
    return replaced(std::move(text), "/" + root.relative_path().generic_string(), "{root}");
}

struct GoldenRun {
    std::filesystem::path input_dir; // holds a copy of the level
    std::filesystem::path output_dir;
    Settings settings;
};

// Copies <folder>/<level> into a fresh input folder, lets `prepare` add textures or packages,
// reads it with `read` and exports it, then compares every written file with the folder's.
inline void run_golden(const std::filesystem::path& folder, const std::string& level,
                       const std::function<void(GoldenRun&)>& prepare,
                       const std::function<std::unique_ptr<BaseReader>(const std::filesystem::path&,
                                                                       const GoldenRun&)>& read) {
    namespace fs = std::filesystem;
    const TempDir root;
    GoldenRun run{root / "in", root / "out", Settings{}};
    fs::create_directory(run.input_dir);
    fs::create_directory(run.output_dir);
    run.settings.autocompile = false;
    fs::copy_file(folder / level, run.input_dir / level);
    prepare(run);

    int result = 0;
    std::string entities;
    std::string log;
    {
        const LogCapture export_log{"export"};
        const auto reader = read(run.input_dir / level, run);
        result = process_models(path_stem(fs::path(level)), run.output_dir, *reader, run.settings);
        for (const auto& entity : reader->entities) {
            entities += entity->raw();
        }
        for (const std::string& line : export_log.lines) {
            log.append(line).append("\n");
        }
    }
    log.append("result ").append(std::to_string(result)).append("\n");

    const auto normal = [&](std::string text) {
        return without_root(std::move(text), root.path());
    };
    check_golden_output(folder, level, run.output_dir,
                        {{"log.txt", normal(log)}, {"entities.txt", normal(entities)}}, normal);
}

// The input level of a binary golden case: written from `bytes` when regenerating.
inline void golden_input(const std::filesystem::path& path, const Bytes& bytes) {
    if (regenerating_golden()) {
        std::filesystem::create_directories(path.parent_path());
        write_file(path, bytes);
    }
}

} // namespace brushcast::test
