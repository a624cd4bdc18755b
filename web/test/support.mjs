// What the tests share: where the build is, the module loaded once, the
// digest's test signal and hash, and exact comparison of float arrays.
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const WEB_DIR = path.resolve(here, '..');
// The web build tree (web/CMakeLists.txt), and the native digest's output.
export const BUILD_DIR = process.env.ZARVIK_WEB_BUILD ?? path.resolve(WEB_DIR, '../build-ci/web');
export const NATIVE_DIGEST = process.env.ZARVIK_NATIVE_DIGEST;
export const FLAVOUR = process.env.ZARVIK_WEB_FLAVOUR ?? 'simd';

export async function loadZarvik() {
  const zarvik = await import(path.join(WEB_DIR, 'zarvik.js'));
  const file = FLAVOUR === 'simd' ? 'zarvik.wasm' : 'zarvik-portable.wasm';
  await zarvik.load(await readFile(path.join(BUILD_DIR, file)), { simd: FLAVOUR === 'simd' });
  return zarvik;
}

// FNV-1a 64 over the bytes of each float's bit pattern, least significant
// byte first, as tools/digest.cpp.
export function fnv1a64(floats) {
  const bytes = new Uint8Array(floats.buffer, floats.byteOffset, floats.byteLength);
  // The 64-bit hash as two 32-bit halves; the prime is 2^40 + 0x1b3.
  let hi = 0xcbf29ce4;
  let lo = 0x84222325;
  for (let i = 0; i < bytes.length; ++i) {
    lo = (lo ^ bytes[i]) >>> 0;
    const t = lo * 0x1b3;  // below 2^41: exact
    hi = (Math.imul(hi, 0x1b3) + Math.floor(t / 4294967296) + ((lo << 8) >>> 0)) >>> 0;
    lo = t >>> 0;
  }
  return hi.toString(16).padStart(8, '0') + lo.toString(16).padStart(8, '0');
}

// tools/digest.cpp's make_signal: a parabolic tone plus LCG noise per
// channel, every sample an exact float.
export function makeSignal(frames, channels) {
  const out = new Float32Array(frames * channels);
  const M64 = (1n << 64n) - 1n;
  for (let c = 0; c < channels; ++c) {
    const step = (13315000 + c * 220000000) >>> 0;
    let phase = Math.imul(c, 0x9e3779b9) >>> 0;
    let lcg = 0x853c49e6748fea9bn + BigInt(c);
    for (let i = 0; i < frames; ++i) {
      const signedPhase = phase | 0;
      const mag = Math.abs(signedPhase);
      const hump = Number((BigInt(mag) * (2n ** 31n - BigInt(mag))) >> 36n);
      const tone = signedPhase < 0 ? -hump : hump;
      lcg = (lcg * 6364136223846793005n + 1442695040888963407n) & M64;
      const noise = Number(lcg >> 40n) - 2 ** 23;
      const sample = Math.trunc(tone / 2) + Math.trunc(noise / 4);
      out[i * channels + c] = sample / 16777216;
      phase = (phase + step) >>> 0;
    }
  }
  return out;
}

// A seeded generator for chunk sizes (xorshift32).
export function random(seed) {
  let s = seed >>> 0 || 1;
  return (n) => {
    s ^= s << 13;
    s >>>= 0;
    s ^= s >>> 17;
    s ^= s << 5;
    s >>>= 0;
    return s % n;
  };
}

// The index of the first sample whose bits differ, or -1 (lengths too).
export function firstDifference(a, b) {
  const x = new Uint32Array(a.buffer, a.byteOffset, a.length);
  const y = new Uint32Array(b.buffer, b.byteOffset, b.length);
  const n = Math.min(x.length, y.length);
  for (let i = 0; i < n; ++i) if (x[i] !== y[i]) return i;
  return x.length === y.length ? -1 : n;
}

export function concat(parts) {
  const total = parts.reduce((n, p) => n + p.length, 0);
  const out = new Float32Array(total);
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}
