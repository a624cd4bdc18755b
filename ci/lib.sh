# Shared by the steps of ci/run-tests. Sourced, not run.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_ROOT="${ZARVIK_BUILD_ROOT:-$ROOT/build-ci}"
JOBS="${JOBS:-$(nproc)}"

say() { printf '\n=== %s\n' "$*"; }

# The two host trees, $BUILD_ROOT/host and $BUILD_ROOT/host-clang, as every
# step that reuses them configures them: the same arguments, so that a
# later step finds the tree built and builds nothing again. The g++ tree
# carries the Java API (85-java runs its tests there); the clang tree
# leaves it out, as the Android builds compile the JNI glue with clang.
HOST_GCC=(-DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++)
HOST_CLANG=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZARVIK_JAVA=OFF)

# GoogleTest shards per program for trees whose test programs start slowly
# (qemu, sanitizers): see ZARVIK_TEST_SHARDS in tests/CMakeLists.txt.
SLOW_SHARDS=(-DZARVIK_TEST_SHARDS=8)

# Exit status of a step that did not run; ci/run-tests reports it as SKIPPED.
SKIP_STATUS=77

# skip_step reason: ends a step that cannot run here for a reason other than
# a missing package (no CPU feature, say). Prints SKIPPED and the reason.
skip_step() {
    echo "SKIPPED: $*"
    exit "$SKIP_STATUS"
}

# skip_missing reason: ends a step whose packages cannot be installed. Under
# CI=true that fails the run instead: CI must not pass on a machine that
# silently lacks what a step checks.
skip_missing() {
    if [ "${CI:-}" = "true" ]; then
        echo "FAILED: $* (CI=true: a missing package fails the run)" >&2
        exit 1
    fi
    skip_step "$*"
}

# need_packages pkg...: installs the Debian packages that are missing.
# Returns nonzero (after a clear message) when they cannot be installed.
need_packages() {
    local missing=()
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    say "installing Debian packages: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    # Another install may hold dpkg's lock (parallel builds on one machine): wait for it.
    local apt=($sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900)
    if ! { "${apt[@]}" install -y --no-install-recommends "${missing[@]}" >/dev/null 2>&1 ||
           { "${apt[@]}" update >/dev/null 2>&1 &&
             "${apt[@]}" install -y --no-install-recommends "${missing[@]}" >/dev/null 2>&1; }; }; then
        echo "could not install: ${missing[*]}" >&2
        return 1
    fi
}

# need_jdk: finds the JDK the machine has and exports JAVA_HOME (and puts
# its bin/ first on PATH). A JAVA_HOME that holds a JDK is kept; else the
# JDK is the one javac really belongs to (/usr/bin/javac is a chain of
# alternatives links into /usr/lib/jvm/<jdk>/bin), which needs neither
# JAVA_HOME nor a default-java link. Without javac, Debian's
# default-jdk-headless is installed. Returns nonzero if no JDK with jni.h
# can be had.
need_jdk() {
    local home="${JAVA_HOME:-}"
    if [ -z "$home" ] || [ ! -x "$home/bin/javac" ] || [ ! -f "$home/include/jni.h" ]; then
        local javac
        javac="$(command -v javac || true)"
        if [ -z "$javac" ]; then
            need_packages default-jdk-headless || return 1
            javac="$(command -v javac || true)"
            [ -n "$javac" ] || javac=/usr/lib/jvm/default-java/bin/javac
        fi
        home="$(dirname "$(dirname "$(readlink -f "$javac")")")"
    fi
    if [ ! -x "$home/bin/javac" ] || [ ! -x "$home/bin/jar" ] || [ ! -f "$home/include/jni.h" ]; then
        echo "no JDK with javac, jar and include/jni.h at $home" >&2
        return 1
    fi
    export JAVA_HOME="$home"
    export PATH="$JAVA_HOME/bin:$PATH"
    echo "JDK: $JAVA_HOME ($("$JAVA_HOME/bin/javac" -version 2>&1))"
}

# configure_build dir [cmake args...]: configures and builds a tree, and
# says how long each took.
configure_build() {
    local dir="$1"; shift
    local t0=$(date +%s)
    cmake -S "$ROOT" -B "$dir" -G "Unix Makefiles" "$@" >"$dir.configure.log" 2>&1 ||
        { cat "$dir.configure.log"; return 1; }
    local t1=$(date +%s)
    cmake --build "$dir" -j "$JOBS" >"$dir.build.log" 2>&1 ||
        { tail -60 "$dir.build.log"; return 1; }
    echo "${dir#"$BUILD_ROOT"/}: configured in $(( t1 - t0 )) s, built in $(( $(date +%s) - t1 )) s"
    if grep -E "warning:" "$dir.build.log" >/dev/null; then
        grep -E "warning:" "$dir.build.log" | head -40
        echo "build in $dir has warnings" >&2
        return 1
    fi
}

# expect_refusal OUTPUT LINE...: a check that must fail did, reporting
# every one of LINE (fixed strings) in OUTPUT; else prints it and fails.
expect_refusal() {
    local out="$1"; shift
    for expected in "$@"; do
        if ! grep -qF "$expected" <<<"$out"; then
            echo "$out"
            echo "the check did not report: $expected" >&2
            return 1
        fi
    done
    echo "refused as expected: $(grep -c '^FAIL' <<<"$out") checks failed"
}

# run_ctest dir [ctest args...]: the tests of a tree, and how long they took.
run_ctest() {
    local dir="$1"; shift
    local t0=$(date +%s)
    ctest --test-dir "$dir" -j "$JOBS" --output-on-failure "$@" || return
    echo "${dir#"$BUILD_ROOT"/}: ctest $* in $(( $(date +%s) - t0 )) s"
}

# gtest_shards_summary dir: what the GoogleTest programs registered as
# shards (ZARVIK_TEST_SHARDS) ran in the tree's last ctest run, from ctest's
# log: per program the tests run and passed, and each skipped test by name.
gtest_shards_summary() {
    awk '
        / Testing: .*\/shard[0-9]+$/ { prog = $3; sub(/\/shard[0-9]+$/, "", prog); if (!(prog in seen)) order[++n] = prog; seen[prog] = 1 }
        /^\[==========\] [0-9]+ tests? from .* ran\./ { ran[prog] += $2 }
        /^\[  PASSED  \] [0-9]+ tests?\./ { passed[prog] += $4 }
        /^\[  SKIPPED \] [^0-9]/ && !/ \([0-9]+ ms\)$/ { skipped[prog] = skipped[prog] "\n    skipped: " $4 }
        END {
            for (i = 1; i <= n; i++) {
                p = order[i]
                printf "%s: %d GoogleTest tests run in its shards, %d passed%s\n", p, ran[p], passed[p], skipped[p]
            }
        }' "$1/Testing/Temporary/LastTest.log"
}
