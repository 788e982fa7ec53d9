/*
 * Resolves and stores the language of vocabulary cards. A card takes its media item's language if
 * it has one, otherwise the sentence goes through detection limited to the learner's own
 * languages. Two writers keep stored cards in line: one follows a change on a single media item,
 * the other walks the cards that have no language or follow their item. Both rely on the same
 * media lookup, and the `lang_source` column decides which cards they may change. The last
 * functions answer plain queries on the files and cues that cards refer to.
 */
#include "vocabulary/vocab.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "db/pool.hpp"
#include "db/settings.hpp"
#include "db/sqlite.hpp"
#include "language/content_lang.hpp"

namespace vellumora::vocabulary {

using db::Connection;
using db::DbPool;
using db::Statement;

namespace {

// A detection is trusted only above this confidence.
constexpr double kDetectionThreshold = 0.9;

// The media item's language: study_lang when it is a content language, else main_track_lang
// when it is one; none also when the item does not exist.
Result<std::optional<std::string>> media_lang(Connection& conn, std::int64_t media_id) {
    auto st =
        TRY(conn.prepare_cached("SELECT study_lang, main_track_lang FROM videos WHERE id = ?1"));
    TRY(st->bind_all(media_id));
    // An item that does not exist and an item without a usable language give the same empty
    // answer, so callers cannot tell them apart.
    if (!TRY(st->step())) return std::optional<std::string>{};
    auto code = language::content_lang_code(st->get<std::optional<std::string>>(0));
    // The second column is consulted whenever the first yields no content language, so a
    // `study_lang` holding an unknown code falls through just as NULL does.
    if (!code) code = language::content_lang_code(st->get<std::optional<std::string>>(1));
    if (!code) return std::optional<std::string>{};
    return std::optional<std::string>{std::string(*code)};
}

}  // namespace

Result<CardLang> resolve_card_lang(Connection& conn, std::int64_t media_id,
                                   std::string_view sentence) {
    if (auto lang = TRY(media_lang(conn, media_id))) return CardLang{std::move(lang), "video"};
    auto candidates = TRY(learner_language_codes(conn));
    // The source reads "detected" even when `lang` is empty; callers must look at `lang` before
    // they store the pair.
    return CardLang{detect_sentence_lang(sentence, candidates), "detected"};
}

Result<std::vector<std::string>> learner_language_codes(Connection& conn) {
    std::vector<std::optional<std::string>> raw;
    // First in the list, and the loop below keeps first occurrences, so "en" stays at the front
    // whatever the tables hold.
    raw.emplace_back("en");
    raw.push_back(TRY(db::app_setting_get(conn, "target_language")));
    auto read = [](const Statement& s) { return s.get<std::optional<std::string>>(0); };
    // Cards count only with lang_source 'user': a language that was merely detected does not enter
    // the set and so cannot widen the candidates of later detections.
    for (const char* sql :
         {"SELECT DISTINCT study_lang FROM videos", "SELECT DISTINCT main_track_lang FROM videos",
          "SELECT DISTINCT lang FROM vocab_cards WHERE lang_source = 'user'"}) {
        auto rows = TRY(conn.query_rows(sql, read));
        raw.insert(raw.end(), rows.begin(), rows.end());
    }
    std::vector<std::string> out;
    for (const auto& value : raw) {
        auto code = language::content_lang_code(value);
        if (!code) continue;
        // The linear search keeps the order of arrival: en, ja, NULL, en, ko becomes en, ja, ko.
        if (std::find(out.begin(), out.end(), *code) == out.end()) out.emplace_back(*code);
    }
    return out;
}

Result<std::vector<std::string>> learner_language_set(const DbPool& pool) {
    auto conn = TRY(db_conn(pool));
    return learner_language_codes(*conn);
}

std::optional<std::string> detect_sentence_lang(std::string_view sentence,
                                                const std::vector<std::string>& candidates) {
    std::vector<const language::ContentLang*> allowed;
    // Walking the table rather than `candidates` drops unknown codes and makes repeats harmless,
    // so the size test below counts distinct languages.
    for (const auto& lang : language::content_lang_table()) {
        if (std::find(candidates.begin(), candidates.end(), lang.code) != candidates.end()) {
            allowed.push_back(&lang);
        }
    }
    // A learner whose set is just "en" therefore gets no detected language at all, rather than
    // "en" by default.
    if (allowed.size() < 2) return std::nullopt;
    auto guess = language::detect_content_lang(sentence, allowed);
    // The bound is exclusive: a confidence of exactly 0.9 is refused.
    if (!guess || guess->confidence <= kDetectionThreshold) return std::nullopt;
    return std::string(guess->lang->code);
}

Result<void> reset_video_card_langs(Connection& conn, std::int64_t video_id) {
    auto lang = TRY(media_lang(conn, video_id));
    if (lang) {
        // `IS NOT` treats NULL as an ordinary value, so a 'video' card with a NULL lang is updated
        // too, which `<>` would pass over. Cards already in the right language do not match and
        // keep their cached answer.
        TRY(conn.execute(
            "UPDATE vocab_cards SET lang = ?1, cached_answer = NULL WHERE media_id = ?2 "
            "AND lang_source = 'video' AND lang IS NOT ?1",
            *lang, video_id));
    } else {
        // Clearing `lang_source` along with `lang` puts the card back among those
        // `backfill_card_langs` selects, so a later backfill may detect a language for it.
        TRY(conn.execute(
            "UPDATE vocab_cards SET lang = NULL, lang_source = NULL, cached_answer = NULL "
            "WHERE media_id = ?1 AND lang_source = 'video'",
            video_id));
    }
    return {};
}

// Each card is updated by its own statement; if one fails, the error ends the run without a
// report, and undoing the earlier updates is up to a transaction held by the caller.
Result<LangBackfillReport> backfill_card_langs(Connection& conn) {
    struct Row {
        std::string card_id;
        std::int64_t media_id;
        std::string sentence;
        std::optional<std::string> lang, lang_source;
    };
    // All rows are collected before the first update, so the updates cannot disturb a select still
    // in progress. Cards marked 'detected' or 'user' are not selected.
    auto rows = TRY(conn.query_rows(
        "SELECT card_id, media_id, sentence, lang, lang_source FROM vocab_cards "
        "WHERE (lang IS NULL AND lang_source IS NULL) OR lang_source = 'video'",
        [](const Statement& s) {
            return Row{s.get<std::string>(0), s.get<std::int64_t>(1), s.get<std::string>(2),
                       s.get<std::optional<std::string>>(3), s.get<std::optional<std::string>>(4)};
        }));

    LangBackfillReport report;
    for (const auto& row : rows) {
        // The updates in this loop write only 'video' and 'detected' sources, so they do not alter
        // the learner's set that later rows are detected against.
        auto resolved = TRY(resolve_card_lang(conn, row.media_id, row.sentence));
        if (row.lang_source == "video") {
            // A 'video' card whose media item lost its language keeps its language here.
            if (resolved.source == "video" && resolved.lang && row.lang != resolved.lang) {
                TRY(conn.execute("UPDATE vocab_cards SET lang = ?1 WHERE card_id = ?2",
                                 *resolved.lang, row.card_id));
                ++report.from_video;
            }
            // A 'video' card is finished here whether or not it changed, so it is never turned
            // into a 'detected' one nor counted as undetermined.
            continue;
        }
        if (!resolved.lang) {
            // Nothing is written, so both columns stay NULL and the next run tries the card again.
            ++report.undetermined;
            continue;
        }
        TRY(conn.execute("UPDATE vocab_cards SET lang = ?1, lang_source = ?2 WHERE card_id = ?3",
                         *resolved.lang, resolved.source, row.card_id));
        if (resolved.source == "video") {
            ++report.from_video;
        } else {
            ++report.detected;
        }
    }
    return report;
}

std::string debug_string(const LangBackfillReport& r) {
    return fmt::format("LangBackfillReport {{ from_video: {}, detected: {}, undetermined: {} }}",
                       r.from_video, r.detected, r.undetermined);
}

Result<std::vector<std::string>> referenced_card_media_files(const DbPool& pool) {
    auto conn = TRY(db_conn(pool));
    // `UNION`, unlike `UNION ALL`, removes repeats across all six selects, so a file shared by a
    // card and an occurrence is listed once.
    return conn->query_rows(
        "SELECT media_file AS f FROM vocab_cards WHERE media_file IS NOT NULL "
        "UNION SELECT audio_us_file FROM vocab_cards WHERE audio_us_file IS NOT NULL "
        "UNION SELECT audio_uk_file FROM vocab_cards WHERE audio_uk_file IS NOT NULL "
        "UNION SELECT media_file FROM vocab_occurrences WHERE media_file IS NOT NULL "
        "UNION SELECT audio_file FROM vocab_occurrences WHERE audio_file IS NOT NULL "
        "UNION SELECT audio_uk_file FROM vocab_occurrences WHERE audio_uk_file IS NOT NULL",
        [](const Statement& st) { return st.get_text(0); });
}

Result<std::int64_t> count_cards_for_subtitles(const DbPool& pool,
                                               const std::vector<std::int64_t>& subtitle_ids) {
    if (subtitle_ids.empty()) return 0;
    std::string sql = "SELECT COUNT(*) FROM vocab_cards WHERE subtitle_id IN (";
    for (std::size_t i = 0; i < subtitle_ids.size(); ++i) {
        // Three ids give "IN (?1, ?2, ?3)"; the ids themselves are bound further down and never
        // become part of the SQL text.
        sql += fmt::format("{}?{}", i ? ", " : "", i + 1);
    }
    sql += ')';
    auto conn = TRY(db_conn(pool));
    // A fresh statement: one text per list length would crowd the statement cache.
    auto st = TRY(conn->prepare(sql));
    for (std::size_t i = 0; i < subtitle_ids.size(); ++i) {
        // SQLite numbers parameters from 1 but result columns from 0, hence `i + 1` here and
        // column 0 below.
        TRY(st.bind(static_cast<int>(i + 1), subtitle_ids[i]));
    }
    if (!TRY(st.step())) return 0;
    return st.get_i64(0);
}

}  // namespace vellumora::vocabulary
