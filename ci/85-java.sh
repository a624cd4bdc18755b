#!/usr/bin/env bash
# The Java API on the host JVM: libzarvik_jni.so, the org.zarvik classes and
# zarvik-<version>.jar built against the host library; the JUnit 5 tests
# (with the thread stress tests), the docs' Kotlin examples and a
# ProGuard-shrunk app through ctest; and the time of a Java process call
# against the C call. All on the g++ host tree of 10-host (built here when
# this step runs alone), which leaves its Java tests to this step.
source "$(dirname "$0")/lib.sh"
mkdir -p "$BUILD_ROOT"
say "Java API: JNI library, classes, JUnit 5 tests, Kotlin examples and a shrunk app on the host JVM"
if ! need_jdk; then
    skip_missing "no JDK (Debian: default-jdk-headless) can be installed"
fi
if ! need_packages junit5 kotlin proguard-cli; then
    skip_missing "JUnit 5, Kotlin or ProGuard (Debian: junit5, kotlin, proguard-cli) cannot be installed"
fi
dir="$BUILD_ROOT/host"
configure_build "$dir" "${HOST_GCC[@]}" -DZARVIK_JAVA=ON -DZARVIK_JAVA_EXTRAS=ON
run_ctest "$dir" -L java
for test in java_kotlin_examples java_shrunk_app; do
    ctest --test-dir "$dir" -N -R "^$test\$" | grep -q "Total Tests: 1" ||
        { echo "$test is not registered" >&2; exit 1; }
done

say "one 1024-frame stereo block at 48000/44100: the C call, then the Java call"
"$dir/android/zarvik_java_reference" --time
java -Djava.library.path="$dir" -cp "$dir/android/classes:$dir/android/test-classes" org.zarvik.Timing
