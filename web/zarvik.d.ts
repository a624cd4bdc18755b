// Types of zarvik.js.

/** A converter by name, or its id 0 to 4 (best, medium, fastest, zoh, linear). */
export type Converter = 'best' | 'medium' | 'fastest' | 'zoh' | 'linear' | 0 | 1 | 2 | 3 | 4;

/** Interleaved frames, or one array per channel. */
export type Audio = Float32Array | Float32Array[];

export interface ConverterInfo {
  id: number;
  key: string;
  name: string;
  description: string;
}

export interface LibraryInfo {
  /** The library's version string, "libzarvik-0.2.2 ...". */
  version: string;
  /** Whether the SIMD128 module was loaded. */
  simd: boolean;
  converters: ConverterInfo[];
}

export interface LoadOptions {
  /** Whether given bytes are the SIMD module; picks the default module otherwise. */
  simd?: boolean;
}

/** Loads the module once; later calls return the first call's result. */
export function load(
  source?: ArrayBuffer | ArrayBufferView | WebAssembly.Module | URL | string,
  options?: LoadOptions,
): Promise<LibraryInfo>;
/** Loads the module from bytes without a promise (for an AudioWorkletProcessor). */
export function loadSync(bytes: ArrayBuffer | ArrayBufferView | WebAssembly.Module, options?: LoadOptions): LibraryInfo;
/** Whether this engine runs WebAssembly SIMD128. */
export function simdSupported(): boolean;
export function info(): LibraryInfo;
/** Bytes of the module's heap held by live allocations. */
export function heapInUse(): number;
/** The converter id of a name or id; RangeError for neither. */
export function converterId(converter: Converter): number;
export const converters: readonly ['best', 'medium', 'fastest', 'zoh', 'linear'];

/** Output frames that converting inputFrames frames in one call makes (0 for bad arguments). */
export function outputFrames(converter: Converter, channels: number, inputFrames: number, ratio: number): number;
/** Input frames a converter holds back while a stream goes on. */
export function heldBackFrames(converter: Converter, ratio: number): number;
/** Input frames by which output lags input: 0 for sinc, 1 for zero-order hold and linear. */
export function delayFrames(converter: Converter): number;

/** Float samples to signed 16-bit: x * 32768 clipped, nearest with ties to even; NaN gives 0. */
export function floatToShort(input: Float32Array): Int16Array;
/** Signed 16-bit samples to float, exactly: x / 32768. */
export function shortToFloat(input: Int16Array): Float32Array;
/** Float samples to signed 32-bit: x * 2^31 clipped, nearest with ties to even; NaN gives 0. */
export function floatToInt(input: Float32Array): Int32Array;
/** Signed 32-bit samples to float: x / 2^31, nearest float. */
export function intToFloat(input: Int32Array): Float32Array;

export interface ResampleOptions {
  /** 'best' by default. */
  converter?: Converter;
  /** Channels of an interleaved input; 1 by default. */
  channels?: number;
}

/**
 * Converts a whole signal from inRate to outRate: exactly
 * outputFrames(converter, channels, frames, outRate / inRate) frames, in the
 * input's shape (a new array).
 */
export function resample(input: Float32Array, inRate: number, outRate: number, options?: ResampleOptions): Float32Array;
export function resample(input: Float32Array[], inRate: number, outRate: number, options?: ResampleOptions): Float32Array[];

export interface ProcessOptions {
  /** No input follows this block: the output is drained. */
  last?: boolean;
  /** A new ratio; the conversion glides to it across this block. */
  ratio?: number;
}

/** One stream through one converter. */
export class Resampler {
  /** ratio: output rate / input rate, 1/256 to 256. */
  constructor(converter: Converter, channels: number, ratio?: number);
  readonly converter: number;
  readonly channels: number;
  /** The ratio in force. */
  ratio: number;
  /** Input frames taken by the last processInto call. */
  inputUsed: number;
  /** Input frames by which output lags input. */
  readonly delay: number;
  /** Input frames held back while the stream goes on, at the ratio in force. */
  readonly heldBackFrames: number;
  /**
   * Converts one block; returns all output it yields, in the input's shape.
   * The result is the resampler's own array, valid until its next call.
   */
  process(input: Float32Array, options?: ProcessOptions): Float32Array;
  process(input: Float32Array[], options?: ProcessOptions): Float32Array[];
  /**
   * Converts input frames [offset, offset + count) into output from frame at
   * on, at most room frames; returns the frames written, inputUsed the frames
   * taken. Allocates nothing.
   */
  processInto<T extends Audio>(input: T, offset: number, count: number, output: T, at: number, room: number,
    options?: ProcessOptions): number;
  /** Sets the ratio in force: no glide to it. */
  setRatio(ratio: number): void;
  reset(): void;
  clone(): Resampler;
  /** Releases the state now (a FinalizationRegistry frees forgotten ones). */
  free(): void;
}

export interface WorkletNodeOptions {
  converter?: Converter;
  channels?: number;
  /** 'capture' (default): input at the context's rate, chunks at outputRate through the port.
   *  'render': input through the port at inputRate, output at the context's rate. */
  mode?: 'capture' | 'render';
  inputRate?: number;
  outputRate?: number;
  chunkFrames?: number;
  input?: Float32Array[];
  chunks?: Float32Array[][];
  last?: boolean;
  simd?: boolean;
  module?: ArrayBuffer | WebAssembly.Module;
  moduleUrl?: string | URL;
  workletUrl?: string | URL;
}

/** Adds zarvik-worklet.js to a context and makes a "zarvik" AudioWorkletNode. */
export function createWorkletNode(context: BaseAudioContext, options?: WorkletNodeOptions): Promise<AudioWorkletNode>;
