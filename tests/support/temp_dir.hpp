#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <system_error>

namespace brushcast::test {

class TempDir {
public:
    TempDir() {
        // The test's name tells a left-over folder's origin; the rest keeps parallel test
        // processes apart, and create_directory only succeeds for a folder nobody else has.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = "brushcast_" + (info != nullptr ? std::string(info->name()) : "test");
        for (char& c : name) {
            if (c == '/') {
                c = '_'; // parameterised test names
            }
        }
        static std::atomic<unsigned> counter{0};
        std::random_device random;
        const auto base = std::filesystem::temp_directory_path();
        do {
            const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
            path_ = base / (name + "_" + std::to_string(stamp) + "_" + std::to_string(random()) +
                            "_" + std::to_string(counter++));
        } while (!std::filesystem::create_directory(path_));
    }
    ~TempDir() {
        std::error_code error;
        // Copies keep the permission bits of their source, which may be read-only.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, error)) {
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::add, error);
        }
        std::filesystem::remove_all(path_, error);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }
    [[nodiscard]] std::filesystem::path operator/(const std::filesystem::path& rest) const {
        return path_ / rest;
    }

private:
    std::filesystem::path path_;
};

} // namespace brushcast::test
