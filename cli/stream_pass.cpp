#include "stream_pass.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "failure.h"

namespace {

constexpr int64_t BLOCK_FRAMES = 8192;   // input frames read per block
constexpr int64_t ROOM_FRAMES = 8192;    // output frames per conversion call

}  // namespace

int64_t stream_pass(const Input &input, SNDFILE *out, const char *output_name,
                    zarvik::Resampler &resampler, double ratio, const OutputLimit &limit,
                    const Quantiser &quantiser, SampleStats *stats, Progress &progress,
                    const Options &options, int64_t *frames_read_out) {
    const int32_t channels = input.info.channels;
    std::vector<float> block(static_cast<size_t>(BLOCK_FRAMES * channels));
    std::vector<float> room(static_cast<size_t>(ROOM_FRAMES * channels));
    // The output of the last call that made any, held back until more
    // comes: only at the end is the input's length, and with it the limit,
    // known.
    std::vector<float> held(room.size());
    int64_t held_frames = 0;
    QuantisedBlock quantised;
    int64_t frames_out = 0;
    auto emit = [&](int64_t frames) {
        if (frames <= 0) return;
        if (out != nullptr) {
            quantiser.quantise(held.data(), frames, frames_out, &quantised, stats);
            if (!quantiser.write(out, quantised))
                fail(EXIT_OUTPUT, "writing '%s' failed: %s", output_name, sf_strerror(out));
        } else {
            for (int64_t i = 0; i < frames * channels; ++i)
                stats->peak = std::max(stats->peak, static_cast<double>(std::fabs(held[static_cast<size_t>(i)])));
        }
        frames_out += frames;
    };
    int64_t start = 0;        // first unconsumed frame of the block
    int64_t available = 0;    // unconsumed frames in the block
    int64_t frames_read = 0;
    bool input_ended = false;
    int stalls = 0;
    for (;;) {
        if (available == 0 && !input_ended) {
            const sf_count_t got = sf_readf_float(input.file, block.data(), BLOCK_FRAMES);
            if (sf_error(input.file) != SF_ERR_NO_ERROR) {
                // A damaged stream: an error, or with --accept-truncated the
                // end of what can be read.
                if (!options.accept_truncated)
                    fail(EXIT_INPUT, "reading '%s' failed: %s", input.name.c_str(),
                         sf_strerror(input.file));
                warn("reading '%s' failed after %lld frames: %s; converting those",
                     input.name.c_str(), static_cast<long long>(frames_read + got),
                     sf_strerror(input.file));
            }
            if (got < BLOCK_FRAMES || sf_error(input.file) != SF_ERR_NO_ERROR) input_ended = true;
            start = 0;
            available = got;
            frames_read += got;
            progress.update(frames_read);
            if (input_ended) check_input_end(input, frames_read, options);
        }
        // The block offered is all that is left once the input has ended,
        // so the end of input goes with it; the sinc converters then let
        // out the output that their filter held back.
        const zarvik::Processed step =
            resampler.process_frames(block.data() + start * channels, available, room.data(),
                                     ROOM_FRAMES, ratio, input_ended);
        if (!step) fail(EXIT_FAILED, "conversion failed: %s", step.status.message());
        start += step.frames_used;
        available -= step.frames_used;
        if (step.frames_made > 0) {
            emit(held_frames);
            held.swap(room);
            held_frames = step.frames_made;
        }
        if (input_ended && available == 0 && step.frames_made == 0) break;
        if (step.frames_used == 0 && step.frames_made == 0) {
            if (++stalls > 3) fail(EXIT_FAILED, "the converter stopped making progress");
        } else {
            stalls = 0;
        }
    }
    emit(std::min(held_frames, limit(frames_read) - frames_out));
    *frames_read_out = frames_read;
    return frames_out;
}
