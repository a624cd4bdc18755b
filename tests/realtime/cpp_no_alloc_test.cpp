// zarvik::Resampler and zarvik::PullResampler in the way an audio callback
// uses them: once made, processing, reading, changing the ratio and
// resetting take no memory from the heap. The malloc family of this binary
// counts its calls while a test asks it to.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <vector>

#include "zarvik.hpp"

extern "C" void *__libc_malloc(size_t size);
extern "C" void *__libc_calloc(size_t count, size_t size);
extern "C" void *__libc_realloc(void *ptr, size_t size);
extern "C" void __libc_free(void *ptr);

namespace {
bool g_counting = false;
long g_allocations = 0;
}  // namespace

extern "C" void *malloc(size_t size) {
    if (g_counting) ++g_allocations;
    return __libc_malloc(size);
}
extern "C" void *calloc(size_t count, size_t size) {
    if (g_counting) ++g_allocations;
    return __libc_calloc(count, size);
}
extern "C" void *realloc(void *ptr, size_t size) {
    if (g_counting) ++g_allocations;
    return __libc_realloc(ptr, size);
}
extern "C" void free(void *ptr) { __libc_free(ptr); }

namespace {

struct Counting {
    Counting() {
        g_allocations = 0;
        g_counting = true;
    }
    ~Counting() { g_counting = false; }
    long stop() {
        g_counting = false;
        return g_allocations;
    }
};

TEST(Realtime, ProcessingReadingAndRatioChangesAllocateNothing) {
    std::vector<float> in(2 * 4096), out(2 * 8192);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(i % 97) / 97.0f - 0.5f;
    for (zarvik::Converter converter : zarvik::ALL_CONVERTERS) {
        SCOPED_TRACE(zarvik::name(converter));
        zarvik::Resampler r(converter, 2);
        ASSERT_TRUE(r);
        const std::span<const float> input(in);
        size_t pos = 0;
        const float *source_data = in.data();
        zarvik::PullResampler pull(converter, 2, [source_data] {
            return std::span<const float>(source_data, 2 * 512);
        });
        ASSERT_TRUE(pull);
        Counting counting;
        int64_t made = 0;
        for (int block = 0; block < 200; ++block) {
            const double ratio = block < 100 ? 1.5 : 0.7;  // a glide half way
            const zarvik::Processed p =
                r.process(input.subspan(pos, 2 * 256), out, ratio, block == 199);
            made += p.frames_made;
            pos = (pos + static_cast<size_t>(p.frames_used) * 2) % (in.size() - 2 * 256);
            if (block == 150) r.set_ratio(0.9);
            made += pull.read(std::span<float>(out).first(2 * 300), ratio).frames_made;
        }
        r.reset();
        pull.reset();
        const long allocations = counting.stop();
        EXPECT_GT(made, 0);
        EXPECT_EQ(allocations, 0);
    }
}

TEST(Realtime, TheCounterSeesTheAllocationsOfCreationAndClone) {
    Counting counting;
    zarvik::Resampler r(zarvik::Converter::linear, 1);
    zarvik::Resampler copy = r.clone();
    EXPECT_GE(counting.stop(), 4);  // state, private record and held frame, twice
}

}  // namespace
