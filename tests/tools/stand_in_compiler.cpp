// Stand-in for the model compiler in the process and compile tests. It reads the file named
// by its first argument, relative to its working directory (as the real compiler reads its
// .qc), and runs the commands written there, one per line:
//   out TEXT / err TEXT   write TEXT to standard output / error; \n \r \\ and \xHH escapes
//   bulk N                N numbered lines to each stream, interleaved (fills both pipes)
//   cwd                   the working directory and a newline, on standard output
//   touch NAME            creates an empty file NAME
//   args                  every further argument as "[argument]" and a newline
//   spawn SECONDS         starts a grandchild that sleeps, writes its id to grandchild.pid
//   sleep SECONDS         sleeps
//   signal N              raises signal N (POSIX)
//   exit N                ends with status N (any other end: status 0)
//   $modelname NAME       writes a stand-in model file NAME, as the compiler reads a .qc: a
//                         quoted name whole, a bare one up to white space or a byte beyond
//                         ASCII (where the stock tokenizer stops), ".mdl" added when missing
// A missing script file ends with status 99. "--sleep SECONDS" as first argument only sleeps
// (the grandchild on Windows).
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <csignal>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

std::string unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out.push_back(text[i]);
            continue;
        }
        const char code = text[++i];
        if (code == 'n') {
            out.push_back('\n');
        } else if (code == 'r') {
            out.push_back('\r');
        } else if (code == 'x' && i + 2 < text.size()) {
            out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(code);
        }
    }
    return out;
}

std::string model_name(const std::string& text) {
    std::string name;
    if (!text.empty() && text.front() == '"') {
        name = text.substr(1, text.find('"', 1) - 1);
    } else {
        const auto stop = std::find_if(text.begin(), text.end(), [](char c) {
            return static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x80;
        });
        name.assign(text.begin(), stop);
    }
    return name.ends_with(".mdl") ? name : name + ".mdl";
}

void write(std::FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
}

void sleep_seconds(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

void write_pid(long long pid) {
    std::ofstream("grandchild.pid") << pid << '\n';
}

void spawn(const char* self, double seconds) {
#ifdef _WIN32
    (void)self;
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(path) + L"\" --sleep " + std::to_wstring(seconds);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // Inherits the output pipes, as a tool started by a compiler would.
    if (CreateProcessW(path, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &info)) {
        write_pid(info.dwProcessId);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }
#else
    (void)self;
    const pid_t pid = fork();
    if (pid == 0) {
        sleep_seconds(seconds);
        _exit(0);
    }
    write_pid(pid);
#endif
}

} // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    if (argc >= 3 && std::string(argv[1]) == "--sleep") {
        sleep_seconds(std::atof(argv[2]));
        return 0;
    }
    if (argc < 2) {
        return 98;
    }
    std::ifstream script(argv[1], std::ios::binary);
    if (!script) {
        return 99;
    }
    std::string line;
    while (std::getline(script, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const auto blank = line.find(' ');
        const std::string command = line.substr(0, blank);
        const std::string rest = blank == std::string::npos ? "" : line.substr(blank + 1);
        if (command == "out") {
            write(stdout, unescape(rest));
        } else if (command == "err") {
            write(stderr, unescape(rest));
        } else if (command == "bulk") {
            const long count = std::atol(rest.c_str());
            for (long i = 0; i < count; ++i) {
                write(stdout, "out line " + std::to_string(i) + "\n");
                write(stderr, "err line " + std::to_string(i) + "\n");
            }
        } else if (command == "cwd") {
            write(stdout, std::filesystem::current_path().string() + "\n");
        } else if (command == "touch") {
            std::ofstream{rest};
        } else if (command == "args") {
            for (int i = 2; i < argc; ++i) {
                write(stdout, "[" + std::string(argv[i]) + "]\n");
            }
        } else if (command == "spawn") {
            std::fflush(stdout);
            std::fflush(stderr);
            spawn(argv[0], std::atof(rest.c_str()));
        } else if (command == "sleep") {
            std::fflush(stdout);
            std::fflush(stderr);
            sleep_seconds(std::atof(rest.c_str()));
        } else if (command == "signal") {
#ifndef _WIN32
            std::fflush(stdout);
            std::raise(std::atoi(rest.c_str()));
#endif
        } else if (command == "$modelname") {
            const std::string name = model_name(rest);
            std::ofstream(name, std::ios::binary) << "stand-in model\n";
            write(stdout, "Wrote " + name + "\n");
        } else if (command == "exit") {
            std::fflush(stdout);
            std::fflush(stderr);
            std::exit(std::atoi(rest.c_str()));
        }
    }
    return 0;
}
