#pragma once
// Text that crosses the console boundary. Program arguments reach the library as UTF-8 on
// Windows (wmain converts them from UTF-16, so no character is lost) and as the bytes given
// on POSIX. Paths are built from that text without loss; texts meant for messages, section
// names and generated files are converted to the platform's code page like every other
// string of the program.

#include <filesystem>
#include <string>
#include <string_view>

namespace brushcast {

// A command-line argument taken as a path (lossless on every platform).
[[nodiscard]] std::filesystem::path argument_path(std::string_view argument);

// A command-line argument as text in the platform's encoding (identity on POSIX; on Windows
// characters outside the code page become '?').
[[nodiscard]] std::string argument_text(std::string_view argument);

// UTF-8 text (a message's own characters beyond ASCII) in the platform's encoding, as
// argument_text converts it.
[[nodiscard]] std::string utf8_to_native(std::string_view utf8);

// Text in the platform's encoding as UTF-8, for the log file (identity on POSIX).
[[nodiscard]] std::string native_to_utf8(std::string_view native);

#ifdef _WIN32
// UTF-16 text (a wmain argument) as UTF-8.
[[nodiscard]] std::string wide_to_utf8(std::wstring_view wide);
#endif

} // namespace brushcast
