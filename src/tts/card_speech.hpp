#pragma once
// Card speech: the settings file "card_tts.json" and its writer, the speech cache of WAV clips
// (~/.cache/vellumora/tts: "{prefix}-{16 hex}.wav", mono 16-bit), its key and clean-up, and the
// two ways a card text becomes a cached clip (the local voice, the cloud voice).
//
// Clips and the settings file are written under a temporary name and renamed when complete, so
// a failed or concurrent write never leaves a partial file under the final name. Everything here
// blocks; safe from any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "llm/config.hpp"
#include "tts/kokoro.hpp"
#include "vocabulary/card_speech.hpp"
#include "vocabulary/card_tts_spec.hpp"

namespace vellumora::tts {

// Writes the settings (speed clamped to 0.5 to 2.0, volume, 1.0 when none, to 0.1 to 3.0).
// Error "Card TTS save: …".
[[nodiscard]] Result<void> card_tts_set_spec(const std::string& engine, std::uint32_t voice_index,
                                             float speed, std::optional<float> volume,
                                             const std::optional<std::string>& cartesia_voice_id);

// "~/.cache/vellumora/tts" (not created).
[[nodiscard]] std::filesystem::path tts_cache_dir();

struct CacheEntry {
    bool needs_synthesis = true;
    std::filesystem::path path;
};
// The clip's path for this text and these settings (volume aside) and whether it must be made
// (missing or empty).
[[nodiscard]] CacheEntry speech_cache_entry(const std::filesystem::path& cache_dir,
                                            std::string_view prefix, std::string_view text,
                                            const vocabulary::EffectiveTts& settings,
                                            std::string_view language);
// Deletes "{prefix}.wav" and "{prefix}-{16 hex}.wav" files other than `keep`; never fails.
void prune_speech_cache(const std::filesystem::path& cache_dir, std::string_view prefix,
                        const std::filesystem::path& keep);

// A mono 16-bit WAV file (x × 32767, limited and truncated). Errors "WAV create: ", "WAV write: ",
// "WAV finalize: ".
[[nodiscard]] Result<void> write_wav_pcm16(std::span<const float> samples, std::uint32_t sample_rate,
                                           const std::filesystem::path& path);

// The local voice's cached clip; `settings.engine` must be "kokoro".
[[nodiscard]] Result<std::filesystem::path> kokoro_cached_wav(
    const llm::ModelsFolder& models, const EspeakData& espeak, const std::string& text,
    const std::string& prefix, const vocabulary::EffectiveTts& settings, bool force);
// The card speech settings read and resolved, then kokoro_cached_wav without forcing.
[[nodiscard]] Result<std::filesystem::path> card_speech_file(const llm::ModelsFolder& models,
                                                             const EspeakData& espeak,
                                                             const std::string& text,
                                                             const std::string& prefix);

struct CardWav {
    std::filesystem::path path;
    bool made = false;
    std::uint64_t chars = 0;  // when made: the characters sent
};
// The cloud voice's cached clip of a card text; `refresh` makes it again.
[[nodiscard]] Result<CardWav> cartesia_card_wav(const std::string& credential, const std::string& text,
                                                const std::string& prefix, const std::string& voice_id,
                                                const std::string& language,
                                                const vocabulary::EffectiveTts& settings, bool refresh);

}  // namespace vellumora::tts
