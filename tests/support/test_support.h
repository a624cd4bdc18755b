// Helpers shared by the tests and the fuzzer: a small random number
// generator, a mix that spreads the bits of a counter, bit views of floats,
// a list of hostile float values, noise, a comparison bit for bit, and
// whether the tests run slowly (sanitizers, an emulator).
// Standard C++ only: the fuzzer links no test framework.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace test_support {

// True under sanitizers and emulators, which run the converters ten to a
// hundred times slower: tests that draw random cases draw fewer.
inline bool running_slowly() {
#if defined(ZARVIK_TESTS_EMULATED) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#else
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#endif
#endif
    const char *env = std::getenv("ZARVIK_EMULATED");
    return env != nullptr && env[0] != '\0' && std::strcmp(env, "0") != 0;
#endif
}

// xorshift64*: cheap, and the same sequence everywhere.
struct xorshift_rng {
    uint64_t s;
    explicit xorshift_rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
    uint64_t next() {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return s * 0x2545F4914F6CDD1Dull;
    }
    // Uniform in [0, 1), 53 bits.
    double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    // 1 to `top`, log-uniform, so that small counts are as common as big ones.
    int64_t log_uniform(int64_t top) {
        const double f = std::exp(unit() * std::log(static_cast<double>(top)));
        const int64_t n = static_cast<int64_t>(f);
        return n < 1 ? 1 : n > top ? top : n;
    }
};

// The splitmix64 finaliser: neighbouring inputs give unrelated outputs, so
// mix64(seed + i) serves as the i-th random number of a stream.
inline uint64_t mix64(uint64_t x) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    return x;
}

inline float float_from_bits(uint32_t bits) {
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

inline uint32_t bits_of(float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Float values no converter may stumble on, as stored words.
inline constexpr uint32_t HOSTILE_FLOAT_BITS[] = {
    0x7FC00000u, 0xFFC00000u, 0x7F800001u, 0xFFBFFFFFu, 0x7FC12345u,  // NaNs: quiet, negative, signalling, payload
    0x7F800000u, 0xFF800000u,                                         // +inf, -inf
    0x00000001u, 0x007FFFFFu, 0x80000001u, 0x807FFFFFu, 0x00400000u,  // denormals
    0x00800000u,                                                      // the smallest normal
    0x7F7FFFFFu, 0xFF7FFFFFu, 0x7149F2CAu, 0xF149F2CAu,               // +-FLT_MAX, +-1e30
    0x00000000u, 0x80000000u, 0x3F800000u,                            // +0, -0, 1
};

// Uniform noise in [-1, 1).
inline std::vector<float> noise(size_t samples, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> out(samples);
    for (float &x : out) x = dist(rng);
    return out;
}

// Same length and the same bits in every sample (NaNs included).
inline bool same_bits(const std::vector<float> &a, const std::vector<float> &b) {
    return a.size() == b.size() && (a.empty() || memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

}  // namespace test_support
