/*
 * Puts the function table of load_api behind the program's engine, model, state and voice-activity
 * interfaces. The engine loads models, a model creates decoding states and runs recognition on
 * them, and the segments are then read from the state. Each model, state or detector wrapper owns
 * one library object, frees it in its destructor and holds a share of the table it needs for that.
 * The library reports failure as null or a code, so the calls that can fail run inside a
 * CaptureScope, which picks the reason out of the log.
 */
#include "speech/whisper_engine.hpp"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "core/logging.hpp"
#include "speech/whisper_api.hpp"
#include "speech/whisper_file.hpp"

namespace vellumora::speech {
namespace {

namespace abi = whisper_abi;

// whisper reports why a load or a run failed only through its log. The log callback is global;
// a thread that wants the reason of its own call turns capturing on around the call.
struct LogCapture {
    // Empty means that no error was captured; a later error replaces an earlier one.
    std::string last_error;
    // True while the latest full record was an error, so that continuation pieces are added to
    // errors only.
    bool in_error = false;
};
// Null while the thread isn't capturing. Being per thread, it keeps simultaneous calls from
// reading each other's errors; a record that arrives on another thread is logged but not captured
// here.
thread_local LogCapture* capture = nullptr;

// Errors go to the program's log whether or not anyone captures. Continuations only extend the
// captured text: an error "cannot read " followed by the continuation "header\n" is kept as
// "cannot read header".
void on_whisper_log(int level, const char* text, void*) {
    if (!text) return;
    std::string_view t(text);
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.remove_suffix(1);
    if (level == abi::kLogError) {
        logging::warn("whisper", t);
        if (capture) {
            capture->last_error = std::string(t);
            capture->in_error = true;
        }
    } else if (level == abi::kLogCont) {
        if (capture && capture->in_error) capture->last_error += t;
    } else if (capture) {
        // Another level ends the error but keeps its text, so pieces that continue an information
        // record aren't glued to it.
        capture->in_error = false;
    }
}

// Must be a local variable on the thread that makes the library call. Scopes nest: the inner one
// receives the errors while it lives, then the outer one is restored. Copying is off because
// `capture` points into the object.
class CaptureScope {
  public:
    CaptureScope() : previous(capture) { capture = &mine; }
    ~CaptureScope() { capture = previous; }
    CaptureScope(const CaptureScope&) = delete;
    CaptureScope& operator=(const CaptureScope&) = delete;
    // The last error the recogniser logged during the scope, or `fallback`.
    [[nodiscard]] std::string reason(std::string fallback) const {
        return mine.last_error.empty() ? std::move(fallback) : mine.last_error;
    }

  private:
    LogCapture mine;
    LogCapture* previous;
};

// A file the recogniser is about to read must at least open; its own message for a missing file
// says less than the system's.
Result<void> check_readable(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A stream need not set errno, and the text for 0 would describe success, so 0 is reported as
    // a missing file.
    if (!in) return fail(std::strerror(errno ? errno : ENOENT));
    return {};
}

// Results are read straight from the library's state. Indexes aren't checked here, so callers keep
// i from 0 to below n_segments().
class EmbeddedState final : public WhisperState {
  public:
    // Takes ownership of `s`, which must not be null; create_state has checked that.
    EmbeddedState(std::shared_ptr<const abi::Api> a, abi::State* s) : api(std::move(a)), st(s) {}
    ~EmbeddedState() override { api->free_state(st); }
    EmbeddedState(const EmbeddedState&) = delete;
    EmbeddedState& operator=(const EmbeddedState&) = delete;

    int n_segments() const override { return api->full_n_segments_from_state(st); }
    std::string_view segment_text(int i) const override {
        // The view points into the library's own memory, so copy the text if it must outlive the
        // state or its next run.
        const char* t = api->full_get_segment_text_from_state(st, i);
        return t ? std::string_view(t) : std::string_view();
    }
    // whisper.cpp counts segment times in hundredths of a second: 150 is 1.5 s.
    std::int64_t segment_t0(int i) const override {
        return api->full_get_segment_t0_from_state(st, i);
    }
    std::int64_t segment_t1(int i) const override {
        return api->full_get_segment_t1_from_state(st, i);
    }
    abi::State* raw() const { return st; }

  private:
    std::shared_ptr<const abi::Api> api;
    abi::State* st;
};

// What the callbacks of one run reach through their user data.
struct RunHooks {
    // Both pointers are borrowed. The structure lives on the stack of EmbeddedModel::full and is
    // valid only during that run.
    const WhisperDecodeParams* params;
    const EmbeddedState* state;
};

// The library takes plain function pointers, which can't carry captured data, so the run's hooks
// travel through `ud`. The callback receives our wrapper instead of the raw state and can read the
// new segments through it at once.
void new_segment_trampoline(abi::Context*, abi::State*, int n_new, void* ud) {
    auto* hooks = static_cast<RunHooks*>(ud);
    hooks->params->on_new_segments(*hooks->state, n_new);
}
bool encoder_begin_trampoline(abi::Context*, abi::State*, void* ud) {
    return static_cast<RunHooks*>(ud)->params->encoder_may_begin();
}
bool abort_trampoline(void* ud) { return static_cast<RunHooks*>(ud)->params->abort(); }

class EmbeddedModel final : public WhisperModel {
  public:
    EmbeddedModel(std::shared_ptr<const abi::Api> a, abi::Context* c) : api(std::move(a)), ctx(c) {}
    ~EmbeddedModel() override { api->free(ctx); }
    EmbeddedModel(const EmbeddedModel&) = delete;
    EmbeddedModel& operator=(const EmbeddedModel&) = delete;

    // The state gets its own share of the table, so it can still free itself after the engine is
    // gone.
    Result<std::unique_ptr<WhisperState>> create_state() override {
        CaptureScope scope;
        abi::State* s = api->init_state(ctx);
        if (!s) return fail(scope.reason("the decoding state could not be made"));
        return std::unique_ptr<WhisperState>(std::make_unique<EmbeddedState>(api, s));
    }

    Result<void> full(WhisperState& state, const WhisperDecodeParams& params,
                      std::span<const float> samples) override {
        // The cast proves only the class of the state; the caller must pass one that this model
        // created.
        auto* embedded = dynamic_cast<EmbeddedState*>(&state);
        if (!embedded) return fail("the state belongs to another engine");
        // The library takes the count as an int. At 16 kHz the limit is about 37 hours of audio.
        if (samples.size() > static_cast<std::size_t>(INT_MAX)) {
            return fail("the audio is too long for one run");
        }
        // Starting from the library's defaults gives every field not set below a valid value.
        abi::FullParams p =
            api->full_default_params(params.beam_search ? abi::kBeamSearch : abi::kGreedy);
        p.n_threads = params.n_threads;
        // Only the pointer is stored, so params.language must stay unchanged until the run
        // returns.
        p.language = params.language.c_str();
        // Just the chosen strategy's fields are written; those of the other one keep their
        // default.
        if (params.beam_search) {
            p.beam_size = params.beam_size;
            p.beam_patience = params.patience;
        } else {
            p.greedy_best_of = params.best_of;
        }
        p.offset_ms = params.offset_ms;
        p.duration_ms = params.duration_ms;
        p.translate = params.translate;
        p.no_timestamps = params.no_timestamps;
        p.single_segment = params.single_segment;
        p.print_special = params.print_special;
        p.print_progress = params.print_progress;
        p.print_realtime = params.print_realtime;
        p.print_timestamps = params.print_timestamps;
        // Left at the library's default when the caller gave no value.
        if (params.suppress_blank) p.suppress_blank = *params.suppress_blank;
        p.suppress_nst = params.suppress_nst;
        // DTW and token timestamps stay off: an invalid DTW setting crashes the library.
        p.token_timestamps = false;

        RunHooks hooks{&params, embedded};
        // Each trampoline calls its target without testing it, so it is installed only when the
        // target is set.
        if (params.on_new_segments) {
            p.new_segment_callback = new_segment_trampoline;
            p.new_segment_callback_user_data = &hooks;
        }
        if (params.encoder_may_begin) {
            p.encoder_begin_callback = encoder_begin_trampoline;
            p.encoder_begin_callback_user_data = &hooks;
        }
        if (params.abort) {
            p.abort_callback = abort_trampoline;
            p.abort_callback_user_data = &hooks;
        }
        CaptureScope scope;
        const int rc = api->full_with_state(ctx, embedded->raw(), p, samples.data(),
                                            static_cast<int>(samples.size()));
        // With no captured error the code is the message, as in "recognition failed with code -6".
        if (rc != 0) return fail(scope.reason(fmt::format("recognition failed with code {}", rc)));
        return {};
    }

  private:
    std::shared_ptr<const abi::Api> api;
    abi::Context* ctx;
};

class EmbeddedVad final : public VadModel {
  public:
    EmbeddedVad(std::shared_ptr<const abi::Api> a, abi::VadContext* c)
        : api(std::move(a)), ctx(c) {}
    ~EmbeddedVad() override { api->vad_free(ctx); }
    EmbeddedVad(const EmbeddedVad&) = delete;
    EmbeddedVad& operator=(const EmbeddedVad&) = delete;

    Result<std::vector<VadSpanCs>> detect(std::span<const float> samples,
                                          const VadDetectParams& params) override {
        if (samples.size() > static_cast<std::size_t>(INT_MAX)) {
            return fail("the audio is too long for one run");
        }
        // The values are matched by position and must follow the order of VadParams; swapping the
        // two minimum durations would still compile.
        abi::VadParams p{params.threshold,    params.min_speech_ms, params.min_silence_ms,
                         params.max_speech_s, params.speech_pad_ms, params.samples_overlap};
        CaptureScope scope;
        abi::VadSegments* segs = api->vad_segments_from_samples(ctx, p, samples.data(),
                                                                static_cast<int>(samples.size()));
        // Null is a failure, while audio without speech gives zero segments and an empty vector.
        if (!segs) return fail(scope.reason("speech detection failed"));
        std::vector<VadSpanCs> out;
        const int n = api->vad_segments_n_segments(segs);
        // A negative count converted to size_t would become a huge reservation.
        out.reserve(n > 0 ? static_cast<std::size_t>(n) : 0);
        for (int i = 0; i < n; ++i) {
            out.push_back({api->vad_segments_get_segment_t0(segs, i),
                           api->vad_segments_get_segment_t1(segs, i)});
        }
        // Frees the library's list once its times are copied out; the result doesn't refer to it.
        api->vad_free_segments(segs);
        return out;
    }

  private:
    std::shared_ptr<const abi::Api> api;
    abi::VadContext* ctx;
};

class EmbeddedEngine final : public WhisperEngine {
  public:
    explicit EmbeddedEngine(std::shared_ptr<const abi::Api> a) : api(std::move(a)) {}

    Result<std::shared_ptr<WhisperModel>> load_model(
        const std::filesystem::path& path, const WhisperContextOptions& options) override {
        // Comes first so that a missing file is reported in the system's words and not as a
        // malformed model.
        TRY(check_readable(path));
        // Before the loader sizes its buffers by the header's counts.
        TRY(check_whisper_file(path));
        abi::ContextParams cp = api->context_default_params();
        cp.use_gpu = options.use_gpu;
        cp.flash_attn = options.flash_attn;
        cp.gpu_device = options.gpu_device;
        // Stays off together with token_timestamps in EmbeddedModel::full, for the reason given
        // there.
        cp.dtw_token_timestamps = false;
        CaptureScope scope;
        abi::Context* ctx = api->init_from_file_with_params(path.c_str(), cp);
        if (!ctx) return fail(scope.reason("the model file could not be loaded"));
        return std::shared_ptr<WhisperModel>(std::make_shared<EmbeddedModel>(api, ctx));
    }

    Result<std::unique_ptr<VadModel>> load_vad(const std::filesystem::path& path,
                                               const VadContextOptions& options) override {
        TRY(check_readable(path));
        abi::VadContextParams vp = api->vad_default_context_params();
        vp.n_threads = options.n_threads;
        vp.use_gpu = options.use_gpu;
        vp.gpu_device = options.gpu_device;
        CaptureScope scope;
        abi::VadContext* ctx = api->vad_init_from_file_with_params(path.c_str(), vp);
        if (!ctx) return fail(scope.reason("the voice-activity model could not be loaded"));
        return std::unique_ptr<VadModel>(std::make_unique<EmbeddedVad>(api, ctx));
    }

  private:
    std::shared_ptr<const abi::Api> api;
};

}  // namespace

// Installs on_whisper_log as the log callback for the whole process; without it CaptureScope would
// never see a reason.
Result<std::shared_ptr<WhisperEngine>> load_embedded_engine(const std::filesystem::path& folder) {
    auto api = TRY(abi::load_api(folder, on_whisper_log));
    return std::shared_ptr<WhisperEngine>(std::make_shared<EmbeddedEngine>(std::move(api)));
}

// Loads anew on each call, so a caller that wants one engine keeps the result. A failure is logged
// and also returned with a prefix, as in "Speech recognition is unavailable: self-check: ...".
Result<std::shared_ptr<WhisperEngine>> embedded_engine() {
    const auto folder = abi::library_folder();
    auto loaded = load_embedded_engine(folder);
    if (!loaded) {
        logging::warn("stt", "the embedded recogniser is off: {}", loaded.error().text());
        return fail("Speech recognition is unavailable: " + loaded.error().text());
    }
    // The expected version is also the loaded one, because self_check accepts no other.
    logging::info("stt", "whisper.cpp {} loaded from {}", abi::kExpectedVersion, folder.string());
    return loaded;
}

}  // namespace vellumora::speech
