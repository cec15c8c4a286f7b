#pragma once
// Number and text forms shared by every writer. Numbers go through std::to_chars so the
// digits are exact and the same on Linux and Windows, whatever the locale or C runtime.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brushcast {

// Shortest text that reads back to the same double: positional for decimal exponents
// -4..15 (a whole number gets ".0", negative zero is "-0.0"), otherwise "1e-05", "1e+16".
[[nodiscard]] std::string float_text(double value);
// The same for a float: its shortest text that reads back to the same float.
[[nodiscard]] std::string single_float_text(float value);

// printf "%.6f": fixed point, six decimals; a negative value that rounds to zero keeps "-".
[[nodiscard]] std::string fixed6(double value);

// printf "%.6g": six significant digits, trailing zeros dropped, exponent form below 1e-4
// and from 1e6 on.
[[nodiscard]] std::string general6(double value);

// ISO 8859-1 case mapping, one byte per character (bytes without a single-byte partner,
// such as the sharp s, stay as they are).
[[nodiscard]] std::string latin1_lower(std::string_view text);
[[nodiscard]] std::string latin1_upper(std::string_view text);
// latin1_lower(text) == lower, without making the copy.
[[nodiscard]] bool lowers_to(std::string_view text, std::string_view lower) noexcept;
// Whether the text lowers to one of the (lower-case) names.
[[nodiscard]] bool lowers_to_any(std::string_view text,
                                 std::span<const std::string_view> lowers) noexcept;

// "\n" as the platform writes it in text mode (CR LF on Windows), for text that is written
// as bytes in one piece.
[[nodiscard]] std::string with_platform_line_ends(std::string text);

// White space as the readers understand it: blank, tab, newline, carriage return, vertical
// tab and form feed.
[[nodiscard]] constexpr bool is_space(char c) noexcept {
    constexpr std::uint64_t SPACES = (std::uint64_t{1} << ' ') | (std::uint64_t{1} << '\t') |
                                     (std::uint64_t{1} << '\n') | (std::uint64_t{1} << '\r') |
                                     (std::uint64_t{1} << '\v') | (std::uint64_t{1} << '\f');
    const auto byte = static_cast<unsigned char>(c);
    return byte <= ' ' && ((SPACES >> byte) & 1U) != 0;
}
[[nodiscard]] std::string_view trim(std::string_view text) noexcept;
[[nodiscard]] std::string_view trim_right(std::string_view text) noexcept;
// Splits at runs of white space; no empty tokens.
[[nodiscard]] std::vector<std::string_view> split_whitespace(std::string_view text);
// The same tokens written into `tokens` as far as it reaches, without allocating; returns
// how many tokens the text has.
std::size_t split_whitespace(std::string_view text, std::span<std::string_view> tokens);
// Splits at every occurrence of the separator; empty pieces kept.
[[nodiscard]] std::vector<std::string_view> split(std::string_view text, char separator);
// One line of a text file: CR LF, CR and LF each end a line.
struct LineAt {
    std::string_view text; // without its end
    std::size_t next;      // where the next line starts (the text's size after the last)
    bool ended;            // false for an unended last line
};
// The line that starts at `start` (below the text's size).
[[nodiscard]] LineAt line_at(std::string_view text, std::size_t start) noexcept;
// Every line of the text, as line_at finds them: no empty last line after a final line end.
[[nodiscard]] std::vector<std::string_view> split_lines(std::string_view text);
// The texts with ", " between them, for lists in messages.
[[nodiscard]] std::string comma_list(std::span<const std::string> texts);
// Control bytes (below 0x20, and 0x7F) as "\xNN" with hex digits in the given case, so that
// a name from a file can safely appear in a message; every other byte stays.
enum class HexDigits { Lower, Upper };
[[nodiscard]] constexpr bool is_control_byte(char c) noexcept {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}
void append_hex_escape(std::string& out, char c, HexDigits digits);
// The value's lowest `width` hexadecimal digits, leading zeros kept.
[[nodiscard]] std::string hex_text(std::uint64_t value, std::size_t width, HexDigits digits);
[[nodiscard]] std::string escape_control_bytes(std::string_view text, HexDigits digits);

// ASCII letters only; every other byte stays, so multi-byte encodings survive.
[[nodiscard]] std::string ascii_lower(std::string_view text);

// Strict decimal floating-point text (optional sign, digits, point, exponent, also "inf"
// and "nan" as Python reads them); throws ParseError naming the text otherwise.
[[nodiscard]] double parse_double(std::string_view text);
// Strict decimal integer text, blanks around it allowed; throws ParseError otherwise.
[[nodiscard]] long long parse_integer(std::string_view text);

} // namespace brushcast
