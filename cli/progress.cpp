/*
 * Redraws one line on stderr by starting it with a carriage return. shown_ remembers the last
 * percentage drawn, or -1 for none, which spares needless redraws and tells finish whether there
 * is anything to clear.
 */
#include "progress.h"

#include <algorithm>
#include <cstdio>

void Progress::set_pass(int pass, int passes) {
    pass_ = pass;
    passes_ = passes;
    shown_ = -1;
}

void Progress::update(int64_t frames_done) {
    if (!enabled_ || total_ <= 0) return;
    const int percent = static_cast<int>(std::min<int64_t>(100, frames_done * 100 / total_));
    if (percent == shown_) return;
    shown_ = percent;
    char bar[41];
    // Rounds down: 37% fills 14 of 40 cells.
    const int filled = percent * 40 / 100;
    for (int i = 0; i < 40; ++i) bar[i] = i < filled ? '#' : '-';
    bar[40] = '\0';
    if (passes_ > 1)
        std::fprintf(stderr, "\rpass %d/%d [%s] %3d%%", pass_, passes_, bar, percent);
    else
        std::fprintf(stderr, "\r[%s] %3d%%", bar, percent);
    std::fflush(stderr);
}

void Progress::finish() {
    if (enabled_ && shown_ >= 0) std::fprintf(stderr, "\r%60s\r", "");
    shown_ = -1;
}
