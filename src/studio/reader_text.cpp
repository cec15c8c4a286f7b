/*
 * Formats names for messages and throws the "SOURCE: line N: WHAT" ParseError.
 */
#include "studio/reader_text.hpp"

#include "platform/errors.hpp"
#include "platform/text.hpp"

namespace brushcast {

std::string quoted(std::string_view text) {
    // A text over 64 bytes shows its first 64 and then "..." inside the quotes.
    constexpr std::size_t SHOWN = 64;
    std::string out = "'" + escape_control_bytes(text.substr(0, SHOWN), HexDigits::Upper);
    out += text.size() > SHOWN ? "...'" : "'";
    return out;
}

void fail_at_line(std::string_view source, std::size_t line, std::string_view what) {
    throw ParseError(std::string(source) + ": line " + std::to_string(line) + ": " +
                     std::string(what));
}

} // namespace brushcast
