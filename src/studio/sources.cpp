// The text sources of a studio model: the compile script (.qc) and the triangle files
// (.smd), read with the model compiler's rules. Numbers never go through the C library's
// locale-dependent conversions: std::from_chars gives the same digits on every platform.

#include "studio/sources.hpp"

#include "platform/errors.hpp"
#include "platform/text.hpp"
#include "studio/limits.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <unordered_map>

namespace brushcast {
namespace {

// ---------------------------------------------------------------------------------------
// Numbers

[[nodiscard]] constexpr bool is_digit(char c) noexcept {
    return c >= '0' && c <= '9';
}

// Whether the text starts a decimal number: a digit, or a point and a digit.
[[nodiscard]] bool starts_decimal(std::string_view text) noexcept {
    return !text.empty() &&
           (is_digit(text[0]) || (text[0] == '.' && text.size() > 1 && is_digit(text[1])));
}

// For an unsigned decimal number that from_chars found out of range: whether it is too
// large (rather than too small). Its first significant digit stands for a power of ten that
// only has to be told apart from zero, since the number is far outside either side.
[[nodiscard]] bool too_large(std::string_view number) noexcept {
    std::int64_t power = 0;
    bool significant = false;
    bool fraction = false;
    std::size_t i = 0;
    for (; i < number.size() && (is_digit(number[i]) || number[i] == '.'); ++i) {
        if (number[i] == '.') {
            fraction = true;
        } else if (significant) {
            power += fraction ? 0 : 1;
        } else if (fraction) {
            --power;
            significant = number[i] != '0';
        } else {
            significant = number[i] != '0';
        }
    }
    if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
        ++i;
        const bool negative = i < number.size() && number[i] == '-';
        i += (i < number.size() && (number[i] == '-' || number[i] == '+')) ? 1 : 0;
        std::int64_t exponent = 0;
        constexpr std::int64_t SATURATED = 1'000'000'000'000;
        for (; i < number.size() && is_digit(number[i]); ++i) {
            exponent = std::min(exponent * 10 + (number[i] - '0'), SATURATED);
        }
        power += negative ? -exponent : exponent;
    }
    return power > 0;
}

// The longest decimal prefix of an unsigned number as from_chars reads it, correctly
// rounded; too small gives 0, too large infinity. `used` receives its length.
template <class Real> Real decimal_prefix(std::string_view body, std::size_t& used) noexcept {
    Real value = 0;
    const auto [end, error] =
        std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    used = static_cast<std::size_t>(end - body.data());
    if (error == std::errc::result_out_of_range) {
        return too_large(body.substr(0, used)) ? std::numeric_limits<Real>::infinity() : Real{0};
    }
    return value;
}

// Moves `i` past the leading blanks and a sign, as atof and atoi do; whether it was '-'.
[[nodiscard]] bool skip_blanks_and_sign(std::string_view text, std::size_t& i) noexcept {
    while (i < text.size() && is_space(text[i])) {
        ++i;
    }
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        return text[i++] == '-';
    }
    return false;
}

// The number at the start of the text as C's atof reads it: blanks, a sign, the longest
// decimal number (0 when there is none). Hexadecimal, "inf" and "nan" are left out.
[[nodiscard]] double atof_prefix(std::string_view text) noexcept {
    std::size_t i = 0;
    const bool negative = skip_blanks_and_sign(text, i);
    const std::string_view body = text.substr(i);
    if (!starts_decimal(body)) {
        return 0.0;
    }
    std::size_t used = 0;
    const double value = decimal_prefix<double>(body, used);
    return negative ? -value : value;
}

// The integer at the start of the text as C's atoi reads it, held at the ends of int.
[[nodiscard]] int atoi_prefix(std::string_view text) noexcept {
    std::size_t i = 0;
    const bool negative = skip_blanks_and_sign(text, i);
    constexpr std::int64_t LIMIT = std::int64_t{std::numeric_limits<int>::max()} + 1;
    std::int64_t magnitude = 0;
    for (; i < text.size() && is_digit(text[i]); ++i) {
        magnitude = std::min(magnitude * 10 + (text[i] - '0'), LIMIT);
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    return static_cast<int>(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(),
                                                     std::numeric_limits<int>::max()));
}

// The smallest magnitude that rounds to infinity as a float (2^128 - 2^103: half a step
// above the largest float, where ties go to the even infinity).
constexpr double FLOAT_OVERFLOW = 0x1.ffffffp+127;

// The float that a double rounds to, or nothing when that is not finite.
[[nodiscard]] std::optional<float> finite_float(double value) noexcept {
    if (!(std::abs(value) < FLOAT_OVERFLOW)) {
        return std::nullopt;
    }
    return static_cast<float>(value);
}

enum class FieldStatus { Ok, NotNumber, OutOfRange };

// A count of millionths as a float. N / 10^6 divides an exact double (N below 2^53) with one
// correct rounding, and rounding that to float gives the correctly rounded float unless the
// double lies exactly halfway between two floats (then none is given here).
std::optional<float> float_of_millionths(std::uint64_t millionths) noexcept {
    const double value = static_cast<double>(millionths) / 1e6;
    constexpr std::uint64_t BELOW_FLOAT = (std::uint64_t{1} << 29U) - 1; // 53 - 24 bits
    constexpr std::uint64_t HALFWAY = std::uint64_t{1} << 28U;
    if ((std::bit_cast<std::uint64_t>(value) & BELOW_FLOAT) == HALFWAY) {
        return std::nullopt;
    }
    return static_cast<float>(value);
}

constexpr std::size_t SIX_DECIMALS = 6;
constexpr std::size_t MAX_EXACT_DIGITS = 15; // their number stays below 2^53

// The unsigned numbers that "%.6f" writes, as Brushcast's own .smd files hold them: digits, a
// point and six digits, fifteen digits at most.
std::optional<float> six_decimals(std::string_view field) noexcept {
    if (field.size() < SIX_DECIMALS + 2 || field.size() > MAX_EXACT_DIGITS + 1 ||
        field[field.size() - SIX_DECIMALS - 1] != '.') {
        return std::nullopt;
    }
    std::uint64_t millionths = 0;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (i == field.size() - SIX_DECIMALS - 1) {
            continue;
        }
        if (!is_digit(field[i])) {
            return std::nullopt;
        }
        millionths = millionths * 10 + static_cast<std::uint64_t>(field[i] - '0');
    }
    return float_of_millionths(millionths);
}

// A cursor over the numbers of one line as "%d" and "%.6f" write them, for the lines of
// Brushcast's own files; anything else makes it fail, and the caller reads the line the
// general way (with its messages).
class QuickNumbers {
public:
    // `readable` is where the bytes that may be read end (the text's end, past the line).
    QuickNumbers(std::string_view line, const char* readable) noexcept
        : at_(line.data()), end_(line.data() + line.size()), readable_(readable) {}

    bool integer(int& out) noexcept {
        skip_blanks();
        const char* start = at_;
        int value = 0;
        while (at_ < end_ && is_digit(*at_) && at_ - start < 6) {
            value = value * 10 + (*at_++ - '0');
        }
        out = value;
        return at_ > start && ends_field();
    }

    bool six_decimal(float& out) noexcept {
        skip_blanks();
        const bool negative = at_ < end_ && *at_ == '-';
        at_ += negative ? 1 : 0;
        std::uint64_t millionths = 0;
        const char* whole = at_;
        while (at_ < end_ && is_digit(*at_)) {
            millionths = millionths * 10 + static_cast<std::uint64_t>(*at_++ - '0');
        }
        const auto whole_digits = static_cast<std::size_t>(at_ - whole);
        if (whole_digits == 0 || whole_digits + SIX_DECIMALS > MAX_EXACT_DIGITS ||
            end_ - at_ < static_cast<std::ptrdiff_t>(SIX_DECIMALS + 1) || *at_ != '.') {
            return false;
        }
        ++at_;
        const std::optional<std::uint64_t> fraction = six_digits();
        if (!fraction) {
            return false;
        }
        at_ += SIX_DECIMALS;
        millionths = millionths * 1000000 + *fraction;
        const std::optional<float> value = six_decimal_float(millionths, negative);
        if (!value || !ends_field()) {
            return false;
        }
        out = *value;
        return true;
    }

    [[nodiscard]] bool only_blanks_left() noexcept {
        skip_blanks();
        return at_ == end_;
    }

private:
    // The six digits at the cursor, eight bytes at a time where eight can be read: the six
    // moved up behind two '0's and added up pairwise, then by fours, then by eights.
    [[nodiscard]] std::optional<std::uint64_t> six_digits() const noexcept {
        if (readable_ - at_ < 8) {
            std::uint64_t value = 0;
            for (std::size_t k = 0; k < SIX_DECIMALS; ++k) {
                if (!is_digit(at_[k])) {
                    return std::nullopt;
                }
                value = value * 10 + static_cast<std::uint64_t>(at_[k] - '0');
            }
            return value;
        }
        std::uint64_t bytes = 0; // the first byte lowest
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(&bytes, at_, sizeof bytes);
        } else {
            for (std::size_t k = 0; k < 8; ++k) {
                bytes |= std::uint64_t{static_cast<unsigned char>(at_[k])} << (8 * k);
            }
        }
        bytes = (bytes << 16U) | 0x3030U;
        constexpr std::uint64_t HIGH_NIBBLES = 0xF0F0F0F0F0F0F0F0U;
        if (((bytes & HIGH_NIBBLES) | (((bytes + 0x0606060606060606U) & HIGH_NIBBLES) >> 4U)) !=
            0x3333333333333333U) {
            return std::nullopt;
        }
        bytes = ((bytes & 0x0F0F0F0F0F0F0F0FU) * 2561U) >> 8U;
        bytes = ((bytes & 0x00FF00FF00FF00FFU) * 6553601U) >> 16U;
        return ((bytes & 0x0000FFFF0000FFFFU) * 42949672960001U) >> 32U;
    }

    void skip_blanks() noexcept {
        while (at_ < end_ && (*at_ == ' ' || *at_ == '\t')) {
            ++at_;
        }
    }
    [[nodiscard]] bool ends_field() const noexcept {
        return at_ == end_ || *at_ == ' ' || *at_ == '\t';
    }

    const char* at_;
    const char* end_;
    const char* readable_;
};

// A whole field as %f reads it: an optional sign ('+' too), a decimal number, correctly
// rounded to float; too small gives a signed 0.
FieldStatus read_float_field(std::string_view field, float& out) noexcept {
    bool negative = false;
    if (!field.empty() && (field[0] == '+' || field[0] == '-')) {
        negative = field[0] == '-';
        field.remove_prefix(1);
    }
    if (const std::optional<float> value = six_decimals(field)) {
        out = negative ? -*value : *value;
        return FieldStatus::Ok;
    }
    if (!starts_decimal(field)) {
        return FieldStatus::NotNumber; // also "inf", "nan" and a second sign
    }
    std::size_t used = 0;
    const float value = decimal_prefix<float>(field, used);
    if (used != field.size()) {
        return FieldStatus::NotNumber;
    }
    if (!std::isfinite(value)) {
        return FieldStatus::OutOfRange;
    }
    out = negative ? -value : value;
    return FieldStatus::Ok;
}

// A whole field as a decimal integer with an optional sign ('+' too).
FieldStatus read_int_field(std::string_view field, int& out) noexcept {
    if (!field.empty() && field[0] == '+') {
        field.remove_prefix(1);
        if (field.empty() || !is_digit(field[0])) {
            return FieldStatus::NotNumber;
        }
    }
    int value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (error == std::errc::result_out_of_range) {
        return FieldStatus::OutOfRange;
    }
    if (error != std::errc{} || end != field.data() + field.size()) {
        return FieldStatus::NotNumber;
    }
    out = value;
    return FieldStatus::Ok;
}

// Whether the text equals the lower-case word, ASCII letters compared without case.
[[nodiscard]] bool same_ascii_letters(std::string_view text, std::string_view lower) noexcept {
    return std::equal(text.begin(), text.end(), lower.begin(), lower.end(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

// ---------------------------------------------------------------------------------------
// Messages

// A name or token from the file as a message shows it: quoted, control bytes escaped, and
// cut short when it is long.
[[nodiscard]] std::string quoted(std::string_view text) {
    constexpr std::size_t SHOWN = 64;
    std::string out = "'" + escape_control_bytes(text.substr(0, SHOWN), HexDigits::Upper);
    out += text.size() > SHOWN ? "...'" : "'";
    return out;
}

[[noreturn]] void fail_at_line(std::string_view source, std::size_t line, std::string_view what) {
    throw ParseError(std::string(source) + ": line " + std::to_string(line) + ": " +
                     std::string(what));
}

// ---------------------------------------------------------------------------------------
// .qc

// A byte ends a token when it is at most 32 as a signed char: blanks, control bytes and
// every byte from 0x80 on.
[[nodiscard]] constexpr bool separates(char c) noexcept {
    return static_cast<signed char>(c) <= 32;
}

// The compiler's script tokens: a command is a token starting with '$' and the tokens after
// it on the same line. A quoted token keeps its bytes raw (line ends too) and an unclosed
// quote runs to the end of the text.
class QcTokens {
public:
    explicit QcTokens(std::string_view text) : text_(text) {}

    // The next token wherever it is; nothing at the end of the text.
    std::optional<std::string_view> next_anywhere() {
        if (!skip_to_token(true)) {
            return std::nullopt;
        }
        token_line_ = line_;
        return read_token();
    }
    // The next token of the current line; nothing when the line has no more.
    std::optional<std::string_view> next_on_line() {
        if (!skip_to_token(false)) {
            return std::nullopt;
        }
        return read_token();
    }
    void skip_line() {
        while (next_on_line()) {
        }
    }
    // The line on which the last token found by next_anywhere() starts.
    [[nodiscard]] std::size_t token_line() const noexcept { return token_line_; }

private:
    // Skips separators and comments; false at the end of the text, or at the end of the
    // line when `cross_lines` is false (the line end is left for the next command).
    bool skip_to_token(bool cross_lines) {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (separates(c)) {
                if (c == '\n') {
                    if (!cross_lines) {
                        return false;
                    }
                    ++line_;
                }
                ++pos_;
            } else if (c == ';' || c == '#' || (c == '/' && text_.substr(pos_, 2) == "//")) {
                pos_ = std::min(text_.find('\n', pos_), text_.size());
            } else {
                return true;
            }
        }
        return false;
    }

    std::string_view read_token() {
        const std::size_t start = pos_;
        if (text_[pos_] == '"') {
            const std::size_t close = std::min(text_.find('"', start + 1), text_.size());
            const std::string_view token = text_.substr(start + 1, close - start - 1);
            line_ += static_cast<std::size_t>(std::count(token.begin(), token.end(), '\n'));
            pos_ = std::min(close + 1, text_.size());
            return token;
        }
        while (pos_ < text_.size() && !separates(text_[pos_]) && text_[pos_] != ';') {
            ++pos_;
        }
        return text_.substr(start, pos_ - start);
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
    std::size_t token_line_ = 1;
};

// What the commands change as the script runs, beside the script itself.
struct QcState {
    QcScript script;
    float scale = 1.0F;
    Float3 origin{};
    float zrotation = static_cast<float>(std::numbers::pi / 2);
    Float3 sequence_origin{}; // the $origin in force at the last $sequence: the next $body's adjust
    bool has_modelname = false;
    bool has_cd = false;
};

// One command line being read: its arguments one by one, errors naming its line.
class QcCommand {
public:
    QcCommand(QcTokens& tokens, std::string_view name, std::string_view source)
        : tokens_(tokens), name_(name), source_(source), line_(tokens.token_line()) {}

    [[nodiscard]] std::string_view name() const noexcept { return name_; }

    std::optional<std::string_view> optional_word() { return tokens_.next_on_line(); }
    std::string_view word(std::string_view what) {
        const auto token = tokens_.next_on_line();
        if (!token) {
            fail(std::string(name_) + " needs " + std::string(what));
        }
        return *token;
    }
    float number(std::string_view what) { return to_float(atof_prefix(word(what)), what); }
    Float3 vector(std::string_view what) {
        Float3 values{};
        for (float& value : values) {
            value = number(what);
        }
        return values;
    }
    float to_float(double value, std::string_view what) {
        const auto result = finite_float(value);
        if (!result) {
            fail(std::string(name_) + ": " + std::string(what) + " out of range of a float");
        }
        return *result;
    }
    // Every token of the line must have been used.
    void finish() {
        if (const auto extra = tokens_.next_on_line()) {
            fail("unexpected " + quoted(*extra) + " after the arguments of " + std::string(name_));
        }
    }
    [[noreturn]] void fail(std::string_view what) const { fail_at_line(source_, line_, what); }

private:
    QcTokens& tokens_;
    std::string_view name_;
    std::string_view source_;
    std::size_t line_;
};

void qc_modelname(QcCommand& command, QcState& state) {
    state.script.modelname = command.word("a model name");
    state.has_modelname = true;
}

void qc_cd(QcCommand& command, QcState& state) {
    if (state.has_cd) {
        command.fail("a second $cd (a script has one)");
    }
    state.script.cd = command.word("a folder");
    state.has_cd = true;
}

void qc_cdtexture(QcCommand& command, QcState& state) {
    state.script.cdtexture = command.word("a folder");
}

void qc_cliptotextures(QcCommand& /*command*/, QcState& /*state*/) {}

void qc_scale(QcCommand& command, QcState& state) {
    state.scale = command.number("a scale");
}

void qc_origin(QcCommand& command, QcState& state) {
    state.origin = command.vector("three coordinates");
    if (const auto degrees = command.optional_word()) {
        // The compiler adds its quarter turn in double and stores the angle as float.
        state.zrotation = command.to_float(
            (atof_prefix(*degrees) + 90.0) * (std::numbers::pi / 180.0), "the rotation");
    }
}

void qc_texrendermode(QcCommand& command, QcState& state) {
    QcTextureMode mode;
    mode.texture = command.word("a texture name and a render mode");
    const std::string_view kind = command.word("a render mode (masked or additive)");
    if (kind == "masked") {
        mode.flag = STUDIO_FLAG_MASKED;
    } else if (kind == "additive") {
        mode.flag = STUDIO_FLAG_ADDITIVE;
    } else {
        command.fail("render mode " + quoted(kind) + " (only masked or additive)");
    }
    mode.bodies_before = state.script.bodies.size();
    state.script.texture_modes.push_back(std::move(mode));
}

void qc_gamma(QcCommand& command, QcState& state) {
    state.script.gamma = command.number("a gamma value");
}

void qc_flags(QcCommand& command, QcState& state) {
    state.script.flags = atoi_prefix(command.word("a number"));
}

void qc_eyeposition(QcCommand& command, QcState& state) {
    state.script.eyeposition = command.vector("three coordinates");
    state.script.eyeposition_given = true;
}

void qc_bbox(QcCommand& command, QcState& state) {
    state.script.bbox_min = command.vector("six coordinates");
    state.script.bbox_max = command.vector("six coordinates");
}

void qc_cbox(QcCommand& command, QcState& state) {
    state.script.cbox_min = command.vector("six coordinates");
    state.script.cbox_max = command.vector("six coordinates");
}

void qc_body(QcCommand& command, QcState& state) {
    QcBody body;
    body.name = command.word("a name and a .smd name");
    body.smd = command.word("a .smd name");
    body.scale = state.scale;
    body.adjust = state.sequence_origin;
    while (const auto option = command.optional_word()) {
        if (same_ascii_letters(*option, "reverse")) {
            body.reverse = true;
        } else if (same_ascii_letters(*option, "scale")) {
            body.scale = command.number("a number after scale");
        } else {
            command.fail("unknown option " + quoted(*option) + " (reverse or scale N)");
        }
    }
    state.script.bodies.push_back(std::move(body));
}

void qc_sequence(QcCommand& command, QcState& state) {
    QcSequence sequence;
    sequence.label = command.word("a label and a .smd name");
    sequence.smd = command.word("a .smd name");
    sequence.scale = state.scale;
    sequence.origin = state.origin;
    sequence.zrotation = state.zrotation;
    while (const auto option = command.optional_word()) {
        if (same_ascii_letters(*option, "fps")) {
            sequence.fps = command.number("a number after fps");
        } else if (same_ascii_letters(*option, "loop")) {
            sequence.loop = true;
        } else {
            command.fail("unknown option " + quoted(*option) + " (fps N or loop)");
        }
    }
    state.sequence_origin = state.origin;
    state.script.sequences.push_back(std::move(sequence));
}

struct QcHandler {
    std::string_view name;
    void (*run)(QcCommand&, QcState&);
};

// Command names are matched exactly, as the compiler does.
constexpr std::array<QcHandler, 14> QC_COMMANDS{{
    {"$modelname", qc_modelname},
    {"$cd", qc_cd},
    {"$cdtexture", qc_cdtexture},
    {"$cliptotextures", qc_cliptotextures},
    {"$scale", qc_scale},
    {"$origin", qc_origin},
    {"$texrendermode", qc_texrendermode},
    {"$gamma", qc_gamma},
    {"$flags", qc_flags},
    {"$eyeposition", qc_eyeposition},
    {"$bbox", qc_bbox},
    {"$cbox", qc_cbox},
    {"$body", qc_body},
    {"$sequence", qc_sequence},
}};

void run_qc_command(QcCommand& command, QcState& state) {
    for (const QcHandler& handler : QC_COMMANDS) {
        if (handler.name == command.name()) {
            handler.run(command, state);
            command.finish();
            return;
        }
    }
    command.fail("unknown command " + quoted(command.name()));
}

// ---------------------------------------------------------------------------------------
// .smd

// The lines of a text: each ends at LF, and a CR right before its end is dropped.
class SmdLines {
public:
    explicit SmdLines(std::string_view text) : text_(text) {}

    bool next(std::string_view& line) {
        if (pos_ >= text_.size()) {
            return false;
        }
        const std::size_t end = std::min(text_.find('\n', pos_), text_.size());
        line = text_.substr(pos_, end - pos_);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        pos_ = end + 1;
        ++number_;
        return true;
    }
    [[nodiscard]] std::size_t number() const noexcept { return number_; }
    // The text not read yet.
    [[nodiscard]] std::string_view rest() const noexcept {
        return text_.substr(std::min(pos_, text_.size()));
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t number_ = 0;
};

// The first whitespace-separated word of a line ("" for a blank line).
[[nodiscard]] std::string_view first_word(std::string_view line) noexcept {
    std::size_t start = 0;
    while (start < line.size() && is_space(line[start])) {
        ++start;
    }
    std::size_t end = start;
    while (end < line.size() && !is_space(line[end])) {
        ++end;
    }
    return line.substr(start, end - start);
}

// The line with its trailing bytes outside printable ASCII (33 to 126) removed.
[[nodiscard]] std::string_view without_trailing_unprintable(std::string_view line) noexcept {
    while (!line.empty() && !(line.back() >= 33 && line.back() <= 126)) {
        line.remove_suffix(1);
    }
    return line;
}

[[nodiscard]] bool ends_with_bmp(std::string_view name) noexcept {
    return name.size() >= 4 && same_ascii_letters(name.substr(name.size() - 4), ".bmp");
}

// Hashes texture names so that a line's name is found without copying it.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept {
        return std::hash<std::string_view>{}(name);
    }
};

class SmdParser {
public:
    SmdParser(std::string_view text, std::string_view source)
        : lines_(text), text_end_(text.data() + text.size()), source_(source) {}

    SmdFile run() {
        bool has_version = false;
        std::string_view line;
        while (lines_.next(line)) {
            const std::string_view word = first_word(line);
            if (word.empty()) {
                continue;
            }
            if (!has_version && word != "version") {
                fail("the file must start with 'version 1', not " + quoted(line));
            }
            if (word == "version") {
                read_version(line);
                has_version = true;
            } else if (word == "nodes") {
                read_nodes();
            } else if (word == "skeleton") {
                read_skeleton();
            } else if (word == "triangles") {
                read_triangles();
            }
            // Any other line: the compiler reports "unknown studio command" and goes on.
        }
        if (!has_version) {
            throw ParseError(std::string(source_) + ": no 'version 1' line (the file is empty)");
        }
        return std::move(file_);
    }

private:
    static constexpr std::size_t CORNER_FIELDS = 9;
    static constexpr std::size_t POSE_FIELDS = 7;

    [[noreturn]] void fail(std::string_view what) const {
        fail_at_line(source_, lines_.number(), what);
    }

    // Splits a line into `fields`, as far as they reach; returns how many the line has.
    static std::size_t split(std::string_view line, std::span<std::string_view> fields) {
        return split_whitespace(line, fields);
    }

    void check(FieldStatus status, std::string_view field, std::string_view what) const {
        if (status == FieldStatus::NotNumber) {
            fail(std::string(what) + " " + quoted(field) + " is not a number");
        }
        if (status == FieldStatus::OutOfRange) {
            fail(std::string(what) + " " + quoted(field) + " is out of range");
        }
    }
    [[nodiscard]] int integer(std::string_view field, std::string_view what) const {
        int value = 0;
        check(read_int_field(field, value), field, what);
        return value;
    }
    [[nodiscard]] float real(std::string_view field, std::string_view what) const {
        float value = 0.0F;
        check(read_float_field(field, value), field, what);
        return value;
    }
    [[nodiscard]] int bone(std::string_view field) const {
        const int index = integer(field, "bone");
        if (index < 0 || static_cast<std::size_t>(index) >= file_.nodes.size()) {
            fail("bone " + std::to_string(index) + " names no node (the file has " +
                 std::to_string(file_.nodes.size()) + ")");
        }
        return index;
    }
    [[nodiscard]] Float3 vector(std::span<const std::string_view> fields,
                                std::string_view what) const {
        return {real(fields[0], what), real(fields[1], what), real(fields[2], what)};
    }

    void read_version(std::string_view line) {
        std::array<std::string_view, 2> fields;
        if (split(line, fields) < 2) {
            fail("'version' needs a number");
        }
        if (const int version = integer(fields[1], "version"); version != 1) {
            fail("version " + std::to_string(version) + " (only version 1 is read)");
        }
    }

    void read_nodes() {
        if (!file_.nodes.empty()) {
            fail("a second 'nodes' block");
        }
        std::string_view line;
        while (lines_.next(line)) {
            const std::string_view word = first_word(line);
            if (word == "end") {
                return;
            }
            if (!word.empty()) {
                read_node(line);
            }
        }
    }

    // INDEX "NAME" PARENT
    void read_node(std::string_view line) {
        const std::size_t open = line.find('"');
        const std::size_t close = open == std::string_view::npos ? open : line.find('"', open + 1);
        if (close == std::string_view::npos) {
            fail("a node line is INDEX \"NAME\" PARENT, not " + quoted(line));
        }
        const int index = integer(trim(line.substr(0, open)), "node index");
        if (index < 0 || static_cast<std::size_t>(index) != file_.nodes.size()) {
            fail("node " + std::to_string(index) + " where node " +
                 std::to_string(file_.nodes.size()) + " comes next");
        }
        const std::string_view name = line.substr(open + 1, close - open - 1);
        if (name.empty()) {
            fail("node " + std::to_string(index) + " has an empty name");
        }
        const std::string_view parent_field = first_word(line.substr(close + 1));
        if (parent_field.empty()) {
            fail("node " + std::to_string(index) + " has no parent");
        }
        const int parent = integer(parent_field, "parent");
        if (parent < -1 || parent >= index) {
            fail("node " + std::to_string(index) + " has parent " + std::to_string(parent) +
                 " (a parent comes before its child, -1 for none)");
        }
        file_.nodes.push_back(SmdNode{std::string(name), parent});
    }

    void read_skeleton() {
        std::string_view line;
        bool has_frame = false;
        std::array<std::string_view, POSE_FIELDS> fields;
        while (lines_.next(line)) {
            const std::size_t count = split(line, fields);
            if (count == 0) {
                continue;
            }
            if (fields[0] == "end") {
                return;
            }
            if (fields[0] == "time") {
                if (count < 2) {
                    fail("'time' needs a number");
                }
                file_.skeleton.push_back(SmdFrame{integer(fields[1], "time"), {}});
                has_frame = true;
                continue;
            }
            if (count < POSE_FIELDS) {
                fail("a bone line is BONE X Y Z RX RY RZ, not " + quoted(line));
            }
            if (!has_frame) {
                fail("a bone line before any 'time' line");
            }
            const auto values = std::span<const std::string_view>(fields);
            file_.skeleton.back().bones.push_back(
                SmdBonePose{bone(fields[0]), vector(values.subspan(1), "position"),
                            vector(values.subspan(4), "rotation")});
        }
    }

    void read_triangles() {
        reserve_triangles();
        std::string_view line;
        while (lines_.next(line)) {
            const std::string_view name = without_trailing_unprintable(line);
            if (name == "end") {
                return;
            }
            if (name.empty()) {
                // The compiler skips such a triangle, its corner lines unread.
                for (int corner = 0; corner < 3 && lines_.next(line); ++corner) {
                }
                continue;
            }
            SmdTriangle triangle;
            triangle.texture = texture_index(name);
            const std::size_t name_line = lines_.number();
            for (SmdCorner& corner : triangle.corners) {
                if (!lines_.next(line)) {
                    fail_at_line(source_, name_line,
                                 "the triangle is cut off by the end of the file");
                }
                corner = read_corner(line);
            }
            file_.triangles.push_back(triangle);
        }
    }

    // Room for the triangles the rest of the text holds when it is written as Brushcast
    // writes triangles (a count of lines would cost a pass over the text); a text of blank
    // lines cannot ask for much this way.
    void reserve_triangles() {
        constexpr std::size_t TYPICAL_TRIANGLE = 200; // a name and three corner lines
        file_.triangles.reserve(file_.triangles.size() + lines_.rest().size() / TYPICAL_TRIANGLE);
    }

    // A corner line as Brushcast writes it, read in one pass; none for any other line.
    [[nodiscard]] std::optional<SmdCorner> quick_corner(std::string_view line) const noexcept {
        QuickNumbers numbers(line, text_end_);
        SmdCorner corner;
        const bool read =
            numbers.integer(corner.bone) && numbers.six_decimal(corner.position[0]) &&
            numbers.six_decimal(corner.position[1]) && numbers.six_decimal(corner.position[2]) &&
            numbers.six_decimal(corner.normal[0]) && numbers.six_decimal(corner.normal[1]) &&
            numbers.six_decimal(corner.normal[2]) && numbers.six_decimal(corner.u) &&
            numbers.six_decimal(corner.v) && numbers.only_blanks_left();
        if (!read || static_cast<std::size_t>(corner.bone) >= file_.nodes.size()) {
            return std::nullopt;
        }
        return corner;
    }

    // BONE X Y Z NX NY NZ U V; fields after these are not read.
    [[nodiscard]] SmdCorner read_corner(std::string_view line) {
        // The corners of a face come again in its next triangles, as the very same text.
        RecentCorner& recent = recent_corners_[recent_slot(line)];
        if (recent.line == line && !line.empty()) {
            return recent.corner;
        }
        if (const std::optional<SmdCorner> corner = quick_corner(line)) {
            recent = {line, *corner};
            return *corner;
        }
        std::array<std::string_view, CORNER_FIELDS> fields;
        const std::size_t count = split(line, fields);
        if (count > 0 && fields[0] == "end") {
            fail("the triangle is cut off by 'end'");
        }
        if (count < CORNER_FIELDS) {
            fail("a corner line is BONE X Y Z NX NY NZ U V, not " + quoted(line));
        }
        const auto values = std::span<const std::string_view>(fields);
        SmdCorner corner;
        corner.bone = bone(fields[0]);
        corner.position = vector(values.subspan(1), "position");
        corner.normal = vector(values.subspan(4), "normal");
        corner.u = real(fields[7], "u");
        corner.v = real(fields[8], "v");
        return corner;
    }

    std::uint32_t texture_index(std::string_view name) {
        // Triangles of one texture mostly follow each other; that name was checked.
        if (last_texture_ < file_.textures.size() && file_.textures[last_texture_] == name) {
            return last_texture_;
        }
        if (name.size() >= STUDIO_NAME_FIELD) {
            fail("texture name of " + std::to_string(name.size()) + " bytes (at most " +
                 std::to_string(STUDIO_NAME_FIELD - 1) + ")");
        }
        if (!ends_with_bmp(name)) {
            fail("texture " + quoted(name) + " is not a .bmp (only .bmp textures are read)");
        }
        auto found = texture_indices_.find(name);
        if (found == texture_indices_.end()) {
            const auto index = static_cast<std::uint32_t>(file_.textures.size());
            file_.textures.emplace_back(name);
            found = texture_indices_.emplace(file_.textures.back(), index).first;
        }
        last_texture_ = found->second;
        return last_texture_;
    }

    struct RecentCorner {
        std::string_view line; // in the text, which outlives the parser
        SmdCorner corner;
    };
    static constexpr std::size_t RECENT_CORNERS = 256;

    // A slot by the line's length and a few of its bytes; the whole line is compared.
    static std::size_t recent_slot(std::string_view line) noexcept {
        std::uint64_t key = line.size();
        if (line.size() >= 8) {
            for (const std::size_t at : {std::size_t{0}, line.size() / 2 - 4, line.size() - 8}) {
                std::uint64_t bytes = 0;
                std::memcpy(&bytes, line.data() + at, sizeof bytes);
                key = (key ^ bytes) * 0x9E3779B97F4A7C15U;
            }
        }
        return static_cast<std::size_t>((key ^ (key >> 29U)) * 0xBF58476D1CE4E5B9U >> 56U) %
               RECENT_CORNERS;
    }

    SmdLines lines_;
    std::array<RecentCorner, RECENT_CORNERS> recent_corners_{};
    const char* text_end_;
    std::string_view source_;
    SmdFile file_;
    std::unordered_map<std::string, std::uint32_t, NameHash, std::equal_to<>> texture_indices_;
    std::uint32_t last_texture_ = 0;
};

} // namespace

QcScript parse_qc(std::string_view text, std::string_view source) {
    QcTokens tokens(text);
    QcState state;
    while (const auto first = tokens.next_anywhere()) {
        if (first->empty() || first->front() != '$') {
            tokens.skip_line(); // not a command: the compiler skips the line
            continue;
        }
        QcCommand command(tokens, *first, source);
        run_qc_command(command, state);
    }
    const auto lacks = [&](std::string_view what) {
        throw ParseError(std::string(source) + ": the script has no " + std::string(what));
    };
    if (!state.has_modelname) {
        lacks("$modelname");
    }
    if (state.script.bodies.empty()) {
        lacks("$body");
    }
    if (state.script.sequences.empty()) {
        lacks("$sequence");
    }
    return std::move(state.script);
}

SmdFile parse_smd(std::string_view text, std::string_view source) {
    return SmdParser(text, source).run();
}

std::optional<float> six_decimal_float(std::uint64_t millionths, bool negative) noexcept {
    constexpr std::uint64_t EXACT_LIMIT = 1000000000000000; // 10^MAX_EXACT_DIGITS
    if (millionths >= EXACT_LIMIT) {
        return std::nullopt;
    }
    const std::optional<float> value = float_of_millionths(millionths);
    if (!value) {
        return std::nullopt;
    }
    return negative ? -*value : *value;
}

} // namespace brushcast
