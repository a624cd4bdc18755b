# AArch64 Linux with Debian's GNU cross compiler (g++-aarch64-linux-gnu),
# run under user-mode emulation (qemu-user): the build in which the tests
# and tools run on an AArch64 CPU. It links glibc, so its library is for
# running code here, not for Android (see toolchain-android-arm64.cmake).
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64-linux-gnu.cmake
#   ctest --test-dir build-aarch64
# ZARVIK_CROSS_CC=clang compiles with clang --target=aarch64-linux-gnu
# instead, against the same GNU sysroot and libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(ZARVIK_CROSS_SYSROOT /usr/aarch64-linux-gnu CACHE PATH "the cross C library's root")
set(ZARVIK_CROSS_CC gcc CACHE STRING "gcc or clang")
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZARVIK_CROSS_SYSROOT ZARVIK_CROSS_CC)

if(ZARVIK_CROSS_CC STREQUAL "clang")
  set(CMAKE_C_COMPILER clang)
  set(CMAKE_CXX_COMPILER clang++)
  set(CMAKE_C_COMPILER_TARGET aarch64-linux-gnu)
  set(CMAKE_CXX_COMPILER_TARGET aarch64-linux-gnu)
else()
  set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
  set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
endif()

# Target programs run through qemu-aarch64, which finds the dynamic loader
# and libraries of the cross C library under -L.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${ZARVIK_CROSS_SYSROOT})

# pkg-config looks at AArch64 packages only (Debian multiarch :arm64), so a
# host library is never taken for a target one.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)

set(CMAKE_FIND_ROOT_PATH ${ZARVIK_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
