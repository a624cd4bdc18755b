// The WebAssembly build against the native library, and the JS API's
// streaming, errors and memory. Run by ci/95-web.sh:
//   ZARVIK_WEB_BUILD=build-ci/web ZARVIK_NATIVE_DIGEST=digest.txt node --test web/test/
import assert from 'node:assert/strict';
import { closeSync, openSync } from 'node:fs';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { WASI } from 'node:wasi';

import { BUILD_DIR, FLAVOUR, NATIVE_DIGEST, concat, firstDifference, fnv1a64, loadZarvik, makeSignal, random } from './support.mjs';

const zarvik = await loadZarvik();
const { Resampler, resample, outputFrames, heapInUse } = zarvik;
const CONVERTERS = ['best', 'medium', 'fastest', 'zoh', 'linear'];
const nativeDigest = NATIVE_DIGEST ? (await readFile(NATIVE_DIGEST, 'utf8')).split('\n') : null;

// tools/digest.cpp built as a WASI command, run in this process; its
// output through a file.
async function wasiDigest(file) {
  const dir = await mkdtemp(path.join(tmpdir(), 'zarvik-digest-'));
  const out = path.join(dir, 'digest.txt');
  const fd = openSync(out, 'w');
  try {
    const wasi = new WASI({ version: 'preview1', args: ['zarvik_digest'], env: {}, returnOnExit: true, stdout: fd });
    const module = await WebAssembly.compile(await readFile(path.join(BUILD_DIR, file)));
    const instance = await WebAssembly.instantiate(module, {
      ...wasi.getImportObject(),
      env: { emscripten_notify_memory_growth() {} },
    });
    assert.equal(wasi.start(instance), 0);
  } finally {
    closeSync(fd);
  }
  const lines = (await readFile(out, 'utf8')).split('\n');
  await rm(dir, { recursive: true });
  return lines;
}

test('the digest of the WebAssembly build equals the native one, line for line', { skip: !nativeDigest && 'no native digest given' }, async (t) => {
  for (const file of ['zarvik_digest.wasm', 'zarvik_digest-portable.wasm']) {
    await t.test(file, async () => {
      const lines = await wasiDigest(file);
      assert.equal(lines.length, nativeDigest.length);
      for (let i = 0; i < lines.length; ++i) assert.equal(lines[i], nativeDigest[i], `line ${i + 1}`);
      for (let conv = 0; conv < 5; ++conv) assert.ok(lines.some((l) => l.startsWith(`conv=${conv} ch=8 `)), `converter ${conv}`);
    });
  }
});

// tools/digest.cpp's one-shot cases (simple-44100/48000), through the JS
// API's resample(): every converter and channel count.
test('resample() gives the native one-shot digests', { skip: !nativeDigest && 'no native digest given' }, () => {
  const TAPS = [572, 184, 78, 2, 2];
  for (let conv = 0; conv < 5; ++conv) {
    for (const ch of [1, 2, 3, 4, 6, 8]) {
      const frames = Math.min(16384, Math.max(8, Math.floor(3000000 / (TAPS[conv] * (ch + 1)))));
      const out = resample(makeSignal(frames, ch), 48000, 44100, { converter: conv, channels: ch });
      const line = nativeDigest.find((l) => l.startsWith(`conv=${conv} ch=${ch} simple-44100/48000 `));
      assert.match(line, new RegExp(` in=${frames} +out=${out.length / ch} .* fnv1a64=${fnv1a64(out)}$`), line);
    }
  }
});

// tools/digest.cpp's print_sample_formats, through the JS API.
test('the sample-format functions give the native digest', { skip: !nativeDigest && 'no native digest given' }, () => {
  const samples = makeSignal(4096, 1);
  for (let i = 0; i < samples.length; ++i) samples[i] *= i % 3 === 0 ? 2.5 : 1;
  samples.set([0.5 / 32768, 1.5 / 32768, -1, 1]);
  const shorts = zarvik.floatToShort(samples);
  const ints = zarvik.floatToInt(samples);
  const back = new Float32Array(2 * samples.length);
  back.set(zarvik.shortToFloat(shorts));
  back.set(zarvik.intToFloat(ints), samples.length);
  // The back-to-float digest runs over both conversions in turn.
  const line = `sample formats: float_to_short fnv1a64=${fnv1a64(shorts)} float_to_int fnv1a64=${fnv1a64(ints)}` +
    ` back_to_float fnv1a64=${fnv1a64(back)}`;
  assert.equal(line, nativeDigest[1]);
  assert.deepEqual([...zarvik.floatToShort(new Float32Array([NaN, 2, -2]))], [0, 32767, -32768]);
  assert.throws(() => zarvik.floatToShort(new Float64Array(2)), TypeError);
});

test('the module is the flavour asked for', () => {
  assert.equal(zarvik.info().simd, FLAVOUR === 'simd');
  assert.equal(zarvik.simdSupported(), true);  // Node 20's V8 runs SIMD128
  assert.match(zarvik.info().version, /^libzarvik-0\.2\.2 /);
  assert.deepEqual(zarvik.info().converters.map((c) => c.name),
    ['Best Sinc Interpolator', 'Medium Sinc Interpolator', 'Fastest Sinc Interpolator', 'ZOH Interpolator', 'Linear Interpolator']);
});

// Streams a signal in random blocks (interleaved or planar) and returns the
// interleaved output.
function stream(converter, channels, ratio, signal, planar, next) {
  const frames = signal.length / channels;
  const r = new Resampler(converter, channels, ratio);
  const parts = [];
  for (let at = 0; at < frames;) {
    const len = Math.min(frames - at, 1 + next(next(2) ? 40 : 3000));
    const last = at + len === frames;
    let block = signal.subarray(at * channels, (at + len) * channels);
    if (planar) block = Array.from({ length: channels }, (_, c) => block.filter((_, i) => i % channels === c));
    const out = r.process(block, { last });
    if (planar) {
      const n = out[0].length;
      const inter = new Float32Array(n * channels);
      for (let i = 0; i < n; ++i) for (let c = 0; c < channels; ++c) inter[i * channels + c] = out[c][i];
      parts.push(inter);
    } else {
      parts.push(out.slice());
    }
    at += len;
  }
  r.free();
  return concat(parts);
}

test('streaming in random blocks equals one call, bit for bit', () => {
  const next = random(20261225);
  // Ratios whose products with the frame count are not whole: there the
  // zero-order hold and linear may end a frame apart (zarvik.hpp).
  for (const [inRate, outRate] of [[44100, 48000], [48000, 16000], [8000, 44100]]) {
    for (const converter of CONVERTERS) {
      for (const channels of [1, 2, 3]) {
        const frames = 3001 + next(2000);
        const signal = makeSignal(frames, channels);
        const one = resample(signal, inRate, outRate, { converter, channels });
        assert.equal(one.length / channels, outputFrames(converter, channels, frames, outRate / inRate));
        for (const planar of [false, true]) {
          const streamed = stream(converter, channels, outRate / inRate, signal, planar, next);
          const at = firstDifference(streamed, one);
          assert.equal(at, -1, `${converter} ${channels} ch ${inRate}->${outRate} planar=${planar}: differs at ${at} of ${one.length}`);
        }
      }
    }
  }
});

test('planar resample() equals interleaved', () => {
  const signal = makeSignal(2000, 2);
  const left = signal.filter((_, i) => i % 2 === 0);
  const right = signal.filter((_, i) => i % 2 === 1);
  const inter = resample(signal, 44100, 22050, { converter: 'medium', channels: 2 });
  const [l, r] = resample([left, right], 44100, 22050, { converter: 'medium' });
  assert.equal(firstDifference(l, inter.filter((_, i) => i % 2 === 0)), -1);
  assert.equal(firstDifference(r, inter.filter((_, i) => i % 2 === 1)), -1);
});

test('a clone goes on as its source does', () => {
  const signal = makeSignal(4000, 2);
  for (const converter of CONVERTERS) {
    const a = new Resampler(converter, 2, 1.5);
    a.process(signal.subarray(0, 2 * 1500));
    const b = a.clone();
    const rest = signal.subarray(2 * 1500);
    const fromA = a.process(rest, { last: true }).slice();
    const fromB = b.process(rest, { last: true }).slice();
    assert.ok(fromA.length > 0);
    assert.equal(firstDifference(fromA, fromB), -1, converter);
    a.free();
    b.free();
  }
});

test('a ratio given with a block glides; setRatio steps; reset starts over', () => {
  const signal = makeSignal(3000, 1);
  const step = new Resampler('fastest', 1, 1);
  const glide = new Resampler('fastest', 1, 1);
  const fresh = new Resampler('fastest', 1, 2);
  step.process(signal.subarray(0, 1000));
  glide.process(signal.subarray(0, 1000));
  step.setRatio(2);
  const stepped = step.process(signal.subarray(1000), { last: true }).slice();
  const glided = glide.process(signal.subarray(1000), { last: true, ratio: 2 }).slice();
  assert.notEqual(firstDifference(stepped, glided), -1);
  // A glide across 2000 input frames from 1 to 2 makes fewer frames than a step to 2.
  assert.ok(glided.length < stepped.length, `${glided.length} < ${stepped.length}`);
  step.reset();
  step.setRatio(2);
  const again = step.process(signal, { last: true }).slice();
  assert.equal(firstDifference(again, fresh.process(signal, { last: true })), -1);
  for (const r of [step, glide, fresh]) r.free();
});

test('errors are RangeError or TypeError with the library messages', () => {
  const cases = [
    [() => new Resampler('cubic', 1, 1), RangeError, 'Bad converter number.'],
    [() => new Resampler(5, 1, 1), RangeError, 'Bad converter number.'],
    [() => new Resampler('best', 0, 1), RangeError, 'Channel count must be >= 1.'],
    [() => new Resampler('best', 129, 1), RangeError, 'Channel count must be >= 1.'],
    [() => new Resampler('zoh', 1, 257), RangeError, 'VEK ratio outside [1/256, 256] range.'],
    [() => new Resampler('zoh', 1, NaN), RangeError, 'VEK ratio outside [1/256, 256] range.'],
    [() => resample(new Float32Array(10), 44100, 100, {}), RangeError, 'VEK ratio outside [1/256, 256] range.'],
    [() => resample(new Float64Array(10), 44100, 48000), TypeError, /Float32Array/],
    [() => resample([new Float32Array(3), new Float32Array(4)], 1, 2), RangeError, /differ in length/],
    [() => resample(new Float32Array(3), 1, 2, { channels: 2 }), RangeError, /whole frames/],
    [() => new Resampler('linear', 1, 1).setRatio(1 / 512), RangeError, 'VEK ratio outside [1/256, 256] range.'],
  ];
  for (const [run, type, message] of cases) assert.throws(run, (e) => e instanceof type && (typeof message === 'string' ? e.message === message : message.test(e.message)), String(run));
  // A sinc stream that has ended makes nothing more until it is reset.
  const r = new Resampler('best', 1, 1);
  assert.equal(r.process(new Float32Array(1000).fill(0.5), { last: true }).length, 1000);
  assert.equal(r.process(new Float32Array(1000).fill(0.5), { last: true }).length, 0);
  r.reset();
  assert.equal(r.process(new Float32Array(1000).fill(0.5), { last: true }).length, 1000);
  r.free();
  assert.throws(() => r.process(new Float32Array(10)), { message: /freed/ });
});

test('free() returns every byte; steady streaming allocates nothing', () => {
  const before = heapInUse();
  const signal = makeSignal(1024, 2);
  const all = [];
  for (const converter of CONVERTERS) {
    for (const channels of [1, 2, 7]) {
      const r = new Resampler(converter, channels, 0.37);
      r.process(new Float32Array(512 * channels));
      all.push(r, r.clone());
    }
  }
  assert.ok(heapInUse() > before);
  for (const r of all) r.free();
  assert.equal(heapInUse(), before);
  resample(signal, 1, 3, { converter: 'best', channels: 2 });
  assert.equal(heapInUse(), before);

  // Blocks of one size at ratio 1 through linear: every call yields 128
  // frames, into the same returned array, with the heap unchanged.
  const r = new Resampler('linear', 2, 1);
  const block = signal.subarray(0, 256);
  const first = r.process(block);
  const heap = heapInUse();
  for (let i = 0; i < 100; ++i) assert.equal(r.process(block), first);
  assert.equal(first.length, 256);
  assert.equal(heapInUse(), heap);
  r.free();
  assert.equal(heapInUse(), before);
});

test('a forgotten Resampler is freed by the registry', { skip: typeof globalThis.gc !== 'function' && 'needs --expose-gc' }, async () => {
  const settle = async (until) => {
    for (let i = 0; i < 50 && !until(); ++i) {
      globalThis.gc();
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
  };
  await settle(() => false);  // what earlier tests left behind
  const before = heapInUse();
  (() => {
    for (let i = 0; i < 10; ++i) new Resampler('best', 2, 1).process(new Float32Array(64));
  })();
  assert.ok(heapInUse() > before);
  await settle(() => heapInUse() === before);
  assert.equal(heapInUse(), before);
});
