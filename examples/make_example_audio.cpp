// zarvik-make-example: writes a few seconds of synthesized music as a 16-bit
// stereo WAV file at 44.1 kHz, the input of cli/demo.
//
//   zarvik-make-example OUTPUT.wav [SECONDS]
//
// Four chords (C, A minor, F, G), one a second, played as a plucked
// sixteenth-note arpeggio over a bass line, with a noise hi-hat on the off
// beats: harmonics up to about 10 kHz and noise up to the Nyquist frequency,
// so that a conversion has something to keep and something to filter.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int RATE = 44100;
constexpr double PI = 3.14159265358979323846;

double note_hz(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

// A plucked tone: decaying harmonics, the higher ones dying sooner.
void pluck(std::vector<double> &left, std::vector<double> &right, double start_s,
           double length_s, double hz, double level, double pan) {
    const int64_t first = static_cast<int64_t>(start_s * RATE);
    const int64_t count = static_cast<int64_t>(length_s * RATE);
    for (int64_t i = 0; i < count && first + i < static_cast<int64_t>(left.size()); ++i) {
        const double t = static_cast<double>(i) / RATE;
        double v = 0.0;
        for (int h = 1; h <= 12 && h * hz < 10000.0; ++h)
            v += std::sin(2.0 * PI * h * hz * t) * std::exp(-t * (3.0 + 1.5 * h)) / std::pow(h, 1.3);
        const double attack = std::min(1.0, t * 400.0);
        v *= level * attack;
        left[static_cast<size_t>(first + i)] += v * (1.0 - pan);
        right[static_cast<size_t>(first + i)] += v * pan;
    }
}

void bass(std::vector<double> &left, std::vector<double> &right, double start_s, double length_s,
          double hz) {
    const int64_t first = static_cast<int64_t>(start_s * RATE);
    const int64_t count = static_cast<int64_t>(length_s * RATE);
    for (int64_t i = 0; i < count && first + i < static_cast<int64_t>(left.size()); ++i) {
        const double t = static_cast<double>(i) / RATE;
        const double envelope = std::min(1.0, t * 200.0) * std::exp(-t * 2.5) *
                                std::min(1.0, (length_s - t) * 50.0);
        const double v = 0.35 * envelope *
                         (std::sin(2.0 * PI * hz * t) + 0.3 * std::sin(4.0 * PI * hz * t));
        left[static_cast<size_t>(first + i)] += v;
        right[static_cast<size_t>(first + i)] += v;
    }
}

// A short burst of brightened noise.
void hat(std::vector<double> &left, std::vector<double> &right, double start_s, uint32_t *seed) {
    const int64_t first = static_cast<int64_t>(start_s * RATE);
    double previous = 0.0;
    for (int64_t i = 0; i < RATE / 20 && first + i < static_cast<int64_t>(left.size()); ++i) {
        *seed = *seed * 1664525u + 1013904223u;
        const double noise = static_cast<double>(*seed >> 8) / 8388608.0 - 1.0;
        const double bright = noise - previous;  // first difference: tilts toward high frequencies
        previous = noise;
        const double v = 0.06 * bright * std::exp(-static_cast<double>(i) / RATE * 60.0);
        left[static_cast<size_t>(first + i)] += 0.7 * v;
        right[static_cast<size_t>(first + i)] += v;
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: zarvik-make-example OUTPUT.wav [SECONDS]\n");
        return 2;
    }
    const double seconds = argc == 3 ? std::atof(argv[2]) : 4.0;
    if (!(seconds > 0.0 && seconds <= 3600.0)) {
        std::fprintf(stderr, "zarvik-make-example: SECONDS must be in (0, 3600]\n");
        return 2;
    }
    const size_t frames = static_cast<size_t>(seconds * RATE);
    std::vector<double> left(frames, 0.0), right(frames, 0.0);

    // Chord tones (MIDI notes) and bass roots, one chord a second.
    const int chords[4][4] = {{60, 64, 67, 72}, {57, 60, 64, 69}, {53, 57, 60, 65}, {55, 59, 62, 67}};
    const int roots[4] = {36, 33, 29, 31};
    uint32_t seed = 2024u;
    for (int beat = 0; beat * 0.5 < seconds; ++beat) {
        const int chord = (beat / 2) % 4;
        const double t = beat * 0.5;
        bass(left, right, t, 0.48, note_hz(roots[chord]));
        hat(left, right, t + 0.25, &seed);
        for (int step = 0; step < 4; ++step) {
            const int note = chords[chord][(step + beat) % 4];
            pluck(left, right, t + step * 0.125, 0.6, note_hz(note + 12), 0.22,
                  0.3 + 0.4 * ((step % 2) != 0));
        }
    }

    double peak = 0.0;
    for (size_t i = 0; i < frames; ++i) peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
    const double gain = peak > 0.0 ? 0.89 / peak : 1.0;  // -1 dBFS
    std::vector<short> pcm(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        pcm[2 * i] = static_cast<short>(std::lrint(left[i] * gain * 32767.0));
        pcm[2 * i + 1] = static_cast<short>(std::lrint(right[i] * gain * 32767.0));
    }

    SF_INFO info = {};
    info.samplerate = RATE;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *file = sf_open(argv[1], SFM_WRITE, &info);
    if (file == nullptr) {
        std::fprintf(stderr, "zarvik-make-example: cannot write '%s': %s\n", argv[1],
                     sf_strerror(nullptr));
        return 1;
    }
    const sf_count_t written = sf_writef_short(file, pcm.data(), static_cast<sf_count_t>(frames));
    sf_close(file);
    if (written != static_cast<sf_count_t>(frames)) {
        std::fprintf(stderr, "zarvik-make-example: writing '%s' failed\n", argv[1]);
        return 1;
    }
    return 0;
}
