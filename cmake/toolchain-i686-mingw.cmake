# Cross-builds the 32-bit Windows program with Debian's MinGW-w64 compiler (posix threads).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(PORONE_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${PORONE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PORONE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PORONE_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PORONE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The program runs on a bare Windows: the compiler's own runtime (libgcc, libstdc++,
# winpthread) is linked in, so the only DLLs it loads are those of Windows itself.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test executables cannot run while building; CTest lists their cases when it runs them.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# Built here, the programs run under Wine; the project's tests write this wrapper, which uses
# the build's own Wine prefix and the Japanese ANSI code page.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
endif()
