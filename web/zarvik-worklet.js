// zarvik-worklet.js: an AudioWorkletProcessor ("zarvik") that converts audio
// with the zarvik module, inside the audio rendering thread. It needs no
// SharedArrayBuffer (and so no cross-origin isolation): the module's bytes
// and the settings come in processorOptions, audio in and out through the
// node and its port.
//
// processorOptions:
//   module      the bytes of zarvik.wasm (ArrayBuffer) or a WebAssembly.Module
//   simd        whether those bytes are the SIMD build (reported back only)
//   converter   'best', 'medium', 'fastest', 'zoh', 'linear' or 0 to 4 ('medium')
//   channels    channels converted (1); make the node with channelCount the
//               same and channelCountMode 'explicit', so that the browser mixes
//               its input to that count
//   mode        'capture': the node's input, at the context's rate, converted to
//               outputRate, leaves through the port in chunks (speech at 16 kHz).
//               'render': input given through the port (and input below) at
//               inputRate, converted to the context's rate, leaves through the
//               node's output: playback of a file at its own rate.
//   inputRate   render mode: the rate of the given input (a quantum with no
//               input queued yet is silence: post input ahead of time)
//   outputRate  capture mode: the rate of the chunks sent
//   chunkFrames capture mode: frames per chunk sent (outputRate / 50: 20 ms)
//   input       render mode: the first input, an array of channel arrays
//   chunks      render mode: or the first input as several such arrays
//   last        render mode: no input follows these
//
// Messages in (node.port.postMessage):
//   { type: 'input', channels: Float32Array[], last }   render mode: more input
//   { type: 'rate', inputRate } or { type: 'rate', outputRate }
//        a new rate; the conversion glides to it across the next block
//   { type: 'flush' }   capture mode: the end of the input; the rest is sent
// Messages out (node.port.onmessage):
//   { type: 'ready', version, simd, heldBackFrames, delay, ratio }
//   { type: 'held', heldBackFrames, ratio }   after each change of rate
//   { type: 'chunk', channels: Float32Array[], frames }   capture mode
//   { type: 'ended', frames }   the stream is drained (frames: output in all)
//   { type: 'error', message }
import { Resampler, converterId, heldBackFrames, loadSync } from './zarvik.js';

const QUANTUM = 128;

class ZarvikProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const o = options.processorOptions ?? {};
    this.failed = false;
    try {
      const info = loadSync(o.module, { simd: o.simd });
      this.mode = o.mode === 'render' ? 'render' : 'capture';
      this.channels = o.channels ?? 1;
      this.inputRate = this.mode === 'render' ? o.inputRate ?? sampleRate : sampleRate;
      this.outputRate = this.mode === 'capture' ? o.outputRate ?? sampleRate : sampleRate;
      this.resampler = new Resampler(converterId(o.converter ?? 'medium'), this.channels, this.outputRate / this.inputRate);
      this.pendingRatio = undefined;
      this.made = 0;
      this.ended = false;
      // Render mode: the queue of input chunks, the one being read, and
      // whether the last has come.
      this.queue = [];
      this.current = null;
      this.position = 0;
      this.inputEnded = false;
      for (const chunk of o.chunks ?? (o.input ? [o.input] : [])) this.enqueue(chunk, false);
      if (o.last) this.inputEnded = true;
      // Capture mode: the chunk being filled and silence for a missing input.
      this.chunkFrames = o.chunkFrames ?? Math.max(1, Math.round(this.outputRate / 50));
      this.chunk = this.newChunk();
      this.fill = 0;
      this.silence = Array.from({ length: this.channels }, () => new Float32Array(QUANTUM));
      this.flushing = false;
      this.port.onmessage = (event) => this.receive(event.data);
      this.port.postMessage({
        type: 'ready',
        version: info.version,
        simd: info.simd,
        heldBackFrames: this.resampler.heldBackFrames,
        delay: this.resampler.delay,
        ratio: this.resampler.ratio,
      });
    } catch (error) {
      this.fail(error);
    }
  }

  fail(error) {
    this.failed = true;
    this.port.postMessage({ type: 'error', message: String(error && error.message ? error.message : error) });
  }

  newChunk() {
    return Array.from({ length: this.channels }, () => new Float32Array(this.chunkFrames));
  }

  enqueue(channels, last) {
    if (channels && channels.length === this.channels && channels[0].length > 0) this.queue.push(channels);
    if (last) this.inputEnded = true;
  }

  receive(message) {
    try {
      if (message.type === 'input') this.enqueue(message.channels, message.last);
      else if (message.type === 'rate') {
        if (message.inputRate !== undefined && this.mode === 'render') this.inputRate = message.inputRate;
        if (message.outputRate !== undefined && this.mode === 'capture') this.outputRate = message.outputRate;
        const ratio = this.outputRate / this.inputRate;
        this.pendingRatio = ratio;
        this.port.postMessage({ type: 'held', heldBackFrames: heldBackFrames(this.resampler.converter, ratio), ratio });
      } else if (message.type === 'flush') this.flushing = true;
    } catch (error) {
      this.fail(error);
    }
  }

  // Options of the next conversion call: a new ratio once (the glide).
  callOptions(last) {
    const ratio = this.pendingRatio;
    this.pendingRatio = undefined;
    if (ratio !== undefined) return last ? { last: true, ratio } : { ratio };
    return last ? LAST : NONE;
  }

  // Render mode: QUANTUM frames of output, converted from the queued input;
  // silence where the input has not come yet or the stream is drained.
  render(output) {
    let made = 0;
    while (made < QUANTUM && !this.ended) {
      if (this.current === null || this.position === this.current[0].length) {
        if (this.queue.length > 0) {
          this.current = this.queue.shift();
          this.position = 0;
        } else if (!this.inputEnded) {
          break;  // waiting for input
        }
      }
      const last = this.inputEnded && this.queue.length === 0;
      const input = this.current ?? this.silence;
      const available = this.current === null ? 0 : this.current[0].length - this.position;
      const n = this.resampler.processInto(input, this.position, available, output, made, QUANTUM - made,
        this.callOptions(last));
      const used = this.resampler.inputUsed;
      this.position += used;
      made += n;
      if (n === 0 && used === 0) {
        if (last) {
          this.ended = true;
          this.port.postMessage({ type: 'ended', frames: this.made + made });
        }
        break;
      }
    }
    for (const channel of output) channel.fill(0, made);
    this.made += made;
  }

  // Capture mode: the input quantum converted into the chunk being filled,
  // each full chunk sent.
  capture(input) {
    const frames = input.length > 0 ? input[0].length : QUANTUM;
    const source = input.length === this.channels ? input : this.silence;
    const last = this.flushing;
    let used = 0;
    for (;;) {
      const n = this.resampler.processInto(source, used, frames - used, this.chunk, this.fill,
        this.chunkFrames - this.fill, this.callOptions(last));
      used += this.resampler.inputUsed;
      this.fill += n;
      // Short of a full chunk, the call has taken all the input (and with
      // the end of input, drained the converter).
      if (this.fill < this.chunkFrames) break;
      this.send();
    }
    if (last) {
      if (this.fill > 0) this.send();
      this.ended = true;
      this.port.postMessage({ type: 'ended', frames: this.made });
    }
  }

  send() {
    const channels = this.chunk.map((c) => c.slice(0, this.fill));
    this.made += this.fill;
    this.port.postMessage({ type: 'chunk', channels, frames: this.fill }, channels.map((c) => c.buffer));
    this.fill = 0;
  }

  process(inputs, outputs) {
    if (this.failed) return false;
    try {
      if (this.mode === 'render') {
        const output = outputs[0];
        if (output && output.length === this.channels) this.render(output);
        return !this.ended;
      }
      if (!this.ended) this.capture(inputs[0] ?? []);
      return !this.ended;
    } catch (error) {
      this.fail(error);
      return false;
    }
  }
}

const NONE = Object.freeze({});
const LAST = Object.freeze({ last: true });

registerProcessor('zarvik', ZarvikProcessor);
