#!/usr/bin/env bash
# cmake --install into a scratch prefix, then a project outside the tree
# builds against it through find_package(zarvik) and through pkg-config.
source "$(dirname "$0")/lib.sh"
need_packages pkg-config || skip_missing "pkg-config cannot be installed"
mkdir -p "$BUILD_ROOT"
prefix="$BUILD_ROOT/package-root"
rm -rf "$prefix" "$BUILD_ROOT/consumer-cmake" "$BUILD_ROOT/consumer-pc"
say "build and install into $prefix"
configure_build "$BUILD_ROOT/package" -DCMAKE_BUILD_TYPE=Release -DZARVIK_TESTS=OFF \
    -DZARVIK_BENCH=OFF -DZARVIK_TOOLS=OFF -DCMAKE_INSTALL_PREFIX="$prefix"
cmake --install "$BUILD_ROOT/package" >/dev/null
(cd "$prefix" && find . -type f -o -type l | sort)

say "consumer through find_package(zarvik)"
cmake -S "$ROOT/tests/package" -B "$BUILD_ROOT/consumer-cmake" -DCMAKE_PREFIX_PATH="$prefix" \
    >"$BUILD_ROOT/consumer-cmake.log" 2>&1 || { cat "$BUILD_ROOT/consumer-cmake.log"; exit 1; }
cmake --build "$BUILD_ROOT/consumer-cmake" >>"$BUILD_ROOT/consumer-cmake.log" 2>&1 ||
    { cat "$BUILD_ROOT/consumer-cmake.log"; exit 1; }
"$BUILD_ROOT/consumer-cmake/consumer_c"
"$BUILD_ROOT/consumer-cmake/consumer_cpp"

say "consumer through pkg-config"
export PKG_CONFIG_PATH
PKG_CONFIG_PATH="$(dirname "$(find "$prefix" -name zarvik.pc | head -1)")"
echo "pkg-config zarvik: version $(pkg-config --modversion zarvik): $(pkg-config --cflags --libs zarvik)"
libdir="$(pkg-config --variable=libdir zarvik)"
mkdir -p "$BUILD_ROOT/consumer-pc"
cc -Wall -Werror -o "$BUILD_ROOT/consumer-pc/consumer_c" "$ROOT/tests/package/consumer.c" \
    $(pkg-config --cflags --libs zarvik) -lm -Wl,-rpath,"$libdir"
c++ -std=c++20 -Wall -Werror -o "$BUILD_ROOT/consumer-pc/consumer_cpp" "$ROOT/tests/package/consumer.cpp" \
    $(pkg-config --cflags --libs zarvik) -Wl,-rpath,"$libdir"
"$BUILD_ROOT/consumer-pc/consumer_c"
"$BUILD_ROOT/consumer-pc/consumer_cpp"
