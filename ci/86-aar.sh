#!/usr/bin/env bash
# The AAR: android/build-aar on the Android build trees of 30-android.sh
# (configured anew if absent), then android/aar/check-aar on the result
# (which also links an app library against each ABI's Prefab library), and
# on a broken copy that the check must refuse.
source "$(dirname "$0")/lib.sh"
mkdir -p "$BUILD_ROOT"
say "AAR: build and check"
if ! need_packages clang lld llvm binutils g++ g++-aarch64-linux-gnu libc6-dev-arm64-cross python3; then
    skip_missing "clang, lld, llvm, the AArch64 C and C++ headers or python3 cannot be installed"
fi
if ! need_jdk; then
    skip_missing "no JDK (Debian: default-jdk-headless) can be installed"
fi
aar="$("$ROOT/android/build-aar" --build-root "$BUILD_ROOT" | tail -1)"
python3 -m zipfile -l "$aar"
"$ROOT/android/aar/check-aar" "$aar"
base="${aar%.aar}"
say "beside the AAR"
ls -l "$base-sources.jar" "$base-native-debug-symbols.zip" "$base.pom"
python3 -m zipfile -l "$base-native-debug-symbols.zip"
say "stripped libraries in the AAR (bytes)"
python3 - "$aar" <<'PY'
import sys, zipfile
for item in zipfile.ZipFile(sys.argv[1]).infolist():
    if item.filename.endswith(".so"):
        print("%9d  %s" % (item.file_size, item.filename))
PY

say "the check refuses a broken AAR"
broken="$BUILD_ROOT/broken.aar"
python3 - "$aar" "$broken" "$BUILD_ROOT/android-x86_64/libzarvik_jni.so" <<'PY'
import sys, zipfile
src, dst = zipfile.ZipFile(sys.argv[1]), zipfile.ZipFile(sys.argv[2], "w")
unstripped = open(sys.argv[3], "rb").read()
# Read before the loop: writestr() moves the ZipInfo it is given.
x86_64_glue = src.read("jni/x86_64/libzarvik_jni.so")
arm64_prefab = src.read("prefab/modules/zarvik/libs/android.arm64-v8a/libzarvik.so")
for item in src.infolist():
    data = src.read(item)
    if item.filename == "prefab/prefab.json":
        data = data.replace(b'"schema_version": 2', b'"schema_version": 1')
    if item.filename == "AndroidManifest.xml":
        data = data.replace(b'minSdkVersion="24"', b'minSdkVersion="21"')
    if item.filename == "jni/arm64-v8a/libzarvik_jni.so":
        data = x86_64_glue
    if item.filename == "jni/x86_64/libzarvik_jni.so":
        data = unstripped
    if item.filename == "prefab/modules/zarvik/libs/android.x86_64/libzarvik.so":
        data = arm64_prefab
    if item.filename == "proguard.txt":
        data = data.replace(b"-keepclasseswithmembers,", b"-keepclasseswithmembernames,")
    if item.filename == "prefab/modules/zarvik/libs/android.arm64-v8a/abi.json":
        continue
    dst.writestr(item, data)
dst.close()
PY
out="$("$ROOT/android/aar/check-aar" "$broken" || true)"
expect_refusal "$out" "FAIL  every required entry present" "FAIL  manifest: minSdkVersion 24" \
                "FAIL  prefab.json: schema_version 2" "FAIL  ELF checks of jni/arm64-v8a/libzarvik_jni.so" \
                "FAIL  jni/x86_64/libzarvik_jni.so is stripped" "FAIL  Prefab x86_64: SONAME libzarvik_x86_64.so" \
                "FAIL  an app library links against Prefab x86_64" \
                "FAIL  proguard.txt keeps the classes with natives"
