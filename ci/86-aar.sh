#!/usr/bin/env bash
# The AAR: android/build-aar on the Android build trees of 30-android.sh
# (configured anew if absent), then android/aar/check-aar on the result, and
# on a broken copy that the check must refuse.
source "$(dirname "$0")/lib.sh"
mkdir -p "$BUILD_ROOT"
say "AAR: build and check"
if ! need_packages clang lld binutils g++ g++-aarch64-linux-gnu libc6-dev-arm64-cross python3; then
    skip_missing "clang, lld, the AArch64 C and C++ headers or python3 cannot be installed"
fi
if ! command -v javac >/dev/null && ! need_packages default-jdk-headless; then
    skip_missing "no JDK (Debian: default-jdk-headless) can be installed"
fi
aar="$("$ROOT/android/build-aar" --build-root "$BUILD_ROOT" | tail -1)"
python3 -m zipfile -l "$aar"
"$ROOT/android/aar/check-aar" "$aar"

say "the check refuses a broken AAR"
broken="$BUILD_ROOT/broken.aar"
python3 - "$aar" "$broken" <<'PY'
import sys, zipfile
src, dst = zipfile.ZipFile(sys.argv[1]), zipfile.ZipFile(sys.argv[2], "w")
for item in src.infolist():
    data = src.read(item)
    if item.filename == "prefab/prefab.json":
        data = data.replace(b'"schema_version": 2', b'"schema_version": 1')
    if item.filename == "AndroidManifest.xml":
        data = data.replace(b'minSdkVersion="24"', b'minSdkVersion="21"')
    if item.filename == "jni/arm64-v8a/libzarvik_jni.so":
        data = src.read("jni/x86_64/libzarvik_jni.so")
    if item.filename.endswith("abi.json"):
        continue
    dst.writestr(item, data)
dst.close()
PY
out="$("$ROOT/android/aar/check-aar" "$broken" || true)"
expect_refusal "$out" "FAIL  every required entry present" "FAIL  manifest: minSdkVersion 24" \
                "FAIL  prefab.json: schema_version 2" "FAIL  ELF checks of jni/arm64-v8a/libzarvik_jni.so"
