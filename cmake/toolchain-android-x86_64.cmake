# Android x86_64 (libzarvik_x86_64.so, for the emulator) with Debian's clang
# and lld:
#   cmake -S . -B build-android-x86_64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-android-x86_64.cmake
# See android-debian.cmake.
set(ZARVIK_ANDROID_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/android-debian.cmake)
