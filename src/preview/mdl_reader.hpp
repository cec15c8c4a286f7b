#pragma once
// Reading a studio model (.mdl, "IDST" version 10) for its picture. Every offset and count
// is checked against the file before it is used, so a damaged or hostile file gives a
// ParseError that says what is wrong, never a read outside the bytes or an allocation that
// the file cannot back.

#include "preview/mdl_file.hpp"

#include <cstdint>
#include <span>

namespace brushcast {

// The model as the game draws it: body 0, skin family 0, the first sequence's first frame.
[[nodiscard]] MdlFile read_mdl_file(std::span<const std::uint8_t> bytes);

} // namespace brushcast
