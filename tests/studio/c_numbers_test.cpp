// The compiler's number rules that the writer and the limits report share: the float of a
// "%.6f" text and the truncation of positions to hundredths.

#include "platform/text.hpp"
#include "studio/c_numbers.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>

namespace brushcast {
namespace {

TEST(CNumbers, SixDecimalFloatIsTheFloatOfThePrintedText) {
    for (const double value : {0.0, 1.0, -2.5, 0.1234565, 16.0000004, -0.0000005, 4095.9999996,
                               123456.789012345, 1e12}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(six_decimal_float(value), std::strtof(fixed6(value).c_str(), nullptr));
    }
}

TEST(CNumbers, HundredthsTruncateTowardZeroWithinTheCompilersInt) {
    struct Case {
        float x;
        float kept;
        bool fits;
    };
    constexpr float BIG = 3e7F; // 3e9 hundredths: past a 32-bit int
    const Case cases[] = {
        {1.239F, 1.23F, true},
        {-1.239F, -1.23F, true},
        {-0.004F, 0.0F, true}, // no negative zero
        {2e7F, 2e7F, true},    // 2e9 hundredths
        {BIG, BIG, false},
        {-BIG, -BIG, false},
        {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(hundredths_fit_int(c.x), c.fits);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(truncate_to_hundredths(c.x)),
                  std::bit_cast<std::uint32_t>(c.kept));
    }
    EXPECT_FALSE(hundredths_fit_int(std::numeric_limits<float>::quiet_NaN()));
    EXPECT_TRUE(std::isnan(truncate_to_hundredths(std::numeric_limits<float>::quiet_NaN())));
}

} // namespace
} // namespace brushcast
