#pragma once
// The finaliser of SplitMix64: spreads every input bit over the whole hash, so that open
// addressing tables keyed by coordinates do not cluster.

#include <bit>
#include <cstdint>

namespace brushcast {

[[nodiscard]] constexpr std::uint64_t mix(std::uint64_t h) noexcept {
    h ^= h >> 30U;
    h *= 0xBF58476D1CE4E5B9U;
    h ^= h >> 27U;
    h *= 0x94D049BB133111EBU;
    return h ^ (h >> 31U);
}

// Three words (the bits of a point's coordinates) as one hash: each turned apart first, so
// that points whose coordinates are swapped do not collide.
[[nodiscard]] constexpr std::uint64_t mix(std::uint64_t a, std::uint64_t b,
                                          std::uint64_t c) noexcept {
    return mix(a ^ std::rotl(b, 21) ^ std::rotl(c, 42));
}

} // namespace brushcast
