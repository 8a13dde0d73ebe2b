# 32-bit x86 programs from the native g++ with -m32 (Debian package
# g++-12-multilib): long and size_t are 32 bits here. The kernel runs them
# directly, so to CMake this is no cross build: no emulator, and the build
# can run what it builds (the sample maker, the pipeline's tests).
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)

# The multilib packages bring no 32-bit kernel headers; the x86-64 ones serve
# (asm/errno.h), searched after everything else. A 64-bit off_t, so that a
# file of 2 GiB or more can still be opened and measured.
set(MSXRIP_I386_FLAGS "-m32 -idirafter /usr/include/x86_64-linux-gnu -D_FILE_OFFSET_BITS=64")
set(CMAKE_C_FLAGS_INIT "${MSXRIP_I386_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${MSXRIP_I386_FLAGS}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")

# The installed GoogleTest is 64-bit: the test suite builds its own.
set(MSXRIP_GTEST_FROM_SOURCE ON CACHE BOOL "Build GoogleTest from its source tree")
