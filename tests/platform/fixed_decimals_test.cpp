/*
 * Checks write_fixed6, which writes a double with six decimals into a buffer, against fixed6,
 * which returns the same text as a string. fast writes into a FIXED6_MAX buffer and builds the
 * text up to the end pointer returned, and expect_fixed6 requires it to match fixed6 for each
 * value. Edge cases pin exact text for signed zeros, half a millionth, ties, carries into a new
 * digit, the 2^33 limit, infinities and NaN; bulk tests compare the two over every six-digit
 * fraction, ties and random values.
 */
#include "platform/fixed_decimals.hpp"
#include "platform/text.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace brushcast {
namespace {

using Limits = std::numeric_limits<double>;

std::string fast(double value) {
    std::array<char, FIXED6_MAX> text{};
    char* const end = write_fixed6(text.data(), value);
    return {text.data(), end};
}

void expect_fixed6(const std::vector<double>& values) {
    for (const double value : values) {
        // The value's bits are printed on failure, since six decimals hide the exact input.
        ASSERT_EQ(fast(value), fixed6(value)) << std::bit_cast<std::uint64_t>(value);
    }
}

TEST(SmdNumberTest, EdgeCases) {
    const double half_millionth = 5e-7;
    const double fast_limit = 8589934592.0; // 2^33: larger values take the general formatter
    // Values just past 5e-7 print 0.000001, and negative values that round to zero keep their
    // minus sign.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0.000000"},
        {-0.0, "-0.000000"},
        {-1e-9, "-0.000000"},
        {Limits::denorm_min(), "0.000000"},
        {-Limits::denorm_min(), "-0.000000"},
        {std::ldexp(1.0, -21), "0.000000"}, // just below half a millionth
        {std::nextafter(half_millionth, 0.0), "0.000000"},
        {std::nextafter(half_millionth, 1.0), "0.000001"},
        {-std::nextafter(half_millionth, 1.0), "-0.000001"},
        {std::ldexp(1.0, -11), "0.000488"}, // the step between the narrow and wide products
        {std::nextafter(std::ldexp(1.0, -11), 0.0), "0.000488"},
        {0.0078125, "0.007812"}, // 1/128: an exact tie, kept even
        {0.0234375, "0.023438"}, // 3/128: a tie rounded up to even
        {-0.0078125, "-0.007812"},
        {1.0078125, "1.007812"},
        {4095.9921875, "4095.992188"},
        {0.99999949, "0.999999"},
        {0.99999951, "1.000000"},
        {9.99999951, "10.000000"},
        {99.99999951, "100.000000"},
        {999.99999951, "1000.000000"},
        {9999.99999951, "10000.000000"},
        {99999.99999951, "100000.000000"},
        {-123456.75, "-123456.750000"},
        {1234567890.5, "1234567890.500000"},
        {fast_limit - 0.0078125, "8589934591.992188"},
        {std::nextafter(fast_limit, 0.0), "8589934591.999999"},
        {fast_limit, "8589934592.000000"},
        {-fast_limit, "-8589934592.000000"},
        {1e22, "10000000000000000000000.000000"},
        {Limits::infinity(), "inf"},
        {-Limits::infinity(), "-inf"},
        {Limits::quiet_NaN(), "nan"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(fixed6(c.value), c.text);
        EXPECT_EQ(fast(c.value), c.text);
    }
    // The text of -max is exactly FIXED6_MAX characters, filling fast's buffer.
    EXPECT_EQ(fixed6(-Limits::max()).size(), FIXED6_MAX);
    expect_fixed6({Limits::max(), -Limits::max(), -Limits::quiet_NaN(), 1e300, Limits::min()});
}

TEST(SmdNumberTest, EverySixDigitFraction) {
    std::vector<double> values;
    values.reserve(2000000);
    for (int k = 0; k < 1000000; ++k) {
        // 3 + k/1e6 and -(k/1e6) step through every six-digit fraction with whole parts 3 and 0,
        // two million values in all, matching the reserve.
        values.push_back(3.0 + k / 1e6);
        values.push_back(-(k / 1e6));
    }
    expect_fixed6(values);
}

TEST(SmdNumberTest, MatchesFixed6) {
    std::vector<double> values;
    // A fixed seed gives the same values every run.
    std::mt19937_64 random(11);
    // Ties of every kind: multiples of small powers of two.
    for (int k = 1; k < 4000; ++k) {
        // k % 14 sets the exponent from -7 down to -20.
        values.push_back(std::ldexp(static_cast<double>(k), -7 - k % 14));
        values.push_back(-std::ldexp(static_cast<double>(k), -7 - k % 14) - k);
    }
    // Ties and their neighbours with whole parts up to the fast path's limit.
    std::uniform_int_distribution<std::uint64_t> whole(0, (std::uint64_t{1} << 33) - 1);
    for (int i = 0; i < 20000; ++i) {
        // An odd multiple of 1/128 ends in 5 at the seventh decimal, an exact tie; whole parts
        // below 2^33 keep the sum exact, since 33 whole bits plus 7 fraction bits fit a double.
        const double tie = static_cast<double>(whole(random)) + (2 * (i % 64) + 1) / 128.0;
        // Each tie is also tried one step toward zero and one step up, as 1e10 lies above every
        // whole part.
        values.insert(values.end(), {tie, std::nextafter(tie, 0.0), std::nextafter(tie, 1e10)});
    }
    // Random mantissas at every exponent from far below a millionth to beyond the limit.
    std::uniform_real_distribution<double> unit(1.0, 2.0);
    // 2^-80 lies far below half a millionth and 2^40 above the 2^33 limit.
    for (int exponent = -80; exponent <= 40; ++exponent) {
        for (int i = 0; i < 500; ++i) {
            const double value = std::ldexp(unit(random), exponent);
            values.push_back(i % 2 == 0 ? value : -value);
        }
    }
    // Random bit patterns over the whole range, and random level-sized values.
    std::uniform_real_distribution<double> level(-70000.0, 70000.0);
    for (int i = 0; i < 200000; ++i) {
        // Random bits also reach NaN, infinities and subnormals.
        values.push_back(std::bit_cast<double>(random()));
        values.push_back(level(random));
        values.push_back(std::round(level(random) * 64.0) / 64.0);
    }
    expect_fixed6(values);
}

} // namespace
} // namespace brushcast
