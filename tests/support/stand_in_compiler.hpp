#pragma once
// The stand-in model compiler (tests/tools/stand_in_compiler.cpp), built beside the test
// program, and the scripts it runs.

#include "platform/paths.hpp"

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace brushcast::test {

inline std::filesystem::path stand_in_compiler() {
    return executable_dir() / BRUSHCAST_STAND_IN_COMPILER;
}

// The commands the stand-in runs when started with this file's name as its argument.
inline void write_script(const std::filesystem::path& file, std::string_view commands) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(commands.data(), static_cast<std::streamsize>(commands.size()));
}

inline long long read_pid(const std::filesystem::path& file) {
    long long pid = 0;
    std::ifstream(file) >> pid;
    return pid;
}

// Whether the process has ended, waiting a generous while for the system to finish it off.
bool process_ended(long long pid);

} // namespace brushcast::test
