# Windows x86-64 programs (.exe) built with mingw-w64 and run under wine.
# The -posix compilers are needed: GoogleTest does not build with the win32
# thread model of the plain names. Linked -static, so a program needs no DLL
# beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# printf and friends from mingw's own C99 implementation, so that -Wformat
# checks the same length modifiers as on glibc and the text comes out the same.
set(CMAKE_CXX_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1")
set(CMAKE_C_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test binaries are started through wine. The wine prefix is whatever
# WINEPREFIX names when the tests run (~/.wine when unset). Every program
# and test binary declares UTF-8 as its ANSI code page in its manifest
# (cmake/windows-manifest.cmake), so the narrow names are UTF-8 whatever the
# machine's; the locale is fixed all the same, so that nothing else wine
# takes from it (the OEM code page of the console) differs between
# machines.
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEDEBUG=-all LC_ALL=C.UTF-8 wine)
