// A progress bar on stderr, drawn only on a terminal.
#pragma once

#include <cstdint>

class Progress {
public:
    Progress(bool enabled, int64_t total_frames) : enabled_(enabled), total_(total_frames) {}

    // Which pass the bar stands for, when the output is converted twice.
    void set_pass(int pass, int passes);

    // Redraws the bar when the whole percentage of frames_done changed.
    void update(int64_t frames_done);

    // Clears the bar.
    void finish();

private:
    bool enabled_;
    int64_t total_;
    int pass_ = 1;
    int passes_ = 1;
    int shown_ = -1;
};
