#include "studio/c_numbers.hpp"

#include "platform/text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace brushcast {

namespace {

// Whether the text starts a decimal number: a digit, or a point and a digit.
[[nodiscard]] bool starts_decimal(std::string_view text) noexcept {
    return !text.empty() && (is_decimal_digit(text[0]) ||
                             (text[0] == '.' && text.size() > 1 && is_decimal_digit(text[1])));
}

// For an unsigned decimal number that from_chars found out of range: whether it is too
// large (rather than too small). Its first significant digit stands for a power of ten that
// only has to be told apart from zero, since the number is far outside either side.
[[nodiscard]] bool too_large(std::string_view number) noexcept {
    std::int64_t power = 0;
    bool significant = false;
    bool fraction = false;
    std::size_t i = 0;
    for (; i < number.size() && (is_decimal_digit(number[i]) || number[i] == '.'); ++i) {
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
        for (; i < number.size() && is_decimal_digit(number[i]); ++i) {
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

// The smallest magnitude that rounds to infinity as a float (2^128 - 2^103: half a step
// above the largest float, where ties go to the even infinity).
constexpr double FLOAT_OVERFLOW = 0x1.ffffffp+127;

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
        if (!is_decimal_digit(field[i])) {
            return std::nullopt;
        }
        millionths = millionths * 10 + static_cast<std::uint64_t>(field[i] - '0');
    }
    return float_of_millionths(millionths);
}

} // namespace

double atof_prefix(std::string_view text) noexcept {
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

int atoi_prefix(std::string_view text) noexcept {
    std::size_t i = 0;
    const bool negative = skip_blanks_and_sign(text, i);
    constexpr std::int64_t LIMIT = std::int64_t{std::numeric_limits<int>::max()} + 1;
    std::int64_t magnitude = 0;
    for (; i < text.size() && is_decimal_digit(text[i]); ++i) {
        magnitude = std::min(magnitude * 10 + (text[i] - '0'), LIMIT);
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    return static_cast<int>(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(),
                                                     std::numeric_limits<int>::max()));
}

std::optional<float> finite_float(double value) noexcept {
    if (!(std::abs(value) < FLOAT_OVERFLOW)) {
        return std::nullopt;
    }
    return static_cast<float>(value);
}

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

FieldStatus read_int_field(std::string_view field, int& out) noexcept {
    if (!field.empty() && field[0] == '+') {
        field.remove_prefix(1);
        if (field.empty() || !is_decimal_digit(field[0])) {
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

} // namespace brushcast
