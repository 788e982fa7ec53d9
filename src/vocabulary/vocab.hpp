#pragma once
// The languages of vocabulary cards: where a card's language comes from (its media item, or a
// detection on its sentence), the learner's set of languages, the follow-up after a media item's
// language changes, and the one-time backfill of old cards.
//
// A language is a content-language code (content_lang_by_code). `lang_source` is 'video'
// (follows the media item), 'detected', 'user' (never changed here), or NULL together with
// `lang`. Functions that take a connection open no transaction of their own and return the first
// SQLite error unchanged; one thread at a time per connection.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace vellumora::db {
class Connection;
class DbPool;
}  // namespace vellumora::db

namespace vellumora::vocabulary {

struct CardLang {
    std::optional<std::string> lang;
    std::string source;  // "video" or "detected" (also when detection found nothing)
};

// The language of a card of media item `media_id` with `sentence`: the item's study language or
// main track language ("video"), else a detection among the learner's languages ("detected").
// A missing media item is no error.
[[nodiscard]] Result<CardLang> resolve_card_lang(db::Connection& conn, std::int64_t media_id,
                                                 std::string_view sentence);

// "en", the "target_language" setting, the items' study and main-track languages and the
// languages the learner set on cards, keeping content-language codes only, first occurrence
// first, without repeats; always begins with "en".
[[nodiscard]] Result<std::vector<std::string>> learner_language_codes(db::Connection& conn);
// The same on a connection checked out of `pool`. Safe from any thread.
[[nodiscard]] Result<std::vector<std::string>> learner_language_set(const db::DbPool& pool);

// The language of `sentence` among `candidates` (codes), accepted only with a confidence above
// 0.9; with fewer than two candidate languages the detector is not asked. Touches no table.
[[nodiscard]] std::optional<std::string> detect_sentence_lang(
    std::string_view sentence, const std::vector<std::string>& candidates);

// Brings the 'video' cards of a media item in line with the item's language: with a language they
// take it (losing their cached answer when it changes); without one their lang, lang_source and
// cached answer are cleared. 'detected' and 'user' cards are never touched.
[[nodiscard]] Result<void> reset_video_card_langs(db::Connection& conn, std::int64_t video_id);

struct LangBackfillReport {
    std::int64_t from_video = 0;    // cards whose language came from the media item
    std::int64_t detected = 0;      // cards whose language was detected
    std::int64_t undetermined = 0;  // cards left without a language
};

// Gives cards without a language one (from the media item, else detected), and updates 'video'
// cards whose media item now has another language. cached_answer is not touched.
[[nodiscard]] Result<LangBackfillReport> backfill_card_langs(db::Connection& conn);

// "LangBackfillReport { from_video: 1, detected: 0, undetermined: 2 }".
[[nodiscard]] std::string debug_string(const LangBackfillReport& r);

// Every card-media file name that a card or an occurrence refers to (the media and audio columns
// of vocab_cards and vocab_occurrences), each once, in no set order; NULLs are left out. One
// pooled connection; safe from any thread.
[[nodiscard]] Result<std::vector<std::string>> referenced_card_media_files(const db::DbPool& pool);

// The number of cards whose sentence came from one of the cues `subtitle_ids` (the column keeps
// the id after the cue is deleted). An empty list answers 0 without a connection; one numbered
// parameter per id, so a list past SQLite's parameter limit fails with SQLite's text.
[[nodiscard]] Result<std::int64_t> count_cards_for_subtitles(
    const db::DbPool& pool, const std::vector<std::int64_t>& subtitle_ids);

}  // namespace vellumora::vocabulary
