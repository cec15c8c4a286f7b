#pragma once
// The studio model's vectors: three floats, as the compiler holds them.

#include <array>

namespace brushcast {

using Float3 = std::array<float, 3>;

} // namespace brushcast
