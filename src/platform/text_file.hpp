#pragma once
// Generated text files: the platform's line ends (CR LF on Windows), an existing file
// replaced.

#include <filesystem>
#include <fstream>
#include <string_view>

namespace brushcast {

class TextFile {
public:
    // Creates (or empties) the file; throws Error naming it when that fails.
    explicit TextFile(std::filesystem::path path);
    // Appends text with "\n" line ends; throws Error on failure.
    void write(std::string_view text);
    // Flushes and closes; throws Error when the text did not all reach the file.
    void close();

private:
    std::filesystem::path path_;
    std::ofstream out_;
};

} // namespace brushcast
