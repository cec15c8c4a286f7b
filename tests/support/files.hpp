#pragma once
// Whole files in one read, for comparing what a run wrote.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace brushcast::test {

using Bytes = std::vector<std::uint8_t>;

// The bytes as written, in a std::string or a byte vector; empty when the file cannot be
// read. One read of the whole size: some files run to megabytes.
template <class Container = std::string> Container read_bytes(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    std::ifstream in(path, std::ios::binary);
    if (error || !in) {
        return {};
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return Container(bytes.begin(), bytes.end());
}

// The text with CR LF folded to LF: written files carry the platform's line ends.
inline std::string read_text(const std::filesystem::path& path) {
    const std::string bytes = read_bytes(path);
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r' || i + 1 == bytes.size() || bytes[i + 1] != '\n') {
            text.push_back(bytes[i]);
        }
    }
    return text;
}

} // namespace brushcast::test
