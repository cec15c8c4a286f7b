#include "export/smd_number.hpp"

#include "platform/text.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

namespace brushcast {

namespace {

__extension__ using Wide = unsigned __int128;

constexpr std::uint64_t MILLION = 1000000;
// Below 2^53 / 10^6 the value times 10^6 fits in 64 bits with room for rounding up.
constexpr double FAST_LIMIT = 9007199254.0;

// |value| * 10^6 rounded half to even, for finite |value| < FAST_LIMIT.
std::uint64_t scaled_millionths(double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const auto biased = static_cast<int>((bits >> 52) & 0x7FF);
    std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    int exponent = -1074; // subnormal
    if (biased != 0) {
        mantissa |= std::uint64_t{1} << 52;
        exponent = biased - 1075;
    }
    // |value| = mantissa * 2^exponent exactly; below FAST_LIMIT the exponent is negative.
    const int shift = -exponent;
    const Wide product = static_cast<Wide>(mantissa) * MILLION; // below 2^73
    if (shift >= 100) {
        return 0; // less than half a millionth
    }
    auto quotient = static_cast<std::uint64_t>(product >> shift);
    const Wide rest = product - (static_cast<Wide>(quotient) << shift);
    const Wide half = static_cast<Wide>(1) << (shift - 1);
    if (rest > half || (rest == half && (quotient & 1) != 0)) {
        ++quotient;
    }
    return quotient;
}

void append_digits(std::string& out, std::uint64_t value, int min_width) {
    std::array<char, 24> digits{};
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 || count < static_cast<std::size_t>(min_width));
    while (count > 0) {
        out.push_back(digits[--count]);
    }
}

} // namespace

void append_fixed6(std::string& out, double value) {
    if (!(std::fabs(value) < FAST_LIMIT)) {
        out.append(fixed6(value)); // large and non-finite values
        return;
    }
    const std::uint64_t millionths = scaled_millionths(value);
    if (std::signbit(value)) {
        out.push_back('-');
    }
    append_digits(out, millionths / MILLION, 1);
    out.push_back('.');
    append_digits(out, millionths % MILLION, 6);
}

} // namespace brushcast
