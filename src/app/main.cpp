// Entry unit: hands the command line and the process's console to the library and returns
// its exit status. On Windows the arguments arrive as UTF-16 and are passed on as UTF-8, so
// paths with any characters (a user folder "Jürgen") reach std::filesystem::path unchanged.
#include "app/brushcast.hpp"
#include "platform/console.hpp"
#include "platform/paths.hpp"

#include <cstdlib>
#include <exception>
#include <iostream>

namespace {

int run(const std::vector<std::string>& arguments) {
    try {
        const char* debug = std::getenv("DEBUG");
        brushcast::ProgramEnvironment env{brushcast::executable_dir(), std::cin, std::cout,
                                          std::cerr, debug != nullptr ? debug : ""};
        return brushcast::run_program(arguments, env);
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
}

} // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t* argv[]) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.push_back(brushcast::wide_to_utf8(argv[i]));
    }
    return run(arguments);
}
#else
int main(int argc, char* argv[]) {
    return run(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
