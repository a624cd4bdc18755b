#!/usr/bin/env bash
# Installing and consuming the library exactly as docs/building.md says: its
# blocks marked "<!-- install-test: NAME -->" run here as they stand, in a
# copy of the source tree, with a scratch directory for /opt/zarvik. The
# consumers are tests/package/consumer.c and consumer.cpp, as app.c and
# app.cpp: one built with CMake (find_package), one with pkg-config, each in
# a directory of its own, each built and run; then the installed tree is
# moved, and the pkg-config consumer built again without an RPATH.
source "$(dirname "$0")/lib.sh"
need_packages cmake make gcc g++ pkg-config || skip_missing "cmake, a compiler or pkg-config cannot be installed"
doc="$ROOT/docs/building.md"
work="$BUILD_ROOT/package"
prefix="$work/root/opt/zarvik"
rm -rf "$work"
mkdir -p "$work/src" "$work/consumer-cmake" "$work/consumer-pc"

# doc_block NAME: the fenced block that follows the line "<!-- install-test: NAME -->".
doc_block() {
    local block
    block="$(awk -v name="$1" '
        $0 == "<!-- install-test: " name " -->" { armed = 1; next }
        armed && /^```/ { if (inside) exit; inside = 1; next }
        inside { print }' "$doc")"
    if [ -z "$block" ]; then
        echo "docs/building.md has no block marked <!-- install-test: $1 -->" >&2
        return 1
    fi
    printf '%s\n' "$block"
}

# run_block NAME DIR: runs the block's commands in DIR with /opt/zarvik
# standing for the scratch prefix and nproc for JOBS; fails on a failing
# command or on a compiler warning.
run_block() {
    local name="$1" dir="$2" log="$work/$1.log" block
    block="$(doc_block "$name")"
    grep -q "/opt/zarvik" <<<"$block" || { echo "block $name does not use /opt/zarvik" >&2; return 1; }
    say "docs/building.md, $name (in ${dir#"$BUILD_ROOT"/})"
    sed 's/^/    /' <<<"$block"
    { printf 'set -euo pipefail\nnproc() { echo %s; }\n' "$JOBS"
      sed "s|/opt/zarvik|$prefix|g" <<<"$block"; } >"$work/$name.sh"
    (cd "$dir" && bash "$work/$name.sh") >"$log" 2>&1 || { cat "$log"; echo "block $name failed" >&2; return 1; }
    if grep -E "warning:" "$log"; then
        echo "block $name: compiler warnings" >&2
        return 1
    fi
    grep -E "consumer:" "$log" || true
}

# The source as a fresh clone has it (tracked and new files, no build trees).
if git -C "$ROOT" rev-parse --git-dir >/dev/null 2>&1; then
    (cd "$ROOT" && git ls-files -z -co --exclude-standard |
        tar --null -T - --ignore-failed-read -cf - 2>/dev/null) | tar -xf - -C "$work/src"
else
    tar -C "$ROOT" --exclude='./build*' -cf - . | tar -xf - -C "$work/src"
fi

# The README's short version: every line of its marked blocks is a line of this page.
readme_lines="$(awk '
    $0 == "<!-- install-test: the same lines as docs/building.md -->" { armed = 1; next }
    armed && /^```/ { if (inside) { inside = 0; armed = 0 } else inside = 1; next }
    inside { print }' "$ROOT/README.md")"
[ -n "$readme_lines" ] || { echo "README has no block marked as the same lines as docs/building.md" >&2; exit 1; }
while IFS= read -r line; do
    grep -qxF -- "$line" "$doc" || { echo "README line not in docs/building.md: $line" >&2; exit 1; }
done <<<"$readme_lines"
echo "README: $(wc -l <<<"$readme_lines") lines of docs/building.md"

run_block install "$work/src"
say "installed into ${prefix#"$BUILD_ROOT"/}"
(cd "$prefix" && find . -type f -o -type l | sort)
test -f "$prefix/share/doc/zarvik/LICENSE"
# Nothing may point at the prefix the tree was configured with (/usr/local):
# the install-time prefix is the one that counts.
if grep -rl "/usr/local" "$prefix"/lib; then
    echo "installed files name the configure-time prefix" >&2
    exit 1
fi

for dir in consumer-cmake consumer-pc; do
    cp "$ROOT/tests/package/consumer.c" "$work/$dir/app.c"
    cp "$ROOT/tests/package/consumer.cpp" "$work/$dir/app.cpp"
done
doc_block CMakeLists.txt >"$work/consumer-cmake/CMakeLists.txt"
run_block cmake-consumer "$work/consumer-cmake"
run_block pkg-config-consumer "$work/consumer-pc"

# The installed tree moved elsewhere: zarvik.pc follows it.
mv "$work/root" "$work/moved"
prefix="$work/moved/opt/zarvik"
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
test -f "$(pkg-config --variable=includedir zarvik)/zarvik.h"
run_block pkg-config-consumer-no-rpath "$work/consumer-pc"
echo "pkg-config zarvik $(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --modversion zarvik): $(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs zarvik)"
