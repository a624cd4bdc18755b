/*
 * Picks the libsndfile format code of the output and turns such codes into text. output_format
 * settles the file type and the sample format from the options and the input; fit_output_size then
 * takes that code and the length, and may swap WAV for RF64. describe_written names the result
 * afterwards with the same size limit, so the two agree on what fits. Bad combinations end in
 * fail, which does not return.
 */
#include "formats.h"

#include <sndfile.h>

#include <cctype>

#include "failure.h"

namespace {

// The file type named by the output's extension, or 0.
int major_for_extension(const std::string &path, int *subtype) {
    // A dot before the last slash belongs to a directory: "takes.wav/one" has no extension and
    // gives 0.
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return 0;
    std::string ext = path.substr(dot + 1);
    // The cast matters: tolower is undefined for negative values, which bytes above 127 are where
    // char is signed.
    for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    *subtype = 0;
    if (ext == "wav") return SF_FORMAT_WAV;
    if (ext == "aif" || ext == "aiff" || ext == "aifc") return SF_FORMAT_AIFF;
    if (ext == "flac") return SF_FORMAT_FLAC;
    if (ext == "au" || ext == "snd") return SF_FORMAT_AU;
    if (ext == "caf") return SF_FORMAT_CAF;
    if (ext == "w64") return SF_FORMAT_W64;
    if (ext == "rf64") return SF_FORMAT_RF64;
    if (ext == "ogg" || ext == "oga") {
        *subtype = SF_FORMAT_VORBIS;
        return SF_FORMAT_OGG;
    }
    if (ext == "opus") {
        *subtype = SF_FORMAT_OPUS;
        return SF_FORMAT_OGG;
    }
    return 0;
}

// Bytes a sample takes in the file, or 0 for compressed data.
int64_t bytes_per_sample(int subtype) {
    switch (subtype) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW: return 1;
    case SF_FORMAT_PCM_16: return 2;
    case SF_FORMAT_PCM_24: return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: return 4;
    case SF_FORMAT_DOUBLE: return 8;
    // Zero makes the size computed in fit_output_size zero as well, so data of no fixed sample
    // size never counts as over the limit.
    default: return 0;
    }
}

bool is_lossy(int subtype) {
    return subtype == SF_FORMAT_VORBIS || subtype == SF_FORMAT_OPUS ||
           subtype == SF_FORMAT_MPEG_LAYER_III;
}

}  // namespace

std::string format_name(int format) {
    SF_FORMAT_INFO info = {};
    info.format = format;
    // The query concerns the library and not an open file, so the handle is null. A code it does
    // not know is shown as its number.
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof(info)) != 0 || info.name == nullptr)
        return "format " + std::to_string(format);
    return info.name;
}

std::string describe(int format) {
    // One lookup names either a file type or a sample format, so the code is split by mask first.
    return format_name(format & SF_FORMAT_TYPEMASK) + ", " + format_name(format & SF_FORMAT_SUBMASK);
}

int output_format(const Options &options, int input_format) {
    int ext_subtype = 0;
    int major = 0;
    if (!options.type.empty()) {
        major = major_for_extension("." + options.type, &ext_subtype);
        if (major == 0)
            fail(EXIT_USAGE, "--type '%s' is not a file type (wav, aiff, flac, ogg, opus, au, caf, "
                 "w64, rf64)", options.type.c_str());
    } else {
        major = major_for_extension(options.output, &ext_subtype);
    }
    // Reached with 0 only without --type: an unknown or absent extension in the output's name is
    // no error and falls back to the input's type.
    if (major == 0) major = input_format & SF_FORMAT_TYPEMASK;
    int subtype = input_format & SF_FORMAT_SUBMASK;
    switch (options.bits) {
    case Bits::s16: subtype = SF_FORMAT_PCM_16; break;
    case Bits::s24: subtype = SF_FORMAT_PCM_24; break;
    case Bits::s32: subtype = SF_FORMAT_PCM_32; break;
    case Bits::f32: subtype = SF_FORMAT_FLOAT; break;
    case Bits::same:
        // A 16-bit FLAC input written to .ogg takes Vorbis from the extension; a Vorbis input
        // written to .wav has no such hint and becomes 16-bit PCM.
        if (ext_subtype != 0 && major != (input_format & SF_FORMAT_TYPEMASK)) subtype = ext_subtype;
        else if (is_lossy(subtype) && major != SF_FORMAT_OGG) subtype = SF_FORMAT_PCM_16;
        break;
    }
    // Checked after the switch so that the message can name the samples asked for.
    if (major == SF_FORMAT_OGG && options.bits != Bits::same)
        fail(EXIT_FORMAT, "an Ogg output holds Vorbis or Opus data, not %s samples; drop --bits",
             format_name(subtype).c_str());
    // Only type and sample bits are combined: a byte order set in the input's code is not carried
    // over.
    return major | subtype;
}

// WAV, AIFF and AU keep sizes in 32-bit fields: the data and the header
// (a few hundred bytes at most) below 4 GiB.
constexpr double MOST_BYTES = 4294967295.0 - 4096.0;

int fit_output_size(int format, int32_t channels, int64_t frames_out, const std::string &output,
                    bool *auto_downgrade) {
    *auto_downgrade = false;
    const int major = format & SF_FORMAT_TYPEMASK;
    if (major != SF_FORMAT_WAV && major != SF_FORMAT_AIFF && major != SF_FORMAT_AU) return format;
    const char *name = major == SF_FORMAT_WAV ? "WAV" : major == SF_FORMAT_AIFF ? "AIFF" : "AU";
    if (frames_out < 0) {
        // The length is not known before the end: RF64, which libsndfile
        // writes as a plain WAV when the data fits after all.
        if (major != SF_FORMAT_WAV) return format;
        *auto_downgrade = true;
        return SF_FORMAT_RF64 | (format & SF_FORMAT_SUBMASK);
    }
    // Computed in double, so a huge frame count cannot overflow. Stereo 24-bit takes 6 bytes a
    // frame, so up to 715827199 frames stay within MOST_BYTES.
    const double bytes = static_cast<double>(frames_out) * channels *
                         static_cast<double>(bytes_per_sample(format & SF_FORMAT_SUBMASK));
    if (bytes <= MOST_BYTES) return format;
    const double gib = bytes / (1024.0 * 1024.0 * 1024.0);
    // fail does not return, so only WAV goes on to the note and the RF64 code.
    if (major != SF_FORMAT_WAV)
        fail(EXIT_FORMAT, "the output would hold %.2f GiB of samples; an %s file holds at most "
             "4 GiB (write .rf64, .w64, .caf or .flac instead)", gib, name);
    note("the output holds %.2f GiB of samples, more than a WAV file can (4 GiB): '%s' is "
         "written as RF64, the WAV of 64-bit sizes", gib, output.c_str());
    return SF_FORMAT_RF64 | (format & SF_FORMAT_SUBMASK);
}

std::string describe_written(int format, bool auto_downgrade, int32_t channels, int64_t frames_out) {
    const int subtype = format & SF_FORMAT_SUBMASK;
    const double bytes = static_cast<double>(frames_out) * channels *
                         static_cast<double>(bytes_per_sample(subtype));
    // Needs the real number of frames: a negative count would pass as fitting.
    if (auto_downgrade && bytes <= MOST_BYTES) return describe(SF_FORMAT_WAVEX | subtype);
    return describe(format);
}
