#pragma once
// A studio model's texture flags: set by the script ("$texrendermode") and by the chrome
// rule of texture names.

namespace brushcast {

inline constexpr int STUDIO_FLAG_FLATSHADE = 0x01;
inline constexpr int STUDIO_FLAG_CHROME = 0x02;
inline constexpr int STUDIO_FLAG_ADDITIVE = 0x20;
inline constexpr int STUDIO_FLAG_MASKED = 0x40;

} // namespace brushcast
