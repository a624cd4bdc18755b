// The microphone pattern: an AudioContext at the device's rate, the
// microphone's node in it, and zarvik's worklet in capture mode converting to
// 16 kHz mono chunks for a speech recogniser (here: a level trace and a WAV).
import { createWorkletNode } from 'zarvik';

const $ = (id) => document.getElementById(id);
const chunks = [];
let context = null;
let node = null;
let stream = null;

function wav(samples, rate) {
  const bytes = new DataView(new ArrayBuffer(44 + 2 * samples.length));
  const text = (at, s) => [...s].forEach((c, i) => bytes.setUint8(at + i, c.charCodeAt(0)));
  text(0, 'RIFF'); bytes.setUint32(4, 36 + 2 * samples.length, true); text(8, 'WAVEfmt ');
  bytes.setUint32(16, 16, true); bytes.setUint16(20, 1, true); bytes.setUint16(22, 1, true);
  bytes.setUint32(24, rate, true); bytes.setUint32(28, 2 * rate, true); bytes.setUint16(32, 2, true);
  bytes.setUint16(34, 16, true); text(36, 'data'); bytes.setUint32(40, 2 * samples.length, true);
  samples.forEach((x, i) => bytes.setInt16(44 + 2 * i, Math.max(-32768, Math.min(32767, Math.round(x * 32768))), true));
  return new Blob([bytes], { type: 'audio/wav' });
}

function drawLevels() {
  const canvas = $('level');
  const g = canvas.getContext('2d');
  g.clearRect(0, 0, canvas.width, canvas.height);
  g.fillStyle = '#2a6fdb';
  const shown = chunks.slice(-canvas.width / 4);
  shown.forEach((c, i) => {
    const rms = Math.sqrt(c.reduce((a, x) => a + x * x, 0) / c.length);
    const h = Math.min(1, Math.max(0, (20 * Math.log10(rms + 1e-9) + 80) / 80)) * canvas.height;
    g.fillRect(i * 4, canvas.height - h, 3, h);
  });
}

$('start').onclick = async () => {
  $('start').disabled = true;
  stream = await navigator.mediaDevices.getUserMedia({ audio: { channelCount: 1 } });
  context = new AudioContext();  // the device's rate: the microphone's node matches it
  const mic = context.createMediaStreamSource(stream);
  node = await createWorkletNode(context, { mode: 'capture', converter: 'medium', channels: 1, outputRate: 16000, chunkFrames: 320 });
  let held = 0;
  node.port.onmessage = ({ data }) => {
    if (data.type === 'ready') held = data.heldBackFrames;
    if (data.type === 'chunk') {
      chunks.push(data.channels[0]);
      const frames = chunks.reduce((n, c) => n + c.length, 0);
      $('status').textContent = `Context at ${context.sampleRate} Hz; ${chunks.length} chunks, ` +
        `${(frames / 16000).toFixed(2)} s at 16 kHz (converter holds back ${held} input frames).`;
      $('status').dataset.chunks = String(chunks.length);
      drawLevels();
    }
    if (data.type === 'ended') {
      const all = new Float32Array(chunks.reduce((n, c) => n + c.length, 0));
      let at = 0;
      for (const c of chunks) { all.set(c, at); at += c.length; }
      $('save').href = URL.createObjectURL(wav(all, 16000));
      $('save').hidden = false;
      context.close();
      stream.getTracks().forEach((t) => t.stop());
    }
  };
  mic.connect(node);
  $('stop').disabled = false;
};

$('stop').onclick = () => {
  $('stop').disabled = true;
  node.port.postMessage({ type: 'flush' });
};
