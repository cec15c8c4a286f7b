/*
 * Formats doubles and floats as text by fixed rules, maps Latin-1 case, trims and splits text, and
 * parses numbers strictly. float_text and single_float_text take the shortest round-trip digits
 * from std::to_chars in scientific form, then positional rewrites them unless the exponent falls
 * outside -4..15. The splitting and trimming functions return views into the caller's text, so
 * that text must outlive the results. parse_double strips one sign and tries the special names,
 * then a fast exact path for plain decimals, and only then std::from_chars.
 */
#include "platform/text.hpp"

#include "platform/errors.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <system_error>

namespace brushcast {

namespace {

// Decimal exponents from -4 up to 15 are written positionally; 16 and above, or below -4, keep the
// scientific form.
constexpr int kMaxPositionalExponent = 16;
constexpr int kMinPositionalExponent = -4;

// The buffer fits the longest fixed result: the largest finite double has 309 integer digits, plus
// a sign, a point and six decimals.
std::string to_chars_text(double value, std::chars_format format, int precision) {
    std::array<char, 400> buffer{};
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, format, precision);
    return {buffer.data(), result.ptr};
}

std::string non_finite_text(double value) {
    if (std::isnan(value)) {
        return "nan";
    }
    return value < 0 ? "-inf" : "inf";
}

// Positional form of the shortest digits d1 d2 ... dn with decimal exponent e (value =
// d1.d2...dn * 10^e).
std::string positional(std::string_view digits, int exponent) {
    std::string out;
    const int count = static_cast<int>(digits.size());
    // Example: digits "15", exponent -2 gives "0." plus one zero plus "15", which is "0.015".
    if (exponent < 0) {
        out = "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out.append(digits);
        return out;
    }
    // The digits end at or before the point, so zeros pad up to it. Example: digits "12", exponent
    // 3 gives "12" + "00" + ".0", which is "1200.0".
    if (exponent + 1 >= count) {
        out.append(digits);
        out.append(static_cast<std::size_t>(exponent + 1 - count), '0');
        out.append(".0");
        return out;
    }
    // The point falls inside the digits. Example: digits "1234", exponent 1 gives "12.34".
    out.append(digits.substr(0, static_cast<std::size_t>(exponent + 1)));
    out.push_back('.');
    out.append(digits.substr(static_cast<std::size_t>(exponent + 1)));
    return out;
}

} // namespace

namespace {

// The shortest digits of `value` (a double or a float), written as float_text writes them.
template <class Real> std::string shortest_text(Real value) {
    // Non-finite values are handled first, so they always read "nan", "inf" or "-inf", whatever
    // to_chars would write.
    if (!std::isfinite(value)) {
        return non_finite_text(value);
    }
    std::array<char, 64> buffer{};
    // Scientific form without a precision gives the shortest digits that read back to the same
    // Real, such as "1.2345e+03" for 1234.5.
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::scientific);
    std::string_view sci(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
    std::string sign;
    if (!sci.empty() && sci.front() == '-') {
        sign = "-";
        sci.remove_prefix(1);
    }
    const auto e_pos = sci.find('e');
    const std::string_view mantissa = sci.substr(0, e_pos);
    int exponent = 0;
    const std::string_view exp_text = sci.substr(e_pos + 1);
    // The exponent text looks like "+03" or "-05"; from_chars for an int rejects a leading '+', so
    // it is skipped. For 1234.5 this gives digits "12345" and exponent 3, and positional writes
    // "1234.5".
    std::from_chars(exp_text.data() + (exp_text.front() == '+' ? 1 : 0),
                    exp_text.data() + exp_text.size(), exponent);
    std::string digits;
    for (const char c : mantissa) {
        if (c != '.') {
            digits.push_back(c);
        }
    }
    // Negative zero gives "-0e+00": the sign "-", digits "0", exponent 0, and positional writes
    // "0.0", so the result is "-0.0".
    if (exponent >= kMinPositionalExponent && exponent < kMaxPositionalExponent) {
        return sign + positional(digits, exponent);
    }
    // Python writes at least two exponent digits, as to_chars does.
    return sign + std::string(sci);
}

} // namespace

std::string float_text(double value) {
    return shortest_text(value);
}

// The float overload of to_chars yields the float's own shortest digits, so 0.1f becomes "0.1",
// not the digits of its widened double.
std::string single_float_text(float value) {
    return shortest_text(value);
}

// Example: 2.5 becomes "2.500000".
std::string fixed6(double value) {
    if (!std::isfinite(value)) {
        return non_finite_text(value);
    }
    return to_chars_text(value, std::chars_format::fixed, 6);
}

// Example: 1234567.0 becomes "1.23457e+06" and 0.5 becomes "0.5".
std::string general6(double value) {
    if (!std::isfinite(value)) {
        return non_finite_text(value);
    }
    return to_chars_text(value, std::chars_format::general, 6);
}

namespace {

// In ISO 8859-1 each upper-case letter, A to Z and 0xC0 to 0xDE apart from 0xD7, sits 0x20 below
// its lower case; for example 0xC9 maps to 0xE9.
char latin1_lower_char(char c) noexcept {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 0xC0 && b <= 0xDE && b != 0xD7)) {
        return static_cast<char>(b + 0x20);
    }
    return c;
}

} // namespace

std::string latin1_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = latin1_lower_char(c);
    }
    return out;
}

// The bytes are compared one by one as they lower, so no string is built. A `lower` that still
// holds an upper-case letter never matches.
bool lowers_to(std::string_view text, std::string_view lower) noexcept {
    return text.size() == lower.size() &&
           std::equal(text.begin(), text.end(), lower.begin(),
                      [](char c, char l) { return latin1_lower_char(c) == l; });
}

// An empty list gives false.
bool lowers_to_any(std::string_view text, std::span<const std::string_view> lowers) noexcept {
    return std::any_of(lowers.begin(), lowers.end(),
                       [&](std::string_view lower) { return lowers_to(text, lower); });
}

// This mirrors latin1_lower_char: 0xE0 to 0xFE apart from 0xF7 move down by 0x20. 0xDF and 0xFF
// stay as they are.
std::string latin1_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'a' && b <= 'z') || (b >= 0xE0 && b <= 0xFE && b != 0xF7)) {
            c = static_cast<char>(b - 0x20);
        }
    }
    return out;
}

// Each '\n' gets a '\r' in front of it, so an existing "\r\n" becomes "\r\r\n". The reserve allows
// for one line end in every sixteen bytes. On other platforms the text comes back unchanged.
std::string with_platform_line_ends(std::string text) {
#ifdef _WIN32
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '\n') {
            out.push_back('\r');
        }
        out.push_back(c);
    }
    return out;
#else
    return text;
#endif
}

// The result views the same characters; text made only of blanks gives an empty view.
std::string_view trim(std::string_view text) noexcept {
    while (!text.empty() && is_space(text.front())) {
        text.remove_prefix(1);
    }
    return trim_right(text);
}

std::string_view trim_right(std::string_view text) noexcept {
    while (!text.empty() && is_space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

namespace {

// Calls take(token) for each whitespace-separated token, in order.
template <class Take> void for_each_token(std::string_view text, Take&& take) {
    // Each pass skips a run of blanks and then takes a run of non-blanks. The i > start test drops
    // the empty run that leading or trailing blanks would produce.
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_space(text[i])) {
            ++i;
        }
        const std::size_t start = i;
        while (i < text.size() && !is_space(text[i])) {
            ++i;
        }
        if (i > start) {
            take(text.substr(start, i - start));
        }
    }
}

} // namespace

std::vector<std::string_view> split_whitespace(std::string_view text) {
    std::vector<std::string_view> tokens;
    for_each_token(text, [&](std::string_view token) { tokens.push_back(token); });
    return tokens;
}

// The count goes on past the span's end: "a b c" with two slots fills "a" and "b" and returns 3,
// so a result above tokens.size() shows that tokens were dropped.
std::size_t split_whitespace(std::string_view text, std::span<std::string_view> tokens) {
    std::size_t count = 0;
    for_each_token(text, [&](std::string_view token) {
        if (count < tokens.size()) {
            tokens[count] = token;
        }
        ++count;
    });
    return count;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // Letting i reach text.size() closes the last piece. So "a,,b" gives "a", "", "b"; "" gives
    // one empty piece; "," gives two.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == separator) {
            pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return pieces;
}

// Example: in "ab\r\ncd", start 0 gives "ab", next 4 and ended true; start 4 gives "cd", next 6
// and ended false.
LineAt line_at(std::string_view text, std::size_t start) noexcept {
    const std::size_t end = std::min(text.find_first_of("\r\n", start), text.size());
    if (end == text.size()) {
        return {text.substr(start), end, false};
    }
    // compare sees fewer than two characters at the text's end and returns non-zero, so a final
    // "\r" ends its line as a lone CR.
    const bool crlf = text.compare(end, 2, "\r\n") == 0;
    return {text.substr(start, end - start), end + (crlf ? 2 : 1), true};
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    // The loop stops once start reaches the size, so "a\n" gives one line and "\n\n" gives two
    // empty lines.
    for (std::size_t start = 0; start < text.size();) {
        const LineAt line = line_at(text, start);
        lines.push_back(line.text);
        start = line.next;
    }
    return lines;
}

std::string hex_text(std::uint64_t value, std::size_t width, HexDigits digits) {
    const std::string_view symbols =
        digits == HexDigits::Lower ? "0123456789abcdef" : "0123456789ABCDEF";
    std::string text(width, '0');
    // Digits are filled from the right, four bits each, and bits past `width` digits are dropped.
    // Example: 0x1A3 gives "A3" with width 2 and "01A3" with width 4.
    for (auto it = text.rbegin(); it != text.rend(); ++it, value >>= 4U) {
        *it = symbols[value & 0xFU];
    }
    return text;
}

void append_hex_escape(std::string& out, char c, HexDigits digits) {
    const std::string_view hex =
        digits == HexDigits::Lower ? "0123456789abcdef" : "0123456789ABCDEF";
    const auto byte = static_cast<unsigned char>(c);
    // High nibble, then low: byte 0x1B with lower digits gives "\x1b".
    out.append("\\x").append(1, hex[byte >> 4U]).append(1, hex[byte & 0xFU]);
}

std::string escape_control_bytes(std::string_view text, HexDigits digits) {
    std::string out;
    // The input size is a lower bound; each escaped byte adds three more characters.
    out.reserve(text.size());
    for (const char c : text) {
        if (is_control_byte(c)) {
            append_hex_escape(out, c, digits);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// An empty span gives an empty string.
std::string comma_list(std::span<const std::string> texts) {
    std::string list;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        list.append(i == 0 ? "" : ", ").append(texts[i]);
    }
    return list;
}

// No locale is consulted, so the result is the same on every platform.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

namespace {

[[nodiscard]] bool starts_like_number(std::string_view body) {
    // Called after the sign is removed: a leading digit or '.' goes to the numeric paths, anything
    // else may only be a special name.
    return !body.empty() &&
           (std::isdigit(static_cast<unsigned char>(body.front())) != 0 || body.front() == '.');
}

// "inf", "infinity" and "nan" in any case.
[[nodiscard]] std::optional<double> special_value(std::string_view body) {
    // "INF", "Infinity" and "NaN" all match here; "infin" does not.
    const std::string lowered = latin1_lower(body);
    if (lowered == "inf" || lowered == "infinity") {
        return HUGE_VAL;
    }
    if (lowered == "nan") {
        return std::nan("");
    }
    return std::nullopt;
}

} // namespace

namespace {

// Every integer up to 2^53 is exactly representable as a double.
constexpr std::uint64_t EXACT_LIMIT = std::uint64_t{1} << 53;

// Reads decimal digits into `digits` for as long as the value stays below 2^53; returns
// where it stopped.
const char* read_digits(const char* p, const char* end, std::uint64_t& digits) noexcept {
    // The unsigned cast also turns bytes below '0' into large values, so only '0' to '9' pass.
    // Testing digits < 2^53/10 before multiplying keeps the result below 2^53: the largest value
    // taken is 900719925474098, and times 10 plus 9 that gives 9007199254740989.
    while (p != end && static_cast<unsigned char>(*p - '0') <= 9 && digits < EXACT_LIMIT / 10) {
        digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
        ++p;
    }
    return p;
}

// Digits, a point and digits: the way level files write nearly every number. When the digits
// form an integer below 2^53 and there are at most 22 decimals, integer / 10^decimals is one
// correctly rounded division of two exact doubles, so the result is the nearest double to the
// text, as from_chars gives it. Anything else is left to from_chars.
[[nodiscard]] std::optional<double> plain_decimal(std::string_view body) {
    static constexpr std::array<double, 23> POWERS{1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char* const begin = body.data();
    const char* const end = begin + body.size();
    std::uint64_t digits = 0;
    // If the integer part reaches the limit, p stops at a further digit rather than at '.', so the
    // text falls through to from_chars.
    const char* p = read_digits(begin, end, digits);
    if (p == begin) {
        return std::nullopt;
    }
    // A plain integer such as "42" needs no division.
    if (p == end) {
        return static_cast<double>(digits);
    }
    if (*p != '.') {
        return std::nullopt;
    }
    const char* const fraction = p + 1;
    p = read_digits(fraction, end, digits);
    // Example: "3.25" gives digits 325 and 2 decimals, so the result is 325 / 1e2 = 3.25. Every
    // power up to 1e22 is an exact double, which keeps the division to a single rounding.
    const auto decimals = static_cast<std::size_t>(p - fraction);
    // "12.", exponents such as "1.5e3", and 23 or more decimals all go to from_chars.
    if (p != end || decimals == 0 || decimals >= POWERS.size()) {
        return std::nullopt;
    }
    return static_cast<double>(digits) / POWERS[decimals];
}

} // namespace

double parse_double(std::string_view text) {
    // The sign is removed here and applied at the end, so from_chars never sees it. In "+-1" the
    // second sign stays, so starts_like_number fails and the text is rejected.
    std::string_view body = trim(text);
    const bool negative = !body.empty() && body.front() == '-';
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        body.remove_prefix(1);
    }
    // The message quotes the text as given, blanks included.
    const auto fail = [&] {
        return ParseError("could not convert string to float: '" + std::string(text) + "'");
    };
    if (!starts_like_number(body)) {
        const std::optional<double> special = special_value(body);
        if (!special) {
            throw fail();
        }
        return negative ? -*special : *special;
    }
    if (const std::optional<double> plain = plain_decimal(body)) {
        return negative ? -*plain : *plain;
    }
    double value = 0.0;
    const auto result = std::from_chars(body.data(), body.data() + body.size(), value);
    // Trailing characters, as in "1.5x", make ptr stop short, so the text is rejected.
    if (result.ec == std::errc::invalid_argument || result.ptr != body.data() + body.size()) {
        throw fail();
    }
    // Out of range: from_chars leaves the value alone; Python gives inf or 0.
    if (result.ec == std::errc::result_out_of_range) {
        // from_chars matched the whole text, so a minus after the exponent mark means a tiny
        // magnitude: "1e-400" gives 0.0 and "1e400" gives infinity.
        const bool tiny =
            body.find("e-") != std::string_view::npos || body.find("E-") != std::string_view::npos;
        value = tiny ? 0.0 : HUGE_VAL;
    }
    return negative ? -value : value;
}

long long parse_integer(std::string_view text) {
    // Example: "  -12 " trims to "-12", parses 12 from "12" and returns -12. An empty body is
    // rejected by the check below.
    std::string_view body = trim(text);
    const bool negative = !body.empty() && body.front() == '-';
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        body.remove_prefix(1);
    }
    long long value = 0;
    const auto result = std::from_chars(body.data(), body.data() + body.size(), value);
    if (body.empty() || result.ec != std::errc{} || result.ptr != body.data() + body.size()) {
        throw ParseError("invalid literal for int() with base 10: '" + std::string(text) + "'");
    }
    return negative ? -value : value;
}

} // namespace brushcast
