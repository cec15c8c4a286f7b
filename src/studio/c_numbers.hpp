#pragma once
// Numbers as the GoldSrc model compiler reads and keeps them: C's atof and atoi on the
// script's words, %f and %d on the fields of a triangle file, the floats that Brushcast's own
// "%.6f" text reads back as, and the compiler's truncation of positions to hundredths. The C
// library's locale-dependent conversions are never used: every platform reads the same digits.

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace brushcast {

[[nodiscard]] constexpr bool is_decimal_digit(char c) noexcept {
    return c >= '0' && c <= '9';
}

// The number at the start of the text as C's atof reads it: blanks, a sign, the longest
// decimal number (0 when there is none). Hexadecimal, "inf" and "nan" are left out.
[[nodiscard]] double atof_prefix(std::string_view text) noexcept;

// The integer at the start of the text as C's atoi reads it, held at the ends of int.
[[nodiscard]] int atoi_prefix(std::string_view text) noexcept;

// The float that a double rounds to, or nothing when that is not finite.
[[nodiscard]] std::optional<float> finite_float(double value) noexcept;

enum class FieldStatus { Ok, NotNumber, OutOfRange };

// A whole field as %f reads it: an optional sign ('+' too), a decimal number, correctly
// rounded to float; too small gives a signed 0, too large (not finite) is OutOfRange.
FieldStatus read_float_field(std::string_view field, float& out) noexcept;

// A whole field as a decimal integer with an optional sign ('+' too).
FieldStatus read_int_field(std::string_view field, int& out) noexcept;

// "%.6f" text: six decimals, and at most fifteen digits in all for a count of millionths that
// a double holds exactly.
inline constexpr std::size_t SIX_DECIMALS = 6;
inline constexpr std::size_t MAX_EXACT_DIGITS = 15;

// The rules below run for every number of a model, in other units too: inline.

// A count of millionths as a float. N / 10^6 divides an exact double (N below 2^53) with one
// correct rounding, and rounding that to float gives the correctly rounded float unless the
// double lies exactly halfway between two floats (then none is given here).
[[nodiscard]] inline std::optional<float> float_of_millionths(std::uint64_t millionths) noexcept {
    const double value = static_cast<double>(millionths) / 1e6;
    constexpr std::uint64_t BELOW_FLOAT = (std::uint64_t{1} << 29U) - 1; // 53 - 24 bits
    constexpr std::uint64_t HALFWAY = std::uint64_t{1} << 28U;
    if ((std::bit_cast<std::uint64_t>(value) & BELOW_FLOAT) == HALFWAY) {
        return std::nullopt;
    }
    return static_cast<float>(value);
}

// The float that %f reads from a number "%.6f" wrote, given the number's magnitude as a
// count of millionths and its sign; none where only the text's reading can tell (a count of
// 10^15 or more, or a value exactly halfway between two floats).
[[nodiscard]] inline std::optional<float> six_decimal_float(std::uint64_t millionths,
                                                            bool negative) noexcept {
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

// The exact error of a product: a * b == product + error (Dekker's split, so that it needs
// no fused multiply-add from the platform).
[[nodiscard]] inline double product_error(double a, double b, double product) noexcept {
    constexpr double SPLIT = 134217729.0; // 2^27 + 1
    const auto split = [](double x) {
        const double scaled = SPLIT * x;
        const double high = scaled - (scaled - x);
        return std::pair{high, x - high};
    };
    const auto [a_high, a_low] = split(a);
    const auto [b_high, b_low] = split(b);
    return ((a_high * b_high - product) + a_high * b_low + a_low * b_high) + a_low * b_low;
}

// The float that reading the "%.6f" text of a value gives.
[[nodiscard]] inline float six_decimal_float(double value) noexcept {
    // Beyond this a double has no sixth decimal to round.
    if (!(std::fabs(value) < 1e9)) {
        return static_cast<float>(value);
    }
    const double product = value * 1e6;
    // Rounds to the nearest whole number, ties to even, as nearbyint does in the default
    // rounding mode, but without a library call: below 2^51 adding 1.5 * 2^52 leaves no
    // fraction bits.
    constexpr double ROUNDER = 6755399441055744.0;
    double units = (product + ROUNDER) - ROUNDER;
    // The product was rounded, by less than 2^-8 below 2^44: only near a half can its exact
    // value round the other way.
    constexpr double PLAIN = 17592186044416.0; // 2^44
    const double near = product - units;
    if (std::fabs(near) < 0.49 && std::fabs(product) < PLAIN) {
        return static_cast<float>(units / 1e6);
    }
    const double rest = near + product_error(value, 1e6, product);
    if (rest > 0.5) {
        units += 1.0;
    } else if (rest < -0.5) {
        units -= 1.0;
    }
    return static_cast<float>(units / 1e6);
}

// Whether the compiler's (int)(x * 100) holds x's hundredths: beyond the range of a 32-bit
// int (or for a value that is not finite) its result is undefined.
[[nodiscard]] inline bool hundredths_fit_int(float x) noexcept {
    const float hundredths = x * 100.0F;
    constexpr float INT_RANGE = 2147483648.0F; // 2^31
    return hundredths < INT_RANGE && hundredths >= -INT_RANGE;
}

// (int)(x * 100) / 100.0 stored back into a float, as the compiler keeps a position; where
// the hundredths do not fit an int, truncated toward zero all the same (as a wider integer
// would), so that a count of positions stays defined.
[[nodiscard]] inline float truncate_to_hundredths(float x) noexcept {
    const float hundredths = x * 100.0F;
    // A conversion to a whole number truncates toward zero; past 2^62 a float has no fraction.
    constexpr float WHOLE = 4.611686e18F;
    const double whole = std::fabs(hundredths) < WHOLE
                             ? static_cast<double>(static_cast<std::int64_t>(hundredths))
                             : static_cast<double>(hundredths);
    // A negative zero compares equal to zero, so it becomes zero.
    return static_cast<float>(whole / 100.0) + 0.0F;
}

} // namespace brushcast
