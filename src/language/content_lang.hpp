#pragma once
// The content languages: the eight languages of the media a learner studies, how a language code
// is recognised, which features the front end offers for a language, and how the study language
// of a library item is resolved.
//
// Every language code the program stores is one of the table's codes or nothing; recognised codes
// are handed out as views of the table's own static text. The table and the feature rules are
// immutable and safe from any thread; the pool-taking functions check out their own connection and
// must not be called while the caller holds a pooled connection of its own.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"

namespace vellumora::db {
class DbPool;
}

namespace vellumora::language {

struct ContentLang {
    std::string_view code;  // two lower-case ASCII letters, the stored spelling
    std::string_view english_name;
    std::string_view native_name;  // UTF-8
    std::string_view locale;       // BCP 47 tag for the speech services
    bool no_word_spaces;           // written without spaces between words (ja, zh)
};

// The eight entries in their fixed order: English first, Chinese last.
[[nodiscard]] std::span<const ContentLang> content_lang_table();

// The entry whose code equals `code` byte for byte; no trimming, no case folding ("EN", " en",
// "en-US" are unknown).
[[nodiscard]] const ContentLang* content_lang_by_code(std::string_view code);
// The table's own code for `code`, or nullopt when it is absent or unknown.
// (An std::optional<std::string> converts implicitly.)
[[nodiscard]] std::optional<std::string_view> content_lang_code(
    std::optional<std::string_view> code);

// The languages the cloud services accept: en, es, fr, de, it.
[[nodiscard]] bool is_cloud_language(std::string_view code);

// Which features the front end offers for a language.
struct AllowedFeatures {
    bool mining = false;
    bool dictation = false;
    bool prosody = false;
    bool lexical = false;
    bool cloud_transcribe = false;
    bool kokoro = false;
    bool ielts = false;
    bool phrasal = false;
};
[[nodiscard]] AllowedFeatures allowed_features(std::string_view code);
// {"mining", "dictation", "prosody", "lexical", "cloudTranscribe", "kokoro", "ielts", "phrasal"}.
void to_json(nlohmann::ordered_json& j, const AllowedFeatures& f);

// The description of one language the front end lists: {"code", "labelEn", "labelNative",
// "azureLocale", "caps"}.
[[nodiscard]] nlohmann::ordered_json content_language_json(const ContentLang& lang);
// All eight descriptions in table order.
[[nodiscard]] nlohmann::ordered_json content_languages_json();

// The learner's default study language: the "target_language" setting when it is a table code,
// else "en". A failed read counts as no setting. Never fails.
[[nodiscard]] std::string target_language(const db::DbPool& pool);

// The study language of a library item: its chosen `study_lang`, else its main track's language,
// else target_language(). A missing item or a database error falls back the same way. Never fails.
[[nodiscard]] std::string study_lang_for_media(const db::DbPool& pool, std::int64_t video_id);

// A language the cloud services accept for a job on `video_id`: `lang` when it is a table code
// (final, even when it is not a cloud language), else the item's study language. Fails with
// "cloud-language-unsupported: <code>" when the resolved code is not a cloud language.
[[nodiscard]] Result<std::string> ensure_cloud_language(const db::DbPool& pool,
                                                        std::int64_t video_id,
                                                        const std::optional<std::string>& lang);

// A language guess for a short text.
struct LangGuess {
    const ContentLang* lang;
    double confidence;  // 0..1
};

// Detects the language of `text` among `allowed` (table entries). The detector's answer is kept
// only when it names one of the allowed languages; the confidence is the detector's share of the
// text for that language, and 0 when the detector does not call its answer reliable. Gives
// nullopt when the detector names no allowed language. Pure; safe from any thread.
[[nodiscard]] std::optional<LangGuess> detect_content_lang(
    std::string_view text, std::span<const ContentLang* const> allowed);

}  // namespace vellumora::language
