#pragma once
// What speaking a vocabulary card asks of the speech-synthesis area: the local synthesiser, the
// cloud voice with its credential and usage reports, the operating system's voice, playback of a
// WAV clip and the stop flag of the audio output. The vocabulary area declares it; speech
// synthesis implements it and registers it as state (`states.manage<vocabulary::CardSpeech>`);
// the vocabulary's entry in the areas table declares it needed.
//
// The calls marked blocking block until their work has ended; callers run them on the pool for
// blocking work. Safe from any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "vocabulary/card_tts_spec.hpp"

namespace vellumora::vocabulary {

// The card speech settings resolved: the engine is "say", "cartesia", "kokoro" or "none"; the
// other values are the configured ones.
struct EffectiveTts {
    std::string engine;
    std::uint32_t voice_index = 0;
    float speed = 1.0f;
    float volume = 1.0f;
    std::optional<std::string> cartesia_voice_id;
};

// "say", "cartesia" and "kokoro" stay as configured; any other name becomes "kokoro" when the
// local synthesiser is available, else "say" when the operating system's voice may stand in,
// else "none".
[[nodiscard]] EffectiveTts parse_tts_engine(const CardTtsSpec& spec, bool local_available,
                                            bool os_voice_allowed);

// A clip made by the cloud voice, with the characters sent when the service was really asked.
struct CloudClip {
    std::filesystem::path path;
    std::optional<std::uint64_t> usage_chars;
};

class CardSpeech {
  public:
    virtual ~CardSpeech() = default;

    // True when the local synthesiser's model files and its phoneme program are found.
    virtual bool local_voice_available() = 0;
    // Blocking: the clip of `text` under `clip_key` in the speech cache, made by the local
    // synthesiser unless it is cached and `regenerate` is false. Fails for any engine other than
    // "kokoro".
    virtual Result<std::filesystem::path> synthesize_card_clip(const std::string& text,
                                                               const std::string& clip_key,
                                                               const EffectiveTts& tts,
                                                               bool regenerate) = 0;
    // Blocking: the same with the cloud voice (settings.cartesia_voice_id, or the first built-in
    // voice), authorised by `credential`.
    virtual Result<CloudClip> cloud_card_clip(const std::string& text,
                                              const std::string& credential,
                                              const std::string& clip_key, const std::string& lang,
                                              const EffectiveTts& tts, bool regenerate) = 0;
    // Blocking: plays a WAV file at `gain` until it ends or the stop flag is raised.
    virtual Result<void> play_wav_file(const std::filesystem::path& wav, float gain) = 0;
    // Blocking: speaks `text` with the operating system's voice.
    virtual Result<void> speak_with_os_voice(const std::string& text, std::uint32_t voice_index,
                                             float speed) = 0;
    // Blocking: the fallback voice (the local synthesiser when its files are there, else the
    // operating system's voice).
    virtual Result<void> speak_card_fallback(const std::string& text, std::uint32_t voice_index,
                                             float speed) = 0;
    // Raises the audio output's stop flag: a clip that is playing stops.
    virtual void raise_stop_flag() = 0;
    // The cloud voice's credential: a service token of the cloud proxy when one is configured
    // (with the learner's access token), else the static key; its failure is final.
    virtual Result<std::string> cloud_credential(
        const std::optional<std::string>& access_token) = 0;
    // Reports characters synthesised by the cloud voice.
    virtual void record_usage(const std::optional<std::string>& access_token,
                              std::uint64_t chars) = 0;
};

}  // namespace vellumora::vocabulary
