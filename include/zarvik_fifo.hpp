// zarvik for C++: a single-producer, single-consumer FIFO for the samples
// that cross from one audio callback to another.
//
//   zarvik::SpscFifo<float> fifo(4096 * 2);   // room for 4096 stereo frames
//   if (!fifo) return;                        // the allocation failed
//   // input callback (one thread):  fifo.write(block);
//   // output callback (another):    auto [a, b] = fifo.read_regions(); ...; fifo.consume(n);
//
// The capacity is fixed when the FIFO is made; that is its only allocation.
// Writing, reading and asking the fill take no lock, make no system call
// and allocate nothing: one thread may write while another reads. The two
// positions are counts of elements ever written and ever read, held in
// atomics; the writer publishes its count with release order after it has
// stored the elements, and the reader publishes its own after it has
// finished with them, so each side sees whole elements only.
//
// Elements, not frames: for interleaved audio of C channels, make the
// capacity a multiple of C and write and consume whole frames only; then
// every region handed out holds whole frames too.
#ifndef ZARVIK_FIFO_HPP
#define ZARVIK_FIFO_HPP

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <type_traits>

namespace zarvik {

template <class T>
class SpscFifo {
    static_assert(std::is_trivially_copyable_v<T> && std::is_default_constructible_v<T>,
                  "SpscFifo moves elements by plain copies");

public:
    // The readable (or writable) part of the ring: first, then second, in
    // order. second is empty unless the part wraps round the end.
    template <class U>
    struct Regions {
        std::span<U> first;
        std::span<U> second;
        std::size_t size() const noexcept { return first.size() + second.size(); }
    };

    // The largest capacity whose size in bytes an array can have.
    static constexpr std::size_t MAX_CAPACITY = PTRDIFF_MAX / sizeof(T);

    // Room for capacity elements. A capacity of 0 or above MAX_CAPACITY (a
    // size that overflows, say one computed from a negative count) or an
    // allocation failure leaves the FIFO empty with capacity 0: operator
    // bool is false, and writes take nothing.
    explicit SpscFifo(std::size_t capacity) noexcept
        : buffer_(capacity > 0 && capacity <= MAX_CAPACITY ? new (std::nothrow) T[capacity]() : nullptr),
          capacity_(buffer_ != nullptr ? capacity : 0) {}

    SpscFifo(const SpscFifo &) = delete;
    SpscFifo &operator=(const SpscFifo &) = delete;

    explicit operator bool() const noexcept { return capacity_ > 0; }
    std::size_t capacity() const noexcept { return capacity_; }

    // Elements written and not yet consumed, from either side (or a third
    // thread). Exact on the calling side's own end; the other side may move
    // it on at any moment.
    std::size_t size() const noexcept {
        // The read count first: the write count loaded after it is at least
        // as large, so the difference is never negative.
        const std::uint64_t read = read_count_.load(std::memory_order_acquire);
        const std::uint64_t written = write_count_.load(std::memory_order_acquire);
        return static_cast<std::size_t>(std::min<std::uint64_t>(written - read, capacity_));
    }
    // Elements that may be written now.
    std::size_t space() const noexcept { return capacity_ - size(); }

    // --- producer side ----------------------------------------------------

    // Copies as much of data as fits; returns the number of elements written.
    std::size_t write(std::span<const T> data) noexcept {
        const Regions<T> room = write_regions();
        const std::size_t n = std::min(data.size(), room.size());
        const std::size_t n1 = std::min(n, room.first.size());
        std::copy_n(data.data(), n1, room.first.data());
        std::copy_n(data.data() + n1, n - n1, room.second.data());
        commit(n);
        return n;
    }

    // Room to write into in place; call commit(n) to publish the first n.
    Regions<T> write_regions() noexcept {
        const std::uint64_t written = write_count_.load(std::memory_order_relaxed);
        const std::uint64_t read = read_count_.load(std::memory_order_acquire);
        return regions<T>(written, capacity_ - static_cast<std::size_t>(written - read));
    }

    // Publishes the first n elements stored through write_regions(), and
    // returns how many it published: n, or the room there is now if n is
    // larger (the count of a caller's mistake never lets the writer pass
    // the reader).
    std::size_t commit(std::size_t n) noexcept {
        const std::uint64_t written = write_count_.load(std::memory_order_relaxed);
        const std::uint64_t read = read_count_.load(std::memory_order_acquire);
        n = std::min<std::size_t>(n, capacity_ - static_cast<std::size_t>(written - read));
        write_count_.store(written + n, std::memory_order_release);
        return n;
    }

    // --- consumer side ----------------------------------------------------

    // Moves up to out.size() elements out; returns the number moved.
    std::size_t read(std::span<T> out) noexcept {
        const Regions<const T> data = read_regions();
        const std::size_t n = std::min(out.size(), data.size());
        const std::size_t n1 = std::min(n, data.first.size());
        std::copy_n(data.first.data(), n1, out.data());
        std::copy_n(data.second.data(), n - n1, out.data() + n1);
        consume(n);
        return n;
    }

    // The elements ready to read, in place; they stay valid and unchanged
    // until consume() releases them.
    Regions<const T> read_regions() const noexcept {
        const std::uint64_t read = read_count_.load(std::memory_order_relaxed);
        const std::uint64_t written = write_count_.load(std::memory_order_acquire);
        return regions<const T>(read, static_cast<std::size_t>(written - read));
    }

    // Releases the first n readable elements to the writer, and returns
    // how many it released: n, or the number readable now if n is larger
    // (the count of a caller's mistake never lets the reader pass the
    // writer).
    std::size_t consume(std::size_t n) noexcept {
        const std::uint64_t read = read_count_.load(std::memory_order_relaxed);
        const std::uint64_t written = write_count_.load(std::memory_order_acquire);
        n = std::min<std::size_t>(n, static_cast<std::size_t>(written - read));
        read_count_.store(read + n, std::memory_order_release);
        return n;
    }

    // Empties the FIFO. Only the consumer may call it, and only the
    // elements written before the call are dropped.
    void clear() noexcept {
        read_count_.store(write_count_.load(std::memory_order_acquire), std::memory_order_release);
    }

private:
    // Counts ever written and ever read, 64-bit so that they never wrap in
    // practice (centuries of audio); their difference is the fill. Separate
    // cache lines keep the two sides from invalidating each other's line on
    // every update.
    static constexpr std::size_t LINE = 64;
    static_assert(std::atomic<std::uint64_t>::is_always_lock_free,
                  "the positions must be lock-free atomics");

    template <class U>
    Regions<U> regions(std::uint64_t count, std::size_t length) const noexcept {
        if (capacity_ == 0) return {};
        const std::size_t start = static_cast<std::size_t>(count % capacity_);
        const std::size_t n1 = std::min(length, capacity_ - start);
        return {std::span<U>(buffer_.get() + start, n1),
                std::span<U>(buffer_.get(), length - n1)};
    }

    std::unique_ptr<T[]> buffer_;
    std::size_t capacity_;
    alignas(LINE) std::atomic<std::uint64_t> write_count_{0};
    alignas(LINE) std::atomic<std::uint64_t> read_count_{0};
};

}  // namespace zarvik

#endif  // ZARVIK_FIFO_HPP
