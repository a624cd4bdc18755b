// Blocks of 2^31 samples and more, real and readable: a read-only mapping
// of zero pages that costs no memory. Every converter takes what its
// output room or buffer allows from such a block, in process mode, in
// callback mode and through vek_simple, without a count wrapping.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "zarvik.h"

namespace {

// Maps a read-only run of zero samples and feeds it to the resampler as one block of more than
// 2^31 samples. The fixture builds the mapping for each case, and the tests pass it through
// process mode, the one-shot call and a callback. Each test gives only a few hundred frames of
// output room, so a count cut to 32 bits would show up as a wrong amount used or made.
class zero_pages {
  public:
    explicit zero_pages(int64_t samples) : bytes_(static_cast<size_t>(samples) * sizeof(float)) {
        void *p = mmap(nullptr, bytes_, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        // MAP_FAILED is not a null pointer, so it is turned into one here; the destructor and the
        // fixture then need only a null test.
        data_ = p == MAP_FAILED ? nullptr : static_cast<const float *>(p);
    }
    ~zero_pages() {
        if (data_ != nullptr) munmap(const_cast<float *>(data_), bytes_);
    }
    // The object owns its mapping, and a copy would unmap the same pages twice.
    zero_pages(const zero_pages &) = delete;
    zero_pages &operator=(const zero_pages &) = delete;
    const float *data() const { return data_; }

  private:
    size_t bytes_;
    const float *data_;
};

struct huge_case {
    int32_t converter;
    int32_t channels;
};

void PrintTo(const huge_case &c, std::ostream *os) { *os << "converter " << c.converter << ", " << c.channels << " channels"; }

class HugeBlock : public ::testing::TestWithParam<huge_case> {
  protected:
    void SetUp() override {
        VEK_STATE *probe = vek_new(GetParam().converter, 1, nullptr);
        vek_delete(probe);
        if (probe == nullptr) GTEST_SKIP() << "converter not in this build";
        // The + 5 more than makes up for the division rounding down: with 3 channels, 715827882 +
        // 5 frames give 2147483661 samples, 13 above 2^31.
        frames_ = (int64_t{1} << 31) / GetParam().channels + 5;  // more than 2^31 samples
        pages_ = std::make_unique<zero_pages>(frames_ * GetParam().channels);
        if (pages_->data() == nullptr) GTEST_SKIP() << "no address space for an 8 GB mapping";
    }
    int64_t frames_ = 0;
    std::unique_ptr<zero_pages> pages_;
};

TEST_P(HugeBlock, ProcessTakesWhatTheRoomAllows) {
    const huge_case c = GetParam();
    VEK_STATE *state = vek_new(c.converter, c.channels, nullptr);
    // Filled with 7 so that the zero check below proves the converter wrote each frame it counts
    // as made.
    std::vector<float> out(static_cast<size_t>(500 * c.channels), 7.0f);
    int64_t used_total = 0;
    for (double ratio : {1.0, 1.0 / 256.0, 256.0, 0.5}) {
        // The pointer moves forward by as many frames as the count shrinks, so the block always
        // ends at the end of the mapping.
        VEK_DATA data = {pages_->data() + used_total * c.channels, out.data(), frames_ - used_total, 500, 0, 0, 0, ratio};
        ASSERT_EQ(vek_process(state, &data), VEK_OK) << ratio;
        EXPECT_EQ(data.frames_in, frames_ - used_total);
        EXPECT_GE(data.frames_in_used, 0);
        // At ratio 1/256, 500 output frames span about 128000 input frames, far below this limit
        // of 2^24.
        EXPECT_LT(data.frames_in_used, int64_t{1} << 24) << "took far more than its room needs";
        EXPECT_LE(data.frames_out_made, 500);
        for (int64_t i = 0; i < data.frames_out_made * c.channels; ++i) ASSERT_EQ(out[static_cast<size_t>(i)], 0.0f);
        used_total += data.frames_in_used;
    }
    EXPECT_GT(used_total, 0);
    vek_delete(state);
}

TEST_P(HugeBlock, OneShotTakesWhatTheRoomAllows) {
    const huge_case c = GetParam();
    std::vector<float> out(static_cast<size_t>(300 * c.channels), 7.0f);
    VEK_DATA data = {pages_->data(), out.data(), frames_, 300, 0, 0, 0, 0.75};
    ASSERT_EQ(vek_simple(&data, c.converter, c.channels), VEK_OK);
    EXPECT_GT(data.frames_in_used, 0);
    EXPECT_LT(data.frames_in_used, int64_t{1} << 24);
    EXPECT_GT(data.frames_out_made, 0);
    EXPECT_LE(data.frames_out_made, 300);
}

struct huge_feed {
    const float *block;
    int64_t frames;
    int calls;
};

// Hands out the same block on every call and never reports an end, so only the call count shows
// whether the state asked again.
int64_t hand_huge_block(void *cb_data, float **data) {
    auto *feed = static_cast<huge_feed *>(cb_data);
    feed->calls += 1;
    *data = const_cast<float *>(feed->block);
    return feed->frames;
}

TEST_P(HugeBlock, CallbackModeHoldsTheRestForTheNextRead) {
    const huge_case c = GetParam();
    huge_feed feed = {pages_->data(), frames_, 0};
    VEK_STATE *state = vek_callback_new(hand_huge_block, c.converter, c.channels, nullptr, &feed);
    std::vector<float> out(static_cast<size_t>(400 * c.channels));
    for (int read = 0; read < 3; ++read) {
        EXPECT_EQ(vek_callback_read(state, 1.25, 400, out.data()), 400) << vek_strerror(vek_error(state));
        EXPECT_EQ(vek_error(state), VEK_OK);
    }
    // Three reads of 400 frames at ratio 1.25 need about 960 input frames, a tiny part of the
    // first block.
    EXPECT_EQ(feed.calls, 1) << "the rest of the first block serves every read";
    vek_delete(state);
}

INSTANTIATE_TEST_SUITE_P(EveryConverter, HugeBlock,
                         ::testing::Values(huge_case{VEK_CONV_BEST_SINC, 1}, huge_case{VEK_CONV_MEDIUM_SINC, 3},
                                           huge_case{VEK_CONV_FASTEST_SINC, 2}, huge_case{VEK_CONV_ZOH, 1},
                                           huge_case{VEK_CONV_ZOH, 3}, huge_case{VEK_CONV_LINEAR, 1},
                                           huge_case{VEK_CONV_LINEAR, 3}));

}  // namespace
