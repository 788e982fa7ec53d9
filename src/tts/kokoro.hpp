#pragma once
// The local neural voice: finding the model files and espeak-ng, loading a model with one voice,
// one synthesis (text -> espeak-ng phonemes -> token ids -> 24 kHz mono samples), cutting a text
// into sentence pieces, and speaking a whole text piece by piece while the next one is made.
//
// Everything here blocks; run it on the blocking pool or a thread of its own. A KokoroModel is
// used by one thread at a time. One espeak-ng run may take 60 s at most.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "inference/onnx_session.hpp"
#include "llm/config.hpp"
#include "platform/audio_output.hpp"

namespace vellumora::tts {

inline constexpr std::uint32_t kKokoroSampleRate = 24000;
inline constexpr std::size_t kStyleRows = 510;
inline constexpr std::size_t kStyleWidth = 256;
inline constexpr std::size_t kVoiceBytes = kStyleRows * kStyleWidth * 4;  // 522,240
inline constexpr std::chrono::seconds kEspeakTimeLimit{60};

struct KokoroModelFiles {
    std::filesystem::path model;
    std::optional<std::filesystem::path> voices;
};

// The first of "kokoro-v1_0.onnx", "kokoro-v1.0.onnx", "kokoro-v0.19.onnx", "kokoro.onnx" in
// the models folder, then in ~/models; the voice pack "kokoro-voices.bin" beside it when present.
[[nodiscard]] std::optional<KokoroModelFiles> kokoro_model_paths(const llm::ModelsFolder& models);
// The voices in a pack: floor(size / 522,240); 0 when its size cannot be read.
[[nodiscard]] std::uint64_t kokoro_voice_count(const std::filesystem::path& pack);

// The first candidate that holds an "espeak-ng-data" entry.
[[nodiscard]] std::optional<std::filesystem::path> pick_resources_dir(
    const std::vector<std::filesystem::path>& candidates);

// The program's own espeak-ng data: the resources folder that holds "espeak-ng-data", or none
// for espeak-ng's built-in data (the speech area's registered state).
struct EspeakData {
    std::optional<std::filesystem::path> folder;
};

struct PhonemeIds {
    std::vector<std::int64_t> ids;  // 0, the ids, 0
    bool has_phoneme = false;       // at least one id came from a character that is not white space
};
// espeak-ng's output as token ids: a line feed is the blank's id, unknown characters add nothing.
[[nodiscard]] PhonemeIds kokoro_phoneme_ids(std::string_view ipa);

struct KokoroModel {
    std::unique_ptr<inference::OnnxSession> session;
    std::vector<float> style;  // 510 rows of 256 values
    EspeakData espeak;         // what turns its texts into phonemes
};

// Errors (their text is the step's message alone): "ONNX builder", "Failed to load Kokoro
// model", "Read voices.bin". A pack smaller than one voice, or none, gives a style of 0.01s.
[[nodiscard]] Result<KokoroModel> kokoro_load_model(
    const std::filesystem::path& model_path,
    const std::optional<std::filesystem::path>& voice_pack, std::uint64_t voice_index,
    const EspeakData& espeak);

// The 24 kHz samples of `text`. Errors: "espeak-ng not found; reinstall the app", "spawn
// espeak-ng", "espeak-ng wait", "espeak produced no phonemes (…)" (with what espeak-ng said),
// "tokens tensor", "style tensor", "speed tensor", the runtime's message, "audio output".
[[nodiscard]] Result<std::vector<float>> kokoro_synthesize(KokoroModel& model, std::string_view text,
                                                           float speed);

// Sentence pieces: a piece ends after ".", "!", "?", ";", ":" (not "..") and, once 60
// characters long, ",", when a blank, a line end or the text's end follows.
[[nodiscard]] std::vector<std::string> split_speech_chunks(std::string_view text);

// Speaks the whole text with the local voice, each piece played while the next is made; returns
// when it has been played, `stop` was raised, or it failed.
[[nodiscard]] Result<void> start_kokoro_speech(
    platform::AudioOutput& output, const llm::ModelsFolder& models, const EspeakData& espeak,
    const std::string& text, std::shared_ptr<std::atomic<bool>> stop, std::uint64_t voice_index,
    float speed, float volume);

// The operating system's voice (espeak-ng here), played on `output` with
// tts_stop_flag; blocks until it has played or was stopped. "say: {error}" when espeak-ng is
// missing, fails or gives no speech.
[[nodiscard]] Result<void> say_text(platform::AudioOutput& output, const EspeakData& espeak,
                                    const std::string& text, std::uint64_t voice_index,
                                    float speed);

// The card fallback voice: the local voice when its model is there (stop flag: tts_stop_flag),
// else say_text.
[[nodiscard]] Result<void> speak_text(platform::AudioOutput& output,
                                      const llm::ModelsFolder& models, const EspeakData& espeak,
                                      const std::string& text, std::uint64_t voice_index,
                                      float speed);

}  // namespace vellumora::tts
