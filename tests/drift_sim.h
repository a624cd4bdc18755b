// A two-clock pipeline on counts alone: a producer whose clock runs at the
// input rate x (1 + e) pushes blocks into a FIFO, a consumer at the output
// rate asks for blocks of output, and a DriftController picks the ratio of
// each block. No audio moves: the resampler is modelled by its input
// position (advanced by 1 / ratio per output frame, gliding from the ratio
// in force to the new one across the block, as the converters do) and the
// input it must hold ahead of that position. This makes an hour of audio a
// matter of milliseconds, so the control loop can be checked over long
// runs; the audio path through the real Resampler is tested separately.
#ifndef ZARVIK_DRIFT_SIM_H
#define ZARVIK_DRIFT_SIM_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "examples/drift_measure.h"
#include "zarvik_drift.hpp"

namespace drift_sim {

using drift_measure::Random;

struct Setup {
    double input_rate = 48000.0;   // nominal, Hz
    double output_rate = 48000.0;  // nominal, Hz
    double drift_ppm = 0.0;        // the producer's clock is fast by this much
    double step_ppm = 0.0;         // and by this much more from mid-run on
    int64_t producer_min = 256, producer_max = 256;  // block sizes in frames, drawn per block
    int64_t consumer_min = 256, consumer_max = 256;
    double jitter_s = 0.002;       // each callback runs late by up to this much
    double seconds = 3600.0;       // simulated audio
    double start_fill = -1.0;      // frames in the FIFO at start; < 0: the target
    double lookahead = 145.0;      // input frames the resampler holds ahead of its position
    zarvik::DriftConfig control;   // target_fill 0: set from the block sizes
    double capacity = 0.0;         // FIFO frames; 0: twice the target
    double rate_band_ppm = 5.0;    // settled: the drift estimate this close to the truth
    bool stamped = true;           // fill from FillEstimator, else the FIFO's plain fill
    // A burst of bad readings: from bad_from_s (>= 0) for bad_seconds, the
    // controller is handed bad_fill instead of the fill. The span after the
    // burst's start is then measured as the step's is.
    double bad_from_s = -1.0, bad_seconds = 0.0, bad_fill = NAN;
    uint64_t seed = 1;
};

// What a run did. Times in seconds from the start (or from the step).
struct Report {
    double target = 0.0, capacity = 0.0;
    int64_t underruns = 0, overflows = 0;                // over the whole run
    int64_t late_underruns = 0, late_overflows = 0;      // after settling
    double settle_s = 0.0;          // first settling, from the start
    double step_settle_s = 0.0;     // settling after the step (or burst), from its start
    double mean_error_ppm = 0.0;    // ratio against the ideal, over each settled span
    double jitter_rms_ppm = 0.0;    // per-block ratio about the ideal, settled spans
    double jitter_peak_ppm = 0.0;
    double fill_min = 0.0, fill_max = 0.0;  // settled spans, FIFO plus backlog
    double peak_excursion = 0.0;    // largest |fill - target| after the step (or burst)
    int64_t refused_ratios = 0;     // ratios the resampler would refuse
    uint64_t bad_readings = 0;      // bad readings handed to it
    uint64_t ignored = 0;           // readings the controller ignored
};

// Settled: the loop's smoothed fill error within 5 % of the target (at
// least 32 frames) and its drift estimate within rate_band_ppm of the
// truth, both staying so until the next change (the step or the end of the
// run).

inline Report run(Setup s) {
    const double ratio0 = s.output_rate / s.input_rate;
    if (s.control.target_fill <= 0.0) {
        // Room for the largest producer block, the largest consumer block
        // in input frames, both callbacks' jitter and the lookahead, and for
        // the loop's excursion after the largest change of drift it meets
        // (the start counts as a change from 0): about 0.37 x change x
        // input rate x time constant, with a margin.
        const double change = std::max(std::abs(s.drift_ppm), std::abs(s.step_ppm)) * 1e-6;
        s.control.target_fill = std::ceil(static_cast<double>(s.producer_max) +
                                          static_cast<double>(s.consumer_max) / ratio0 +
                                          2.0 * s.jitter_s * s.input_rate + s.lookahead +
                                          0.5 * change * s.input_rate * s.control.time_constant);
    }
    s.control.nominal_ratio = ratio0;
    s.control.input_rate = s.input_rate;
    const double target = s.control.target_fill;
    const double capacity = s.capacity > 0.0 ? s.capacity : 2.0 * target;
    const double fill_band = std::max(32.0, 0.05 * target);
    zarvik::DriftController control(s.control);
    zarvik::FillEstimator estimator;
    Random random{s.seed};

    // The producer's device clock completes block k at producer_done; its
    // callback runs up to jitter_s later, never before the previous one.
    double fifo = std::floor(s.start_fill >= 0.0 ? s.start_fill : target);
    // The start's content, as if written at time 0.
    estimator.pushed(static_cast<int64_t>(fifo), 0.0);
    double step_at = s.seconds / 2.0;
    auto producer_rate = [&](double t) {
        const double ppm = s.drift_ppm + (t >= step_at ? s.step_ppm : 0.0);
        return s.input_rate * (1.0 + ppm * 1e-6);
    };
    int64_t producer_block = random.between(s.producer_min, s.producer_max);
    double producer_done = static_cast<double>(producer_block) / producer_rate(0.0);
    double producer_call = producer_done + random.unit() * s.jitter_s;

    // The consumer's device needs block k at consumer_due; the callback
    // runs a jitter's span before that at the latest.
    int64_t consumer_block = random.between(s.consumer_min, s.consumer_max);
    double consumer_due = 0.0;
    double consumer_call = 0.0;

    // The resampler: input taken from the FIFO beyond its position, the
    // ratio in force, and the input time the last block covered.
    double backlog = s.lookahead;  // primed by the first block
    double prev_ratio = 0.0;
    double consumed = 0.0;

    // Statistics of one span (before the step, after it), restarted at
    // each sample outside the settling bands: what is left at the end of
    // the span covers its settled part.
    struct Span {
        double begin = 0.0, settled = -1.0;
        double sum = 0.0, sum2 = 0.0, peak = 0.0, fmin = INFINITY, fmax = -INFINITY;
        int64_t count = 0;
        void unsettle() { *this = Span{begin}; }
        void add(double t, double error_ppm, double fill) {
            if (settled < 0.0) settled = t;
            sum += error_ppm;
            sum2 += error_ppm * error_ppm;
            peak = std::max(peak, std::abs(error_ppm));
            fmin = std::min(fmin, fill);
            fmax = std::max(fmax, fill);
            ++count;
        }
    };
    const bool burst = s.bad_from_s >= 0.0;
    const bool stepped = s.step_ppm != 0.0 || burst;
    const double split = burst ? s.bad_from_s : step_at;
    Span spans[2];
    spans[1].begin = split;
    int64_t refused_ratios = 0;
    uint64_t bad_readings = 0;
    std::vector<double> underrun_at, overflow_at;  // callback times
    double peak_excursion = 0.0;

    while (consumer_call < s.seconds) {
        if (producer_call <= consumer_call) {
            double written = static_cast<double>(producer_block);
            if (fifo + written > capacity) {
                overflow_at.push_back(producer_call);
                written = capacity - fifo;  // what does not fit is lost
            }
            fifo += written;
            estimator.pushed(static_cast<int64_t>(written), producer_call);
            producer_block = random.between(s.producer_min, s.producer_max);
            producer_done += static_cast<double>(producer_block) / producer_rate(producer_done);
            producer_call = std::max(producer_call, producer_done + random.unit() * s.jitter_s);
            continue;
        }
        // Output callback: measure, choose the ratio, convert one block.
        const double m = static_cast<double>(consumer_block);
        const double fill = (s.stamped ? estimator.fill(consumer_call, s.input_rate) : fifo) + backlog;
        const bool bad = burst && consumer_call >= s.bad_from_s && consumer_call < s.bad_from_s + s.bad_seconds;
        const double ratio = control.update(bad ? s.bad_fill : fill, consumed);
        if (!zarvik::is_valid_ratio(ratio)) ++refused_ratios;
        if (bad) ++bad_readings;
        const double r0 = prev_ratio > 0.0 ? prev_ratio : ratio;
                // Input time of m frames gliding from r0 to ratio over the block,
        // to second order in the change (the change is a few ppm at most).
        const double d = ratio - r0;
        const double advance = m / r0 - d / (r0 * r0) * (m * (m - 1.0) / (2.0 * m));
        const double needed = advance + s.lookahead - backlog;  // from the FIFO
        if (needed > fifo) {
            // Not enough input for the block: it plays silence, the
            // resampler keeps its place.
            underrun_at.push_back(consumer_call);
            consumed = 0.0;
        } else {
            const double take = std::max(0.0, std::ceil(needed));
            fifo -= take;
            estimator.consumed(static_cast<int64_t>(take));
            backlog += take - advance;
            consumed = advance;
            prev_ratio = r0 + d * (m - 1.0) / m;
        }
        const double truth = producer_rate(consumer_call) / s.input_rate - 1.0;
        const double ideal = ratio0 / (1.0 + truth);
        Span &span = spans[stepped && consumer_call >= split ? 1 : 0];
        if (std::abs(control.fill_error()) > fill_band ||
            std::abs(control.drift_estimate() - truth) * 1e6 > s.rate_band_ppm) {
            span.unsettle();
        } else {
            span.add(consumer_call, (ratio / ideal - 1.0) * 1e6, fill);
        }
        if (stepped && consumer_call >= split)
            peak_excursion = std::max(peak_excursion, std::abs(fill - target));
        consumer_due += m / s.output_rate;
        consumer_block = random.between(s.consumer_min, s.consumer_max);
        consumer_call = std::max(consumer_call, consumer_due - random.unit() * s.jitter_s);
    }

    Report rep;
    rep.target = target;
    rep.capacity = capacity;
    rep.underruns = static_cast<int64_t>(underrun_at.size());
    rep.overflows = static_cast<int64_t>(overflow_at.size());
    const int used = stepped ? 2 : 1;
    rep.settle_s = spans[0].settled >= 0.0 ? spans[0].settled : INFINITY;
    rep.step_settle_s = !stepped ? 0.0 : spans[1].settled >= 0.0 ? spans[1].settled - split : INFINITY;
    double sum = 0.0, sum2 = 0.0;
    int64_t count = 0;
    rep.fill_min = INFINITY;
    rep.fill_max = -INFINITY;
    for (int k = 0; k < used; ++k) {
        sum += spans[k].sum;
        sum2 += spans[k].sum2;
        count += spans[k].count;
        rep.jitter_peak_ppm = std::max(rep.jitter_peak_ppm, spans[k].peak);
        rep.fill_min = std::min(rep.fill_min, spans[k].fmin);
        rep.fill_max = std::max(rep.fill_max, spans[k].fmax);
    }
    if (count > 0) {
        rep.mean_error_ppm = sum / static_cast<double>(count);
        rep.jitter_rms_ppm = std::sqrt(std::max(0.0, sum2 / static_cast<double>(count) -
                                                         rep.mean_error_ppm * rep.mean_error_ppm));
    }
    // Everything after the first settling counts, the step's excursion too.
    for (double t : underrun_at) rep.late_underruns += t >= rep.settle_s ? 1 : 0;
    for (double t : overflow_at) rep.late_overflows += t >= rep.settle_s ? 1 : 0;
    rep.peak_excursion = peak_excursion;
    rep.refused_ratios = refused_ratios;
    rep.bad_readings = bad_readings;
    rep.ignored = control.ignored_readings();
    return rep;
}

}  // namespace drift_sim

#endif  // ZARVIK_DRIFT_SIM_H
