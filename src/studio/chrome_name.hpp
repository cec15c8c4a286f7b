#pragma once
// Which textures the model compiler and the engine take for chrome (reflective, their
// stored coordinates ignored): the one rule, used by the writer and by everything above
// that must foresee it.

#include <string_view>

namespace brushcast {

// Whether a texture is chrome: its name holds "chrome" in any letter case.
[[nodiscard]] bool is_chrome_name(std::string_view name);

} // namespace brushcast
