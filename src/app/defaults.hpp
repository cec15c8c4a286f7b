#pragma once
// The default of every setting, in one table. Reading config.ini falls back to it, Settings
// start from it, the help text shows it, and config.ini is written from it when missing.
// A key's written text and its fallback may differ: a fresh config.ini turns autocompile on,
// while a file without the key leaves it off; keys such as "fit limits" and "preview" are read with
// a fallback but never written.

#include <array>
#include <stdexcept>
#include <string_view>
#include <variant>

namespace brushcast {

// std::monostate: not written, or no fallback (the setting stays unset).
using DefaultValue = std::variant<std::monostate, bool, long long, double, std::string_view>;

struct ConfigKey {
    std::string_view section;
    std::string_view key;
    DefaultValue written;  // its value in the default config.ini
    DefaultValue fallback; // its value when the game section and [default] lack it
};

inline constexpr std::string_view STUDIOMDL_DEFAULT =
    "%(steam directory)s/steamapps/common/Sven Co-op SDK/modelling/studiomdl.exe";

// In the order of the default config.ini.
inline constexpr std::array<ConfigKey, 21> CONFIG_KEYS{{
    {"default", "smoothing threshold", 60.0, 60.0},
    {"default", "rename chrome", false, false},
    {"default", "output directory", std::string_view("/converted"), {}},
    {"default", "steam directory", std::string_view("C:/Program Files (x86)/Steam"), {}},
    {"default", "game config", std::string_view("halflife"), std::string_view("default")},
    {"default", "wad cache", 10LL, 10LL},
    {"default", "studiomdl", STUDIOMDL_DEFAULT, {}},
    {"default", "autocompile", true, false},
    {"default", "autoexit", false, false},
    {"default", "timeout", 60.0, 60.0},
    {"default", "wad list", std::string_view(""), std::string_view("")},
    {"default", "fit limits", {}, false},
    {"default", "preview", {}, false},
    {"default", "game", {}, std::string_view("")},
    {"default", "mod", {}, std::string_view("")},
    {"halflife", "game", std::string_view("Half-Life"), {}},
    {"halflife", "mod", std::string_view("valve"), {}},
    {"svencoop", "game", std::string_view("Sven Co-op"), {}},
    {"svencoop", "mod", std::string_view("svencoop"), {}},
    {"cstrike", "game", std::string_view("Half-Life"), {}},
    {"cstrike", "mod", std::string_view("cstrike"), {}},
}};

// The [default] entry of a key, which every game section falls back to.
[[nodiscard]] constexpr const ConfigKey& default_entry(std::string_view key) {
    for (const ConfigKey& entry : CONFIG_KEYS) {
        if (entry.section == "default" && entry.key == key) {
            return entry;
        }
    }
    throw std::invalid_argument("not a key of config.ini"); // no constant where one is needed
}
template <class T> [[nodiscard]] constexpr T config_fallback(std::string_view key) {
    return std::get<T>(default_entry(key).fallback);
}
template <class T> [[nodiscard]] constexpr T config_written(std::string_view key) {
    return std::get<T>(default_entry(key).written);
}

// The .qc options, which only the command line sets.
inline constexpr double DEFAULT_SCALE = 1.0;
inline constexpr double DEFAULT_GAMMA = 1.8;
inline constexpr double BASE_ROTATION = 270.0; // the rotation without -r
inline constexpr std::string_view DEFAULT_OFFSET = "0 0 0";

} // namespace brushcast
