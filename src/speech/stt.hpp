#pragma once
// All local speech recognition: short utterances through a speech-to-text backend (the embedded
// recogniser, or an external whisper-cli program when the embedded one cannot load the model),
// kept in one shared cache slot; and long recordings through the embedded long-form run with an
// optional voice-activity pass that cuts silence out and maps the times back.
//
// Everything here blocks; callers run it on the blocking pool. The cache slot's lock is held
// only for the lookup or the replacement, never while recognising. A loaded model is shared
// read-only; each run makes its own decoding state, so runs may overlap.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "speech/whisper_engine.hpp"

namespace vellumora::speech {

// ---- Backends for short utterances

struct SttBackend {
    enum class Kind { Subprocess, Embedded };
    Kind kind = Kind::Embedded;
    std::string model_path;
    std::string cli_path;                   // Subprocess
    std::shared_ptr<WhisperModel> context;  // Embedded
};

// Where the speech-to-text pieces come from, registered once by the speech area: the recogniser
// (the embedded one unless a test registers its own first) and the one cache slot of backends.
class SttState {
  public:
    using EngineSource = std::function<Result<std::shared_ptr<WhisperEngine>>()>;
    // Without a source, the program's embedded engine.
    explicit SttState(EngineSource source = {});

    // The source's engine; without a source, the embedded engine, loaded at the first call (from
    // any thread; later callers wait), after which its outcome, failure included, stays.
    [[nodiscard]] Result<std::shared_ptr<WhisperEngine>> engine() const;

    // The cached backend when it was built for exactly `model_path`; never builds anything.
    [[nodiscard]] std::shared_ptr<const SttBackend> stt_backend(std::string_view model_path) const;
    // Replaces whatever the slot held.
    void store_backend(std::shared_ptr<const SttBackend> backend);

  private:
    EngineSource source;
    mutable std::once_flag embedded_once;
    mutable Result<std::shared_ptr<WhisperEngine>> embedded = fail("not loaded");
    mutable std::mutex lock;
    std::shared_ptr<const SttBackend> cached;
};

// The first of "{home}/whisper.cpp/build/bin/whisper-cli", "{home}/whisper.cpp/build-static/bin/
// whisper-cli", "/opt/homebrew/bin/whisper-cli", "/usr/local/bin/whisper-cli" that exists. The
// executable search path is not searched.
[[nodiscard]] std::optional<std::string> find_whisper_cli();

// The embedded backend when `engine` loads the model (flash attention off); otherwise, with a
// whisper-cli, the subprocess backend (the program is neither started nor checked here), and
// without one "No whisper-cli found and embedded init failed: Load whisper model {path}: {why}".
// `engine` may be an error (the recogniser is unavailable): the fallback applies the same way.
[[nodiscard]] Result<SttBackend> init_stt_backend(
    const Result<std::shared_ptr<WhisperEngine>>& engine, const std::string& model_path,
    const std::optional<std::string>& cli_path);

// The backend for `model_path` from the state's slot; when the slot holds none for that model,
// init_stt_backend with the state's engine and whisper-cli, stored in the slot. Blocking when it
// builds: run it on a task.
[[nodiscard]] Result<std::shared_ptr<const SttBackend>> cached_stt_backend(
    SttState& stt, const std::string& model_path);

// Recognises 16 kHz mono samples: "" without recognising when no 480-sample chunk has an RMS
// above 0.004; shorter buffers padded with zeros to 17,600 samples (1.1 s); the text cleaned by
// strip_non_speech and "" when no letter or digit is left.
[[nodiscard]] Result<std::string> transcribe_pcm(const SttBackend& backend,
                                                 std::span<const float> samples,
                                                 const std::string& language);

// The silence gate alone: some chunk of 480 samples has an RMS above 0.004.
[[nodiscard]] bool has_voice_energy(std::span<const float> samples);

// Leading and trailing [..], (..) and *..* groups removed, over and over, after the white space
// is collapsed; a group in the middle stays, an unclosed one too.
[[nodiscard]] std::string strip_non_speech(std::string_view text);
// Some character is alphabetic or numeric in Unicode.
[[nodiscard]] bool has_letter_or_digit(std::string_view text);

// The exact arguments given to whisper-cli for one buffer.
[[nodiscard]] std::vector<std::string> whisper_cli_args(const std::string& model_path,
                                                        const std::string& wav_path,
                                                        const std::string& language);
// Writes the samples to a WAV in a private temporary folder of its own, runs the program with
// whisper_cli_args and answers its standard output trimmed. The folder is removed afterwards.
// A program that cannot start: "whisper-cli: {error}"; one that exits with an error (its output
// would read as silence): "whisper-cli failed ({status}): {tail of its standard error}".
[[nodiscard]] Result<std::string> run_whisper_cli(const std::string& cli_path,
                                                  const std::string& model_path,
                                                  std::span<const float> samples,
                                                  const std::string& language);

// ---- Long recordings

struct WhisperOptions {
    std::optional<std::uint64_t> offset_ms;
    std::optional<std::uint64_t> duration_ms;
    std::string language;
    std::optional<std::string> vad_model_path;
    std::int32_t n_threads = 8;
    std::int32_t beam_size = 2;
};

// No duration, no voice-activity model, 8 threads, beam 2.
[[nodiscard]] WhisperOptions new_whisper_options(std::string language,
                                                 std::optional<std::uint64_t> offset_ms);
// No offset, 90,000 ms, the voice-activity model, 8 threads, beam 5.
[[nodiscard]] WhisperOptions new_vad_whisper_options(std::string language,
                                                     std::string vad_model_path);

struct WhisperSegment {
    std::string text;  // trimmed, never empty
    double start = 0;  // seconds on the timeline of the buffer passed in
    double end = 0;
};

// A 16 kHz mono WAV: 16-bit integers become value × 2^-15, 32-bit floats stay. Errors: "Open
// {path}: {why}", "Expected 16 kHz mono WAV, got {rate} Hz × {channels} ch", "Unsupported WAV
// sample format: Int {bits}-bit", "Read WAV: {why}".
[[nodiscard]] Result<std::vector<float>> read_wav_16k_mono(const std::filesystem::path& path);

// The model with flash attention on; "Load whisper model {path}: {why}".
[[nodiscard]] Result<std::shared_ptr<WhisperModel>> load_whisper_context(
    WhisperEngine& engine, const std::string& model_path);

struct LoadedAudio {
    std::shared_ptr<WhisperModel> context;
    std::vector<float> samples;
};
// Reads the WAV (an unreadable one is deleted, so the next run makes it again) and loads the
// model.
[[nodiscard]] Result<LoadedAudio> load_wav_and_whisper(WhisperEngine& engine,
                                                       const std::filesystem::path& wav_path,
                                                       const std::string& model_path);

// The error of a long-form run: stopped by the cancel flag, or a text.
struct WhisperRunError {
    bool cancelled = false;
    std::string text;
};
template <class T>
using WhisperRunResult = std::expected<T, WhisperRunError>;

using SegmentCallback = std::function<void(const std::string& text, double start, double end)>;

// One long-form run (see the .cpp file for the steps): the cancel flag is checked before, watched
// during (abort and encoder-start) and checked after the run, whatever the run gave. With a
// voice-activity model the buffer is compacted first and the times mapped back; `on_segment` is
// then never called. Errors: "Load VAD model {path}: {why}", "VAD: {why}", "Whisper create state:
// {why}", "Whisper inference: {why}", "Whisper segment text: {why}".
[[nodiscard]] WhisperRunResult<std::vector<WhisperSegment>> run_embedded_whisper(
    WhisperEngine& engine, WhisperModel& context, std::span<const float> samples,
    const WhisperOptions& options, const std::atomic<bool>& cancel,
    const SegmentCallback& on_segment);

// The start of the first segment of a voice-activity probe (new_vad_whisper_options), or none
// when the probe fails, is cancelled or recognises nothing.
[[nodiscard]] std::optional<double> first_speech_onset(WhisperEngine& engine, WhisperModel& context,
                                                       std::span<const float> samples,
                                                       const std::string& vad_model_path,
                                                       const std::string& language,
                                                       const std::atomic<bool>& cancel);

// ---- Voice-activity compaction (times in hundredths of a second)

struct SpeechSpanCs {
    std::int64_t start = 0;
    std::int64_t end = 0;
};
// (compacted time, source time) pairs sorted by compacted time.
using TimeAnchors = std::vector<std::pair<std::int64_t, std::int64_t>>;

struct CompactedAudio {
    std::vector<float> samples;
    TimeAnchors anchors;
};

// The detected spans' samples (each but the last with 0.1 s of trailing context) joined with
// 0.1 s of silence between them, with the anchors that map the joined timeline back.
[[nodiscard]] CompactedAudio compact_speech(std::span<const float> samples,
                                            std::span<const SpeechSpanCs> spans);
// A compacted time back on the source timeline: clamped to the ends, linear between anchors.
[[nodiscard]] std::int64_t remap_vad_time(std::int64_t t, const TimeAnchors& anchors);

}  // namespace vellumora::speech
