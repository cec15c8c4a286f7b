#pragma once
// Helpers for the application-shell tests: a fresh temporary folder per test (standing in
// for the executable's folder) and whole program runs in-process.

#include "app/brushcast.hpp"
#include "platform/paths.hpp"
#include "platform/text.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

#include <array>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace brushcast::test {

// Written in binary mode: the bytes exactly as given.
inline void write_bytes(const std::filesystem::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// "\n" as the platform writes it in text mode.
inline std::string platform_lines(std::string_view text) {
    return with_platform_line_ends(std::string(text));
}

inline std::string today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char buffer[16];
    const std::size_t size = std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &local);
    return {buffer, size};
}

// The error log in `logs`: the one "error_{date}.log" there, whatever day the run wrote it on
// (a test may pass midnight); where there is none, the name today's would have.
inline std::filesystem::path error_log_in(const std::filesystem::path& logs) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(logs, error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("error_") && name.ends_with(".log")) {
            return entry.path();
        }
    }
    return logs / ("error_" + today() + ".log");
}

// A Steam folder inside `folder` with the mod folder "G/m" and its "models" folder, and a
// config.ini in `exe_dir` whose game config "g" names them, with `default_keys` (lines) added to
// [default]. Returns the mod folder.
inline std::filesystem::path write_mod_config(const std::filesystem::path& exe_dir,
                                              const std::filesystem::path& folder,
                                              const std::string& default_keys) {
    const std::filesystem::path mod = folder / "steam" / "steamapps" / "common" / "G" / "m";
    std::filesystem::create_directories(mod / "models");
    write_bytes(exe_dir / "config.ini", "[default]\ngame config = g\n" + default_keys +
                                            "steam directory = " + path_text(folder / "steam") +
                                            "\n[g]\ngame = G\nmod = m\n");
    return mod;
}

// The lines of a text that ends with a line end.
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    for (std::string_view line : split(text, '\n')) {
        lines.emplace_back(line);
    }
    if (!lines.empty() && lines.back().empty()) {
        lines.pop_back();
    }
    return lines;
}

inline bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// What standard error says when models did not compile: the message names the day's log file.
inline std::string compile_failed_message(const std::filesystem::path& exe_dir) {
    return "Something went wrong while compiling the models. Check the logs in " +
           to_native(error_log_in(exe_dir / "logs")) + "\n";
}

// A level of a 16-unit box of one texture: a func_brushcast with the given key lines, or the
// world's brush when there are none.
inline std::string box_level(const std::string& texture, const std::string& entity_keys) {
    std::string brush = "{\n";
    for (const char* plane :
         {"( 1 0 0 ) ( 0 1 0 ) ( 0 0 0 ) ", "( 0 1 16 ) ( 1 0 16 ) ( 0 0 16 ) ",
          "( 0 1 0 ) ( 0 0 1 ) ( 0 0 0 ) ", "( 16 0 1 ) ( 16 1 0 ) ( 16 0 0 ) ",
          "( 0 0 1 ) ( 1 0 0 ) ( 0 0 0 ) ", "( 1 16 0 ) ( 0 16 1 ) ( 0 16 0 ) "}) {
        brush += std::string(plane) + texture + " [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1\n";
    }
    brush += "}\n";
    if (entity_keys.empty()) {
        return "{\n\"classname\" \"worldspawn\"\n" + brush + "}\n";
    }
    return "{\n\"classname\" \"worldspawn\"\n}\n{\n\"classname\" \"func_brushcast\"\n" +
           entity_keys + brush + "}\n";
}

struct RunResult {
    int status;
    std::string out;
    std::string err;
};

// The whole program with `exe_dir` as the executable's folder and `input` as standard input.
inline RunResult run_brushcast(const std::filesystem::path& exe_dir,
                               const std::vector<std::string>& arguments,
                               const std::string& input = "", const std::string& debug = "") {
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    ProgramEnvironment env{exe_dir, in, out, err, debug};
    const int status = run_program(arguments, env);
    return {status, out.str(), err.str()};
}

} // namespace brushcast::test
