// A consumer of the package's declarations, type-checked in step 95-web
// against the installed tarball (tsc --strict).
import { Resampler, createWorkletNode, load, outputFrames, resample, type LibraryInfo } from 'zarvik';

async function main(context: BaseAudioContext): Promise<number> {
  const info: LibraryInfo = await load();
  const interleaved: Float32Array = resample(new Float32Array(64), 44100, 48000, { converter: 'best', channels: 2 });
  const planar: Float32Array[] = resample([new Float32Array(32)], 44100, 16000, { converter: 4 });
  const r = new Resampler('medium', 2, 48000 / 44100);
  const out: Float32Array = r.process(new Float32Array(128), { last: false, ratio: 1.1 });
  const made: number = r.processInto([new Float32Array(8)], 0, 8, [new Float32Array(16)], 0, 16);
  r.setRatio(2);
  const copy: Resampler = r.clone();
  copy.free();
  r.free();
  const node: AudioWorkletNode = await createWorkletNode(context, { mode: 'capture', outputRate: 16000 });
  node.port.postMessage({ type: 'flush' });
  return info.converters.length + interleaved.length + planar.length + out.length + made + outputFrames('zoh', 1, 10, 2);
}

export { main };
