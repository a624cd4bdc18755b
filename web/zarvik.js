// zarvik for JavaScript: the library's WebAssembly module behind a small API.
//
//   import { load, resample, Resampler } from 'zarvik';
//   await load();                                   // once
//   const out = resample(input, 44100, 48000, { converter: 'best' });
//   const r = new Resampler('medium', 2, 48000 / 44100);
//   const block = r.process(chunk);                 // ... r.process(tail, { last: true })
//   r.free();
//
// Audio is 32-bit float: one interleaved Float32Array, or an array of one
// Float32Array per channel (planar). The module's output is the native
// library's, bit for bit. Nothing here allocates per call once a stream's
// block sizes are steady: the scratch buffers of a Resampler grow when a
// larger block arrives and are reused after that.

const CONVERTER_NAMES = ['best', 'medium', 'fastest', 'zoh', 'linear'];

// Library error codes (zarvik.h) that callers see.
const E_NOMEM = 1;
const E_RATIO = 6;
const E_CONVERTER = 10;
const E_CHANNELS = 11;
const RANGE_ERRORS = new Set([E_NOMEM, E_RATIO, E_CONVERTER, E_CHANNELS]);

// The smallest module with a SIMD128 instruction (v128.const, drop).
const SIMD_PROBE = new Uint8Array([
  0, 97, 115, 109, 1, 0, 0, 0, 1, 4, 1, 96, 0, 0, 3, 2, 1, 0, 10, 23, 1, 21, 0, 253, 12, 0, 0, 0, 0, 0, 0, 0, 0,
  0, 0, 0, 0, 0, 0, 0, 0, 26, 11,
]);

let lib = null;      // the loaded module's state (see start)
let loading = null;  // the promise of the first load()

/** Whether this engine runs WebAssembly SIMD128. */
export function simdSupported() {
  return typeof WebAssembly === 'object' && WebAssembly.validate(SIMD_PROBE);
}

// The module's one import: a notice that memory grew, which refresh()
// notices by itself.
const IMPORTS = { env: { emscripten_notify_memory_growth() {} } };

function start(instance, simd) {
  const x = instance.exports;
  x._initialize();
  const memory = x.memory;
  const state = {
    x,
    memory,
    simd,
    buffer: null,
    f32: null,
    f64: null,
    u8: null,
    // Two doubles: frames used and made of the last zw_process or zw_simple.
    counts: x.malloc(16),
  };
  refresh(state);
  state.messages = [];
  for (let code = 0; code <= 23; ++code) state.messages.push(cString(state, x.vek_strerror(code)));
  state.version = cString(state, x.vek_get_version());
  state.names = CONVERTER_NAMES.map((_, id) => cString(state, x.vek_get_name(id)));
  state.descriptions = CONVERTER_NAMES.map((_, id) => cString(state, x.vek_get_description(id)));
  return state;
}

// New views after the memory has grown (its old buffer is then detached).
function refresh(state) {
  if (state.buffer === state.memory.buffer) return;
  state.buffer = state.memory.buffer;
  state.f32 = new Float32Array(state.buffer);
  state.f64 = new Float64Array(state.buffer);
  state.u8 = new Uint8Array(state.buffer);
}

function cString(state, ptr) {
  refresh(state);
  let end = ptr;
  while (state.u8[end] !== 0) ++end;
  let s = '';
  for (let i = ptr; i < end; ++i) s += String.fromCharCode(state.u8[i]);
  return s;
}

function publicInfo(state) {
  return {
    version: state.version,
    simd: state.simd,
    converters: CONVERTER_NAMES.map((id, i) => ({ id: i, key: id, name: state.names[i], description: state.descriptions[i] })),
  };
}

function chooseModule(source, options) {
  const simd = options.simd ?? simdSupported();
  if (source === undefined) source = new URL(simd ? './zarvik.wasm' : './zarvik-portable.wasm', import.meta.url);
  return { source, simd };
}

async function bytesOf(source) {
  if (source instanceof WebAssembly.Module) return source;
  if (source instanceof ArrayBuffer || ArrayBuffer.isView(source)) return source;
  const url = source instanceof URL ? source : new URL(String(source), import.meta.url);
  if (url.protocol === 'file:') {
    const { readFile } = await import('node:fs/promises');
    return readFile(url);
  }
  const response = await fetch(url);
  if (!response.ok) throw new Error(`zarvik: cannot fetch ${url}: ${response.status}`);
  return response.arrayBuffer();
}

/**
 * Loads the module, once: later calls return the first call's result.
 * source: the module's bytes (ArrayBuffer or a typed array), a compiled
 * WebAssembly.Module, or its URL; by default zarvik.wasm beside this file,
 * or zarvik-portable.wasm where the engine lacks SIMD128.
 * options.simd: whether the given bytes are the SIMD module (for reports).
 */
export function load(source, options = {}) {
  if (loading) return loading;
  loading = (async () => {
    const chosen = chooseModule(source, options);
    const bytes = await bytesOf(chosen.source);
    const module = bytes instanceof WebAssembly.Module ? bytes : await WebAssembly.compile(bytes);
    lib = start(await WebAssembly.instantiate(module, IMPORTS), chosen.simd);
    return publicInfo(lib);
  })();
  loading.catch(() => {
    loading = null;
  });
  return loading;
}

/**
 * Loads the module from its bytes or a compiled module at once, without a
 * promise: for an AudioWorkletProcessor, which must be ready when its
 * constructor returns. A module already loaded is kept.
 */
export function loadSync(bytes, options = {}) {
  if (!lib) {
    const module = bytes instanceof WebAssembly.Module ? bytes : new WebAssembly.Module(bytes);
    lib = start(new WebAssembly.Instance(module, IMPORTS), options.simd ?? simdSupported());
    loading = Promise.resolve(publicInfo(lib));
  }
  return publicInfo(lib);
}

function loaded() {
  if (!lib) throw new Error('zarvik: call `await load()` first');
  return lib;
}

function libraryError(code) {
  const message = lib.messages[code] ?? `zarvik error ${code}`;
  const error = RANGE_ERRORS.has(code) ? new RangeError(message) : new Error(message);
  error.code = code;
  return error;
}

/** The converter id (0 to 4) of a name or id; RangeError for neither. */
export function converterId(converter) {
  if (typeof converter === 'string') {
    const id = CONVERTER_NAMES.indexOf(converter);
    if (id >= 0) return id;
  } else if (Number.isInteger(converter) && converter >= 0 && converter < CONVERTER_NAMES.length) {
    return converter;
  }
  throw libraryError(E_CONVERTER);
}

function checkRatio(ratio) {
  if (typeof ratio !== 'number' || !(ratio >= 1 / 256 && ratio <= 256)) throw libraryError(E_RATIO);
}

// The frames and channels of an input: an interleaved Float32Array (of
// `channels` channels) or an array of channel arrays.
function shapeOf(input, channels) {
  if (input instanceof Float32Array) {
    if (input.length % channels !== 0)
      throw new RangeError(`zarvik: ${input.length} samples are not whole frames of ${channels} channels`);
    return input.length / channels;
  }
  if (Array.isArray(input)) {
    if (input.length !== channels) throw new RangeError(`zarvik: ${input.length} channel arrays for ${channels} channels`);
    let frames = -1;
    for (const channel of input) {
      if (!(channel instanceof Float32Array)) throw new TypeError('zarvik: channel arrays must be Float32Array');
      if (frames >= 0 && channel.length !== frames) throw new RangeError('zarvik: channel arrays differ in length');
      frames = channel.length;
    }
    return frames < 0 ? 0 : frames;
  }
  throw new TypeError('zarvik: input must be a Float32Array or an array of Float32Array channels');
}

// Copies frames [from, from + count) of an input into the heap at `ptr`,
// interleaved. Plain loops: no views made per call.
function copyIn(state, input, channels, from, count, ptr) {
  const heap = state.f32;
  const at = ptr >> 2;
  if (input instanceof Float32Array) {
    const start = from * channels;
    const n = count * channels;
    for (let i = 0; i < n; ++i) heap[at + i] = input[start + i];
  } else {
    for (let c = 0; c < channels; ++c) {
      const channel = input[c];
      for (let i = 0; i < count; ++i) heap[at + i * channels + c] = channel[from + i];
    }
  }
}

// Copies `count` interleaved frames from the heap at `ptr` to an output at
// frame `to`.
function copyOut(state, ptr, count, channels, output, to) {
  const heap = state.f32;
  const at = ptr >> 2;
  if (output instanceof Float32Array) {
    const start = to * channels;
    const n = count * channels;
    for (let i = 0; i < n; ++i) output[start + i] = heap[at + i];
  } else {
    for (let c = 0; c < channels; ++c) {
      const channel = output[c];
      for (let i = 0; i < count; ++i) channel[to + i] = heap[at + i * channels + c];
    }
  }
}

/** Input frames a converter holds back while a stream goes on, at a ratio. */
export function heldBackFrames(converter, ratio) {
  return loaded().x.zw_held_back_frames(converterId(converter), ratio);
}

/** Input frames by which a converter's output lags its input: 0 for sinc, 1 for zero-order hold and linear. */
export function delayFrames(converter) {
  return loaded().x.zw_delay_frames(converterId(converter));
}

/** Output frames that converting `inputFrames` frames in one call makes. */
export function outputFrames(converter, channels, inputFrames, ratio) {
  const state = loaded();
  return state.x.zw_output_frames(converterId(converter), channels, inputFrames, ratio);
}

/**
 * Converts a whole signal from inRate to outRate in one call: output of
 * exactly outputFrames(converter, channels, frames, outRate / inRate)
 * frames, in the input's shape. options.converter: a name ('best',
 * 'medium', 'fastest', 'zoh', 'linear') or id; 'best' by default.
 * options.channels: the channel count of an interleaved input (1 by default).
 */
export function resample(input, inRate, outRate, options = {}) {
  const state = loaded();
  const converter = converterId(options.converter ?? 'best');
  const channels = Array.isArray(input) ? input.length : options.channels ?? 1;
  if (!Number.isInteger(channels) || channels < 1) throw libraryError(E_CHANNELS);
  const ratio = outRate / inRate;
  checkRatio(ratio);
  const frames = shapeOf(input, channels);
  const expected = frames > 0 ? state.x.zw_output_frames(converter, channels, frames, ratio) : 0;
  const room = expected + 4;
  const x = state.x;
  const inPtr = x.malloc(Math.max(1, frames) * channels * 4);
  const outPtr = inPtr ? x.malloc(room * channels * 4) : 0;
  if (!inPtr || !outPtr) {
    if (inPtr) x.free(inPtr);
    throw libraryError(E_NOMEM);
  }
  try {
    refresh(state);
    copyIn(state, input, channels, 0, frames, inPtr);
    const error = x.zw_simple(inPtr, frames, outPtr, room, ratio, converter, channels, state.counts);
    if (error !== 0) throw libraryError(error);
    refresh(state);
    const made = state.f64[(state.counts >> 3) + 1];
    const output = Array.isArray(input)
      ? Array.from({ length: channels }, () => new Float32Array(made))
      : new Float32Array(made * channels);
    copyOut(state, outPtr, made, channels, output, 0);
    return output;
  } finally {
    x.free(outPtr);
    x.free(inPtr);
  }
}

// What a forgotten Resampler leaves for the registry to free.
const registry =
  typeof FinalizationRegistry === 'function'
    ? new FinalizationRegistry((held) => releaseHeld(held))
    : { register() {}, unregister() {} };

function releaseHeld(held) {
  if (!held.state) return;
  const x = held.lib.x;
  x.vek_delete(held.state);
  if (held.inPtr) x.free(held.inPtr);
  if (held.outPtr) x.free(held.outPtr);
  held.state = 0;
  held.inPtr = 0;
  held.outPtr = 0;
}

const NO_OPTIONS = Object.freeze({});
const ADOPT = Symbol('zarvik state');
const LAST = Object.freeze({ last: true });

/**
 * One stream through one converter. process() takes each block of input
 * and returns every output frame it yields, in the input's shape; the
 * returned arrays are the resampler's own, valid until its next call (copy
 * them to keep them). The ratio is the output rate over the input rate.
 */
export class Resampler {
  constructor(converter, channels, ratio = 1, adopted = undefined) {
    const state = loaded();
    this.converter = converterId(converter);
    if (!Number.isInteger(channels) || channels < 1) throw libraryError(E_CHANNELS);
    checkRatio(ratio);
    this.channels = channels;
    this.ratio = ratio;
    this.inputUsed = 0;
    const x = state.x;
    // A state made by clone(), handed over with this module's own key.
    let handle = adopted?.[ADOPT] ?? 0;
    if (!handle) {
      const errorPtr = state.counts;  // an int32 out-pointer, briefly
      handle = x.vek_new(this.converter, channels, errorPtr);
      if (!handle) {
        refresh(state);
        throw libraryError(new Int32Array(state.buffer, errorPtr, 1)[0]);
      }
    }
    this._lib = state;
    this._held = { lib: state, state: handle, inPtr: 0, inFrames: 0, outPtr: 0, outFrames: 0 };
    // Output scratch in JS, and the views of it handed out, by length.
    this._out = null;
    this._views = new Map();
    registry.register(this, this._held, this);
  }

  _handle() {
    if (!this._held.state) throw new Error('zarvik: this Resampler has been freed');
    return this._held.state;
  }

  /** Input frames by which output lags input (0 sinc, 1 zero-order hold and linear). */
  get delay() {
    return this._lib.x.zw_delay_frames(this.converter);
  }

  /** Input frames the converter holds back while the stream goes on, at the ratio in force. */
  get heldBackFrames() {
    return this._lib.x.zw_held_back_frames(this.converter, this.ratio);
  }

  // Heap room for `inFrames` input and `outFrames` output frames, grown
  // (never shrunk) as blocks need.
  _reserve(inFrames, outFrames) {
    const held = this._held;
    const x = this._lib.x;
    const bytes = this.channels * 4;
    if (inFrames > held.inFrames) {
      const frames = Math.max(inFrames, 2 * held.inFrames, 256);
      const ptr = x.malloc(frames * bytes);
      if (!ptr) throw libraryError(E_NOMEM);
      if (held.inPtr) x.free(held.inPtr);
      held.inPtr = ptr;
      held.inFrames = frames;
    }
    if (outFrames > held.outFrames) {
      const frames = Math.max(outFrames, 2 * held.outFrames, 256);
      const ptr = x.malloc(frames * bytes);
      if (!ptr) throw libraryError(E_NOMEM);
      if (held.outPtr) x.free(held.outPtr);
      held.outPtr = ptr;
      held.outFrames = frames;
    }
  }

  /**
   * Converts frames [offset, offset + count) of `input` and writes the
   * output to `output` (the same shape) from frame `at` on, as far as it
   * has room: the lowest-level call, allocating nothing. Returns the
   * output frames written; `inputUsed` then holds the input frames taken.
   * options: last (no input follows), ratio (glide to it across this call).
   */
  processInto(input, offset, count, output, at, room, options = NO_OPTIONS) {
    const handle = this._handle();
    const state = this._lib;
    const x = state.x;
    const channels = this.channels;
    const last = options.last ? 1 : 0;
    if (options.ratio !== undefined) {
      checkRatio(options.ratio);
      this.ratio = options.ratio;
    }
    this._reserve(Math.min(count, 4096), Math.min(room, 8192));
    const held = this._held;
    let used = 0;
    let made = 0;
    for (;;) {
      const block = Math.min(count - used, held.inFrames);
      const space = Math.min(room - made, held.outFrames);
      refresh(state);
      copyIn(state, input, channels, offset + used, block, held.inPtr);
      const blockLast = last && used + block === count ? 1 : 0;
      const error = x.zw_process(handle, held.inPtr, block, held.outPtr, space, blockLast, this.ratio, state.counts);
      if (error !== 0) throw libraryError(error);
      refresh(state);
      const c = state.counts >> 3;
      const blockUsed = state.f64[c];
      const blockMade = state.f64[c + 1];
      copyOut(state, held.outPtr, blockMade, channels, output, at + made);
      used += blockUsed;
      made += blockMade;
      if (made === room) break;
      if (blockUsed === 0 && blockMade === 0) break;
      if (used === count && !blockLast) break;
    }
    this.inputUsed = used;
    return made;
  }

  /**
   * Converts one block and returns all the output it yields (with
   * options.last, all the rest of the stream's output). The result is the
   * resampler's own array (or channel arrays), valid until its next call.
   * options: last, ratio (glide from the ratio in force to this one across
   * the block).
   */
  process(input, options = NO_OPTIONS) {
    const channels = this.channels;
    const frames = shapeOf(input, channels);
    if (options.ratio !== undefined) checkRatio(options.ratio);
    const ratio = options.ratio ?? this.ratio;
    // Room for this block's frames at the larger of the two ratios, the
    // frames the converter held back, and a margin; grown if short.
    let room = Math.ceil(frames * Math.max(ratio, this.ratio)) + Math.ceil(this.heldBackFrames * 2 * Math.max(ratio, 1)) + 16;
    const planar = Array.isArray(input);
    let made = 0;
    let used = 0;
    let callOptions = options;
    for (;;) {
      const out = this._scratch(made + room, planar);
      const got = this.processInto(input, used, frames - used, out, made, room, callOptions);
      made += got;
      used += this.inputUsed;
      if (got < room) break;  // room to spare: the input is taken and what it yields is out
      room = Math.max(2 * room, 256);
      callOptions = options.last ? LAST : NO_OPTIONS;  // the glide is done
    }
    return this._view(made, planar);
  }

  // Output frames the scratch holds.
  _capacity() {
    return this._out === null ? 0 : this._outPlanar ? this._out[0].length : this._out.length / this.channels;
  }

  // Output scratch of at least `frames` frames, its content kept.
  _scratch(frames, planar) {
    if (this._out !== null && this._outPlanar === planar && this._capacity() >= frames) return this._out;
    const size = Math.max(frames, 2 * this._capacity(), 256);
    const old = this._out;
    const oldPlanar = this._outPlanar;
    const keep = this._capacity();
    if (planar) {
      this._out = Array.from({ length: this.channels }, (_, c) => {
        const a = new Float32Array(size);
        if (old && oldPlanar) a.set(old[c].subarray(0, keep));
        return a;
      });
    } else {
      this._out = new Float32Array(size * this.channels);
      if (old && !oldPlanar) this._out.set(old.subarray(0, keep * this.channels));
    }
    this._outPlanar = planar;
    this._views.clear();
    return this._out;
  }

  // The first `frames` frames of the scratch, as a cached view.
  _view(frames, planar) {
    if (this._out === null || this._outPlanar !== planar) this._scratch(frames, planar);
    let view = this._views.get(frames);
    if (view === undefined) {
      if (this._views.size >= 16) this._views.clear();
      view = planar ? this._out.map((a) => a.subarray(0, frames)) : this._out.subarray(0, frames * this.channels);
      this._views.set(frames, view);
    }
    return view;
  }

  /** Sets the ratio in force: the next block converts at it from its first frame (no glide). */
  setRatio(ratio) {
    checkRatio(ratio);
    const error = this._lib.x.vek_set_ratio(this._handle(), ratio);
    if (error !== 0) throw libraryError(error);
    this.ratio = ratio;
  }

  /** Back to the state after creation (history, position and ratio cleared). */
  reset() {
    const error = this._lib.x.vek_reset(this._handle());
    if (error !== 0) throw libraryError(error);
  }

  /** An independent copy with the same history. */
  clone() {
    const state = this._lib;
    const handle = state.x.vek_clone(this._handle(), state.counts);
    if (!handle) {
      refresh(state);
      throw libraryError(new Int32Array(state.buffer, state.counts, 1)[0]);
    }
    return new Resampler(this.converter, this.channels, this.ratio, { [ADOPT]: handle });
  }

  /** Releases the state and its buffers now; the resampler is unusable after. */
  free() {
    registry.unregister(this);
    releaseHeld(this._held);
    this._out = null;
    this._views.clear();
  }
}

// One of the library's sample-format functions over a whole array, through
// a heap buffer of the call's own.
function convertSamples(name, input, Out, bytesOut) {
  const state = loaded();
  const x = state.x;
  const n = input.length;
  const inPtr = x.malloc(Math.max(1, n * input.BYTES_PER_ELEMENT));
  const outPtr = inPtr ? x.malloc(Math.max(1, n * bytesOut)) : 0;
  if (!inPtr || !outPtr) {
    if (inPtr) x.free(inPtr);
    throw libraryError(E_NOMEM);
  }
  try {
    refresh(state);
    new input.constructor(state.buffer, inPtr, n).set(input);
    x[name](inPtr, outPtr, n);
    refresh(state);
    return new Out(state.buffer, outPtr, n).slice();
  } finally {
    x.free(outPtr);
    x.free(inPtr);
  }
}

/** Float samples to signed 16-bit: x * 32768 clipped, nearest with ties to even; NaN gives 0. */
export function floatToShort(input) {
  return convertSamples('vek_float_to_short_array', checkSamples(input, Float32Array), Int16Array, 2);
}
/** Signed 16-bit samples to float, exactly: x / 32768. */
export function shortToFloat(input) {
  return convertSamples('vek_short_to_float_array', checkSamples(input, Int16Array), Float32Array, 4);
}
/** Float samples to signed 32-bit: x * 2^31 clipped, nearest with ties to even; NaN gives 0. */
export function floatToInt(input) {
  return convertSamples('vek_float_to_int_array', checkSamples(input, Float32Array), Int32Array, 4);
}
/** Signed 32-bit samples to float: x / 2^31, nearest float. */
export function intToFloat(input) {
  return convertSamples('vek_int_to_float_array', checkSamples(input, Int32Array), Float32Array, 4);
}

function checkSamples(input, Type) {
  if (!(input instanceof Type)) throw new TypeError(`zarvik: samples must be a ${Type.name}`);
  return input;
}

/** The library's version string and the loaded module's flavour. */
export function info() {
  return publicInfo(loaded());
}

/** Bytes of the module's heap held by live allocations (for leak checks). */
export function heapInUse() {
  return loaded().x.zw_heap_in_use();
}

export const converters = Object.freeze([...CONVERTER_NAMES]);

/**
 * Browser helper: adds zarvik-worklet.js to an audio context and makes a
 * node of its "zarvik" processor, handing it the module's bytes (fetched
 * beside this file unless options.module gives them). options: the
 * processorOptions of zarvik-worklet.js (converter, channels, mode,
 * outputRate, inputRate, chunkFrames, input, chunks, last), and simd,
 * moduleUrl, workletUrl. A capture node has one input and no output (the
 * browser runs it without a connection onwards); a render node has no
 * input and one output.
 */
export async function createWorkletNode(context, options = {}) {
  const simd = options.simd ?? simdSupported();
  let bytes = options.module;
  if (bytes === undefined) {
    const url = options.moduleUrl ?? new URL(simd ? './zarvik.wasm' : './zarvik-portable.wasm', import.meta.url);
    const response = await fetch(url);
    if (!response.ok) throw new Error(`zarvik: cannot fetch ${url}: ${response.status}`);
    bytes = await response.arrayBuffer();
  }
  await context.audioWorklet.addModule(options.workletUrl ?? new URL('./zarvik-worklet.js', import.meta.url));
  const channels = options.channels ?? 1;
  const render = options.mode === 'render';
  const { simd: _s, moduleUrl: _m, workletUrl: _w, module: _b, ...settings } = options;
  return new AudioWorkletNode(context, 'zarvik', {
    numberOfInputs: render ? 0 : 1,
    numberOfOutputs: render ? 1 : 0,
    outputChannelCount: render ? [channels] : [],
    channelCount: channels,
    channelCountMode: 'explicit',
    channelInterpretation: 'speakers',
    processorOptions: { ...settings, module: bytes, simd },
  });
}
