#pragma once
// Saying something aloud while studying a card and getting it back as text: one utterance from
// the microphone, cut down to its speech by the voice-activity model when that model is
// installed, transcribed in the card's language.
//
// The microphone capture belongs to the voice chat and the recogniser to speech recognition; the
// vocabulary area declares what it needs of them here (UtteranceCapture, SpeechRecognizer) and
// they register their implementations as state (the recogniser adapter, WhisperSpeechRecognizer,
// lives here and the vocabulary area registers it); the vocabulary's entry in the areas table
// declares both needed. Voice activity runs on the Silero model of the speech area
// (SileroVoiceActivity), which the vocabulary area registers itself.
//
// Audio is 32-bit float samples, one channel at 16,000 Hz, held in memory only. Blocking work
// goes through `run`. Safe from any thread.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/blocking.hpp"
#include "core/result.hpp"
#include "vocabulary/command_records.hpp"

namespace vellumora {
class App;
}
namespace vellumora::db {
class DbPool;
}

namespace vellumora::vocabulary {

inline constexpr const char* kNoSpeech = "No speech detected";
inline constexpr const char* kEmptyTranscript = "음성이 감지되지 않았습니다.";
// How long the capture waits for the learner to begin speaking before it gives up.
inline constexpr std::chrono::seconds kNoSpeechLimit{30};
inline constexpr std::uint32_t kCaptureSilenceFrames = 80;  // 2.4 s of quiet after speech

// What one capture is asked to do.
struct CaptureRequest {
    // Raised to abandon the capture: it then fails with "Aborted".
    std::shared_ptr<std::atomic<bool>> stop;
    // Raised to end the capture now with what it has heard.
    std::shared_ptr<std::atomic<bool>> finish;
    // Set by the capture once it hears speech (the utterance has begun).
    std::shared_ptr<std::atomic<bool>> speech_started;
    // Quiet 30 ms frames after speech that end the utterance.
    std::uint32_t silence_frames = kCaptureSilenceFrames;
};

class UtteranceCapture {
  public:
    virtual ~UtteranceCapture() = default;
    // Blocking: one utterance from the default input device, by the voice session's end-of-turn
    // rules; failures are texts ("No audio input device", "Aborted", ...).
    virtual Result<std::vector<float>> capture_utterance(const CaptureRequest& request) = 0;
};

class SpeechRecognizer {
  public:
    virtual ~SpeechRecognizer() = default;
    // The model file for `lang`; failures are the recogniser's texts (for example one that begins
    // "multilingual-model-missing: ").
    virtual Result<std::filesystem::path> find_model(const std::string& lang) = 0;
    // Blocking: prepares the recogniser with the model and transcribes the samples.
    virtual Result<std::string> transcribe(const std::filesystem::path& model,
                                           std::span<const float> samples,
                                           const std::string& lang) = 0;
};

// The speech area's whisper recogniser (SttState's engine, else whisper-cli), its backend kept in
// SttState's slot between captures.
class WhisperSpeechRecognizer final : public SpeechRecognizer {
  public:
    explicit WhisperSpeechRecognizer(App& app) : app(app) {}
    Result<std::filesystem::path> find_model(const std::string& lang) override;
    Result<std::string> transcribe(const std::filesystem::path& model,
                                   std::span<const float> samples,
                                   const std::string& lang) override;

  private:
    App& app;
};

// Where speech is, in seconds.
struct SpeechSegment {
    float start = 0;
    float end = 0;
};

class VoiceActivity {
  public:
    virtual ~VoiceActivity() = default;
    // Blocking: the speech segments of the samples by the model at `model`; failures are
    // "VAD init: {}" and "VAD detect: {}".
    virtual Result<std::vector<SpeechSegment>> segments(const std::filesystem::path& model,
                                                        std::span<const float> samples) = 0;
};

// The Silero model of the speech area.
class SileroVoiceActivity final : public VoiceActivity {
  public:
    Result<std::vector<SpeechSegment>> segments(const std::filesystem::path& model,
                                                std::span<const float> samples) override;
};

// The samples of the segments joined in order (each from start × 16,000 to end × 16,000,
// truncated, limited to the recording; empty ones passed over); "No speech detected" when none.
[[nodiscard]] Result<std::vector<float>> speech_samples(std::span<const float> samples,
                                                        const std::vector<SpeechSegment>& segments);
// segments, then speech_samples.
[[nodiscard]] Result<std::vector<float>> isolate_speech(VoiceActivity& vad,
                                                        const std::filesystem::path& model,
                                                        std::span<const float> samples);

struct VoiceCaptureContext {
    const db::DbPool& pool;
    UtteranceCapture& capture;
    VoiceActivity& vad;
    SpeechRecognizer& recognizer;
    BlockingRunner run;
    std::filesystem::path vad_model;  // used only when the file is there
    std::chrono::milliseconds no_speech_limit = kNoSpeechLimit;
};

// Records one utterance (ending with "No speech detected" when the learner has not begun
// speaking within the limit), filters it to its speech when the model file is there (a missing
// file is logged and the raw audio transcribed), transcribes it in the card's language (the
// target language for a card that cannot be read) and answers the trimmed transcript
// ("음성이 감지되지 않았습니다." when empty).
[[nodiscard]] Result<VoiceCapture> capture_card_voice(const VoiceCaptureContext& ctx,
                                                      std::string_view card_id);

}  // namespace vellumora::vocabulary
