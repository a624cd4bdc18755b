#include "input_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "failure.h"

namespace {

// Bytes a frame takes in the file, or 0 for compressed data.
int64_t bytes_per_frame(const SF_INFO &info) {
    int64_t bytes = 0;
    switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW: bytes = 1; break;
    case SF_FORMAT_PCM_16: bytes = 2; break;
    case SF_FORMAT_PCM_24: bytes = 3; break;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: bytes = 4; break;
    case SF_FORMAT_DOUBLE: bytes = 8; break;
    default: break;
    }
    return bytes * info.channels;
}

// libsndfile fits the length to the file it finds and logs each header
// size that the file does not bear out as "NAME : CLAIMED (should be
// FOUND)". The first such size that claims more than is there tells the
// bytes missing; 0 when none does. 0xFFFFFFFF (and 0, below) are what
// writers that cannot seek put as "length not known".
int64_t bytes_missing(SNDFILE *file) {
    std::vector<char> log(16384);
    sf_command(file, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
    log.back() = '\0';
    for (const char *line = log.data(); *line != '\0';) {
        const char *end = std::strchr(line, '\n');
        const std::string text(line, end == nullptr ? std::strlen(line) : static_cast<size_t>(end - line));
        const size_t colon = text.find(" : ");
        const size_t should = text.find("(should be ");
        if (colon != std::string::npos && should != std::string::npos && should > colon) {
            long long claimed = 0, found = 0;
            if (std::sscanf(text.c_str() + colon + 3, "%lld", &claimed) == 1 &&
                std::sscanf(text.c_str() + should + 11, "%lld", &found) == 1 && claimed > found &&
                claimed != 0xFFFFFFFFll && claimed != 0xFFFFFFFFll - 8)
                return claimed - found;
        }
        if (end == nullptr) break;
        line = end + 1;
    }
    return 0;
}

// Counts the frames a seekable input really holds: reads a second handle
// of it (a failed seek may leave the first one unusable) to its end or its
// first damaged block.
int64_t count_frames(const Input &input) {
    const std::string path = input.name == "standard input" ? "/dev/stdin" : input.name;
    SF_INFO info = {};
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return 0;
    std::vector<float> block(static_cast<size_t>(8192 * info.channels));
    int64_t frames = 0;
    for (;;) {
        const sf_count_t got = sf_readf_float(file, block.data(), 8192);
        if (got <= 0) break;
        frames += got;
        if (sf_error(file) != SF_ERR_NO_ERROR) break;
    }
    sf_close(file);
    return frames;
}

void report_truncated(const Input &input, int64_t found, const Options &options) {
    if (!options.accept_truncated)
        fail(EXIT_INPUT, "input '%s' is truncated or damaged: its header claims %" PRId64
             " frames, it holds %" PRId64 " (--accept-truncated converts those)",
             input.name.c_str(), input.claimed, found);
    warn("input '%s' is truncated or damaged: its header claims %" PRId64 " frames, it holds %" PRId64
         "; converting those", input.name.c_str(), input.claimed, found);
}

}  // namespace

Input open_input(const Options &options) {
    Input input;
    int fd = STDIN_FILENO;
    if (is_standard_stream(options.input)) {
        input.name = "standard input";
        if (fstat(fd, &input.file_stat) != 0)
            fail(EXIT_INPUT, "cannot read the standard input: %s", std::strerror(errno));
    } else {
        input.name = options.input;
        // Input: present, a file, readable, and audio.
        if (stat(options.input.c_str(), &input.file_stat) != 0)
            fail(EXIT_INPUT, "cannot open input '%s': %s", options.input.c_str(), std::strerror(errno));
        if (S_ISDIR(input.file_stat.st_mode))
            fail(EXIT_INPUT, "input '%s' is a directory, not an audio file", options.input.c_str());
        fd = open(options.input.c_str(), O_RDONLY);
        if (fd < 0)
            fail(EXIT_INPUT, "cannot read input '%s': %s", options.input.c_str(), std::strerror(errno));
    }
    input.file = sf_open_fd(fd, SFM_READ, &input.info, SF_TRUE);
    if (input.file == nullptr)
        fail(EXIT_FORMAT, "input '%s' is not an audio file that libsndfile can read: %s",
             input.name.c_str(), sf_strerror(nullptr));
    input.seekable = input.info.seekable != 0 && lseek(fd, 0, SEEK_CUR) >= 0;
    if (input.info.frames >= 0 && input.info.frames < SF_COUNT_MAX) input.frames = input.info.frames;
    if (!input.seekable) {
        // Writers that cannot seek back put the largest size the field
        // holds (0xFFFFFFFF in WAV and AU) for "not known": read to the end.
        const int64_t frame_bytes = bytes_per_frame(input.info);
        if (input.frames >= SF_COUNT_MAX / 16 ||
            (frame_bytes > 0 && input.frames * frame_bytes >= 0xFFFFFFFFll - 64 - frame_bytes))
            input.frames = -1;
        return input;
    }
    if (input.frames < 0) return input;

    // A header may claim more than the file holds: libsndfile then reports
    // what is there and logs the claim; or (FLAC) it reports the claim and
    // reading stops short, which a read of the last frame shows.
    const int64_t missing = bytes_missing(input.file);
    const int64_t frame_bytes = bytes_per_frame(input.info);
    if (missing > 0 && frame_bytes > 0) {
        input.claimed = input.frames + (missing + frame_bytes - 1) / frame_bytes;
        report_truncated(input, input.frames, options);
        return input;
    }
    if (input.frames > 0) {
        std::vector<float> frame(static_cast<size_t>(input.info.channels));
        const bool last_there = sf_seek(input.file, input.frames - 1, SEEK_SET) == input.frames - 1 &&
                                sf_readf_float(input.file, frame.data(), 1) == 1 &&
                                sf_error(input.file) == SF_ERR_NO_ERROR;
        if (!last_there) {
            // Counted: a format may also refuse the seek itself.
            const int64_t found = count_frames(input);
            if (found < input.frames) {
                input.claimed = input.frames;
                input.frames = found;
                report_truncated(input, input.frames, options);
            }
        }
        if (sf_seek(input.file, 0, SEEK_SET) != 0) {
            // The failed read may have broken the handle: a fresh one.
            sf_close(input.file);
            const std::string path = is_standard_stream(options.input) ? "/dev/stdin" : options.input;
            SF_INFO info = {};
            input.file = sf_open(path.c_str(), SFM_READ, &info);
            if (input.file == nullptr)
                fail(EXIT_INPUT, "cannot rewind '%s': %s", input.name.c_str(), sf_strerror(nullptr));
        }
    }
    return input;
}

void check_input_end(const Input &input, int64_t frames_read, const Options &options) {
    if (input.frames < 0 || frames_read >= input.frames) return;
    Input short_input = input;
    short_input.claimed = input.frames;
    report_truncated(short_input, frames_read, options);
}
