# Cross build for Windows x86-64 with the POSIX-thread MinGW-w64 compilers
# (the win32-thread ones lack std::thread and std::mutex).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Tests run under Wine. The environment lives in the emulator command itself so that CTest,
# test discovery and add_test all see the same one: a scratch prefix inside the build tree (a
# fresh clone needs nothing else), no debug chatter, and a UTF-8 locale, without which Wine
# mangles non-ASCII arguments. scripts/test.sh starts a persistent wineserver on this prefix.
set(BRUSHCAST_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "Wine prefix for the tests")
set(CMAKE_CROSSCOMPILING_EMULATOR
    /usr/bin/env;WINEPREFIX=${BRUSHCAST_WINEPREFIX};WINEDEBUG=-all;LANG=C.UTF-8;WINEDLLOVERRIDES=mscoree,mshtml=;/usr/bin/wine)
