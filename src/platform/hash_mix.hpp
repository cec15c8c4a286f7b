#pragma once
// The finaliser of SplitMix64: spreads every input bit over the whole hash, so that open
// addressing tables keyed by coordinates do not cluster.

#include <cstdint>

namespace brushcast {

[[nodiscard]] constexpr std::uint64_t mix(std::uint64_t h) noexcept {
    h ^= h >> 30U;
    h *= 0xBF58476D1CE4E5B9U;
    h ^= h >> 27U;
    h *= 0x94D049BB133111EBU;
    return h ^ (h >> 31U);
}

} // namespace brushcast
