// Uses the installed C++ headers (docs/building.md builds it as app.cpp): a
// stereo stream in blocks through zarvik::Resampler, and its length against the
// length contract; the drift controller and the FIFO compile and run from their
// installed headers too.
#include <zarvik.hpp>
#include <zarvik_drift.hpp>
#include <zarvik_fifo.hpp>

#include <cmath>
#include <cstdio>
#include <vector>

int main() {
    const int32_t channels = 2;
    const int64_t frames = 10000;
    const double ratio = 0.5;
    std::vector<float> in(static_cast<size_t>(frames * channels));
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(std::sin(0.01 * static_cast<double>(i)));
    zarvik::Resampler r(zarvik::Converter::zoh, channels);
    if (!r) {
        std::fprintf(stderr, "Resampler: %s\n", r.status().message());
        return 1;
    }
    std::vector<float> block(1024 * channels);
    std::span<const float> rest(in);
    int64_t made = 0;
    for (;;) {
        const size_t offer = std::min<size_t>(rest.size(), 700 * channels);
        const bool last = offer == rest.size();
        const zarvik::Processed p = r.process(rest.first(offer), block, ratio, last);
        if (!p) {
            std::fprintf(stderr, "process: %s\n", p.status.message());
            return 1;
        }
        rest = rest.subspan(static_cast<size_t>(p.frames_used * channels));
        made += p.frames_made;
        if (last && rest.empty() && p.frames_made == 0) break;
    }
    zarvik::SpscFifo<float> fifo(256);
    zarvik::DriftController drift(zarvik::DriftConfig{});
    const float sample[] = {0.5f};
    if (fifo.write(sample) != 1 || !drift || drift.update(2048.0, 0.0) != 1.0) {
        std::fprintf(stderr, "drift headers: unexpected result\n");
        return 1;
    }
    const int64_t expected = r.output_frames(frames, ratio);
    std::printf("C++ consumer: %s: %lld frames out, %lld expected\n", zarvik::name(r.converter()),
                static_cast<long long>(made), static_cast<long long>(expected));
    return made == expected ? 0 : 1;
}
