#pragma once
// The real-world level files shared by the test suites (../shared/fixtures/realworld), one
// parameterised case each, so that a level added there is one more case.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace brushcast::test {

inline std::filesystem::path realworld_folder(std::string_view kind) {
    return std::filesystem::path(BRUSHCAST_SHARED_FIXTURES) / "realworld" / kind;
}

// The files of the folder with the extension, sorted by name. Without the folder, one empty
// path: a case that skips (gtest refuses a parameterised suite without cases).
inline std::vector<std::filesystem::path> realworld_files(std::string_view kind,
                                                          std::string_view extension) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(realworld_folder(kind), error)) {
        if (entry.is_regular_file() && entry.path().extension() == extension) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        files.emplace_back();
    }
    return files;
}

// The case's name: the file name with every character but letters and digits as "_".
inline std::string
realworld_case_name(const ::testing::TestParamInfo<std::filesystem::path>& info) {
    std::string name = info.param.empty() ? "absent" : info.param.filename().string();
    std::replace_if(
        name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c) == 0; }, '_');
    return name;
}

} // namespace brushcast::test
