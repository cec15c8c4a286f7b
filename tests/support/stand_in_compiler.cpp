/*
 * Tells whether a process id has stopped running, waiting up to about 20 seconds on either
 * platform.
 */
#include "support/stand_in_compiler.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

#include <chrono>
#include <thread>

namespace brushcast::test {

bool process_ended(long long pid) {
#ifdef _WIN32
    // A process that cannot be opened is taken as ended; otherwise it gets 20000 ms to signal.
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) {
        return true;
    }
    const bool ended = WaitForSingleObject(process, 20000) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
#else
    // Gone, or a zombie waiting for init: either way no longer running.
    const auto stat = std::filesystem::path("/proc") / std::to_string(pid) / "stat";
    // Polls up to 2000 times, 10 ms apart. The state follows the last ')' and a space, since the
    // parenthesised name may itself contain ')'.
    for (int i = 0; i < 2000; ++i) {
        std::ifstream in(stat);
        std::string text;
        if (!in || !std::getline(in, text)) {
            return true;
        }
        const auto paren = text.rfind(')');
        if (paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'Z') {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
#endif
}

} // namespace brushcast::test
