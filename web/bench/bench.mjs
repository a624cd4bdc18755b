// Frames per second in Node: the SIMD128 and the portable module through
// the JS API, against the native library (native_bench.cpp, when its path
// is given) and the speex-resampler package (Speex's resampler built to
// WebAssembly; 16-bit samples in and out), on one workload: stereo, 44.1
// to 48 kHz, ten seconds fed in blocks of 4096 frames, the best of nine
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
const RUNS = 9;
const CONVERTERS = ['best', 'medium', 'fastest', 'zoh', 'linear'];

const input = new Float32Array(FRAMES * CHANNELS);
let lcg = 12345;
for (let i = 0; i < input.length; ++i) {
  lcg = (Math.imul(lcg, 1664525) + 1013904223) >>> 0;
  input[i] = ((lcg >>> 8) - (1 << 23)) / 16777216;
}

// Seconds of one call of run().
function timed(run) {
  const start = process.hrtime.bigint();
  run();
  return Number(process.hrtime.bigint() - start) / 1e9;
}

async function zarvikModule(file, simd) {
  // A query of its own: a second instance of zarvik.js with its own module.
  const zarvik = await import(`${path.join(here, '..', 'zarvik.js')}?${simd ? 'simd' : 'portable'}`);
  await zarvik.load(await readFile(path.join(buildDir, file)), { simd });
  return (converter) => () => {
    const r = new zarvik.Resampler(converter, CHANNELS, 48000 / 44100);
    for (let at = 0; at < FRAMES; at += BLOCK) r.process(input.subarray(at * CHANNELS, Math.min(FRAMES, at + BLOCK) * CHANNELS));
    r.free();
  };
}

async function speexModule() {
  const speex = await import('speex-resampler');
  const SpeexResampler = speex.default.default ?? speex.default;
  await SpeexResampler.initPromise;
  const pcm = Buffer.alloc(FRAMES * CHANNELS * 2);
  for (let i = 0; i < input.length; ++i) pcm.writeInt16LE(Math.round(input[i] * 32767), 2 * i);
  return (quality) => () => {
    const r = new SpeexResampler(CHANNELS, 44100, 48000, quality);
    for (let at = 0; at < FRAMES; at += BLOCK) r.processChunk(pcm.subarray(at * CHANNELS * 2, Math.min(FRAMES, at + BLOCK) * CHANNELS * 2));
  };
}

// The machine is shared: each round measures every candidate once, in turn,
// so that a busy spell slows them alike; each keeps its best round.
const simdRun = await zarvikModule('zarvik.wasm', true);
const portableRun = await zarvikModule('zarvik-portable.wasm', false);
const speexRun = await speexModule();
const QUALITIES = [10, 7, 3, 0];
const candidates = [];
CONVERTERS.forEach((c, id) => {
  if (nativeBench) {
    candidates.push({ key: `native ${c}`, fps: () => Number(execFileSync(nativeBench, ['1', String(id)], { encoding: 'utf8' }).split(' ')[1]) });
  }
  candidates.push({ key: `simd ${c}`, run: simdRun(c) });
  candidates.push({ key: `portable ${c}`, run: portableRun(c) });
});
for (const q of QUALITIES) candidates.push({ key: `speex ${q}`, run: speexRun(q) });
for (const c of candidates) if (c.run) c.run();  // warm: the engine optimises hot code after a while
const top = {};
for (let round = 0; round < RUNS; ++round) {
  for (const c of candidates) {
    const fps = c.fps ? c.fps() : FRAMES / timed(c.run);
    top[c.key] = Math.max(top[c.key] ?? 0, fps);
  }
}
const native = {};
const simd = {};
const portable = {};
const speex = {};
for (const c of CONVERTERS) {
  native[c] = top[`native ${c}`];
  simd[c] = top[`simd ${c}`];
  portable[c] = top[`portable ${c}`];
}
for (const q of QUALITIES) speex[`quality ${q}`] = top[`speex ${q}`];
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
