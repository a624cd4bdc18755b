#!/usr/bin/env bash
# The Java API on the host JVM: libzarvik_jni.so and the org.zarvik classes
# built against the host library, the JUnit 5 tests through ctest, and the
# time of a Java process call against the C call.
source "$(dirname "$0")/lib.sh"
mkdir -p "$BUILD_ROOT"
say "Java API: JNI library, classes and JUnit 5 tests on the host JVM"
if ! command -v javac >/dev/null && ! need_packages default-jdk-headless; then
    skip_missing "no JDK (Debian: default-jdk-headless) can be installed"
fi
if ! need_packages junit5; then
    skip_missing "JUnit 5 (Debian: junit5) cannot be installed"
fi
dir="$BUILD_ROOT/java"
configure_build "$dir" -DZARVIK_JAVA=ON -DZARVIK_TESTS=OFF -DZARVIK_TOOLS=OFF -DZARVIK_BENCH=OFF
run_ctest "$dir" -L java

say "one 1024-frame stereo block at 48000/44100: the C call, then the Java call"
"$dir/android/zarvik_java_reference" --time
java -Djava.library.path="$dir" -cp "$dir/android/classes:$dir/android/test-classes" org.zarvik.Timing
