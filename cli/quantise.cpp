/*
 * Turns converted floats into the sample type of the output format, then hands them to libsndfile.
 * Both steps choose by the same subtype, so a block must be written by a quantiser of the subtype
 * that filled it. Quantising changes no member, so threads can share one quantiser if each has its
 * own samples, block and stats.
 */
#include "quantise.h"

#include <algorithm>
#include <cmath>

#include "dither.h"
#include "zarvik.h"

void SampleStats::add(const SampleStats &other) {
    peak = std::max(peak, other.peak);
    beyond_full_scale += other.beyond_full_scale;
}

void Quantiser::quantise(float *samples, int64_t frames, int64_t first_frame, QuantisedBlock *block,
                         SampleStats *stats) const {
    const int64_t count = frames * channels_;
    const size_t size = static_cast<size_t>(count);
    block->frames = frames;
    for (int64_t i = 0; i < count; ++i) {
        const float x = gain_ == 1.0 ? samples[i] : static_cast<float>(samples[i] * gain_);
        samples[i] = x;
        // Measured after the gain but before dither and clamping, so the counts show what clipping
        // would affect.
        const double magnitude = std::fabs(static_cast<double>(x));
        if (magnitude > stats->peak) stats->peak = magnitude;
        if (magnitude > 1.0) ++stats->beyond_full_scale;
    }
    switch (subtype_) {
    case SF_FORMAT_PCM_16:
        // The dither's position counts samples, not frames: frame 100 of a stereo output is sample
        // 200.
        if (dither_) add_tpdf(samples, count, static_cast<uint64_t>(first_frame * channels_), 1.0 / 32768.0);
        block->shorts.resize(size);
        vek_float_to_short_array(samples, block->shorts.data(), static_cast<int32_t>(count));
        break;
    case SF_FORMAT_PCM_24:
        block->ints.resize(size);
        for (size_t i = 0; i < size; ++i) {
            double v = std::nearbyint(static_cast<double>(samples[i]) * 8388608.0);
            // Full scale 1.0 gives 8388608, one too many for 24 bits, and becomes 8388607.
            // Clamping comes before the cast, which is undefined for values out of range.
            v = std::clamp(v, -8388608.0, 8388607.0);
            // libsndfile takes the top 24 bits of a 32-bit sample.
            block->ints[i] = static_cast<int32_t>(v) * 256;
        }
        break;
    case SF_FORMAT_PCM_32:
        block->ints.resize(size);
        vek_float_to_int_array(samples, block->ints.data(), static_cast<int32_t>(count));
        break;
    default:
        block->floats.assign(samples, samples + size);
        break;
    }
}

bool Quantiser::write(SNDFILE *file, const QuantisedBlock &block) const {
    switch (subtype_) {
    case SF_FORMAT_PCM_16: return sf_writef_short(file, block.shorts.data(), block.frames) == block.frames;
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32: return sf_writef_int(file, block.ints.data(), block.frames) == block.frames;
    default: return sf_writef_float(file, block.floats.data(), block.frames) == block.frames;
    }
}
