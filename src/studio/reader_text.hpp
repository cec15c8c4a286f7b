#pragma once
// What the readers of a model's text sources say about the text: a name or token as a
// message shows it, and the error that names a line of a file.

#include <cstddef>
#include <string>
#include <string_view>

namespace brushcast {

// A name or token from the file as a message shows it: quoted, control bytes escaped, and
// cut short when it is long.
[[nodiscard]] std::string quoted(std::string_view text);

// A ParseError "SOURCE: line N: WHAT".
[[noreturn]] void fail_at_line(std::string_view source, std::size_t line, std::string_view what);

} // namespace brushcast
