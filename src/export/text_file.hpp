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
    // Writes the text ("\n" line ends) and closes the file; throws Error on failure.
    void write_and_close(std::string_view text);

private:
    std::filesystem::path path_;
    std::ofstream out_;
};

} // namespace brushcast
