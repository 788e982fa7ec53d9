#pragma once
// Hearing a card: its recorded pronunciation, its front (the generated sentence, else its
// sentence), an example of its answer, or a selection of its sentence word by word, with the
// choice of source (a clip kept from an earlier synthesis, the operating system's voice, the
// cloud voice, the local synthesiser), the fallbacks between them, the "hear-word" event before
// each selected word and the stop with its generation counter.
//
// The rules run on the CardSpeech seam; blocking work goes through `run` ("Playback thread: ",
// "TTS thread: " or "TTS fallback thread: " when that work itself failed). Safe from any thread.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/blocking.hpp"
#include "core/result.hpp"
#include "vocabulary/card_speech.hpp"
#include "vocabulary/command_records.hpp"

namespace vellumora::db {
class DbPool;
}

namespace vellumora::vocabulary {

inline constexpr std::chrono::milliseconds kWordPause{350};
inline constexpr std::size_t kMaxSelectionChars = 200;

// What the playback commands work with.
struct HearContext {
    const db::DbPool& pool;
    CardSpeech& speech;
    BlockingRunner run;
    std::function<void(const HearWord&)> emit;             // "hear-word"; failures are ignored
    std::function<void(std::chrono::milliseconds)> sleep;  // the pause between words
};

// The recording of one accent: played when its file is there; a reference to a file that has
// gone is cleared first; "no recording for the {} pronunciation" otherwise.
[[nodiscard]] Result<void> play_word_tts(const HearContext& ctx, std::string_view card_id,
                                         std::string_view accent);
// The card's front: the kept clip when not regenerating and it is there and not empty, else a
// synthesis (its clip then kept as the card's audio_path), with the fallback to the other voice
// unless the cloud voice failed on a card not in English ("card-tts-cloud-failed: ...").
[[nodiscard]] Result<void> play_card_front(const HearContext& ctx, std::string_view card_id,
                                           const std::optional<std::string>& access_token,
                                           bool regenerate);
// Example sentence `index` of the card's answer.
[[nodiscard]] Result<void> play_example_tts(const HearContext& ctx, std::string_view card_id,
                                            std::uint64_t index,
                                            const std::optional<std::string>& access_token);
// A selection of the card's front, word by word: 350 ms between words, "hear-word" before each,
// ending early (answering null) once stop_card_tts was called.
[[nodiscard]] Result<void> play_selection_tts(const HearContext& ctx, std::string_view card_id,
                                              std::string_view text,
                                              const std::optional<std::string>& access_token);

// Raises the generation counter, then the stop flag of `speech` (when there is one).
void stop_card_tts(CardSpeech* speech);
[[nodiscard]] std::uint64_t card_tts_generation();

// Where a card's front is heard from.
enum class AudioSource { KeptClip, OsVoice, CloudVoice, LocalSynthesis };
[[nodiscard]] AudioSource choose_card_audio_source(const std::optional<std::string>& kept_clip,
                                                   const EffectiveTts& tts, bool regenerate);

// "{card id}-ex{index}".
[[nodiscard]] std::string example_clip_key(std::string_view card_id, std::uint64_t index);
// "wd_" and the first 16 hex digits of SHA-256(language code, a zero byte, the word).
[[nodiscard]] std::string word_clip_key(std::string_view lang, std::string_view word);
// The example sentence, as stored: "card has no generated answer yet", "cached answer is
// unreadable: {}", "card has no example sentence at index {}" (also for a blank one).
[[nodiscard]] Result<std::string> example_sentence_at(const std::optional<std::string>& cached,
                                                      std::uint64_t index);
// Lower-cased, U+2019 as "'", white space runs as single spaces, no white space at the ends.
[[nodiscard]] std::string normalize_selection_text(std::string_view text);
// The normalised selection is not empty, at most 200 characters and inside the normalised
// sentence.
[[nodiscard]] bool selection_in_sentence(std::string_view selection, std::string_view sentence);
// The words of a selection: split at white space, everything but letters, digits and apostrophes
// stripped at both ends, U+2019 written "'", empty pieces dropped; case kept.
[[nodiscard]] std::vector<std::string> selection_words(std::string_view selection);
// "card-tts-cloud-failed: the Tavrel voice could not speak this {lang} card ({error})".
[[nodiscard]] std::string cloud_voice_failed_message(std::string_view lang, std::string_view error);

}  // namespace vellumora::vocabulary
