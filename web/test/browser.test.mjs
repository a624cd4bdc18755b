// Headless Chromium renders a 44.1 kHz signal through zarvik-worklet.js in an
// OfflineAudioContext at 48 kHz, for every converter; the samples must
// equal, bit for bit, the native library driven in the same blocks
// (test/native/render_quanta.cpp). Then a screenshot of the demo page
// (examples/web/) after it converted a generated tone, kept as an artefact.
//
//   ZARVIK_RENDER_QUANTA=path/to/render_quanta ZARVIK_ARTEFACTS=dir \
//   CHROMIUM=/usr/bin/chromium node --test web/test/browser.test.mjs
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { serve } from './server.mjs';
import { BUILD_DIR, FLAVOUR, WEB_DIR, firstDifference, loadZarvik, makeSignal } from './support.mjs';

const NATIVE = process.env.ZARVIK_RENDER_QUANTA;
const ARTEFACTS = process.env.ZARVIK_ARTEFACTS ?? path.join(BUILD_DIR, 'artefacts');
const CHROMIUM = process.env.CHROMIUM ?? '/usr/bin/chromium';
const skip = !NATIVE && 'ZARVIK_RENDER_QUANTA (the native render_quanta program) not given';

const IN_RATE = 44100;
const OUT_RATE = 48000;
const CHANNELS = 2;
const CHUNK = 441;  // 10 ms of input per message
const INPUT = makeSignal(IN_RATE, CHANNELS);  // one second
// The whole output and the drained tail, then silence.
const FRAMES_OUT = OUT_RATE + 1024;

let browser = null;
let site = null;

before(async () => {
  if (skip) return;
  const { default: puppeteer } = await import('puppeteer-core');
  site = await serve({
    root: path.resolve(WEB_DIR, '..'),
    packageDir: path.join(BUILD_DIR, 'package'),
    routes: {
      '/input.f32': async () => Buffer.from(INPUT.buffer),
    },
  });
  const root = typeof process.getuid === 'function' && process.getuid() === 0;
  browser = await puppeteer.launch({
    executablePath: CHROMIUM,
    headless: true,
    // A fake microphone (a tone of beeps) for the microphone page.
    args: [...(root ? ['--no-sandbox'] : []), '--autoplay-policy=no-user-gesture-required', '--mute-audio',
      '--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream'],
  });
});

after(async () => {
  if (browser) await browser.close();
  if (site) site.server.close();
});

function nativeRender(converter, change) {
  const args = [converter, CHANNELS, IN_RATE, OUT_RATE, CHUNK, FRAMES_OUT, ...(change ? [change.quantum, change.inputRate] : [])];
  const out = execFileSync(NATIVE, args.map(String), { input: Buffer.from(INPUT.buffer), maxBuffer: 64 << 20 });
  return new Float32Array(out.buffer, out.byteOffset, out.byteLength / 4);
}

test('the worklet in an OfflineAudioContext renders the native streaming output, bit for bit', { skip }, async () => {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
  await page.goto(`${site.origin}/web/test/browser/render.html`);
  await page.waitForFunction('window.ready === true');
  // Every converter with this run's module, two with the other one.
  const cases = [...['best', 'medium', 'fastest', 'zoh', 'linear'].map((c, id) => [id, c, FLAVOUR === 'simd']),
    [0, 'best', FLAVOUR !== 'simd'], [4, 'linear', FLAVOUR !== 'simd']];
  for (const [id, converter, simd] of cases) {
    const result = await page.evaluate((c) => window.renderCase(c), {
      converter, channels: CHANNELS, inRate: IN_RATE, outRate: OUT_RATE, chunk: CHUNK, framesOut: FRAMES_OUT, simd,
    });
    const bytes = Buffer.from(result.samples, 'base64');
    const rendered = new Float32Array(bytes.buffer, bytes.byteOffset, bytes.byteLength / 4);
    const native = nativeRender(id);
    assert.equal(rendered.length, native.length);
    const at = firstDifference(rendered, native);
    assert.equal(at, -1, `${converter} (simd ${simd}): sample ${at} (frame ${Math.floor(at / CHANNELS)}) differs: ${rendered[at]} != ${native[at]}`);
    // Not silence: about a second of output frames, then the drained stream.
    let nonzero = 0;
    for (let i = 0; i < rendered.length; i += CHANNELS) if (rendered[i] !== 0) ++nonzero;
    assert.ok(nonzero > OUT_RATE * 0.99, `${converter}: ${nonzero} frames of sound`);
    const ready = result.messages.find((m) => m.type === 'ready');
    assert.equal(ready?.simd, simd);
    assert.ok(result.messages.some((m) => m.type === 'ended'), `${converter}: no 'ended' message`);
  }
  assert.deepEqual(errors, []);
  await page.close();
});

test('a change of rate glides in the worklet as in the native library', { skip }, async () => {
  const page = await browser.newPage();
  await page.goto(`${site.origin}/web/test/browser/render.html`);
  await page.waitForFunction('window.ready === true');
  // After 100 quanta the input is taken as 32 kHz: ratio 1.5 instead of 48/44.1.
  const change = { quantum: 100, inputRate: 32000 };
  for (const [id, converter] of [[1, 'medium'], [4, 'linear']]) {
    const result = await page.evaluate((c) => window.renderCase(c), {
      converter, channels: CHANNELS, inRate: IN_RATE, outRate: OUT_RATE, chunk: CHUNK, framesOut: FRAMES_OUT,
      simd: FLAVOUR === 'simd', change,
    });
    const bytes = Buffer.from(result.samples, 'base64');
    const rendered = new Float32Array(bytes.buffer, bytes.byteOffset, bytes.byteLength / 4);
    const native = nativeRender(id, change);
    assert.equal(firstDifference(rendered, native), -1, converter);
    // Not the constant-rate output from the change on.
    const constant = nativeRender(id);
    const at = firstDifference(rendered, constant);
    assert.ok(at >= 100 * 128 * CHANNELS && at < 101 * 128 * CHANNELS, `${converter}: first change at ${at}`);
    const held = result.messages.find((m) => m.type === 'held');
    assert.equal(held.ratio, 1.5);
  }
  await page.close();
});

// The microphone pattern: input at the context's rate to 16 kHz chunks.
// Streamed in render quanta, the sinc output is the one-shot output less
// the frames still held back when the rendering ended.
test('the worklet in capture mode sends 16 kHz chunks of the one-shot output', { skip }, async () => {
  const zarvik = await loadZarvik();
  const mono = INPUT;  // /input.f32 taken as one channel at 48 kHz
  const page = await browser.newPage();
  await page.goto(`${site.origin}/web/test/browser/render.html`);
  await page.waitForFunction('window.ready === true');
  const result = await page.evaluate((c) => window.captureCase(c), {
    converter: 'medium', inRate: 48000, outRate: 16000, chunkFrames: 320, simd: FLAVOUR === 'simd',
  });
  const bytes = Buffer.from(result.samples, 'base64');
  const captured = new Float32Array(bytes.buffer, bytes.byteOffset, bytes.byteLength / 4);
  const whole = zarvik.resample(mono, 48000, 16000, { converter: 'medium' });
  assert.ok(result.sizes.every((n) => n === 320), 'whole chunks only before the flush');
  // All but the frames held back (and the chunk being filled) have come.
  const held = zarvik.heldBackFrames('medium', 1 / 3) / 3;
  assert.ok(captured.length >= whole.length - held - 320 - 1, `${captured.length} of ${whole.length}`);
  assert.equal(firstDifference(captured, whole.subarray(0, captured.length)), -1);
  await page.close();
});

test('the demo page converts a tone with every converter (screenshot kept)', { skip }, async () => {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.setViewport({ width: 1100, height: 900 });
  await page.goto(`${site.origin}/examples/web/`);
  await page.waitForFunction('window.demoReady === true');
  await page.click('#tone');
  await page.waitForFunction('document.querySelectorAll("#results .result").length === 5', { timeout: 60000 });
  const rows = await page.$$eval('#results .result', (els) => els.map((e) => e.dataset.frames));
  assert.deepEqual(rows.length, 5);
  await mkdir(ARTEFACTS, { recursive: true });
  const file = path.join(ARTEFACTS, 'demo-page.png');
  await writeFile(file, await page.screenshot({ fullPage: true }));
  console.log(`# screenshot: ${file}`);
  assert.deepEqual(errors, []);
  await page.close();
});

test('the microphone page sends 16 kHz chunks from a live AudioContext', { skip }, async () => {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(`${site.origin}/examples/web/microphone.html`);
  await page.click('#start');
  await page.waitForFunction('Number(document.getElementById("status").dataset.chunks) >= 10', { timeout: 20000 });
  await page.click('#stop');
  await page.waitForFunction('!document.getElementById("save").hidden', { timeout: 20000 });
  const status = await page.$eval('#status', (e) => e.textContent);
  assert.match(status, /Context at \d+ Hz; \d+ chunks/);
  await page.screenshot({ path: path.join(ARTEFACTS, 'microphone-page.png') });
  assert.deepEqual(errors, []);
  await page.close();
});
