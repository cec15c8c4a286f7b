#pragma once
// Golden cases: each folder under tests/golden holds a case's input and the files a run is
// expected to write. With BRUSHCAST_REGENERATE_GOLDEN=1 the expected files are rewritten
// from the run instead of compared.

#include "support/files.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brushcast::test {

inline std::filesystem::path golden_folder(std::string_view name) {
    return std::filesystem::path(BRUSHCAST_TEST_DATA) / "golden" / name;
}

inline bool regenerating_golden() {
    const char* value = std::getenv("BRUSHCAST_REGENERATE_GOLDEN");
    return value != nullptr && std::string_view(value) == "1";
}

// The text of `expected` (line ends folded) is `actual`; when regenerating, it becomes it.
inline void check_golden(const std::filesystem::path& expected, const std::string& actual) {
    SCOPED_TRACE(expected.filename().string());
    if (regenerating_golden()) {
        std::ofstream(expected, std::ios::binary) << actual;
        return;
    }
    ASSERT_TRUE(std::filesystem::exists(expected)) << "missing " << expected;
    EXPECT_EQ(read_text(expected), actual);
}

// Everything in a folder, one name a line, sorted, "/" after folders.
inline std::string folder_listing(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        std::string name = std::filesystem::relative(entry.path(), folder).generic_string();
        names.insert(entry.is_directory() ? name + "/" : name);
    }
    std::string text;
    for (const std::string& name : names) {
        text.append(name).append("\n");
    }
    return text;
}

inline bool is_model_source(const std::filesystem::path& path) {
    return path.extension() == ".smd" || path.extension() == ".qc";
}

// What a run wrote to `out` against the case `folder`, which keeps its `input`: every .smd
// and .qc (its text through `normal`, which takes out what changes from run to run), the
// listing of `out` as "files.txt", and the other expected files named in `texts`.
inline void check_golden_output(
    const std::filesystem::path& folder, const std::filesystem::path& input,
    const std::filesystem::path& out, const std::vector<std::pair<std::string, std::string>>& texts,
    const std::function<std::string(std::string)>& normal = [](std::string text) { return text; }) {
    namespace fs = std::filesystem;
    if (regenerating_golden()) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path().filename() != input.filename()) {
                fs::remove(entry.path());
            }
        }
    }
    for (const auto& entry : fs::directory_iterator(out)) {
        if (is_model_source(entry.path())) {
            check_golden(folder / entry.path().filename(), normal(read_text(entry.path())));
        }
    }
    check_golden(folder / "files.txt", folder_listing(out));
    for (const auto& [name, text] : texts) {
        check_golden(folder / name, text);
    }
    // Every expected model file was written.
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (is_model_source(entry.path())) {
            EXPECT_TRUE(fs::exists(out / entry.path().filename())) << entry.path();
        }
    }
}

} // namespace brushcast::test
