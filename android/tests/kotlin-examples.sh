#!/usr/bin/env bash
# Compiles every ```kotlin block of a Markdown page with Debian's kotlinc
# against zarvik's jar and Kotlin's plain standard library (no
# kotlin-stdlib-jdk7: use { } must work through java.io.Closeable), then
# runs each on the JVM with -Xcheck:jni. Each block is a whole program with
# a main function; it gets a package of its own (example1, example2, ...).
#
#   kotlin-examples.sh PAGE WORK JAR LIBRARY_DIR JAVA_HOME KOTLINC
set -euo pipefail
page="$1" work="$2" jar="$3" libdir="$4" jdk="$5" kotlinc="$6"
stdlib="$(dirname "$(readlink -f "$kotlinc")")/../lib/kotlin-stdlib.jar"
[ -f "$stdlib" ] || { echo "no kotlin-stdlib.jar beside $kotlinc" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work/src" "$work/classes"
awk -v dir="$work/src" '
    /^```kotlin$/ { n++; file = sprintf("%s/Example%d.kt", dir, n); print "package example" n > file; inside = 1; next }
    /^```$/ && inside { inside = 0; close(file); next }
    inside { print > file }
' "$page"
examples=("$work"/src/Example*.kt)
[ -f "${examples[0]}" ] || { echo "no kotlin blocks in $page" >&2; exit 1; }
echo "${#examples[@]} Kotlin examples from $(basename "$page")"
# kotlinc 1.3 warns about JVM options newer JDKs deprecate; its own
# diagnostics are what matters.
JAVA_HOME="$jdk" "$kotlinc" -no-stdlib -no-reflect -Werror -jvm-target 1.8 -cp "$stdlib:$jar" \
    -d "$work/classes" "${examples[@]}" 2>&1 | grep -v 'Options -Xverify:none and -noverify were deprecated' || true
for source in "${examples[@]}"; do
    name="$(basename "$source" .kt)"
    class="example${name#Example}.${name}Kt"
    [ -f "$work/classes/${class//.//}.class" ] || { echo "FAIL: $name did not compile" >&2; exit 1; }
    echo "--- $name"
    "$jdk/bin/java" -Xcheck:jni -Djava.library.path="$libdir" -cp "$work/classes:$stdlib:$jar" "$class"
done
