// libzarvik_jni.so: the native side of org.zarvik.Resampler and
// org.zarvik.Native, over the C interface of libzarvik.
//
// Like the library, it needs nothing but the C library at run time: no C++
// runtime, no exceptions or RTTI, and no allocation of its own. Arrays reach
// the library in place through GetPrimitiveArrayCritical (or a direct
// buffer's address); the Java side has checked every offset and count
// before it calls in. Natives are bound by RegisterNatives in JNI_OnLoad,
// so the only exported symbol is JNI_OnLoad.
#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "zarvik.h"
#include "zarvik.hpp"
#include "zarvik_drift.hpp"

namespace {

// The one piece of writable data: how many states this library has made and
// not yet deleted, for the Java tests' leak check. Relaxed atomic updates;
// nothing is ordered by it.
int64_t live_states = 0;

void count_state(VEK_STATE *state, int64_t change) {
    if (state != nullptr) __atomic_fetch_add(&live_states, change, __ATOMIC_RELAXED);
}

VEK_STATE *state_of(jlong handle) { return reinterpret_cast<VEK_STATE *>(static_cast<intptr_t>(handle)); }

jlong handle_of(VEK_STATE *state) { return static_cast<jlong>(reinterpret_cast<intptr_t>(state)); }

// Not a code of the library: a direct buffer's memory is not float aligned.
constexpr jlong MISALIGNED = 100;

// One vek_process call. The result is (frames used << 32) | frames made, or
// minus the error code. Both counts fit in 32 bits: they are bounded by
// the lengths of Java arrays.
jlong convert(VEK_STATE *state, const float *in, jint in_frames, float *out, jint out_frames, jdouble ratio,
              jboolean end_of_input) {
    // The sinc converter ignores a request without an input array, so an
    // empty last block still needs a pointer to end the stream.
    const float none = 0.0f;
    VEK_DATA data = {};
    data.data_in = in != nullptr ? in : &none;
    data.data_out = out;
    data.frames_in = in_frames;
    data.frames_out = out_frames;
    data.end_of_input = end_of_input ? 1 : 0;
    data.ratio = ratio;
    const int32_t code = vek_process(state, &data);
    if (code != VEK_OK) return -static_cast<jlong>(code);
    return static_cast<jlong>((static_cast<uint64_t>(data.frames_in_used) << 32) |
                              static_cast<uint64_t>(data.frames_out_made));
}

// A primitive array held in place for the length of one call; null stays
// null. Released in the reverse order of acquisition by the caller's scope.
template <class T>
class Critical {
public:
    Critical(JNIEnv *env, jarray array, bool written)
        : env_(env), array_(array), written_(written),
          data_(array != nullptr ? static_cast<T *>(env->GetPrimitiveArrayCritical(array, nullptr)) : nullptr) {}
    ~Critical() {
        // Input is never written, so a copy (should the VM make one) is not
        // copied back.
        if (data_ != nullptr) env_->ReleasePrimitiveArrayCritical(array_, data_, written_ ? 0 : JNI_ABORT);
    }
    Critical(const Critical &) = delete;
    Critical &operator=(const Critical &) = delete;

    // A null array or a failed pin (the VM then has an exception pending).
    bool failed() const { return array_ != nullptr && data_ == nullptr; }
    T *at(jint index) const { return data_ != nullptr ? data_ + index : nullptr; }

private:
    JNIEnv *env_;
    jarray array_;
    bool written_;
    T *data_;
};

// ---------------------------------------------------------------------------
// org.zarvik.Resampler

jlong JNICALL resampler_new(JNIEnv *env, jclass, jint converter, jint channels, jintArray code_out) {
    int32_t code = VEK_OK;
    VEK_STATE *state = vek_new(converter, channels, &code);
    count_state(state, 1);
    jint value = code;
    env->SetIntArrayRegion(code_out, 0, 1, &value);
    return handle_of(state);
}

void JNICALL resampler_delete(JNIEnv *, jclass, jlong handle) {
    VEK_STATE *state = state_of(handle);
    count_state(state, -1);
    vek_delete(state);
}

jlong JNICALL resampler_clone(JNIEnv *env, jobject, jlong handle, jintArray code_out) {
    int32_t code = VEK_OK;
    VEK_STATE *state = vek_clone(state_of(handle), &code);
    count_state(state, 1);
    jint value = code;
    env->SetIntArrayRegion(code_out, 0, 1, &value);
    return handle_of(state);
}

jlong JNICALL resampler_process(JNIEnv *env, jobject, jlong handle, jfloatArray in, jint in_index, jint in_frames,
                                jfloatArray out, jint out_index, jint out_frames, jdouble ratio,
                                jboolean end_of_input) {
    const Critical<float> input(env, in, false);
    const Critical<float> output(env, out, true);
    if (input.failed() || output.failed()) return -static_cast<jlong>(VEK_E_NOMEM);
    return convert(state_of(handle), input.at(in_index), in_frames, output.at(out_index), out_frames, ratio,
                   end_of_input);
}

jlong JNICALL resampler_process_buffer(JNIEnv *env, jobject, jlong handle, jobject in, jint in_index,
                                       jint in_frames, jobject out, jint out_index, jint out_frames, jdouble ratio,
                                       jboolean end_of_input) {
    float *in_data = in != nullptr ? static_cast<float *>(env->GetDirectBufferAddress(in)) : nullptr;
    float *out_data = out != nullptr ? static_cast<float *>(env->GetDirectBufferAddress(out)) : nullptr;
    if ((reinterpret_cast<uintptr_t>(in_data) | reinterpret_cast<uintptr_t>(out_data)) % alignof(float) != 0)
        return -MISALIGNED;
    return convert(state_of(handle), in_data != nullptr ? in_data + in_index : nullptr, in_frames,
                   out_data != nullptr ? out_data + out_index : nullptr, out_frames, ratio, end_of_input);
}

// 16-bit blocks, in pieces as large as the float scratch arrays: each piece
// of input converted into scratch_in, resampled into scratch_out, and the
// frames made converted back. The end of input goes with the piece that
// takes the block's last input frame; after that, pieces without input let
// out what the converter still holds, until the room is full or a piece
// makes nothing. A block that fits the scratch takes one library call.
jlong JNICALL resampler_process_short(JNIEnv *env, jobject, jlong handle, jshortArray in, jint in_index,
                                      jint in_frames, jshortArray out, jint out_index, jint out_frames,
                                      jfloatArray scratch_in, jfloatArray scratch_out, jdouble ratio,
                                      jboolean end_of_input) {
    VEK_STATE *state = state_of(handle);
    const int32_t channels = vek_get_channels(state);
    if (channels < 1) return -static_cast<jlong>(VEK_E_NULL_STATE);
    const jint piece_frames = env->GetArrayLength(scratch_in) / channels;
    const Critical<jshort> input(env, in, false);
    const Critical<jshort> output(env, out, true);
    const Critical<float> float_in(env, scratch_in, true);
    const Critical<float> float_out(env, scratch_out, true);
    if (input.failed() || output.failed() || float_in.failed() || float_out.failed())
        return -static_cast<jlong>(VEK_E_NOMEM);
    jint used = 0;
    jint made = 0;
    for (;;) {
        const jint in_left = in_frames - used;
        const jint in_piece = in_left < piece_frames ? in_left : piece_frames;
        const jint out_left = out_frames - made;
        const jint out_piece = out_left < piece_frames ? out_left : piece_frames;
        const int16_t *samples_in = input.at(in_index + used * channels);
        if (samples_in != nullptr) vek_short_to_float_array(samples_in, float_in.at(0), in_piece * channels);
        const bool last_input = in_piece == in_left;
        const jlong result = convert(state, samples_in != nullptr ? float_in.at(0) : nullptr, in_piece,
                                     float_out.at(0), out_piece, ratio, end_of_input && last_input);
        if (result < 0) return result;
        const jint piece_used = static_cast<jint>(result >> 32);
        const jint piece_made = static_cast<jint>(result & 0xffffffff);
        if (piece_made > 0)
            vek_float_to_short_array(float_out.at(0), output.at(out_index + made * channels), piece_made * channels);
        used += piece_used;
        made += piece_made;
        if (made == out_frames || (piece_used == 0 && piece_made == 0)) break;
    }
    return static_cast<jlong>((static_cast<uint64_t>(used) << 32) | static_cast<uint64_t>(made));
}

jint JNICALL resampler_set_ratio(JNIEnv *, jobject, jlong handle, jdouble ratio) {
    return vek_set_ratio(state_of(handle), ratio);
}

jint JNICALL resampler_reset(JNIEnv *, jobject, jlong handle) { return vek_reset(state_of(handle)); }

// ---------------------------------------------------------------------------
// org.zarvik.DriftController
//
// The controller is a small plain object; its bytes live in a Java long[]
// that the Java object owns, so there is no native memory to free and
// nothing a garbage collection or a thread can free under a call. Each call
// copies the bytes in, runs the C++ controller and copies them back.

using zarvik::DriftController;

static_assert(std::is_trivially_copyable_v<DriftController>, "the controller is copied as bytes");
static_assert(sizeof(DriftController) % sizeof(jlong) == 0, "the controller fills whole longs");
constexpr jsize DRIFT_WORDS = sizeof(DriftController) / sizeof(jlong);

// A controller's bytes, held while one call runs.
class DriftCopy {
public:
    DriftCopy(JNIEnv *env, jlongArray words) : env_(env), words_(words) {
        env->GetLongArrayRegion(words, 0, DRIFT_WORDS, words_copy_);
    }
    DriftController &controller() { return *std::launder(reinterpret_cast<DriftController *>(words_copy_)); }
    void store() { env_->SetLongArrayRegion(words_, 0, DRIFT_WORDS, words_copy_); }

private:
    JNIEnv *env_;
    jlongArray words_;
    alignas(DriftController) jlong words_copy_[DRIFT_WORDS];
};

jint JNICALL drift_words(JNIEnv *, jclass) { return DRIFT_WORDS; }

// Makes the controller in words (DRIFT_WORDS long) and returns what is wrong
// with the settings, or null.
jstring JNICALL drift_new(JNIEnv *env, jclass, jlongArray words, jdouble nominal_ratio, jdouble input_rate,
                          jdouble target_fill, jdouble time_constant, jdouble max_correction_ppm) {
    zarvik::DriftConfig config;
    config.nominal_ratio = nominal_ratio;
    config.input_rate = input_rate;
    config.target_fill = target_fill;
    config.time_constant = time_constant;
    config.max_correction_ppm = max_correction_ppm;
    alignas(DriftController) jlong made[DRIFT_WORDS];
    const DriftController *controller = new (made) DriftController(config);
    env->SetLongArrayRegion(words, 0, DRIFT_WORDS, made);
    const char *problem = controller->problem();
    return problem != nullptr ? env->NewStringUTF(problem) : nullptr;
}

jdouble JNICALL drift_update(JNIEnv *env, jclass, jlongArray words, jdouble fill, jdouble frames_consumed) {
    DriftCopy copy(env, words);
    const double ratio = copy.controller().update(fill, frames_consumed);
    copy.store();
    return ratio;
}

void JNICALL drift_reset(JNIEnv *env, jclass, jlongArray words) {
    DriftCopy copy(env, words);
    copy.controller().reset();
    copy.store();
}

// What the controller reports, by the index of DriftController.java.
jdouble JNICALL drift_value(JNIEnv *env, jclass, jlongArray words, jint what) {
    DriftCopy copy(env, words);
    const DriftController &c = copy.controller();
    switch (what) {
        case 0: return c.ratio();
        case 1: return c.correction();
        case 2: return c.drift_estimate();
        case 3: return c.fill_error();
        case 4: return static_cast<double>(c.ignored_readings());
        default: return c.safe_ratio();
    }
}

// ---------------------------------------------------------------------------
// org.zarvik.Native

jstring string_or_null(JNIEnv *env, const char *text) { return text != nullptr ? env->NewStringUTF(text) : nullptr; }

jstring JNICALL native_name(JNIEnv *env, jclass, jint converter) {
    return string_or_null(env, vek_get_name(converter));
}

jstring JNICALL native_description(JNIEnv *env, jclass, jint converter) {
    return string_or_null(env, vek_get_description(converter));
}

jstring JNICALL native_strerror(JNIEnv *env, jclass, jint code) { return string_or_null(env, vek_strerror(code)); }

jstring JNICALL native_version(JNIEnv *env, jclass) { return string_or_null(env, vek_get_version()); }

jboolean JNICALL native_is_valid_ratio(JNIEnv *, jclass, jdouble ratio) {
    return vek_is_valid_ratio(ratio) != 0 ? JNI_TRUE : JNI_FALSE;
}

jlong JNICALL native_output_frames(JNIEnv *, jclass, jint converter, jint channels, jlong input_frames,
                                   jdouble ratio) {
    if (vek_get_name(converter) == nullptr) return 0;
    return zarvik::output_frames(static_cast<zarvik::Converter>(converter), channels, input_frames, ratio);
}

jlong JNICALL native_live_states(JNIEnv *, jclass) { return __atomic_load_n(&live_states, __ATOMIC_RELAXED); }

void JNICALL native_short_to_float(JNIEnv *env, jclass, jshortArray in, jint in_index, jfloatArray out,
                                   jint out_index, jint samples) {
    const Critical<jshort> input(env, in, false);
    const Critical<float> output(env, out, true);
    if (input.failed() || output.failed()) return;
    vek_short_to_float_array(input.at(in_index), output.at(out_index), samples);
}

void JNICALL native_float_to_short(JNIEnv *env, jclass, jfloatArray in, jint in_index, jshortArray out,
                                   jint out_index, jint samples) {
    const Critical<float> input(env, in, false);
    const Critical<jshort> output(env, out, true);
    if (input.failed() || output.failed()) return;
    vek_float_to_short_array(input.at(in_index), output.at(out_index), samples);
}

// ---------------------------------------------------------------------------

// The JDK's jni.h declares the name and signature as char *, Android's as
// const char *; the strings are never written.
JNINativeMethod method(const char *name, const char *signature, void *function) {
    return JNINativeMethod{const_cast<char *>(name), const_cast<char *>(signature), function};
}

template <class F>
void *function(F *f) {
    return reinterpret_cast<void *>(f);
}

bool bind(JNIEnv *env, const char *class_name, const JNINativeMethod *methods, jint count) {
    jclass cls = env->FindClass(class_name);
    if (cls == nullptr) return false;
    const bool bound = env->RegisterNatives(cls, methods, count) == JNI_OK;
    env->DeleteLocalRef(cls);
    return bound;
}

}  // namespace

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM *vm, void *) {
    JNIEnv *env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void **>(&env), JNI_VERSION_1_6) != JNI_OK) return JNI_ERR;

    const JNINativeMethod resampler[] = {
        method("nNew", "(II[I)J", function(resampler_new)),
        method("nDelete", "(J)V", function(resampler_delete)),
        method("nClone", "(J[I)J", function(resampler_clone)),
        method("nProcess", "(J[FII[FIIDZ)J", function(resampler_process)),
        method("nProcessBuffer", "(JLjava/nio/FloatBuffer;IILjava/nio/FloatBuffer;IIDZ)J",
               function(resampler_process_buffer)),
        method("nProcessShort", "(J[SII[SII[F[FDZ)J", function(resampler_process_short)),
        method("nSetRatio", "(JD)I", function(resampler_set_ratio)),
        method("nReset", "(J)I", function(resampler_reset)),
    };
    const JNINativeMethod native[] = {
        method("name", "(I)Ljava/lang/String;", function(native_name)),
        method("description", "(I)Ljava/lang/String;", function(native_description)),
        method("strerror", "(I)Ljava/lang/String;", function(native_strerror)),
        method("version", "()Ljava/lang/String;", function(native_version)),
        method("isValidRatio", "(D)Z", function(native_is_valid_ratio)),
        method("outputFrames", "(IIJD)J", function(native_output_frames)),
        method("liveStates", "()J", function(native_live_states)),
        method("shortToFloat", "([SI[FII)V", function(native_short_to_float)),
        method("floatToShort", "([FI[SII)V", function(native_float_to_short)),
    };
    const JNINativeMethod drift[] = {
        method("nWords", "()I", function(drift_words)),
        method("nNew", "([JDDDDD)Ljava/lang/String;", function(drift_new)),
        method("nUpdate", "([JDD)D", function(drift_update)),
        method("nReset", "([J)V", function(drift_reset)),
        method("nValue", "([JI)D", function(drift_value)),
    };
    if (!bind(env, "org/zarvik/Native", native, sizeof native / sizeof native[0])) return JNI_ERR;
    if (!bind(env, "org/zarvik/DriftController", drift, sizeof drift / sizeof drift[0])) return JNI_ERR;
    if (!bind(env, "org/zarvik/Resampler", resampler, sizeof resampler / sizeof resampler[0])) return JNI_ERR;
    return JNI_VERSION_1_6;
}
