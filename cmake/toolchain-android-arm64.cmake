# Android arm64-v8a (libzarvik_arm64-v8a.so) with Debian's clang and lld:
#   cmake -S . -B build-android -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-android-arm64.cmake
# See android-debian.cmake. With the NDK, use its own toolchain file instead.
set(ZARVIK_ANDROID_ARCH aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/android-debian.cmake)
