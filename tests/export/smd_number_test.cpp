/*
 * Checks that append_fixed6 produces exactly the text fixed6 gives for the same double. The inputs
 * are hand-picked specials, exact rounding ties, random bit patterns and level-sized values. The
 * generator has a fixed seed, so every run checks the same values.
 */
#include "export/smd_number.hpp"
#include "platform/text.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <vector>

namespace brushcast {
namespace {

// Appends after a leading "x" and strips it, so the check also covers appending to text that is
// not empty.
std::string fast(double value) {
    std::string text = "x";
    append_fixed6(text, value);
    return text.substr(1);
}

TEST(SmdNumberTest, MatchesFixed6) {
    std::vector<double> values{0.0,
                               -0.0,
                               1e-300,
                               -1e-9,
                               5e-7,
                               -5e-7,
                               0.0078125, // 1/128: an exact tie, kept even
                               0.0234375, // 3/128: a tie rounded up to even
                               -0.0078125,
                               0.9999995,
                               999999.9999995,
                               9007199253.999999,
                               9007199254.0,
                               -9007199254.5,
                               1e300,
                               std::numeric_limits<double>::denorm_min(),
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN()};
    // With seed 11, a failure reproduces on every run.
    std::mt19937_64 random(11);
    // Ties of every kind: multiples of small powers of two.
    for (int k = 1; k < 4000; ++k) {
        // k times a power of two from 2^-7 to 2^-20. For example, k = 3 gives 3·2^-10 =
        // 0.0029296875. The second push negates this value and subtracts k, adding an integer
        // part.
        values.push_back(std::ldexp(static_cast<double>(k), -7 - k % 14));
        values.push_back(-std::ldexp(static_cast<double>(k), -7 - k % 14) - k);
    }
    // Random bit patterns over the whole range, and random level-sized values.
    std::uniform_real_distribution<double> level(-70000.0, 70000.0);
    for (int i = 0; i < 200000; ++i) {
        // Raw 64-bit patterns cover subnormals, infinities, NaNs and huge magnitudes.
        values.push_back(std::bit_cast<double>(random()));
        values.push_back(level(random));
        // Values rounded to sixty-fourths.
        values.push_back(std::round(level(random) * 64.0) / 64.0);
    }
    for (const double value : values) {
        // On failure, the value's bit pattern is printed so it can be reproduced exactly.
        ASSERT_EQ(fast(value), fixed6(value)) << std::bit_cast<std::uint64_t>(value);
    }
}

} // namespace
} // namespace brushcast
