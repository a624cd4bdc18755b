/*
 * Cuts the output into parts, converts them on a pool of threads and writes them in order. The
 * calling thread does all the file work: it slides a window along the input, copies each part's
 * frames out of it, submits the part, then waits for the oldest one, writes it and frees it. A
 * worker touches only the part it took from the queue, so parts need no lock of their own; one
 * mutex guards the queue, the stop flag and the done flags that workers set.
 */
#include "part_pass.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "failure.h"

namespace {

// Filled by the calling thread up to window, then left to one worker until done is set; only after
// that may the caller read status, stats and quantised.
struct Part {
    int64_t first = 0;          // first output frame
    int64_t count = 0;          // output frames
    int64_t window_first = 0;   // first input frame it reads
    std::vector<float> window;  // the input frames it reads
    std::vector<float> made;    // its output frames, as floats
    QuantisedBlock quantised;
    SampleStats stats;
    int32_t status = VEK_OK;
    bool done = false;
};

// The parts waiting for a thread, and the threads that make them.
class Workers {
public:
    Workers(const PartJob &job, const Quantiser &quantiser, bool measure_only)
        : job_(job), quantiser_(quantiser), measure_only_(measure_only) {
        // With one job no thread is started and submit makes the part itself. Threads start in the
        // body, when the mutex, conditions and queue they use already exist.
        if (job.jobs > 1)
            for (int i = 0; i < job.jobs; ++i) threads_.emplace_back([this] { run(); });
    }

    ~Workers() {
        {
            // Set under the lock, so that a worker between testing its condition and falling
            // asleep cannot miss the wake-up.
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        waiting_.notify_all();
        for (std::thread &t : threads_) t.join();
    }

    // The queue holds bare pointers: the caller keeps ownership, and the part must stay alive and
    // in place until wait_for returns.
    void submit(Part *part) {
        if (threads_.empty()) {
            make(part);
            part->done = true;
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(part);
        }
        waiting_.notify_one();
    }

    void wait_for(Part *part) {
        std::unique_lock<std::mutex> lock(mutex_);
        // A wake-up may be for a later part, so the part's own flag is tested. Taking the mutex
        // also makes everything the worker wrote into the part visible here.
        finished_.wait(lock, [part] { return part->done; });
    }

private:
    void run() {
        for (;;) {
            Part *part = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                waiting_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                // Stopping alone does not end a worker: parts still queued are made first, and it
                // leaves once the queue is empty.
                if (queue_.empty()) return;
                part = queue_.front();
                queue_.pop_front();
            }
            // Made outside the lock, or the parts would be converted one at a time.
            make(part);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                part->done = true;
            }
            finished_.notify_all();
        }
    }

    // Converts one part and quantises it (or only measures it).
    void make(Part *part) const {
        const int32_t channels = job_.channels;
        part->made.resize(static_cast<size_t>(part->count * channels));
        VEK_DATA data = {};
        data.data_in = part->window.data();
        data.frames_in = static_cast<int64_t>(part->window.size()) / channels;
        data.data_out = part->made.data();
        data.frames_out = part->count;
        data.ratio = job_.ratio;
        // The window is only a stretch of the input, so the converter is also told the whole
        // input's length and where the window and the part begin.
        part->status = vek_simple_part(&data, static_cast<int32_t>(job_.converter), channels,
                                       job_.frames_in, part->window_first, part->first);
        // A part of the wrong length would shift all output after it, so it counts as a failure.
        if (part->status == VEK_OK && data.frames_out_made != part->count) part->status = VEK_E_SIZE_DIFF;
        // Swapping with an empty vector gives the memory back, which clear() need not do; parts
        // waiting to be written then hold only their quantised samples.
        std::vector<float>().swap(part->window);
        if (part->status != VEK_OK) return;
        if (measure_only_) {
            // Measuring takes the peak of the converted floats as they are, without the
            // quantiser's gain, and leaves beyond_full_scale at 0.
            for (const float x : part->made)
                part->stats.peak = std::max(part->stats.peak, static_cast<double>(std::fabs(x)));
        } else {
            quantiser_.quantise(part->made.data(), part->count, part->first, &part->quantised,
                                &part->stats);
        }
        std::vector<float>().swap(part->made);
    }

    const PartJob &job_;
    const Quantiser &quantiser_;
    const bool measure_only_;
    std::mutex mutex_;
    std::condition_variable waiting_;   // parts queued, or stopping
    std::condition_variable finished_;  // a part is done
    std::deque<Part *> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// The input read front to back into a window that slides along it.
class InputWindow {
public:
    InputWindow(const Input &input, int32_t channels) : input_(input), channels_(channels) {}

    // Copies input frames [first, first + frames) into into; first never
    // goes back. Exits when the input ends before them.
    void copy(int64_t first, int64_t frames, std::vector<float> *into) {
        // Neighbouring windows may overlap, and the shared frames are kept rather than read again.
        // Holding frames [0, 100), a call for 100 frames from 80 drops 80, keeps 20 and reads 80
        // more.
        const size_t ch = static_cast<size_t>(channels_);
        if (first < first_) fail(EXIT_FAILED, "conversion failed: a part's input went back");
        if (first > first_) {
            const int64_t drop = std::min(first - first_, held_);
            std::memmove(buffer_.data(), buffer_.data() + static_cast<size_t>(drop) * ch,
                         static_cast<size_t>(held_ - drop) * ch * sizeof(float));
            held_ -= drop;
            first_ += drop;
            // Reached only when everything held was dropped, so held_ is 0 and the file stands at
            // first_.
            if (first > first_) skip(first - first_);
        }
        // An earlier, longer window may have left more than frames held; then nothing is read and
        // the surplus stays for later calls.
        if (held_ < frames) {
            buffer_.resize(static_cast<size_t>(frames) * ch);
            const sf_count_t got = sf_readf_float(input_.file, buffer_.data() + static_cast<size_t>(held_) * ch,
                                                  frames - held_);
            if (got != frames - held_)
                fail(EXIT_INPUT, "reading '%s' failed: %s", input_.name.c_str(),
                     sf_error(input_.file) != SF_ERR_NO_ERROR ? sf_strerror(input_.file)
                                                              : "it ended early");
            held_ = frames;
        }
        // A copy, since the buffer slides on while a worker still reads the part's window.
        into->assign(buffer_.data(), buffer_.data() + static_cast<size_t>(frames) * ch);
    }

private:
    // Reads and drops frames frames (input no part reads).
    void skip(int64_t frames) {
        std::vector<float> scratch(static_cast<size_t>(std::min<int64_t>(frames, 8192)) *
                                   static_cast<size_t>(channels_));
        while (frames > 0) {
            // Goes in steps of at most 8192 frames to keep scratch small: 20000 frames are read as
            // 8192, 8192 and 3616.
            const int64_t n = std::min<int64_t>(frames, 8192);
            if (sf_readf_float(input_.file, scratch.data(), n) != n)
                fail(EXIT_INPUT, "reading '%s' failed: %s", input_.name.c_str(), sf_strerror(input_.file));
            frames -= n;
            first_ += n;
        }
    }

    const Input &input_;
    int32_t channels_;
    std::vector<float> buffer_;   // input frames [first_, first_ + held_)
    // The file's read position is first_ + held_ between calls; every read or drop must keep it
    // so.
    int64_t first_ = 0;
    int64_t held_ = 0;
};

}  // namespace

int64_t part_pass(const PartJob &job, const PartPlan &plan, const Input &input, SNDFILE *out,
                  const char *output_name, const Quantiser &quantiser, SampleStats *stats,
                  Progress &progress) {
    const int32_t channels = job.channels;
    const int64_t part_frames = plan.part_frames;
    // Rounded up: 10 frames in parts of 4 make 3 parts, the last cut to 2 frames below. No output
    // frames give no parts.
    const int64_t parts = (job.frames_out + part_frames - 1) / part_frames;
    // Parts in flight: one being made on each thread and up to as many
    // queued, so that no thread waits while the oldest part is written.
    const size_t in_flight = static_cast<size_t>(job.jobs + plan.queued_parts);

    InputWindow window(input, channels);
    Workers workers(job, quantiser, out == nullptr);
    std::deque<std::unique_ptr<Part>> flight;
    int64_t next = 0;
    int64_t frames_out = 0;
    // Each turn tops the flight up, then retires its oldest part, so at most in_flight parts exist
    // at once.
    while (next < parts || !flight.empty()) {
        while (next < parts && flight.size() < in_flight) {
            auto part = std::make_unique<Part>();
            part->first = next * part_frames;
            part->count = std::min(part_frames, job.frames_out - part->first);
            int64_t window_frames = 0;
            part_window(job, plan, part->first, part->count, &part->window_first, &window_frames);
            window.copy(part->window_first, window_frames, &part->window);
            workers.submit(part.get());
            flight.push_back(std::move(part));
            ++next;
        }
        Part *oldest = flight.front().get();
        workers.wait_for(oldest);
        if (oldest->status != VEK_OK)
            fail(EXIT_FAILED, "conversion failed: %s", vek_strerror(oldest->status));
        // Merged here on the calling thread, so the shared totals need no lock.
        stats->add(oldest->stats);
        if (out != nullptr && !quantiser.write(out, oldest->quantised))
            fail(EXIT_OUTPUT, "writing '%s' failed: %s", output_name, sf_strerror(out));
        frames_out += oldest->count;
        progress.update(frames_out);
        flight.pop_front();
    }
    return frames_out;
}
