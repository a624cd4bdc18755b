// Every allocation that creation and cloning make is made to fail in turn,
// for every converter and for one and many channels. The call must then
// report VEK_E_NOMEM (a null state, or the code of vek_simple), stop
// allocating, and give back every byte it took; the state being cloned
// must go on exactly as if nothing had happened.
//
// This binary links the library's objects with calloc, malloc and free
// wrapped: while a call is watched, the wrappers count the allocations,
// fail the chosen one, and keep the size of each live block.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zarvik.h"

extern "C" {
void *__real_calloc(size_t count, size_t size);
void *__real_malloc(size_t size);
void __real_free(void *block);
}

namespace {

// What the wrappers see. Blocks taken while watching are kept in `live`
// until freed, watched or not.
struct allocation_log {
    bool watching = false;
    int64_t attempts = 0;   // allocation calls while watching
    int64_t fail_at = 0;    // 1-based attempt that returns null; 0: none
    int64_t live_count = 0;
    int64_t live_bytes = 0;
    int64_t foreign_frees = 0;  // frees while watching of blocks not taken through the wrappers
    struct block {
        void *address;
        size_t bytes;
    };
    block live[256];
    int used = 0;
};

allocation_log log_;  // test-side bookkeeping of this binary, never library data

void *record(void *block, size_t bytes) {
    if (block == nullptr || !log_.watching) return block;
    if (log_.used < static_cast<int>(std::size(log_.live))) log_.live[log_.used++] = {block, bytes};
    log_.live_count += 1;
    log_.live_bytes += static_cast<int64_t>(bytes);
    return block;
}

bool should_fail() {
    if (!log_.watching) return false;
    log_.attempts += 1;
    return log_.attempts == log_.fail_at;
}

}  // namespace

extern "C" void *__wrap_calloc(size_t count, size_t size) {
    if (should_fail()) return nullptr;
    return record(__real_calloc(count, size), count * size);
}

extern "C" void *__wrap_malloc(size_t size) {
    if (should_fail()) return nullptr;
    return record(__real_malloc(size), size);
}

extern "C" void __wrap_free(void *block) {
    if (block != nullptr) {
        bool found = false;
        for (int i = 0; i < log_.used; ++i) {
            if (log_.live[i].address != block) continue;
            log_.live_count -= 1;
            log_.live_bytes -= static_cast<int64_t>(log_.live[i].bytes);
            log_.live[i] = log_.live[--log_.used];
            found = true;
            break;
        }
        if (!found && log_.watching) log_.foreign_frees += 1;
    }
    __real_free(block);
}

namespace {

// Watches the library from construction to destruction: every block it
// takes meanwhile must be given back by then.
class watch {
  public:
    explicit watch(int64_t fail_at = 0) {
        log_.watching = true;
        log_.attempts = 0;
        log_.fail_at = fail_at;
    }
    ~watch() { log_.watching = false; }
    watch(const watch &) = delete;
    watch &operator=(const watch &) = delete;
};

int64_t feed_silence(void *, float **data) {
    static const float SILENCE[4 * 128] = {};
    *data = const_cast<float *>(SILENCE);
    return 4;
}

enum class call { create, create_callback, one_shot, clone_fresh, clone_streaming, clone_callback };

const char *call_name(call which) {
    switch (which) {
        case call::create: return "vek_new";
        case call::create_callback: return "vek_callback_new";
        case call::one_shot: return "vek_simple";
        case call::clone_fresh: return "vek_clone_of_a_new_state";
        case call::clone_streaming: return "vek_clone_mid_stream";
        default: return "vek_clone_in_callback_mode";
    }
}

struct fault_case {
    call which;
    int32_t converter;
    int32_t channels;
};

void PrintTo(const fault_case &c, std::ostream *os) {
    *os << call_name(c.which) << ", converter " << c.converter << ", " << c.channels << " channels";
}

std::string case_name(const ::testing::TestParamInfo<fault_case> &info) {
    return std::string(call_name(info.param.which)) + "_converter" + std::to_string(info.param.converter) + "_" +
           std::to_string(info.param.channels) + "ch";
}

std::vector<float> ramp(int64_t frames, int32_t channels, float scale) {
    std::vector<float> samples(static_cast<size_t>(frames * channels));
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = scale * static_cast<float>((i * 37) % 101) / 101.0f;
    return samples;
}

// Drives a state through one block at ratio 1.5 and returns the output.
std::vector<float> drive(VEK_STATE *state, int32_t channels, float scale) {
    const std::vector<float> in = ramp(1500, channels, scale);
    std::vector<float> out(static_cast<size_t>(4000 * channels));
    VEK_DATA data = {in.data(), out.data(), 1500, 4000, 0, 0, 0, 1.5};
    if (vek_process(state, &data) != VEK_OK) ADD_FAILURE() << "vek_process failed";
    out.resize(static_cast<size_t>(data.frames_out_made * channels));
    return out;
}

std::vector<float> drive_callback(VEK_STATE *state, int32_t channels) {
    std::vector<float> out(static_cast<size_t>(300 * channels));
    const int64_t made = vek_callback_read(state, 0.75, 300, out.data());
    out.resize(static_cast<size_t>(made * channels));
    return out;
}

class AllocationFault : public ::testing::TestWithParam<fault_case> {
  protected:
    // Makes the call under test with the given attempt failing (0: none).
    // Returns the code it reports; `made` gets what it returned.
    int32_t attempt(int64_t fail_at, VEK_STATE *source, VEK_STATE **made) {
        const fault_case &c = GetParam();
        int32_t error = -1;
        *made = nullptr;
        watch scope(fail_at);
        switch (c.which) {
            case call::create: *made = vek_new(c.converter, c.channels, &error); break;
            case call::create_callback:
                *made = vek_callback_new(feed_silence, c.converter, c.channels, &error, nullptr);
                break;
            case call::one_shot: {
                const std::vector<float> in = ramp(64, c.channels, 0.5f);
                std::vector<float> out(static_cast<size_t>(256 * c.channels), -9.0f);
                VEK_DATA data = {in.data(), out.data(), 64, 256, -3, -4, 0, 2.0};
                error = vek_simple(&data, c.converter, c.channels);
                if (error == VEK_E_NOMEM) {
                    // Refused before any conversion: the request is untouched.
                    EXPECT_EQ(data.end_of_input, 0);
                    EXPECT_EQ(data.frames_in_used, -3);
                    EXPECT_EQ(data.frames_out_made, -4);
                    EXPECT_EQ(out[0], -9.0f);
                } else {
                    EXPECT_EQ(data.end_of_input, 1);
                    EXPECT_EQ(data.frames_in_used, 64);
                }
                break;
            }
            default: *made = vek_clone(source, &error); break;
        }
        return error;
    }

    // A state to clone, in the condition the case asks for; nullptr for
    // the calls that make their own state.
    VEK_STATE *make_source() {
        const fault_case &c = GetParam();
        VEK_STATE *state = nullptr;
        switch (c.which) {
            case call::clone_fresh: state = vek_new(c.converter, c.channels, nullptr); break;
            case call::clone_streaming:
                state = vek_new(c.converter, c.channels, nullptr);
                drive(state, c.channels, 0.25f);
                break;
            case call::clone_callback:
                state = vek_callback_new(feed_silence, c.converter, c.channels, nullptr, nullptr);
                drive_callback(state, c.channels);
                break;
            default: return nullptr;
        }
        EXPECT_NE(state, nullptr);
        return state;
    }

    // Whether a source that survived failed clones goes on exactly like a
    // copy of it made before them.
    void expect_source_unharmed(VEK_STATE *source, VEK_STATE *reference) {
        const int32_t channels = GetParam().channels;
        if (GetParam().which == call::clone_callback)
            EXPECT_EQ(drive_callback(source, channels), drive_callback(reference, channels));
        else
            EXPECT_EQ(drive(source, channels, 0.5f), drive(reference, channels, 0.5f));
    }
};

TEST_P(AllocationFault, EachFailedAllocationGivesNomemAndReleasesEverything) {
    const fault_case &c = GetParam();
    VEK_STATE *source = make_source();
    VEK_STATE *reference = source != nullptr ? vek_clone(source, nullptr) : nullptr;

    // Without a fault: count the allocations; each is given back.
    VEK_STATE *made = nullptr;
    ASSERT_EQ(attempt(0, source, &made), VEK_OK);
    const int64_t allocations = log_.attempts;
    EXPECT_GE(allocations, c.which == call::one_shot ? 1 : 2);
    // A sinc state is its record, its private record and its sample buffer; the
    // filter and its phase rows are shared constant data.
    const bool plain_call = c.which == call::create || c.which == call::clone_fresh || c.which == call::clone_streaming;
    if (plain_call && c.converter <= VEK_CONV_FASTEST_SINC) {
        EXPECT_EQ(allocations, 3);
    }
    EXPECT_EQ(log_.live_count, made != nullptr ? allocations : 0);
    {
        watch scope;
        vek_delete(made);
    }
    EXPECT_EQ(log_.live_count, 0);
    EXPECT_EQ(log_.live_bytes, 0);
    EXPECT_EQ(log_.foreign_frees, 0);

    for (int64_t fail_at = 1; fail_at <= allocations; ++fail_at) {
        SCOPED_TRACE("allocation " + std::to_string(fail_at) + " of " + std::to_string(allocations) + " fails");
        log_.foreign_frees = 0;
        EXPECT_EQ(attempt(fail_at, source, &made), VEK_E_NOMEM);
        EXPECT_EQ(made, nullptr);
        EXPECT_EQ(log_.attempts, fail_at) << "allocation went on after a failure";
        EXPECT_EQ(log_.live_count, 0);
        EXPECT_EQ(log_.live_bytes, 0);
        EXPECT_EQ(log_.foreign_frees, 0);
        vek_delete(made);
    }

    printf("%s, converter %d, %d channels: %lld allocations, each failing in turn gives VEK_E_NOMEM\n",
           call_name(c.which), c.converter, c.channels, static_cast<long long>(allocations));
    if (source != nullptr) expect_source_unharmed(source, reference);
    vek_delete(reference);
    vek_delete(source);
}

std::vector<fault_case> all_cases() {
    std::vector<fault_case> cases;
    const call calls[] = {call::create,      call::create_callback, call::one_shot,
                          call::clone_fresh, call::clone_streaming, call::clone_callback};
    for (call which : calls)
        for (int32_t converter = VEK_CONV_BEST_SINC; converter <= VEK_CONV_LINEAR; ++converter)
            for (int32_t channels : {1, 2, 4, 6, 7, 128}) cases.push_back({which, converter, channels});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryCallConverterAndChannelCount, AllocationFault, ::testing::ValuesIn(all_cases()),
                         case_name);

// Creation refused for its arguments takes nothing at all.
TEST(AllocationFault, RefusedArgumentsAllocateNothing) {
    struct refused {
        int32_t converter, channels, code;
    };
    const refused cases[] = {{5, 1, VEK_E_CONVERTER}, {-1, 2, VEK_E_CONVERTER}, {VEK_CONV_ZOH, 0, VEK_E_CHANNELS},
                             {VEK_CONV_LINEAR, -4, VEK_E_CHANNELS}, {VEK_CONV_BEST_SINC, 0, VEK_E_CHANNELS},
                             {VEK_CONV_FASTEST_SINC, 129, VEK_E_CHANNELS}};
    for (const refused &r : cases) {
        watch scope;
        int32_t error = -1;
        EXPECT_EQ(vek_new(r.converter, r.channels, &error), nullptr);
        EXPECT_EQ(error, r.code);
        EXPECT_EQ(log_.attempts, 0);
    }
    watch scope;
    int32_t error = -1;
    EXPECT_EQ(vek_clone(nullptr, &error), nullptr);
    EXPECT_EQ(error, VEK_E_NULL_STATE);
    EXPECT_EQ(vek_callback_new(nullptr, VEK_CONV_ZOH, 1, &error, nullptr), nullptr);
    EXPECT_EQ(error, VEK_E_NULL_CALLBACK);
    EXPECT_EQ(log_.attempts, 0);
}

// Converting allocates nothing.
TEST(AllocationFault, ConversionCallsAllocateNothing) {
    for (int32_t converter = VEK_CONV_BEST_SINC; converter <= VEK_CONV_LINEAR; ++converter) {
        VEK_STATE *state = vek_new(converter, 2, nullptr);
        VEK_STATE *callback = vek_callback_new(feed_silence, converter, 2, nullptr, nullptr);
        ASSERT_NE(state, nullptr);
        ASSERT_NE(callback, nullptr);
        watch scope;
        drive(state, 2, 0.5f);
        EXPECT_EQ(vek_set_ratio(state, 3.0), VEK_OK);
        drive(state, 2, 0.5f);
        EXPECT_EQ(vek_reset(state), VEK_OK);
        drive_callback(callback, 2);
        EXPECT_EQ(log_.attempts, 0) << "converter " << converter;
        log_.watching = false;
        vek_delete(callback);
        vek_delete(state);
    }
}

}  // namespace
