// Writes sinc/filter_tables.cpp, the sinc converter's three prototype
// filters as constant single-precision data:
//
//   build/tools/make_filter_tables > sinc/filter_tables.cpp
//
// With --check FILE it writes nothing and instead compares FILE with the
// text it would write, failing on the first difference.
//
// The values come from the rule in tools/filter_rule.h. Each is written as
// an exact hexadecimal float literal formed from its bit pattern, so the
// text depends on nothing but the values, and the compiler reads every
// value back exactly.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "filter_rule.h"

namespace {

std::string text_out;

void emit(const char *format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    const size_t start = text_out.size();
    text_out.resize(start + static_cast<size_t>(length) + 1);
    std::vsnprintf(&text_out[start], static_cast<size_t>(length) + 1, format, again);
    va_end(again);
    text_out.resize(start + static_cast<size_t>(length));
}

// The shortest exact literal of a normal or zero float: -0x1.8p-3f.
void format_float(float value, char *out) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = (bits >> 31) != 0;
    const int biased = static_cast<int>((bits >> 23) & 0xffu);
    uint32_t mantissa = (bits & 0x7fffffu) << 1;  // 24 bits, six hex digits
    if (biased == 0 && mantissa == 0) {
        std::snprintf(out, 24, "%s0.0f", negative ? "-" : "");
        return;
    }
    // The generated filters hold no subnormal, infinite or NaN value.
    int digits = 6;
    while (digits > 0 && (mantissa & 0xfu) == 0) {
        mantissa >>= 4;
        --digits;
    }
    if (digits == 0) {
        std::snprintf(out, 24, "%s0x1p%df", negative ? "-" : "", biased - 127);
    } else {
        std::snprintf(out, 24, "%s0x1.%0*" PRIx32 "p%df", negative ? "-" : "", digits, mantissa,
                      biased - 127);
    }
}

void write_tables() {
    emit(
        "// The sinc converter's prototype filters: generated, do not edit.\n"
        "//\n"
        "// Made by tools/make_filter_tables.cpp with\n"
        "//   build/tools/make_filter_tables > sinc/filter_tables.cpp\n"
        "// (tests FilterTablesFileIsRegenerated and\n"
        "// RegeneratingByTheRuleGivesTheCommittedTables check it).\n"
        "//\n"
        "// Recipe, per table with n taps, O points per input-sample period, Kaiser\n"
        "// beta, window half-width L table points and cutoff fc (a fraction of the\n"
        "// input Nyquist frequency), all in double precision:\n"
        "//   d = k / O;  s = sin(pi fc d) / (pi fc d), 1 at k = 0;\n"
        "//   w = I0(beta sqrt(1 - (k / L)^2)) / I0(beta), I0 by its power series;\n"
        "//   h[k] = fc s w for k = 0 .. n - 2, h[n - 1] = 0;\n"
        "//   g = O / (2 (h[0] + ... + h[n - 1]) - h[0]);\n"
        "//   taps[k] = g h[k] rounded once to single precision.\n");
    for (const filter_rule::recipe &r : filter_rule::RECIPES) {
        emit("//   %-8s n = %" PRId32 ", O = %" PRId32 ", beta = %.15g, L = %.15g, fc = %.15g\n",
                    r.name, r.tap_count, r.oversample, r.beta, r.half_width, r.cutoff);
    }
    emit(
        "// pi is the double nearest to it, the sums run from k = 0 upwards, and\n"
        "// the sine is correctly rounded (double-double, not the platform's libm).\n"
        "\n#include \"filter_table.h\"\n"
        "#include \"sinc_phase_rows.h\"\n"
        "\n// The arrays have external (hidden) linkage only so that debug information\n"
        "// records where they lie instead of a second copy of their values.\n");

    const char *const ARRAY_NAMES[] = {"SINC_BEST_TAPS", "SINC_MEDIUM_TAPS", "SINC_FASTEST_TAPS"};
    int index = 0;
    for (const filter_rule::recipe &r : filter_rule::RECIPES) {
        std::vector<double> h(r.tap_count);
        std::vector<float> taps(r.tap_count);
        const double gain = filter_rule::generate(r, h.data(), taps.data());
        emit("\n// %s: gain g = %.17g\n", r.name, gain);
        emit("extern const float %s[%" PRId32 "];\n", ARRAY_NAMES[index], r.tap_count);
        emit("constexpr float %s[%" PRId32 "] = {\n", ARRAY_NAMES[index], r.tap_count);
        char text[24];
        for (int32_t k = 0; k < r.tap_count; ++k) {
            format_float(taps[k], text);
            const bool line_start = k % 6 == 0;
            const bool line_end = k % 6 == 5 || k == r.tap_count - 1;
            emit("%s%s,%s", line_start ? "    " : " ", text, line_end ? "\n" : "");
        }
        emit("};\n");
        ++index;
    }

    emit(
        "\nnamespace {\n"
        "\n// The tables regrouped by phase, built by the compiler.\n"
        "constexpr auto BEST_ROWS = make_phase_rows<%" PRId32 ">(SINC_BEST_TAPS);\n"
        "constexpr auto MEDIUM_ROWS = make_phase_rows<%" PRId32 ">(SINC_MEDIUM_TAPS);\n"
        "constexpr auto FASTEST_ROWS = make_phase_rows<%" PRId32 ">(SINC_FASTEST_TAPS);\n"
        "\n// By converter id.\n"
        "constexpr filter_table FILTERS[] = {\n"
        "    {%" PRId32 ", %" PRId32 ", SINC_BEST_TAPS, BEST_ROWS.ROW_LEN, BEST_ROWS.taps},\n"
        "    {%" PRId32 ", %" PRId32 ", SINC_MEDIUM_TAPS, MEDIUM_ROWS.ROW_LEN, MEDIUM_ROWS.taps},\n"
        "    {%" PRId32 ", %" PRId32 ", SINC_FASTEST_TAPS, FASTEST_ROWS.ROW_LEN, FASTEST_ROWS.taps},\n"
        "};\n"
        "\n}  // namespace\n"
        "\nconst filter_table &filter_for(int32_t converter) { return FILTERS[converter]; }\n",
        filter_rule::RECIPES[0].oversample, filter_rule::RECIPES[1].oversample, filter_rule::RECIPES[2].oversample,
        filter_rule::RECIPES[0].oversample, filter_rule::RECIPES[0].tap_count,
        filter_rule::RECIPES[1].oversample, filter_rule::RECIPES[1].tap_count,
        filter_rule::RECIPES[2].oversample, filter_rule::RECIPES[2].tap_count);
}

// Compares the file with the generated text; reports the first line that differs.
int check(const char *path) {
    FILE *file = std::fopen(path, "rb");
    if (file == nullptr) {
        std::fprintf(stderr, "cannot open %s\n", path);
        return 1;
    }
    std::string committed;
    char chunk[65536];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) committed.append(chunk, got);
    std::fclose(file);
    if (committed == text_out) return 0;
    size_t at = 0;
    while (at < committed.size() && at < text_out.size() && committed[at] == text_out[at]) ++at;
    size_t line = 1;
    for (size_t i = 0; i < at; ++i) line += text_out[i] == '\n';
    std::fprintf(stderr, "%s differs from the generated tables at line %zu\n", path, line);
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    write_tables();
    if (argc == 3 && std::strcmp(argv[1], "--check") == 0) return check(argv[2]);
    if (argc != 1) {
        std::fprintf(stderr, "usage: make_filter_tables [--check FILE]\n");
        return 2;
    }
    std::fwrite(text_out.data(), 1, text_out.size(), stdout);
    return 0;
}
