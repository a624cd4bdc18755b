# Shared part of the toolchain-android-*.cmake files: an Android build with
# Debian's clang and lld, without the NDK. Set ZARVIK_ANDROID_ARCH (aarch64
# or x86_64) before including this file.
#
# The compiler targets <arch>-linux-android<API>, so code generation, the
# ABI and the driver's Android defaults are the NDK's. What Debian lacks is
# Android's sysroot, and two substitutes stand in for it:
# - headers: the library needs only declarations of a few C functions and
#   header-only parts of the C++ library (<cstdint>, <cstring>, <cmath>, ...).
#   They come from the GNU C and C++ headers for the same CPU, which agree
#   with Android's LP64 ABI in every type the library uses.
# - the C library: cmake/zarvik_android.cmake links against stub libc.so
#   (and libm.so if needed) generated in the build tree from the short list
#   of functions the library calls, as the NDK links against its stubs.
#   A reference to anything else fails the link.
# There is no C++ runtime, no compiler-rt and no start file in the link.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${ZARVIK_ANDROID_ARCH})

# API 24 (Android 7.0). The library calls only functions that every Android
# C library has (API 1), so the level sets nothing but the oldest release the
# file is meant for. 24 reaches nearly every arm64 device in use and is the
# first release whose loader applies the checks on app libraries (namespaces
# with public libraries only, text relocations refused since 23, SONAME
# required); a lower level would be a claim nothing here tests. It is a cache
# variable: -DZARVIK_ANDROID_API=21 builds for the NDK's lowest level.
set(ZARVIK_ANDROID_API 24 CACHE STRING "Android API level the library is built for")
set(ZARVIK_ANDROID_STUBS ON CACHE INTERNAL "link against generated stub libc.so/libm.so")
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZARVIK_ANDROID_ARCH ZARVIK_ANDROID_API)

set(ZARVIK_ANDROID_TRIPLE ${ZARVIK_ANDROID_ARCH}-linux-android${ZARVIK_ANDROID_API})
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${ZARVIK_ANDROID_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${ZARVIK_ANDROID_TRIPLE})
# Without Android's start files and C library no executable links; the
# compiler checks build static libraries instead.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

if(ZARVIK_ANDROID_ARCH STREQUAL "aarch64")
  set(_c_include_dirs /usr/aarch64-linux-gnu/include)
  set(_cxx_root /usr/aarch64-linux-gnu/include/c++)
  set(_cxx_target_root /usr/aarch64-linux-gnu/include/c++)
  set(_cxx_target_dir aarch64-linux-gnu)
elseif(ZARVIK_ANDROID_ARCH STREQUAL "x86_64")
  set(_c_include_dirs /usr/include/x86_64-linux-gnu /usr/include)
  set(_cxx_root /usr/include/c++)
  set(_cxx_target_root /usr/include/x86_64-linux-gnu/c++)
  set(_cxx_target_dir "")
else()
  message(FATAL_ERROR "ZARVIK_ANDROID_ARCH must be aarch64 or x86_64")
endif()

# The newest GNU C++ headers installed for the CPU.
file(GLOB _cxx_versions LIST_DIRECTORIES true RELATIVE ${_cxx_root} ${_cxx_root}/[0-9]*)
list(SORT _cxx_versions COMPARE NATURAL ORDER DESCENDING)
list(GET _cxx_versions 0 _cxx_version)
if(NOT _cxx_version OR NOT EXISTS ${_cxx_root}/${_cxx_version}/cstdint)
  message(FATAL_ERROR "no C++ headers in ${_cxx_root} "
    "(Debian: libstdc++-12-dev-arm64-cross for aarch64, libstdc++-12-dev for x86_64)")
endif()
foreach(_dir IN LISTS _c_include_dirs)
  if(NOT EXISTS ${_dir}/stdlib.h AND NOT EXISTS ${_dir}/bits)
    message(FATAL_ERROR "no C headers in ${_dir} (Debian: libc6-dev-arm64-cross or libc6-dev)")
  endif()
endforeach()

# An empty sysroot keeps the host's own headers and libraries out of the
# build, and -stdlib=libstdc++ the LLVM C++ headers (the Android default)
# should they be installed; the link has -nodefaultlibs, so it adds no C++
# library there. The compiler's headers (stddef.h, stdint.h, ...) stay in place; the
# C headers follow them as -idirafter, where a system's C headers normally
# sit, and the C++ headers come first, as their #include_next requires.
set(CMAKE_SYSROOT ${CMAKE_BINARY_DIR}/android-empty-sysroot)
file(MAKE_DIRECTORY ${CMAKE_SYSROOT})
set(_c_flags "")
foreach(_dir IN LISTS _c_include_dirs)
  string(APPEND _c_flags " -idirafter ${_dir}")
endforeach()
set(_cxx_flags "-stdlib=libstdc++ -isystem ${_cxx_root}/${_cxx_version}")
if(_cxx_target_dir)
  string(APPEND _cxx_flags " -isystem ${_cxx_target_root}/${_cxx_version}/${_cxx_target_dir}")
else()
  string(APPEND _cxx_flags " -isystem ${_cxx_target_root}/${_cxx_version}")
endif()
set(CMAKE_C_FLAGS_INIT "${_c_flags}")
set(CMAKE_CXX_FLAGS_INIT "${_cxx_flags}${_c_flags}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-fuse-ld=lld")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-fuse-ld=lld")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld")

# Nothing of the host's libraries or packages belongs in this build.
set(ENV{PKG_CONFIG_LIBDIR} ${CMAKE_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
