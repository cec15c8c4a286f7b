#include "platform/fixed_decimals.hpp"

#include "platform/text.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace brushcast {

namespace {

__extension__ using Wide = unsigned __int128;

constexpr std::uint64_t MILLION = 1000000;
constexpr std::uint64_t TOP_BIT = std::uint64_t{1} << 63;
// The biased exponent of 2^33: below it the value is mantissa * 2^-shift with shift >= 20,
// so the value times 10^6 rounds to fewer than 2^53 millionths.
constexpr int FAST_BIASED_LIMIT = 1023 + 33;
// From this shift on the mantissa times 10^6 (below 2^73) is less than half of 2^shift.
constexpr int ZERO_SHIFT = 74;

// round(mantissa * 10^6 / 2^shift), half to even, for 64 <= shift < ZERO_SHIFT.
std::uint64_t round_small(std::uint64_t mantissa, int shift) {
    const Wide product = static_cast<Wide>(mantissa) * MILLION;
    const auto quotient = static_cast<std::uint64_t>(product >> shift);
    const Wide rest = product - (static_cast<Wide>(quotient) << shift);
    const Wide half = static_cast<Wide>(1) << (shift - 1);
    const bool up = rest > half || (rest == half && (quotient & 1) != 0);
    return quotient + (up ? 1 : 0);
}

// round(mantissa * 10^6 / 2^shift), half to even, for 20 <= shift < 64: the bits below the
// shift, moved to the top of a word, compare with the top bit alone.
std::uint64_t round_millionths(std::uint64_t mantissa, int shift) {
    if (shift >= 64) {
        return shift >= ZERO_SHIFT ? 0 : round_small(mantissa, shift);
    }
    const Wide product = static_cast<Wide>(mantissa) * MILLION;
    const auto low = static_cast<std::uint64_t>(product);
    const auto high = static_cast<std::uint64_t>(product >> 64);
    const std::uint64_t quotient = (high << (64 - shift)) | (low >> shift);
    // The rest is a multiple of 2^(64 - shift) >= 2, so adding one cannot overflow.
    const std::uint64_t rest = low << (64 - shift);
    return quotient + ((rest + (quotient & 1)) > TOP_BIT ? 1 : 0);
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

char* put_pair(char* out, std::uint64_t two_digits) {
    std::memcpy(out, &PAIRS[2 * two_digits], 2);
    return out + 2;
}

// The digits of a whole number (at least one); levels mostly need up to four.
char* put_whole(char* out, std::uint64_t value) {
    if (value < 10) {
        *out = static_cast<char>('0' + value);
        return out + 1;
    }
    if (value < 100) {
        return put_pair(out, value);
    }
    if (value < 10000) {
        if (value < 1000) {
            *out++ = static_cast<char>('0' + value / 100);
        } else {
            out = put_pair(out, value / 100);
        }
        return put_pair(out, value % 100);
    }
    int digits = 5;
    for (std::uint64_t rest = value / 100000; rest != 0; rest /= 10) {
        ++digits;
    }
    char* const end = out + digits;
    char* first = end;
    for (; value >= 100; value /= 100) {
        first -= 2;
        put_pair(first, value % 100);
    }
    if (value >= 10) {
        put_pair(first - 2, value);
    } else {
        first[-1] = static_cast<char>('0' + value);
    }
    return end;
}

// The point and the six digits of a fraction in millionths. The fraction times
// ceil(2^32 / 10^4) holds its first pair above bit 32 and the rest, scaled, below; each
// product of the lower half with 100 brings the next pair up (exact below 10^6).
char* put_fraction(char* out, std::uint64_t millionths) {
    constexpr std::uint64_t LOWER = 0xFFFFFFFF;
    *out++ = '.';
    std::uint64_t scaled = millionths * 429497;
    out = put_pair(out, scaled >> 32);
    scaled = (scaled & LOWER) * 100;
    out = put_pair(out, scaled >> 32);
    scaled = (scaled & LOWER) * 100;
    return put_pair(out, scaled >> 32);
}

// Kept out of the common path, which then needs no stack frame.
[[gnu::noinline, gnu::cold]] char* put_large(char* out, double value) {
    const std::string text = fixed6(value); // also the non-finite values
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

} // namespace

std::optional<std::uint64_t> fixed6_millionths(double value) noexcept {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const auto biased = static_cast<int>((bits >> 52) & 0x7FF);
    if (biased >= FAST_BIASED_LIMIT) {
        return std::nullopt;
    }
    std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    int shift = 1074; // subnormal: mantissa * 2^-1074
    if (biased != 0) {
        mantissa |= std::uint64_t{1} << 52;
        shift = 1075 - biased;
    }
    return round_millionths(mantissa, shift);
}

char* write_fixed6(char* out, double value) {
    const std::optional<std::uint64_t> millionths = fixed6_millionths(value);
    if (!millionths) {
        return put_large(out, value);
    }
    if (std::signbit(value)) {
        *out++ = '-';
    }
    out = put_whole(out, *millionths / MILLION);
    return put_fraction(out, *millionths % MILLION);
}

} // namespace brushcast
