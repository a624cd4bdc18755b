// The native library driven as zarvik-worklet.js drives the module in
// render mode: input in chunks of `chunk` frames, output in render quanta
// of 128 frames, each quantum filled by vek_process calls on the rest of the
// current chunk (the end of input set on the last chunk), silence once the
// stream is drained. The browser test compares the rendered samples with
// this program's output, bit for bit.
//
//   render_quanta CONVERTER CHANNELS IN_RATE OUT_RATE CHUNK FRAMES_OUT [QUANTUM NEW_IN_RATE] < in.f32 > out.f32
//
// With QUANTUM and NEW_IN_RATE the input rate changes from that render
// quantum on, as a { type: 'rate', inputRate } message does: the first call
// of the quantum glides to the new ratio.
//
// in.f32 and out.f32: interleaved 32-bit floats, little-endian.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "zarvik.h"

int main(int argc, char **argv) {
    if (argc != 7 && argc != 9) {
        std::fprintf(stderr, "usage: %s CONVERTER CHANNELS IN_RATE OUT_RATE CHUNK FRAMES_OUT [QUANTUM NEW_IN_RATE]\n",
                     argv[0]);
        return 2;
    }
    const int32_t converter = std::atoi(argv[1]);
    const int32_t channels = std::atoi(argv[2]);
    double ratio = std::atof(argv[4]) / std::atof(argv[3]);
    const int64_t change_quantum = argc == 9 ? std::atoll(argv[7]) : -1;
    const double new_ratio = argc == 9 ? std::atof(argv[4]) / std::atof(argv[8]) : ratio;
    const int64_t chunk = std::atoll(argv[5]);
    const int64_t frames_out = std::atoll(argv[6]);
    std::vector<float> input;
    float sample;
    while (std::fread(&sample, sizeof sample, 1, stdin) == 1) input.push_back(sample);
    const int64_t frames_in = static_cast<int64_t>(input.size()) / channels;

    int32_t error = VEK_OK;
    VEK_STATE *state = vek_new(converter, channels, &error);
    if (state == nullptr) {
        std::fprintf(stderr, "vek_new: %s\n", vek_strerror(error));
        return 1;
    }
    constexpr int64_t QUANTUM = 128;
    std::vector<float> output(static_cast<size_t>((frames_out + QUANTUM) * channels), 0.0f);
    int64_t chunk_start = 0;  // the current chunk: [chunk_start, chunk_end)
    int64_t chunk_end = chunk < frames_in ? chunk : frames_in;
    int64_t position = 0;
    bool ended = false;
    for (int64_t quantum = 0; quantum * QUANTUM < frames_out && !ended; ++quantum) {
        if (quantum == change_quantum) ratio = new_ratio;
        float *out = output.data() + quantum * QUANTUM * channels;
        int64_t made = 0;
        while (made < QUANTUM) {
            if (position == chunk_end && chunk_end < frames_in) {
                chunk_start = chunk_end;
                chunk_end = chunk_start + chunk < frames_in ? chunk_start + chunk : frames_in;
            }
            VEK_DATA data = {};
            data.data_in = input.data() + position * channels;
            data.frames_in = chunk_end - position;
            data.data_out = out + made * channels;
            data.frames_out = QUANTUM - made;
            data.end_of_input = chunk_end == frames_in ? 1 : 0;
            data.ratio = ratio;
            error = vek_process(state, &data);
            if (error != VEK_OK) {
                std::fprintf(stderr, "vek_process: %s\n", vek_strerror(error));
                return 1;
            }
            position += data.frames_in_used;
            made += data.frames_out_made;
            if (data.frames_in_used == 0 && data.frames_out_made == 0) {
                ended = data.end_of_input != 0;
                break;
            }
        }
    }
    vek_delete(state);
    std::fwrite(output.data(), sizeof(float), static_cast<size_t>(frames_out * channels), stdout);
    return 0;
}
