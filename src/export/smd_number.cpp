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

constexpr std::array<char, 200> digit_pairs() {
    std::array<char, 200> pairs{};
    for (std::size_t i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}
constexpr std::array<char, 200> PAIRS = digit_pairs();

char* pair_before(char* end, std::uint64_t two_digits) {
    end -= 2;
    end[0] = PAIRS[2 * two_digits];
    end[1] = PAIRS[2 * two_digits + 1];
    return end;
}

// The six digits of a fraction in millionths, written just before `end`.
char* fraction_before(char* end, std::uint64_t millionths) {
    end = pair_before(end, millionths % 100);
    end = pair_before(end, millionths / 100 % 100);
    return pair_before(end, millionths / 10000);
}

// The digits of a whole number (at least one), written just before `end`.
char* whole_before(char* end, std::uint64_t value) {
    while (value >= 100) {
        end = pair_before(end, value % 100);
        value /= 100;
    }
    if (value >= 10) {
        return pair_before(end, value);
    }
    *--end = static_cast<char>('0' + value);
    return end;
}

} // namespace

void append_fixed6(std::string& out, double value) {
    if (!(std::fabs(value) < FAST_LIMIT)) {
        out.append(fixed6(value)); // large and non-finite values
        return;
    }
    const std::uint64_t millionths = scaled_millionths(value);
    std::array<char, 32> text; // NOLINT: filled from the end before it is read
    char* const end = text.data() + text.size();
    char* first = fraction_before(end, millionths % MILLION);
    *--first = '.';
    first = whole_before(first, millionths / MILLION);
    if (std::signbit(value)) {
        *--first = '-';
    }
    out.append(first, end);
}

} // namespace brushcast
