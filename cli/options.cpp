/*
 * Turns argv into an Options value in one pass from left to right, then checks what only the whole
 * line can show: two file names, and exactly one of rate and ratio. Numbers go through
 * parse_number, and each option adds its own range. Every bad argument ends in fail, so an Options
 * that is returned has passed all these checks. No file is opened here.
 */
#include "options.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "failure.h"

namespace {

// Also keeps the number well inside int for the cast in parse_options.
constexpr int MAX_JOBS = 1024;

// The defaults named here are set by the initialisers in Options, and the accepted names by the
// branches of parse_options; a change there needs one here.
const char *USAGE =
    "usage: zarvik-resample [options] INPUT OUTPUT\n"
    "\n"
    "Converts INPUT to another sample rate and writes OUTPUT; - is the standard\n"
    "input or output. The output's file type follows --type, else its extension\n"
    "(.wav .aif .aiff .flac .ogg .opus .au .caf .w64 .rf64), else the input's type.\n"
    "\n"
    "  -r, --rate HZ          output sample rate\n"
    "      --ratio R          output rate / input rate, 1/256 to 256\n"
    "  -c, --converter NAME   best, medium, fastest, zoh or linear (default best)\n"
    "  -b, --bits B           output samples: 16, 24, 32 (integer) or float\n"
    "                         (default: as the input)\n"
    "      --no-dither        no TPDF dither when writing 16-bit samples\n"
    "      --scale            scale the output down instead of clipping it\n"
    "                         (converts twice: the first pass finds the peak)\n"
    "  -t, --type EXT         the output's file type, as an extension names it\n"
    "  -j, --jobs N           convert on N threads (default: one per processor);\n"
    "                         the output is the same for every N\n"
    "      --accept-truncated convert what a truncated or damaged input holds\n"
    "                         (else such an input is an error)\n"
    "  -q, --quiet            no progress bar and no summary\n"
    "  -h, --help             this text\n"
    "      --version          the library version\n"
    "\n"
    "Exit status: 0 done, 1 conversion failed, 2 bad arguments, 3 input missing,\n"
    "unreadable or truncated, 4 unsupported format, 5 output cannot be written.\n";

// Accepts text only when strtod uses all of it: "44.1e3" gives 44100, while "44100Hz" stops at the
// H and is refused. On failure *value keeps what it had.
bool parse_number(const char *text, double *value) {
    if (text == nullptr || *text == '\0') return false;
    char *end = nullptr;
    // strtod sets errno on a range error but never clears it, so an old error would otherwise
    // refuse a good number.
    errno = 0;
    const double v = std::strtod(text, &end);
    // strtod also reads "inf" and "nan", which isfinite turns away.
    if (errno != 0 || end == text || *end != '\0' || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

}  // namespace

Options parse_options(int argc, char **argv) {
    Options options;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument as the option's value and moves i past it, so the loop does not
        // read it again as an option or file. It is taken whatever it looks like: "-r -5" yields
        // "-5", which the range check then refuses.
        auto value = [&](const char *what) -> const char * {
            if (i + 1 >= argc) fail(EXIT_USAGE, "%s needs %s", arg.c_str(), what);
            return argv[++i];
        };
        // Acts as soon as it is reached: a bad argument before it is still reported, later ones
        // are not looked at.
        if (arg == "-h" || arg == "--help") {
            std::fputs(USAGE, stdout);
            std::exit(EXIT_DONE);
        } else if (arg == "--version") {
            std::printf("zarvik-resample, %s\n", vek_get_version());
            std::exit(EXIT_DONE);
        } else if (arg == "-r" || arg == "--rate") {
            const char *text = value("a sample rate in Hz");
            // The lower bound of 1 also keeps an accepted rate apart from 0, which stands for not
            // given. 44100.5 fails the floor test.
            if (!parse_number(text, &options.rate) || options.rate < 1.0 ||
                options.rate > INT_MAX || options.rate != std::floor(options.rate))
                fail(EXIT_USAGE, "--rate '%s' is not a sample rate (a whole number of Hz from 1 to %d)",
                     text, INT_MAX);
        } else if (arg == "--ratio") {
            const char *text = value("a ratio");
            // Zero is refused here too, as it would read as not given in the checks after the
            // loop.
            if (!parse_number(text, &options.ratio) || options.ratio <= 0.0)
                fail(EXIT_USAGE, "--ratio '%s' is not a positive number", text);
        } else if (arg == "-c" || arg == "--converter") {
            const std::string name = value("a converter name");
            if (name == "best") options.converter = zarvik::Converter::best;
            else if (name == "medium") options.converter = zarvik::Converter::medium;
            else if (name == "fastest") options.converter = zarvik::Converter::fastest;
            else if (name == "zoh") options.converter = zarvik::Converter::zoh;
            else if (name == "linear") options.converter = zarvik::Converter::linear;
            else fail(EXIT_USAGE, "unknown converter '%s' (best, medium, fastest, zoh, linear)",
                      name.c_str());
        } else if (arg == "-b" || arg == "--bits") {
            const std::string bits = value("16, 24, 32 or float");
            if (bits == "16") options.bits = Bits::s16;
            else if (bits == "24") options.bits = Bits::s24;
            else if (bits == "32") options.bits = Bits::s32;
            else if (bits == "float") options.bits = Bits::f32;
            else fail(EXIT_USAGE, "--bits '%s' is not 16, 24, 32 or float", bits.c_str());
        } else if (arg == "--no-dither") {
            options.dither = false;
        } else if (arg == "--scale") {
            options.scale = true;
        } else if (arg == "-t" || arg == "--type") {
            // Stored unchecked; output_format matches it against the known extensions.
            options.type = value("a file type (wav, flac, au, ...)");
        } else if (arg == "-j" || arg == "--jobs") {
            const char *text = value("a number of threads");
            double jobs = 0.0;
            // The range is tested while the number is still a double, since converting one that
            // does not fit an int is undefined.
            if (!parse_number(text, &jobs) || jobs < 1.0 || jobs > MAX_JOBS || jobs != std::floor(jobs))
                fail(EXIT_USAGE, "--jobs '%s' is not a number of threads (1 to %d)", text, MAX_JOBS);
            options.jobs = static_cast<int>(jobs);
        } else if (arg == "--accept-truncated") {
            options.accept_truncated = true;
        } else if (arg == "-q" || arg == "--quiet") {
            options.quiet = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            // Needs more than one character, so a lone - passes on as a file name. A file whose
            // name begins with a dash has to be given as ./-name.
            fail(EXIT_USAGE, "unknown option '%s' (see --help)", arg.c_str());
        } else {
            files.push_back(arg);
        }
    }
    // Options and names may come in any order, so the count is known only after the loop.
    if (files.size() != 2)
        fail(EXIT_USAGE, "give one input and one output file (see --help)");
    if (options.rate == 0.0 && options.ratio == 0.0)
        fail(EXIT_USAGE, "give the output rate with --rate HZ or --ratio R");
    if (options.rate != 0.0 && options.ratio != 0.0)
        fail(EXIT_USAGE, "give either --rate or --ratio, not both");
    // An empty argument matches no option and is counted as a file, so it gets this far.
    if (files[0].empty()) fail(EXIT_USAGE, "the input's name is empty");
    if (files[1].empty()) fail(EXIT_USAGE, "the output's name is empty");
    options.input = files[0];
    options.output = files[1];
    return options;
}
