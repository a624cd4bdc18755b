#!/usr/bin/env bash
# The WebAssembly build (web/): both modules and the digest tool built with
# Debian's emscripten; Node's test runner checks the digests against the
# native library's line for line, streaming against one-shot, errors and
# memory; headless Chromium renders through the AudioWorklet and must match
# the native library driven in the same render quanta, bit for bit, and
# takes a screenshot of the demo page (kept in the build tree); the npm
# tarball is installed offline into a scratch project and imported. The
# unit tests that fit a 32-bit WebAssembly build run under node:wasi.
source "$(dirname "$0")/lib.sh"
mkdir -p "$BUILD_ROOT"
web="$BUILD_ROOT/web"
say "web: packages"
if ! need_packages emscripten binaryen node-acorn chromium nodejs cmake g++ googletest; then
    skip_missing "emscripten, node-acorn, chromium, nodejs or the GoogleTest source cannot be installed"
fi
# Debian's nodejs has no npm of its own (NodeSource's has).
if ! command -v npm >/dev/null && ! need_packages npm; then
    skip_missing "npm cannot be installed"
fi
# node:wasi without flags and WASI's getImportObject() need Node 20.
if [ "$(node -p 'process.versions.node.split(".")[0]')" -lt 20 ]; then
    skip_missing "Node.js 20 or later (found $(node --version))"
fi
# emcc runs its JavaScript parts in Node and needs Debian's acorn there.
export NODE_PATH=/usr/share/nodejs
chromium="$(command -v chromium || true)"
[ -n "$chromium" ] || { echo "chromium not found on PATH" >&2; exit 1; }

say "web: native library (the reference)"
# The host tree of step 10 when it exists (an incremental build), else a
# tree with the library and tools alone.
native="$BUILD_ROOT/host"
if [ ! -d "$native" ]; then
    native="$BUILD_ROOT/web-native"
    configure_build "$native" -DZARVIK_TESTS=OFF -DZARVIK_BENCH=OFF
else
    configure_build "$native"
fi
mkdir -p "$web"
"$native/tools/zarvik_digest" >"$web/digest-native.txt"
g++ -std=c++20 -O2 -ffp-contract=off -Wall -Wextra -Werror -I"$ROOT/include" \
    "$ROOT/web/test/native/render_quanta.cpp" -L"$native" -l:libzarvik_x86_64.so -Wl,-rpath,"$native" \
    -o "$web/render_quanta"

say "web: emscripten build"
emcmake cmake -S "$ROOT/web" -B "$web" >"$web.configure.log" 2>&1 || { cat "$web.configure.log"; exit 1; }
cmake --build "$web" -j "$JOBS" >"$web.build.log" 2>&1 || { tail -60 "$web.build.log"; exit 1; }
if grep -E "warning:" "$web.build.log" >/dev/null; then
    grep -E "warning:" "$web.build.log" | head -40
    echo "the web build has warnings" >&2
    exit 1
fi
ls -l "$web"/*.wasm

# The SIMD module's code uses SIMD128, the portable one's none; neither has
# a relaxed-SIMD instruction (the only fused multiply-add WebAssembly has).
say "web: instructions of the two modules"
code_of() { wasm-dis "$1" | grep -v '^ *(data '; }
simd_ops="$(code_of "$web/zarvik.wasm" | grep -cE 'f64x2\.(mul|add)' || true)"
portable_ops="$(code_of "$web/zarvik-portable.wasm" | grep -cE 'v128|[if](8x16|16x8|32x4|64x2)\.' || true)"
relaxed_ops="$(code_of "$web/zarvik.wasm" | grep -cE 'relaxed|madd|nmadd' || true)"
echo "zarvik.wasm: $simd_ops f64x2 products and sums, $relaxed_ops relaxed-SIMD instructions;" \
     "zarvik-portable.wasm: $portable_ops SIMD instructions"
[ "$simd_ops" -gt 0 ] && [ "$portable_ops" -eq 0 ] && [ "$relaxed_ops" -eq 0 ] ||
    { echo "the modules' instructions are not as built for" >&2; exit 1; }

say "web: the unit tests in WebAssembly (SIMD module's flags), under node:wasi"
# Left out: two tests of 64-bit address and count arithmetic and the huge
# block tests (beyond a 32-bit memory), and one stream case that expects a
# buffer compaction from block sizes libstdc++'s uniform_int_distribution
# draws (libc++ draws others; its bit-for-bit check passes).
node --no-warnings "$ROOT/web/test/run-wasi.mjs" "$web/zarvik_tests.wasm" --gtest_brief=1 \
    --gtest_filter='-ProcessHugeCounts.AnOutputExtentPastTheTopOfMemoryOverlapsInsteadOfWrapping:LengthExact.SimpleConvertersOverTwoToThe31FramesInOneCall:EveryConverter/HugeBlock.*:GradesChannelsRatios/SincBlockSize.*/26'

say "web: npm packages from the lockfile"
(cd "$ROOT/web" && npm ci --no-audit --no-fund >/dev/null)

say "web: Node tests (SIMD module, then portable)"
for flavour in simd portable; do
    ZARVIK_WEB_BUILD="$web" ZARVIK_NATIVE_DIGEST="$web/digest-native.txt" ZARVIK_WEB_FLAVOUR="$flavour" \
        node --expose-gc --test "$ROOT/web/test/zarvik.test.mjs"
done

say "web: headless Chromium (worklet against native render quanta, demo screenshot)"
ZARVIK_WEB_BUILD="$web" ZARVIK_RENDER_QUANTA="$web/render_quanta" ZARVIK_ARTEFACTS="$web/artefacts" \
    CHROMIUM="$chromium" node --test "$ROOT/web/test/browser.test.mjs"
[ -s "$web/artefacts/demo-page.png" ] || { echo "no screenshot of the demo page" >&2; exit 1; }
echo "demo page screenshot: $web/artefacts/demo-page.png"

say "web: npm pack, offline install into a scratch project, import"
rm -f "$web"/zarvik-*.tgz
(cd "$web/package" && npm pack --silent --pack-destination "$web" >/dev/null)
tarball="$(ls "$web"/zarvik-*.tgz)"
tar -tzf "$tarball" | sort
scratch="$web/scratch"
rm -rf "$scratch" && mkdir -p "$scratch"
(cd "$scratch" && npm init -y >/dev/null && npm pkg set type=module &&
    npm install --offline --no-audit --no-fund "$tarball" >/dev/null)
(cd "$scratch" && node --input-type=module -e '
import { load, resample, Resampler, outputFrames } from "zarvik";
import { existsSync } from "node:fs";
const info = await load();
const input = new Float32Array(44100).map((_, i) => Math.sin(i / 10));
const out = resample(input, 44100, 16000, { converter: "medium" });
if (out.length !== outputFrames("medium", 1, 44100, 16000 / 44100)) throw new Error("length");
const r = new Resampler("fastest", 1, 2);
const n = r.process(input, { last: true }).length;
r.free();
for (const f of ["zarvik.d.ts", "zarvik-worklet.js", "zarvik-portable.wasm"])
  if (!existsSync("node_modules/zarvik/" + f)) throw new Error("missing " + f);
console.log(`installed package: ${info.version.split(" ")[0]}, ${info.simd ? "SIMD128" : "portable"} module, ` +
  `${out.length} frames at 16 kHz, ${n} frames at ratio 2`);
')
# The declarations, as a TypeScript consumer of the installed package sees them.
cp "$ROOT/web/test/types/consumer.ts" "$scratch/"
"$ROOT/web/node_modules/.bin/tsc" --noEmit --strict --target es2022 --module nodenext --moduleResolution nodenext \
    --lib es2022,dom "$scratch/consumer.ts"
echo "the package's declarations type-check in a strict TypeScript consumer"
