// Long streams: stereo audio through every converter in random block sizes,
// the ratio gliding (a new ratio in the request) and stepping
// (vek_set_ratio) across the whole range, with checks after every call:
//   - no call stalls: a call offered input and output room consumes or
//     produces something;
//   - the output is finite and bounded for bounded input;
//   - the input consumed tracks the input position that the output frames
//     have passed (the sum of 1 / ratio over them, the ratios rebuilt from
//     the ramp rule), within the converter's delay: for the zero-order hold
//     and linear converters one frame plus what one output frame may skip,
//     for the sinc converters their buffer; after the end of input the sinc
//     converters have let out all of it, to within one output step.
// ZARVIK_SOAK_SECONDS sets the seconds of 48 kHz audio per converter
// (default 3; an hour is ZARVIK_SOAK_SECONDS=3600).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "zarvik.h"

namespace {

constexpr int32_t CHANNELS = 2;
constexpr double RATE = 48000.0;
constexpr double MIN_RATIO = 1.0 / 256.0;
constexpr double MAX_RATIO = 256.0;
constexpr float INPUT_PEAK = 0.5f;

double soak_seconds() {
    const char *text = std::getenv("ZARVIK_SOAK_SECONDS");
    if (text == nullptr || *text == '\0') return 3.0;
    return std::strtod(text, nullptr);
}

// Three tones and a little noise per channel, peak below INPUT_PEAK: all
// tones within 0.35 of the input rate, so the band-limited converters
// reproduce them without overshoot at ratios of 1 and above.
class signal_source {
  public:
    explicit signal_source(uint64_t seed) : random_(seed) {
        for (int c = 0; c < CHANNELS; ++c)
            for (int t = 0; t < 3; ++t) {
                const double w = 2.0 * M_PI * (0.002 + 0.33 * random_.unit());
                step_cos_[c][t] = std::cos(w);
                step_sin_[c][t] = std::sin(w);
                cos_[c][t] = 1.0;
                sin_[c][t] = 0.0;
            }
    }
    void fill(float *frames, int64_t count) {
        for (int64_t i = 0; i < count; ++i) {
            for (int c = 0; c < CHANNELS; ++c) {
                double sum = 0.05 * (random_.unit() * 2.0 - 1.0);
                for (int t = 0; t < 3; ++t) {
                    const double x = cos_[c][t] * step_cos_[c][t] - sin_[c][t] * step_sin_[c][t];
                    sin_[c][t] = sin_[c][t] * step_cos_[c][t] + cos_[c][t] * step_sin_[c][t];
                    cos_[c][t] = x;
                    sum += 0.13 * sin_[c][t];
                }
                frames[i * CHANNELS + c] = static_cast<float>(sum);
            }
            if ((++count_ & 4095) == 0) renormalise();
        }
    }

  private:
    void renormalise() {
        for (int c = 0; c < CHANNELS; ++c)
            for (int t = 0; t < 3; ++t) {
                const double norm = std::sqrt(cos_[c][t] * cos_[c][t] + sin_[c][t] * sin_[c][t]);
                cos_[c][t] /= norm;
                sin_[c][t] /= norm;
            }
    }
    test_support::xorshift_rng random_;
    double cos_[CHANNELS][3], sin_[CHANNELS][3], step_cos_[CHANNELS][3], step_sin_[CHANNELS][3];
    int64_t count_ = 0;
};

// Rebuilds the ratio of each output frame from the ramp rule the
// converters share: from the ratio in force towards the request's, by the
// share of the call's output room already filled; the ratio of the last
// frame stays in force.
class position_model {
  public:
    explicit position_model(double tolerance) : tolerance_(tolerance) {}
    void set_ratio(double ratio) { in_force_ = ratio; }
    double in_force() const { return in_force_; }
    double position() const { return position_; }
    // How far the last output frame moved the position: how far it may
    // have run past the input consumed.
    double last_step() const { return last_step_; }
    void advance(double target, int64_t room_frames, int64_t made_frames) {
        if (in_force_ < MIN_RATIO) in_force_ = target;
        const double start = in_force_;
        const bool gliding = std::fabs(start - target) > tolerance_;
        const double room = static_cast<double>(room_frames * CHANNELS);
        double ratio = start;
        for (int64_t k = 0; k < made_frames; ++k) {
            if (gliding) ratio = start + ((target - start) * static_cast<double>(k * CHANNELS)) / room;
            last_step_ = 1.0 / ratio;
            position_ += last_step_;
        }
        in_force_ = ratio;
    }

  private:
    double tolerance_;
    double in_force_ = 0.0;
    double position_ = 0.0;
    double last_step_ = 1.0;
};

struct soak_figures {
    int64_t frames_in = 0, frames_out = 0, calls = 0, steps = 0, segments = 0;
    double peak = 0.0, lowest_ratio = MAX_RATIO, highest_ratio = MIN_RATIO;
    double lag_low = 0.0, lag_high = 0.0, end_gap = 0.0, seconds = 0.0;
};

bool is_sinc(int32_t converter) { return converter <= VEK_CONV_FASTEST_SINC; }

// Frames of buffer per channel of each sinc converter: how far its input
// may run ahead of its output position.
double sinc_buffer_frames(int32_t converter) {
    static constexpr double FRAMES[] = {109749.0, 35100.0, 14787.0};
    return FRAMES[converter];
}

soak_figures soak(int32_t converter, double seconds, uint64_t seed) {
    soak_figures fig;
    const auto started = std::chrono::steady_clock::now();
    VEK_STATE *state = vek_new(converter, CHANNELS, nullptr);
    if (state == nullptr) {
        ADD_FAILURE() << "no state";
        return fig;
    }
    test_support::xorshift_rng random(seed);
    signal_source source(seed + 1);
    position_model model(is_sinc(converter) ? 1e-10 : 1e-20);
    const float output_limit = is_sinc(converter) ? 1.0f : INPUT_PEAK;
    const double lag_limit_high = is_sinc(converter) ? sinc_buffer_frames(converter) + 2.0 : 1.0;

    const int64_t total_in = static_cast<int64_t>(seconds * RATE);
    std::vector<float> pending;  // generated, not yet consumed
    std::vector<float> out(4096 * CHANNELS);
    int64_t generated = 0;
    int64_t consumed = 0;
    double segment_end = 0.0;  // input position at which the next stretch starts
    double target = 1.0;
    bool ending = false;

    for (;;) {
        if (!ending && model.position() >= segment_end) {
            // A new stretch: a ratio anywhere in the range (now and then a
            // bound itself), reached by gliding or by a step. Its length
            // shrinks with the ratio above 1, to keep the work per stretch even.
            const double pick = random.unit();
            target = pick < 0.03 ? MIN_RATIO : pick < 0.06 ? MAX_RATIO : std::exp2(random.unit() * 16.0 - 8.0);
            const double seconds_here = 0.05 + 0.45 * random.unit();
            segment_end = model.position() + 1.0 + seconds_here * RATE / (target > 1.0 ? target : 1.0);
            if (random.unit() < 0.3) {
                EXPECT_EQ(vek_set_ratio(state, target), VEK_OK);
                model.set_ratio(target);
                fig.steps += 1;
            }
            fig.segments += 1;
            if (target < fig.lowest_ratio) fig.lowest_ratio = target;
            if (target > fig.highest_ratio) fig.highest_ratio = target;
        }

        // Offer a block of random size; what is not consumed is offered again.
        const int64_t pending_frames = static_cast<int64_t>(pending.size()) / CHANNELS;
        int64_t block = random.log_uniform(4096);
        if (generated + (block - pending_frames) > total_in) block = pending_frames + (total_in - generated);
        if (block > pending_frames) {
            const int64_t more = block - pending_frames;
            pending.resize(static_cast<size_t>(block * CHANNELS));
            source.fill(pending.data() + pending_frames * CHANNELS, more);
            generated += more;
        }
        ending = generated >= total_in && block == pending_frames;
        const int64_t room = random.log_uniform(4096);
        VEK_DATA data = {pending.data(), out.data(), block, room, 0, 0, ending && is_sinc(converter) ? 1 : 0, target};
        const int32_t code = vek_process(state, &data);
        if (code != VEK_OK) {
            ADD_FAILURE() << "vek_process: " << vek_strerror(code) << " after " << fig.calls << " calls";
            break;
        }
        fig.calls += 1;
        model.advance(target, room, data.frames_out_made);

        if (data.frames_in_used == 0 && data.frames_out_made == 0 && block > 0 && !ending) {
            ADD_FAILURE() << "call " << fig.calls << " stalled: " << block << " frames offered, room " << room
                          << ", ratio " << target;
            break;
        }
        const int64_t samples = data.frames_out_made * CHANNELS;
        for (int64_t i = 0; i < samples; ++i) {
            const float y = out[static_cast<size_t>(i)];
            if (!(std::fabs(y) <= output_limit)) {
                ADD_FAILURE() << "output sample " << y << " at output frame " << fig.frames_out + i / CHANNELS
                              << ", ratio " << model.in_force();
                vek_delete(state);
                return fig;
            }
            if (std::fabs(y) > fig.peak) fig.peak = std::fabs(y);
        }
        fig.frames_out += data.frames_out_made;
        consumed += data.frames_in_used;
        pending.erase(pending.begin(), pending.begin() + data.frames_in_used * CHANNELS);

        // Input consumed against the position the output has passed.
        const double lag = static_cast<double>(consumed) - model.position();
        const double skip = model.last_step() + 2.0;
        if (lag < fig.lag_low) fig.lag_low = lag;
        if (lag > fig.lag_high) fig.lag_high = lag;
        if (lag > lag_limit_high || lag < -skip) {
            ADD_FAILURE() << "after " << fig.calls << " calls " << consumed << " frames consumed, output position "
                          << model.position() << ", ratio " << model.in_force();
            break;
        }
        if (ending && data.frames_out_made == 0 && data.frames_in_used == 0) break;
    }
    fig.frames_in = consumed;
    if (is_sinc(converter)) {
        // Drained: all of the input has been let out.
        fig.end_gap = static_cast<double>(consumed) - model.position();
        EXPECT_LE(std::fabs(fig.end_gap), model.last_step() + 3.0)
            << consumed << " frames in, output position " << model.position();
        EXPECT_EQ(consumed, total_in);
    } else {
        EXPECT_GE(consumed, total_in - 1);
    }
    vek_delete(state);
    fig.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return fig;
}

class Soak : public ::testing::TestWithParam<int32_t> {};

TEST_P(Soak, LongStreamGlidingAndSteppingKeepsLengthBoundsAndProgress) {
    const int32_t converter = GetParam();
    const double seconds = soak_seconds();
    const soak_figures f = soak(converter, seconds, 1000 + static_cast<uint64_t>(converter));
    printf("soak %s: %.0f s of 48 kHz stereo, %lld frames in, %lld out, %lld calls, %lld stretches (%lld stepped), "
           "ratios %.6g to %.6g, peak %.4f, lag %.1f to %.1f frames, end gap %.2f, %.1f s wall\n",
           vek_get_name(converter), seconds, static_cast<long long>(f.frames_in),
           static_cast<long long>(f.frames_out), static_cast<long long>(f.calls),
           static_cast<long long>(f.segments), static_cast<long long>(f.steps), f.lowest_ratio, f.highest_ratio,
           f.peak, f.lag_low, f.lag_high, f.end_gap, f.seconds);
    RecordProperty("frames_in", std::to_string(f.frames_in));
    RecordProperty("frames_out", std::to_string(f.frames_out));
}

INSTANTIATE_TEST_SUITE_P(EveryConverter, Soak,
                         ::testing::Values(VEK_CONV_BEST_SINC, VEK_CONV_MEDIUM_SINC, VEK_CONV_FASTEST_SINC,
                                           VEK_CONV_ZOH, VEK_CONV_LINEAR));

}  // namespace
