/*
 * Checks number formatting and parsing against fixed tables, plus a random comparison with
 * std::from_chars. Also covers single-byte Latin-1 case mapping and white-space classification.
 * Formatting must match the tabled text exactly, including signed zero, infinity and NaN. Any
 * parse failure must come out as ParseError.
 */
#include "platform/errors.hpp"
#include "platform/text.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>

namespace brushcast {
namespace {

// One value and the exact text expected for it.
struct NumberCase {
    double value;
    const char* text;
};

TEST(FloatText, ShortestRoundTripInPythonForm) {
    // The switch points show the form: 0.0001 stays decimal but 0.00001 becomes 1e-05, and 1e15 is
    // written in full but 1e16 takes an exponent. Exponents always carry at least two digits.
    const NumberCase cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {16.0, "16.0"},
        {-8.0, "-8.0"},
        {270.0, "270.0"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.3333333333333333"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {1.5e-7, "1.5e-07"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},
        {1.25e17, "1.25e+17"},
        {123456.789, "123456.789"},
        {-0.0005, "-0.0005"},
        {1e100, "1e+100"},
        {4.76837e-07, "4.76837e-07"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(float_text(c.value), c.text);
    }
    EXPECT_EQ(float_text(std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(float_text(std::nan("")), "nan");
}

TEST(PrintfForms, FixedAndGeneral) {
    // Six decimal places, rounded; a negative value that rounds to zero keeps its minus sign.
    const NumberCase fixed[] = {
        {1.0, "1.000000"}, {-0.0, "-0.000000"},     {-0.0000001, "-0.000000"},
        {0.5, "0.500000"}, {2.0000005, "2.000001"}, {12.3456785, "12.345678"},
    };
    for (const auto& c : fixed) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(fixed6(c.value), c.text);
    }
    // Six significant digits with trailing zeros dropped: 1234567 needs seven, so it becomes
    // 1.23457e+06, while 123456 fits and stays plain.
    const NumberCase general[] = {
        {128.0, "128"},
        {0.5, "0.5"},
        {1.0 / 3.0, "0.333333"},
        {-0.0, "-0"},
        {1234567.0, "1.23457e+06"},
        {0.00001, "1e-05"},
        {0.0001, "0.0001"},
        {123456.0, "123456"},
        {-8.5, "-8.5"},
    };
    for (const auto& c : general) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(general6(c.value), c.text);
    }
}

TEST(Latin1Case, MapsSingleByteLetters) {
    // Only bytes with a case partner change: 0xC9 lowers to 0xE9, while 0xD7, 0xF7 and 0xDF come
    // through unchanged.
    EXPECT_EQ(latin1_lower("BRICK_\xC9\xD7"), "brick_\xE9\xD7");
    EXPECT_EQ(latin1_upper("chrome_\xE9\xF7\xDF"), "CHROME_\xC9\xF7\xDF");
    EXPECT_TRUE(lowers_to("BRICK_\xC9\xD7", "brick_\xE9\xD7"));
    EXPECT_TRUE(lowers_to("", ""));
    // lowers_to holds only when the first text, lowered, equals the second: a length difference or
    // the wrong direction fails.
    EXPECT_FALSE(lowers_to("ORIGIN", "origin "));
    EXPECT_FALSE(lowers_to("origin", "ORIGIN"));
    EXPECT_FALSE(lowers_to("\xD7", "\xF7"));
}

TEST(TextSpaces, ExactlyTheSixWhiteSpaceBytes) {
    // All 256 byte values are tried, so bytes above 127, which are negative where char is signed,
    // must be rejected too.
    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        const bool expected =
            c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
        EXPECT_EQ(is_space(c), expected) << byte;
    }
}

// Plain decimals take a shortcut; it must give the nearest double exactly as from_chars does.
TEST(ParseNumbers, PlainDecimalsReadAsFromChars) {
    // A fixed seed makes the 200000 cases the same on every run.
    std::mt19937_64 random(7);
    const auto reference = [](const std::string& text) {
        double value = 0.0;
        std::from_chars(text.data(), text.data() + text.size(), value);
        return value;
    };
    for (int i = 0; i < 200000; ++i) {
        // Up to 11 whole digits and 23 decimals; with no whole digits the text begins with 0, and
        // with no decimals it has no point.
        const int whole_digits = static_cast<int>(random() % 12);
        const int decimals = static_cast<int>(random() % 24);
        std::string text = whole_digits == 0 ? "0" : "";
        for (int d = 0; d < whole_digits; ++d) {
            text.push_back(static_cast<char>('0' + random() % 10));
        }
        if (decimals > 0) {
            text.push_back('.');
            for (int d = 0; d < decimals; ++d) {
                text.push_back(static_cast<char>('0' + random() % 10));
            }
        }
        const double expected = reference(text);
        // Bit patterns are compared, so a result one unit off in the last place, or a zero with
        // the wrong sign, fails.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(parse_double(text)),
                  std::bit_cast<std::uint64_t>(expected))
            << text;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(parse_double("-" + text)),
                  std::bit_cast<std::uint64_t>(-expected))
            << text;
    }
    // Large integers, a long fraction, digits far past double precision, and leading and trailing
    // zeros.
    for (const char* edge : {"9007199254740991", "9007199254740993", "0.30000000000000004",
                             "1.0000000000000000000001", "123456789012345.678", "00012.5000"}) {
        EXPECT_EQ(parse_double(edge), reference(edge)) << edge;
    }
    // A trailing point is accepted, and a negative zero keeps its sign bit.
    EXPECT_EQ(parse_double("1."), 1.0);
    EXPECT_TRUE(std::signbit(parse_double("-0.000")));
}

TEST(ParseNumbers, StrictDecimalText) {
    EXPECT_EQ(parse_double("-12.5"), -12.5);
    EXPECT_EQ(parse_double("4.76837e-007"), 4.76837e-07);
    EXPECT_EQ(parse_double("+3"), 3.0);
    EXPECT_EQ(parse_double(".5"), 0.5);
    // Empty text, a lone sign, a missing mantissa, a hex prefix, extra points and trailing letters
    // are all refused.
    for (const char* bad : {"", "abc", "1.2.3", "0x10", "12a", "-", "e5"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW((void)parse_double(bad), ParseError);
    }
    // Infinities, NaN and numbers beyond the double range read as Python's float() does.
    EXPECT_EQ(parse_double("inf"), HUGE_VAL);
    EXPECT_EQ(parse_double("-Infinity"), -HUGE_VAL);
    EXPECT_TRUE(std::isnan(parse_double("NaN")));
    // Overflow gives infinity and underflow gives a zero with the sign kept, rather than an error.
    EXPECT_EQ(parse_double("1e999"), HUGE_VAL);
    EXPECT_EQ(parse_double("-1E999"), -HUGE_VAL);
    EXPECT_EQ(parse_double("1E-999"), 0.0);
    EXPECT_TRUE(std::signbit(parse_double("-1e-999")));
    // parse_integer accepts surrounding spaces but refuses a decimal point.
    EXPECT_EQ(parse_integer(" 42 "), 42);
    EXPECT_EQ(parse_integer("-3"), -3);
    EXPECT_THROW((void)parse_integer("1.0"), ParseError);
}

} // namespace
} // namespace brushcast
