#pragma once
// A card's pronunciation for the two accents ("us", "uk"): audio imported from a file or recorded
// in the page, converted by ffmpeg to WAV at 24,000 Hz, one channel, 16-bit and stored by content
// name in the card-media folder; and the IPA transcriptions with their normalisation.
//
// The conversions run through `run` (the runtime's pool for blocking work; tests run them in
// place). Temporary files live in a private folder made for the call (mkdtemp under $TMPDIR, mode
// 0700), are created exclusively, carry only the letters, digits, "_" and "-" of the card id in
// their names, and are removed with the folder whatever the outcome. Safe from any thread.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/blocking.hpp"
#include "core/result.hpp"

namespace vellumora::db {
class DbPool;
}

namespace vellumora::vocabulary {

inline constexpr std::uint64_t kMaxCardAudioBytes = 10ull * 1024 * 1024;
inline constexpr std::size_t kMaxIpaChars = 40;

// "card_audio_{id}_{accent}_{16 hex ns}{4+ hex per-thread counter}.{ext}" where {id} keeps only
// the letters, digits, "_" and "-" of the card id.
[[nodiscard]] std::string card_audio_temp_name(std::string_view card_id, std::string_view accent,
                                               std::string_view ext);

struct Recording {
    std::string bytes;
    std::string ext;  // "webm" or "mp4"
};
// A recording from the page: `ext` without its leading dots, compared without regard to case,
// must be webm or mp4 ("unsupported recording type: {ext}"); a data-URL prefix up to the first
// comma is dropped, white space trimmed, then canonical standard Base64 ("could not decode the
// recording: ..."); no bytes: "the recording is empty"; over 10 MiB: "recording is {} MB; the
// limit is {} MB".
[[nodiscard]] Result<Recording> decode_recording(std::string_view data_base64,
                                                 std::string_view ext);

// Converts `source` with ffmpeg, stores the WAV by content name, points the card's accent at it
// and releases the file it had before. Fails with "ffmpeg not found — cannot convert the audio",
// "Conversion thread: {}" when the blocking work itself failed, ffmpeg's own texts, and the
// store's. An unknown card changes nothing (the stored file waits for the next sweep).
[[nodiscard]] Result<void> import_card_audio(const db::DbPool& pool, std::string_view card_id,
                                             std::string_view accent,
                                             const std::filesystem::path& source,
                                             const BlockingRunner& run);
// An audio file chosen by the learner: wav, mp3, m4a or ogg ("unsupported audio type; allowed:
// wav, mp3, m4a, ogg"), at most 10 MiB ("audio is {} MB; the limit is {} MB"), then imported.
// The accent is checked first.
[[nodiscard]] Result<void> upload_card_audio(const db::DbPool& pool, std::string_view card_id,
                                             std::string_view accent,
                                             const std::filesystem::path& source,
                                             const BlockingRunner& run);
// A recording from the page: decoded, written to a private temporary file and imported.
[[nodiscard]] Result<void> record_card_audio(const db::DbPool& pool, std::string_view data_base64,
                                             std::string_view ext, std::string_view card_id,
                                             std::string_view accent, const BlockingRunner& run);
// Clears the accent's audio and releases its file.
[[nodiscard]] Result<void> clear_card_audio(const db::DbPool& pool, std::string_view card_id,
                                            std::string_view accent);

// Trimmed; every "/", "[" and "]" at either end removed; white space inside collapsed to single
// spaces.
[[nodiscard]] std::string clean_ipa_text(std::string_view text);
enum class IpaProblem { Empty, TooLong };
// clean_ipa_text, refused when empty or longer than 40 characters.
[[nodiscard]] std::expected<std::string, IpaProblem> normalize_ipa_checked(std::string_view text);
// The same, none for either problem.
[[nodiscard]] std::optional<std::string> normalize_ipa(std::string_view text);

// The IPA command: none or a blank text clears the transcription; otherwise it must normalise
// ("empty transcription", "transcription is too long (max 40 characters)").
[[nodiscard]] Result<void> set_card_ipa_checked(const db::DbPool& pool, std::string_view card_id,
                                                std::string_view accent,
                                                const std::optional<std::string>& ipa);

}  // namespace vellumora::vocabulary
