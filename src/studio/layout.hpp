#pragma once
// The bytes of a studio model file ("IDST", version 10): the blocks in the compiler's order,
// each on a multiple of 4 bytes, the skins last and back to back as the engine reads them.

#include "studio/model.hpp"

#include <cstdint>
#include <vector>

namespace brushcast {

[[nodiscard]] std::vector<std::uint8_t> lay_out_studio_model(const StudioModel& model);

} // namespace brushcast
