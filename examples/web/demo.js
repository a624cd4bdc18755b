// The demo: pick an audio file (or make a test sweep), convert it with each
// of zarvik's five converters, play each result, and compare the spectrum
// of the input with each output's.
import { converters, info, load, resample } from 'zarvik';

const $ = (id) => document.getElementById(id);
const status = $('status');
let source = null;  // { channels: Float32Array[], rate, name }

// Two seconds at 44.1 kHz of four tones, 1, 5, 11 and 15 kHz: converted
// to 16 kHz, the two above the new Nyquist frequency must go; what a
// converter lets through shows as aliases at 5 and 1 kHz.
function tones() {
  const rate = 44100;
  const frames = 2 * rate;
  const data = new Float32Array(frames);
  for (let i = 0; i < frames; ++i) {
    let x = 0;
    for (const f of [1000, 5000, 11000, 15000]) x += 0.2 * Math.sin((2 * Math.PI * f * i) / rate);
    data[i] = x;
  }
  return { channels: [data], rate, name: 'tones at 1, 5, 11 and 15 kHz' };
}

// The sample rate in a WAV file's header, or null: decodeAudioData
// resamples to its context's rate, so a file is decoded at its own.
function wavRate(bytes) {
  const v = new DataView(bytes);
  if (bytes.byteLength < 28 || v.getUint32(0, false) !== 0x52494646 || v.getUint32(8, false) !== 0x57415645) return null;
  return v.getUint32(24, true);
}

async function decode(file) {
  const bytes = await file.arrayBuffer();
  const rate = wavRate(bytes) ?? 48000;
  const context = new OfflineAudioContext(1, 1, rate);
  const buffer = await context.decodeAudioData(bytes.slice(0));
  const channels = Array.from({ length: buffer.numberOfChannels }, (_, c) => buffer.getChannelData(c).slice());
  return { channels, rate: buffer.sampleRate, name: file.name };
}

// In-place radix-2 FFT of re, im (length a power of two).
function fft(re, im) {
  const n = re.length;
  for (let i = 1, j = 0; i < n; ++i) {
    let bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      [re[i], re[j]] = [re[j], re[i]];
      [im[i], im[j]] = [im[j], im[i]];
    }
  }
  for (let len = 2; len <= n; len <<= 1) {
    const step = (-2 * Math.PI) / len;
    for (let i = 0; i < n; i += len) {
      for (let k = 0; k < len / 2; ++k) {
        const c = Math.cos(step * k);
        const s = Math.sin(step * k);
        const a = i + k;
        const b = a + len / 2;
        const tr = re[b] * c - im[b] * s;
        const ti = re[b] * s + im[b] * c;
        re[b] = re[a] - tr;
        im[b] = im[a] - ti;
        re[a] += tr;
        im[a] += ti;
      }
    }
  }
}

// Power spectral density in dB of the first channel, averaged over half
// overlapping Hann-windowed frames of about 46 ms, normalised so that
// the levels compare across sample rates: 0 dB for a full-scale tone
// spread over 1 kHz.
function spectrum(data, rate) {
  let N = 256;
  while (N < rate * 0.046) N *= 2;
  const re = new Float64Array(N);
  const im = new Float64Array(N);
  const sum = new Float64Array(N / 2);
  const window = Float64Array.from({ length: N }, (_, i) => 0.5 - 0.5 * Math.cos((2 * Math.PI * i) / N));
  const energy = window.reduce((a, w) => a + w * w, 0);
  let count = 0;
  for (let start = 0; start + N <= Math.max(data.length, N); start += N / 2, ++count) {
    for (let i = 0; i < N; ++i) {
      re[i] = (data[start + i] ?? 0) * window[i];
      im[i] = 0;
    }
    fft(re, im);
    for (let k = 0; k < N / 2; ++k) sum[k] += re[k] * re[k] + im[k] * im[k];
  }
  // Per Hz, both sides of the spectrum, against a tone of power 1/2 per kHz.
  return Array.from(sum, (p) => 10 * Math.log10((2 * p) / (count * energy * rate) / (0.5 / 1000) + 1e-30));
}

// Draws spectra (dB from -160 to 0) against frequency up to `top` Hz.
function draw(canvas, top, curves) {
  const g = canvas.getContext('2d');
  const { width: w, height: h } = canvas;
  g.clearRect(0, 0, w, h);
  g.font = '11px system-ui';
  g.fillStyle = '#777';
  g.strokeStyle = '#e4e4e0';
  for (let db = 0; db >= -160; db -= 40) {
    const y = (-db / 160) * (h - 14);
    g.beginPath(); g.moveTo(0, y); g.lineTo(w, y); g.stroke();
    g.fillText(`${db} dB`, 4, y + 11);
  }
  for (let f = 2000; f < top; f += 2000) g.fillText(`${f / 1000}k`, (f / top) * w - 6, h - 2);
  for (const { values, rate, colour } of curves) {
    g.strokeStyle = colour;
    g.beginPath();
    values.forEach((db, k) => {
      const x = ((k * rate) / 2 / values.length / top) * w;
      const y = (Math.min(160, Math.max(0, -db)) / 160) * (h - 14);
      if (k === 0) g.moveTo(x, y); else g.lineTo(x, y);
    });
    g.stroke();
  }
}

let player = null;
async function play(channels, rate) {
  if (player) await player.close();
  player = new AudioContext({ sampleRate: rate });
  const buffer = player.createBuffer(channels.length, channels[0].length, rate);
  channels.forEach((c, i) => buffer.copyToChannel(c, i));
  const node = player.createBufferSource();
  node.buffer = buffer;
  node.connect(player.destination);
  node.start();
}

function convertAll() {
  const outRate = Number($('rate').value);
  const top = Math.max(source.rate, outRate) / 2;
  const before = spectrum(source.channels[0], source.rate);
  $('source').hidden = false;
  $('source-info').textContent =
    `${source.name}: ${source.channels[0].length} frames, ${source.channels.length} channel(s), ${source.rate} Hz`;
  draw($('source-spectrum'), top, [{ values: before, rate: source.rate, colour: '#2a6fdb' }]);
  const results = $('results');
  results.textContent = '';
  for (const converter of converters) {
    const start = performance.now();
    const out = resample(source.channels, source.rate, outRate, { converter });
    const ms = performance.now() - start;
    const row = document.createElement('div');
    row.className = 'result';
    row.dataset.frames = String(out[0].length);
    const name = info().converters.find((c) => c.key === converter).name;
    row.innerHTML = `<h2>${name} <span>${out[0].length} frames at ${outRate} Hz, ${ms.toFixed(1)} ms</span>
      <button>Play</button></h2><canvas width="1000" height="160"></canvas>`;
    row.querySelector('button').onclick = () => play(out, outRate);
    results.append(row);
    draw(row.querySelector('canvas'), top, [
      { values: before, rate: source.rate, colour: '#c8d6ee' },
      { values: spectrum(out[0], outRate), rate: outRate, colour: '#c0392b' },
    ]);
  }
  status.textContent = `Converted with ${info().simd ? 'the SIMD128 module' : 'the portable module'}; ` +
    'blue: input spectrum, red: output spectrum (power per Hz, averaged over time).';
}

function use(s) {
  source = s;
  convertAll();
}

$('tone').onclick = () => use(tones());
$('file').onchange = async (event) => {
  const file = event.target.files[0];
  if (!file) return;
  status.textContent = `Decoding ${file.name}…`;
  try {
    use(await decode(file));
  } catch (error) {
    status.textContent = `Cannot decode ${file.name}: ${error.message}`;
  }
};
$('rate').onchange = () => source && convertAll();
$('play-source').onclick = () => play(source.channels, source.rate);

const loaded = await load();
status.textContent = `${loaded.version.split(' ')[0]} loaded (${loaded.simd ? 'SIMD128' : 'portable'} module). Pick a file or use the sweep.`;
$('tone').disabled = false;
window.demoReady = true;
