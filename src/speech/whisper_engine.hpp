#pragma once
// The speech recogniser behind a narrow seam: a model loaded from a ggml file, a decoding state
// per run, one full recognition with a parameter set and three callbacks, the recognised
// segments read back, and the recogniser's own voice-activity detector. The embedded engine runs
// whisper.cpp (speech/whisper_api); the tests drive the pipelines through a fake.
//
// A model is shared read-only between runs: each run makes a state of its own, so several runs
// may use one model at once. A voice-activity model is owned by one caller at a time. Everything
// blocks; callers run it on the blocking pool. The callbacks run on the recognising thread (and
// the abort check also on the recogniser's worker threads).

#include <cfloat>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace vellumora::speech {

struct WhisperContextOptions {
    bool use_gpu = true;
    bool flash_attn = false;
    int gpu_device = 0;
};

class WhisperState;

// One full recognition's parameters; every member left as it is keeps the value shown.
struct WhisperDecodeParams {
    bool beam_search = false;  // else greedy
    int beam_size = 5;         // beam search only
    float patience = -1.0f;    // beam search only
    int best_of = 1;           // greedy only
    int n_threads = 4;
    std::string language = "en";
    int offset_ms = 0;
    int duration_ms = 0;  // 0: to the end
    bool translate = false;
    bool no_timestamps = false;
    bool single_segment = false;
    bool print_special = false;
    bool print_progress = false;
    bool print_realtime = false;
    bool print_timestamps = false;
    std::optional<bool> suppress_blank;  // none: the recogniser's default
    bool suppress_nst = false;
    // Polled while the run goes on; true stops it.
    std::function<bool()> abort;
    // Asked before each encoder pass; false stops the run there.
    std::function<bool()> encoder_may_begin;
    // After whisper finished `n_new` more segments; they are the last n_new of `state`.
    std::function<void(const WhisperState& state, int n_new)> on_new_segments;
};

// The results of the last run made with this state. Texts are the recogniser's bytes, which need
// not be valid UTF-8; times are hundredths of a second.
class WhisperState {
  public:
    virtual ~WhisperState() = default;
    [[nodiscard]] virtual int n_segments() const = 0;
    [[nodiscard]] virtual std::string_view segment_text(int i) const = 0;
    [[nodiscard]] virtual std::int64_t segment_t0(int i) const = 0;
    [[nodiscard]] virtual std::int64_t segment_t1(int i) const = 0;
};

class WhisperModel {
  public:
    virtual ~WhisperModel() = default;
    // Errors are the reason alone.
    [[nodiscard]] virtual Result<std::unique_ptr<WhisperState>> create_state() = 0;
    // Recognises the 16 kHz mono samples into `state` (one made by this model). A run stopped by
    // `abort` or `encoder_may_begin` is a failure too.
    [[nodiscard]] virtual Result<void> full(WhisperState& state, const WhisperDecodeParams& params,
                                            std::span<const float> samples) = 0;
};

// A detected stretch of speech in hundredths of a second.
struct VadSpanCs {
    float start = 0;
    float end = 0;
};

struct VadDetectParams {
    float threshold = 0.5f;
    int min_speech_ms = 250;
    int min_silence_ms = 100;
    float max_speech_s = FLT_MAX;
    int speech_pad_ms = 30;
    float samples_overlap = 0.1f;
};

class VadModel {
  public:
    virtual ~VadModel() = default;
    [[nodiscard]] virtual Result<std::vector<VadSpanCs>> detect(std::span<const float> samples,
                                                                const VadDetectParams& params) = 0;
};

struct VadContextOptions {
    int n_threads = 4;
    bool use_gpu = false;
    int gpu_device = 0;
};

class WhisperEngine {
  public:
    virtual ~WhisperEngine() = default;
    // Errors are the reason alone (the callers add which file).
    [[nodiscard]] virtual Result<std::shared_ptr<WhisperModel>> load_model(
        const std::filesystem::path& path, const WhisperContextOptions& options) = 0;
    [[nodiscard]] virtual Result<std::unique_ptr<VadModel>> load_vad(
        const std::filesystem::path& path, const VadContextOptions& options) = 0;
};

// The embedded engine over the libraries in `folder`, loaded and self-checked now.
[[nodiscard]] Result<std::shared_ptr<WhisperEngine>> load_embedded_engine(
    const std::filesystem::path& folder);

// The program's embedded engine over whisper_abi::library_folder(), loaded now (the outcome is
// logged). Fails with "Speech recognition is unavailable: {reason}". SttState keeps the outcome of
// its first load.
[[nodiscard]] Result<std::shared_ptr<WhisperEngine>> embedded_engine();

}  // namespace vellumora::speech
