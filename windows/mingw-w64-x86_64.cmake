# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (windows/build).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The posix thread model: with the win32 one, GCC 12 has no std::thread or
# std::mutex. The unsuffixed names are the win32 ones.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Headers and libraries from the mingw-w64 tree only, never the host's;
# programs (awk, the emulator) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One .exe that needs only the system's DLLs: libstdc++, libgcc and
# winpthread linked in. (-municode, for wmain, goes on the programs that
# have one: GoogleTest's main would not link with it.)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Test programs run under wine, in the prefix that windows/wine-env sets up.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)
