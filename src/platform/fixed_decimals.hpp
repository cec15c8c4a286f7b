#pragma once
// printf "%.6f" exactly, without the cost of a general formatter, for the vertex numbers of
// .smd files: a model has millions of them.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace brushcast {

// The longest text write_fixed6 writes: a sign, the 309 whole digits of the largest double,
// the point and six decimals.
inline constexpr std::size_t FIXED6_MAX = 317;

// Writes fixed6(value) at `out`, which has room for FIXED6_MAX chars, and returns the end of
// the text: six decimals, the binary value rounded half to even, a "-" for negative values
// and negative zero.
char* write_fixed6(char* out, double value);

// The magnitude that write_fixed6 writes for `value`, as a count of millionths, for values
// below 2^33 in magnitude (their counts stay below 2^53); none for larger or non-finite ones.
// The sign is the sign bit's.
[[nodiscard]] std::optional<std::uint64_t> fixed6_millionths(double value) noexcept;

} // namespace brushcast
