// zarvik._zarvik: the numpy face of the library. Arrays come in as
// (frames, channels) of one of four sample types; the GIL is released for
// every conversion, and the library's error codes become Python exceptions
// with the library's messages.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "oneshot.hpp"
#include "samples.hpp"
#include "stream.hpp"
#include "zarvik.h"

namespace py = pybind11;
using zarvik_py::SampleType;

namespace {

// The short names, in converter id order.
constexpr const char *CONVERTER_KEYS[] = {"best", "medium", "fastest", "zoh", "linear"};
// The keys are indexed by converter id, both here and in Resampler::converter(), so a converter
// added without a key would make those loops read past the end of the array.
static_assert(std::size(CONVERTER_KEYS) == VEK_CONV_LINEAR + 1, "one key per converter");

// Turns a library code into a Python exception: a bad ratio, converter or channel count becomes
// ValueError, lack of memory MemoryError, and the rest RuntimeError, such as VEK_E_AFTER_END from
// a stream that has ended. The caller must hold the GIL, which is why the unlocked sections below
// hand back a code and raise only afterwards.
[[noreturn]] void raise_code(int32_t code) {
    const char *text = vek_strerror(code);
    const std::string message = text != nullptr ? text : "Unknown error code.";
    switch (code) {
    case VEK_E_RATIO:
    case VEK_E_CONVERTER:
    case VEK_E_CHANNELS: throw py::value_error(message);
    case VEK_E_NOMEM:
        // error_already_set picks up the Python error that is pending, so the error has to be set
        // before the throw.
        PyErr_SetString(PyExc_MemoryError, message.c_str());
        throw py::error_already_set();
    default: throw std::runtime_error(message);
    }
}

// The library's message for a bad channel count, with the count and, past
// the sinc converters' limit, that limit.
[[noreturn]] void raise_channels(int64_t channels) {
    // For 200 channels the library's text is followed by "Given 200 channels; the sinc converters
    // take at most 128."; for 0 it is followed by "Given 0 channels." alone.
    std::string message = std::string(vek_strerror(VEK_E_CHANNELS)) + " Given " +
                          std::to_string(channels) + " channels";
    if (channels > 128) message += "; the sinc converters take at most 128";
    throw py::value_error(message + ".");
}

// Accepts a key or an id and returns a checked id, so callers can index CONVERTER_KEYS with it.
// Keys must match exactly, including case: "Best" raises ValueError.
int32_t converter_id(const py::object &converter) {
    if (py::isinstance<py::str>(converter)) {
        const std::string key = converter.cast<std::string>();
        for (int32_t id = 0; id <= VEK_CONV_LINEAR; ++id)
            if (key == CONVERTER_KEYS[id]) return id;
        throw py::value_error(std::string(vek_strerror(VEK_E_CONVERTER)) + " Unknown converter '" +
                              key + "'; one of: best, medium, fastest, zoh, linear.");
    }
    // Python's bool is a subclass of int, so without the second test True would select id 1,
    // "medium".
    if (py::isinstance<py::int_>(converter) && !py::isinstance<py::bool_>(converter)) {
        // Read at full width so that the range check comes before the narrowing; cut to 32 bits
        // first, 4294967296 would pass as id 0.
        const long long id = converter.cast<long long>();
        if (id < VEK_CONV_BEST_SINC || id > VEK_CONV_LINEAR) raise_code(VEK_E_CONVERTER);
        return static_cast<int32_t>(id);
    }
    // Floats, None, bools and numpy integer scalars end here, since none of them is a Python int
    // for this purpose.
    throw py::type_error(
        "converter must be a name (best, medium, fastest, zoh, linear) or an id 0-4");
}

// Looks at the element type alone and converts nothing: an int64 or uint8 array raises TypeError.
// Strided or Fortran-ordered arrays pass, because contiguous_of deals with the layout later.
SampleType sample_type_of(const py::array &a) {
    if (py::isinstance<py::array_t<float>>(a)) return SampleType::float32;
    if (py::isinstance<py::array_t<double>>(a)) return SampleType::float64;
    if (py::isinstance<py::array_t<int16_t>>(a)) return SampleType::int16;
    if (py::isinstance<py::array_t<int32_t>>(a)) return SampleType::int32;
    throw py::type_error("samples must be float32, float64, int16 or int32, not " +
                         py::str(a.dtype()).cast<std::string>());
}

// The array as C-contiguous samples of its own type: itself when it is
// already laid out so (read-only arrays included), else a copy.
template <class T>
py::array contiguous(const py::array &a) {
    return py::array_t<T, py::array::c_style>::ensure(a);
}

// Picks the element type at run time for contiguous(). The conversion code walks a bare pointer
// frame by frame, so a view such as x[::2] or a transposed array has to be copied into that order
// first.
py::array contiguous_of(SampleType type, const py::array &a) {
    switch (type) {
    case SampleType::float32: return contiguous<float>(a);
    case SampleType::float64: return contiguous<double>(a);
    case SampleType::int16: return contiguous<int16_t>(a);
    case SampleType::int32: return contiguous<int32_t>(a);
    }
    // None of the four sample types gets here; the return only gives the function a value on every
    // path.
    return a;
}

// The new array's elements are not initialised, so the caller has to write every one before Python
// sees it.
py::array empty_of(SampleType type, std::vector<py::ssize_t> shape) {
    switch (type) {
    case SampleType::float32: return py::array_t<float>(shape);
    case SampleType::float64: return py::array_t<double>(shape);
    case SampleType::int16: return py::array_t<int16_t>(shape);
    case SampleType::int32: return py::array_t<int32_t>(shape);
    }
    return py::array();
}

// One-shot conversion of a (frames, channels) array, the same sample type out.
py::array resample_frames(const py::array &x, double ratio, const py::object &converter,
                          int threads) {
    const int32_t id = converter_id(converter);
    if (x.ndim() != 2) throw py::value_error("expected an array of (frames, channels)");
    const SampleType type = sample_type_of(x);
    const int64_t frames = x.shape(0);
    const int64_t channels = x.shape(1);
    // The library counts channels in int32_t. Without this test a width of 2^32 + 2 would be cut
    // to 2 by the cast below and be accepted.
    if (channels > INT32_MAX) raise_channels(channels);
    int64_t frames_out = 0;
    // Checks the arguments and yields the exact output length in one step, so the result can be
    // allocated at its final size and never needs trimming.
    const int32_t checked =
        zarvik_py::oneshot_frames(id, static_cast<int32_t>(channels), frames, ratio, &frames_out);
    if (checked == VEK_E_CHANNELS) raise_channels(channels);
    if (checked != VEK_OK) raise_code(checked);

    // Has to stay alive until the conversion is over: it owns the memory that the pointer below
    // refers to, which may be a temporary copy.
    const py::array samples = contiguous_of(type, x);
    py::array result =
        empty_of(type, {static_cast<py::ssize_t>(frames_out), static_cast<py::ssize_t>(channels)});
    // Everything the conversion touches, taken while the GIL is held.
    const void *in = samples.data();
    void *out_samples = result.mutable_data();
    // Carries the outcome out of the unlocked block, where no Python exception may be raised.
    int32_t code = VEK_OK;
    try {
        // Declared inside the try block, so leaving it, even through bad_alloc, takes the GIL back
        // before the handler and raise_code run.
        py::gil_scoped_release unlocked;
        std::unique_ptr<float[]> in_floats;
        std::unique_ptr<float[]> out_floats;
        const float *in_data = static_cast<const float *>(in);
        float *out_data = static_cast<float *>(out_samples);
        // float32 samples are read from and written to numpy's memory directly. The other types
        // need a float buffer on each side, since the library converts floats only.
        if (type != SampleType::float32) {
            in_floats.reset(
                new float[static_cast<size_t>(std::max<int64_t>(frames * channels, 1))]);
            out_floats.reset(
                new float[static_cast<size_t>(std::max<int64_t>(frames_out * channels, 1))]);
            zarvik_py::samples_to_float(type, in, in_floats.get(), frames * channels);
            in_data = in_floats.get();
            out_data = out_floats.get();
        }
        code = zarvik_py::oneshot_convert(in_data, frames, out_data, frames_out, id,
                                          static_cast<int32_t>(channels), ratio, threads);
        // out_floats is set only for the types that went through buffers; for float32 the result
        // is already in place. After a failure the copy back is skipped, and the result is dropped
        // when raise_code throws.
        if (code == VEK_OK && out_floats)
            zarvik_py::samples_from_float(type, out_data, out_samples, frames_out * channels);
    } catch (const std::bad_alloc &) {
        code = VEK_E_NOMEM;
    }
    if (code != VEK_OK) raise_code(code);
    return result;
}

// Makes the same oneshot_frames call as resample_frames, so the answer is the length that function
// would allocate, but without needing any samples.
int64_t output_frames(int64_t frames, double ratio, const py::object &converter, int64_t channels) {
    const int32_t id = converter_id(converter);
    if (frames < 0) throw py::value_error("the input frame count must be 0 or more");
    if (channels > INT32_MAX) raise_channels(channels);
    int64_t frames_out = 0;
    const int32_t code =
        zarvik_py::oneshot_frames(id, static_cast<int32_t>(channels), frames, ratio, &frames_out);
    if (code == VEK_E_CHANNELS) raise_channels(channels);
    if (code != VEK_OK) raise_code(code);
    return frames_out;
}

// The Python class: a stream and its converter key.
class Resampler {
public:
    // A count above INT32_MAX is passed on as 0 instead of being cut to its low 32 bits. Stream's
    // constructor does not throw but leaves a code in status(), so the body has to check it; the
    // message is then built from the count as the caller gave it.
    Resampler(const py::object &converter, int64_t channels, double ratio)
        : stream_(converter_id(converter),
                  channels > INT32_MAX ? 0 : static_cast<int32_t>(channels), ratio) {
        if (stream_.status() == VEK_E_CHANNELS) raise_channels(channels);
        if (stream_.status() != VEK_OK) raise_code(stream_.status());
    }

    // Checks the chunk with the GIL held, converts it under locked(), then wraps the output with
    // the GIL held again. Only plain pointers and numbers cross into the unlocked part.
    py::array process(const py::object &chunk, bool last) {
        // ensure() also takes lists and other array-likes, and gives a null array instead of
        // throwing when it cannot convert, hence the test that follows.
        const py::array a = py::array::ensure(chunk);
        if (!a) throw py::type_error("chunk must be an array");
        const SampleType type = sample_type_of(a);
        const int64_t channels = stream_.channels();
        const bool flat = a.ndim() == 1;
        // With 2 channels, (100, 2) passes while (100,) and (2, 100) are refused; with 1 channel
        // both (100,) and (100, 1) pass. The number of dimensions is tested before shape(1), which
        // throws on an array that has no second axis.
        if (!((flat && channels == 1) || (a.ndim() == 2 && a.shape(1) == channels)))
            throw py::value_error("chunk must be (frames, " + std::to_string(channels) + ")" +
                                  (channels == 1 ? " or (frames,)" : "") + ", not of shape " +
                                  py::repr(a.attr("shape")).cast<std::string>());
        const int64_t frames = a.shape(0);
        const py::array samples = contiguous_of(type, a);

        // Kept on the heap so that ownership can pass to a capsule at the end; until then the
        // unique_ptr frees it if anything throws.
        auto out = std::make_unique<std::vector<float>>();
        const void *in = samples.data();
        // bad_alloc, from the buffer here or from the resizing in Stream::process, is turned into
        // a code inside the lambda, so it reaches raise_code like the library's own errors.
        const int32_t code = locked([&]() {
            try {
                // Declared outside the if because in_data points into it until stream_.process
                // returns.
                std::unique_ptr<float[]> in_floats;
                const float *in_data = static_cast<const float *>(in);
                if (type != SampleType::float32) {
                    in_floats.reset(
                        new float[static_cast<size_t>(std::max<int64_t>(frames * channels, 1))]);
                    zarvik_py::samples_to_float(type, in, in_floats.get(), frames * channels);
                    in_data = in_floats.get();
                }
                return stream_.process(in_data, frames, last, *out);
            } catch (const std::bad_alloc &) {
                return static_cast<int32_t>(VEK_E_NOMEM);
            }
        });
        if (code != VEK_OK) raise_code(code);

        // The vector holds whole frames: 882 floats at 2 channels make 441 frames. A chunk may
        // well yield none, which gives an array of length 0.
        const auto made = static_cast<py::ssize_t>(out->size() / static_cast<size_t>(channels));
        std::vector<py::ssize_t> shape = {made};
        if (!flat) shape.push_back(static_cast<py::ssize_t>(channels));
        if (type == SampleType::float32) {
            // Hands the vector's memory to numpy instead of copying it.
            std::vector<float> *owned = out.release();
            // The capsule becomes the array's base object, so the vector is deleted when the last
            // array or view that uses its memory is gone.
            py::capsule owner(owned, [](void *p) { delete static_cast<std::vector<float> *>(p); });
            return py::array_t<float>(shape, owned->data(), owner);
        }
        py::array result = empty_of(type, shape);
        zarvik_py::samples_from_float(type, out->data(), result.mutable_data(),
                                      static_cast<int64_t>(out->size()));
        return result;
    }

    // Stream::set_ratio stores the value only on success, so after the exception ratio() still
    // reports the old one.
    void set_ratio(double ratio) {
        const int32_t code = locked([&]() { return stream_.set_ratio(ratio); });
        if (code != VEK_OK) raise_code(code);
    }

    // Stream::reset sets the stored ratio again after clearing the history, and also lifts the
    // ended state, so process works again.
    void reset() {
        const int32_t code = locked([&]() { return stream_.reset(); });
        if (code != VEK_OK) raise_code(code);
    }

    Resampler copy() {
        // Cloning under the lock means the twin never catches a process call halfway. A failed
        // clone shows up in the twin's status, which is checked once the GIL is held again.
        Resampler twin(locked([&]() { return stream_.copy(); }));
        if (twin.stream_.status() != VEK_OK) raise_code(twin.stream_.status());
        return twin;
    }

    int64_t output_frames(int64_t input_frames) const {
        if (input_frames < 0) throw py::value_error("the input frame count must be 0 or more");
        return stream_.output_frames(input_frames);
    }

    // The converter and channel count never change; the rest is read in turn.
    const char *converter() const { return CONVERTER_KEYS[stream_.converter()]; }
    int32_t channels() const { return stream_.channels(); }
    double ratio() {
        return locked([&]() { return stream_.ratio(); });
    }
    // Worked out from the ratio at each call, so the value can change after set_ratio.
    int64_t delay() {
        return locked([&]() { return stream_.held_back_frames(); });
    }
    bool ended() {
        return locked([&]() { return stream_.ended(); });
    }

    // ratio() takes the lock by itself, so this must not be called from inside locked(): the mutex
    // is not recursive.
    std::string repr() {
        return "zarvik.Resampler('" + std::string(converter()) +
               "', channels=" + std::to_string(channels()) +
               ", ratio=" + py::repr(py::float_(ratio())).cast<std::string>() + ")";
    }

private:
    // Used by copy() alone, which checks the status that this constructor leaves unchecked.
    explicit Resampler(zarvik_py::Stream &&stream) : stream_(std::move(stream)) {}

    // Runs f on the stream without the GIL and in turn with the other
    // threads that use this Resampler. f touches no Python object.
    template <class F>
    auto locked(F f) -> decltype(f()) {
        // The GIL goes first and the mutex second. The other way round, a thread waiting for the
        // mutex would keep the GIL while the mutex's owner waited to get it back, and both would
        // hang. On return the mutex is freed before the GIL is retaken, for the same reason.
        py::gil_scoped_release unlocked;
        std::lock_guard<std::mutex> turn(stream_.busy());
        // The return value is built before the lock is released, so what f reads belongs to one
        // consistent state.
        return f();
    }

    zarvik_py::Stream stream_;
};

}  // namespace

PYBIND11_MODULE(_zarvik, m) {
    // The docstrings carry the signatures, in the package's own terms.
    py::options options;
    // The setting lasts as long as the options object, which therefore has to live until every
    // definition below is made.
    options.disable_function_signatures();
    m.doc() = "The compiled part of zarvik; use the zarvik package.";
    m.attr("__version__") = ZARVIK_PACKAGE_VERSION;
    m.attr("library_version") = vek_get_version();

    m.def("resample_frames", &resample_frames, py::arg("x"), py::arg("ratio"), py::arg("converter"),
          py::arg("threads"),
          "One-shot conversion of a (frames, channels) array; zarvik.resample wraps it.");
    m.def("output_frames", &output_frames, py::arg("frames"), py::arg("ratio"),
          py::arg("converter") = "best", py::arg("channels") = 1,
          "Exact output frames of a one-shot conversion at ratio; zarvik.output_frames wraps it.");
    m.def(
        "converter_list",
        []() {
            // Built anew on each call, so a caller may change the list freely. The entry for id 3
            // starts with ("zoh", 3).
            py::list list;
            for (int32_t id = 0; id <= VEK_CONV_LINEAR; ++id)
                list.append(py::make_tuple(CONVERTER_KEYS[id], id, vek_get_name(id),
                                           vek_get_description(id)));
            return list;
        },
        "(key, id, name, description) of every converter, in id order.");

    // The properties are read-only, so the ratio changes only through set_ratio and its check.
    // copy returns by value, which gives Python a new object with a stream of its own.
    py::class_<Resampler>(m, "Resampler", R"doc(
Resampler(converter, channels, ratio)

A conversion stream: feed chunks of any size, take the frames each one
yields. The output of any chunking is the same, sample for sample, as one
process(whole, last=True) call and as zarvik.resample of the whole input.

converter: a name ('best', 'medium', 'fastest', 'zoh', 'linear') or an id 0-4.
channels:  channels per frame (at most 128 for the sinc converters).
ratio:     output rate / input rate, 1/256 to 256.

Raises ValueError (the library's message) for a bad converter, channel count
or ratio. A Resampler may be shared between threads: calls take turns.
)doc")
        .def(py::init<const py::object &, int64_t, double>(), py::arg("converter"),
             py::arg("channels"), py::arg("ratio"))
        .def("process", &Resampler::process, py::arg("chunk"), py::arg("last") = false, R"doc(
process(chunk, last=False) -> numpy.ndarray

Converts a chunk of shape (frames, channels), or (frames,) for one channel,
of float32, float64, int16 or int32 samples, and returns the frames it yields
now, of the same dtype and number of dimensions (possibly none). With
last=True the stream's tail comes out too and the stream ends: a further
process raises RuntimeError until reset(). The GIL is released meanwhile.
)doc")
        .def("set_ratio", &Resampler::set_ratio, py::arg("ratio"), R"doc(
set_ratio(ratio)

Makes ratio the one in force: the next output frame is made at it (a step,
not a glide). Raises ValueError outside 1/256 to 256; the stream then keeps
its ratio.
)doc")
        .def("reset", &Resampler::reset,
             "reset()\n\nClears the history (as after creation); the ratio in force stays.")
        .def("copy", &Resampler::copy,
             "copy() -> Resampler\n\nAn independent copy with the same history and ratio: fed "
             "the same input, it yields the same output.")
        .def("__copy__", &Resampler::copy, "The same as copy().")
        .def(
            "__deepcopy__", [](Resampler &r, const py::object &) { return r.copy(); },
            py::arg("memo"), "The same as copy().")
        .def("output_frames", &Resampler::output_frames, py::arg("input_frames"), R"doc(
output_frames(input_frames) -> int

Exact output frames of a whole stream of input_frames frames at the ratio in
force (the same as zarvik.output_frames), which is what process(...,
last=True) has made in all when the ratio never changed.
)doc")
        .def_property_readonly("converter", &Resampler::converter, "The converter's name.")
        .def_property_readonly("channels", &Resampler::channels, "Channels per frame.")
        .def_property_readonly("ratio", &Resampler::ratio, "The ratio in force.")
        .def_property_readonly("delay", &Resampler::delay, R"doc(
Input frames held back while the stream goes on, at the ratio in force: the
output made so far reaches up to input frame (frames given - delay). 144 for
'best' at ratios of 1 and above (x 1/ratio below 1), 47 'medium', 20
'fastest', 1 'linear', 0 'zoh'. The sinc converters add no delay of their
own: output frame j is centred on input time j / ratio.
)doc")
        .def_property_readonly("ended", &Resampler::ended,
                               "True after process(..., last=True), until reset().")
        .def("__repr__", &Resampler::repr, "zarvik.Resampler('best', channels=2, ratio=1.0)");
}
