// Frames per second in Node: the SIMD128 and the portable module through
// the JS API, against the native library (native_bench.cpp, when its path
// is given) and the speex-resampler package (Speex's resampler built to
// WebAssembly; 16-bit samples in and out), on one workload: stereo, 44.1
// to 48 kHz, ten seconds fed in blocks of 4096 frames, the best of five
// runs.
//
//   node web/bench/bench.mjs BUILD_DIR [NATIVE_BENCH]
import { execFileSync } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const [buildDir, nativeBench] = process.argv.slice(2);
const CHANNELS = 2;
const FRAMES = 441000;
const BLOCK = 4096;
const RUNS = 5;
const CONVERTERS = ['best', 'medium', 'fastest', 'zoh', 'linear'];

const input = new Float32Array(FRAMES * CHANNELS);
let lcg = 12345;
for (let i = 0; i < input.length; ++i) {
  lcg = (Math.imul(lcg, 1664525) + 1013904223) >>> 0;
  input[i] = ((lcg >>> 8) - (1 << 23)) / 16777216;
}

function best(run) {
  let top = 0;
  for (let i = 0; i < RUNS; ++i) {
    const start = process.hrtime.bigint();
    run();
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    top = Math.max(top, FRAMES / seconds);
  }
  return top;
}

async function zarvikFps(file, simd) {
  // A query of its own: a second instance of zarvik.js with its own module.
  const zarvik = await import(`${path.join(here, '..', 'zarvik.js')}?${simd ? 'simd' : 'portable'}`);
  await zarvik.load(await readFile(path.join(buildDir, file)), { simd });
  const out = {};
  for (const converter of CONVERTERS) {
    out[converter] = best(() => {
      const r = new zarvik.Resampler(converter, CHANNELS, 48000 / 44100);
      for (let at = 0; at < FRAMES; at += BLOCK) r.process(input.subarray(at * CHANNELS, Math.min(FRAMES, at + BLOCK) * CHANNELS));
      r.free();
    });
  }
  return out;
}

async function speexFps() {
  const speex = await import('speex-resampler');
  const SpeexResampler = speex.default.default ?? speex.default;
  await SpeexResampler.initPromise;
  const pcm = Buffer.alloc(FRAMES * CHANNELS * 2);
  for (let i = 0; i < input.length; ++i) pcm.writeInt16LE(Math.round(input[i] * 32767), 2 * i);
  const out = {};
  for (const quality of [10, 7, 3, 0]) {
    out[`quality ${quality}`] = best(() => {
      const r = new SpeexResampler(CHANNELS, 44100, 48000, quality);
      for (let at = 0; at < FRAMES; at += BLOCK) r.processChunk(pcm.subarray(at * CHANNELS * 2, Math.min(FRAMES, at + BLOCK) * CHANNELS * 2));
    });
  }
  return out;
}

const native = {};
if (nativeBench) {
  for (const line of execFileSync(nativeBench, { encoding: 'utf8' }).trim().split('\n')) {
    const [name, fps] = line.split(' ');
    native[name] = Number(fps);
  }
}
const simd = await zarvikFps('zarvik.wasm', true);
const portable = await zarvikFps('zarvik-portable.wasm', false);
const speex = await speexFps();
const m = (x) => (x / 1e6).toFixed(2);
console.log('| converter | native | WASM SIMD128 | WASM portable | SIMD128 / native | SIMD128 / portable |');
console.log('| --- | ---: | ---: | ---: | ---: | ---: |');
for (const c of CONVERTERS) {
  const n = native[c];
  console.log(`| ${c} | ${n ? m(n) : '-'} | ${m(simd[c])} | ${m(portable[c])} | ${n ? (simd[c] / n).toFixed(2) : '-'} | ${(simd[c] / portable[c]).toFixed(2)} |`);
}
console.log('\n| speex-resampler 3.0.1 (WASM, 16-bit) | frames/s (millions) |');
console.log('| --- | ---: |');
for (const [q, fps] of Object.entries(speex)) console.log(`| ${q} | ${m(fps)} |`);
