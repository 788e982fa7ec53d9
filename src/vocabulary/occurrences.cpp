/*
 * Keeps a primary occurrence row for vocabulary cards, fills gaps in older data, and reads
 * occurrences back for one card or many. The sync step copies a card's sentence and position into
 * its primary row, or creates that row. The backfill uses the sync for cards that lack one, then
 * derives missing features from grammar and missing languages from the video. Both write through
 * the caller's connection, while the readers take their own from the pool and return the primary
 * occurrence first.
 */
#include "vocabulary/occurrences.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/json_writer.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"
#include "language/content_lang.hpp"
#include "vocabulary/language_profiles.hpp"

namespace vellumora::vocabulary {

using db::Connection;
using db::DbPool;
using db::Statement;

namespace {

// Filled by position from the SELECT in sync_primary_occurrence, so the member order, the column
// order and the initialiser there must change together.
struct CardRow {
    std::int64_t media_id, subtitle_id;
    std::optional<std::string> source_title;
    std::string sentence, surface_form;
    std::int64_t target_start, target_end, start_ms, end_ms;
    std::optional<std::string> origin_job_id;
    std::int64_t created_at;
};

}  // namespace

Result<void> sync_primary_occurrence(Connection& conn, std::string_view card_id) {
    CardRow card;
    {
        auto st = TRY(conn.prepare_cached(
            "SELECT media_id, subtitle_id, source_title, sentence, surface_form, target_start, "
            "target_end, "
            "start_ms, end_ms, origin_job_id, created_at FROM vocab_cards WHERE card_id = ?1"));
        TRY(st->bind_all(card_id));
        // An unknown card counts as success with nothing written. It also means card is used below
        // only once it has been filled.
        if (!TRY(st->step())) return {};
        card = CardRow{st->get<std::int64_t>(0),
                       st->get<std::int64_t>(1),
                       st->get<std::optional<std::string>>(2),
                       st->get<std::string>(3),
                       st->get<std::string>(4),
                       st->get<std::int64_t>(5),
                       st->get<std::int64_t>(6),
                       st->get<std::int64_t>(7),
                       st->get<std::int64_t>(8),
                       st->get<std::optional<std::string>>(9),
                       st->get<std::int64_t>(10)};
    }

    std::optional<std::int64_t> occurrence_id;
    // Tells whether the text differs from what the occurrence holds. A shift of the span alone
    // does not count.
    bool changed = false;
    {
        auto st =
            TRY(conn.prepare_cached("SELECT id, sentence, surface FROM vocab_occurrences WHERE "
                                    "card_id = ?1 AND is_primary = 1"));
        TRY(st->bind_all(card_id));
        if (TRY(st->step())) {
            occurrence_id = st->get<std::int64_t>(0);
            changed = card.sentence != st->get<std::string>(1) ||
                      card.surface_form != st->get<std::string>(2);
        }
    }

    if (occurrence_id) {
        // Only the text and its span follow the card; the media, title and times of an existing
        // occurrence stay as they are. Features describe the old wording, so a changed text clears
        // them, and the backfill can derive them again if the card has grammar.
        TRY(
            conn.execute("UPDATE vocab_occurrences SET sentence = ?1, surface = ?2, span_start = "
                         "?3, span_end = ?4, "
                         "features = CASE WHEN ?5 THEN NULL ELSE features END WHERE id = ?6",
                         card.sentence, card.surface_form, card.target_start, card.target_end,
                         changed, *occurrence_id));
        return {};
    }
    // The primary flag is a literal 1, so thirteen columns take twelve parameters and the
    // numbering skips that place. The creation time is the card's own, not the moment of the sync.
    TRY(conn.execute(
        "INSERT INTO vocab_occurrences (card_id, media_id, subtitle_id, source_title, sentence, "
        "surface, "
        "span_start, span_end, start_ms, end_ms, is_primary, origin_job_id, created_at) "
        "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,1,?11,?12)",
        card_id, card.media_id, card.subtitle_id, card.source_title, card.sentence,
        card.surface_form, card.target_start, card.target_end, card.start_ms, card.end_ms,
        card.origin_job_id, card.created_at));
    return {};
}

// Each step selects just the rows that still lack a value, so running it again picks up what is
// left. No transaction is opened here; a caller that wants all or nothing must provide one.
Result<BackfillReport> backfill_primary_occurrences(Connection& conn) {
    BackfillReport report;

    // The ids are collected before the loop starts writing, so the query is not being read while
    // the table it tests changes. This step precedes the feature step so that new primary rows can
    // be considered there in the same run.
    auto missing = TRY(conn.query_rows(
        "SELECT card_id FROM vocab_cards c WHERE NOT EXISTS (SELECT 1 FROM vocab_occurrences o "
        "WHERE o.card_id = c.card_id AND o.is_primary = 1)",
        [](const Statement& s) { return s.get<std::string>(0); }));
    for (const auto& id : missing) TRY(sync_primary_occurrence(conn, id));
    report.occurrences_created = static_cast<std::int64_t>(missing.size());

    auto without_features = TRY(conn.query_rows(
        "SELECT o.id, c.grammar FROM vocab_occurrences o JOIN vocab_cards c ON c.card_id = "
        "o.card_id "
        "WHERE o.is_primary = 1 AND o.features IS NULL AND c.grammar IS NOT NULL",
        [](const Statement& s) {
            return std::pair{s.get<std::int64_t>(0), s.get<std::optional<std::string>>(1)};
        }));
    for (const auto& [id, grammar] : without_features) {
        auto features = features_from_grammar(grammar);
        // Grammar that yields no features leaves the row null and uncounted: of 10 rows with 3
        // such cases, 7 are reported, and the 3 are tried again next time.
        if (!features) continue;
        TRY(conn.execute("UPDATE vocab_occurrences SET features = ?1 WHERE id = ?2",
                         TRY(feature_map_text(*features)), id));
        ++report.features_mapped;
    }

    struct Unset {
        std::string card_id;
        std::optional<std::string> study_lang, main_track_lang;
    };
    // The inner join leaves out cards whose media id has no video row; their language stays null.
    auto unset = TRY(conn.query_rows(
        "SELECT c.card_id, v.study_lang, v.main_track_lang FROM vocab_cards c JOIN videos v ON "
        "v.id = c.media_id "
        "WHERE c.lang IS NULL",
        [](const Statement& s) {
            return Unset{s.get<std::string>(0), s.get<std::optional<std::string>>(1),
                         s.get<std::optional<std::string>>(2)};
        }));
    for (const auto& row : unset) {
        // The study language has priority, and the main track is asked only when the first gives
        // no code. If neither does, the card is left untouched.
        auto lang = language::content_lang_code(row.study_lang);
        if (!lang) lang = language::content_lang_code(row.main_track_lang);
        if (!lang) continue;
        // The source is stored with the language, marking it as derived from the video.
        TRY(conn.execute(
            "UPDATE vocab_cards SET lang = ?1, lang_source = 'video' WHERE card_id = ?2", *lang,
            row.card_id));
        ++report.lang_from_video;
    }
    return report;
}

namespace {

// Stored features: one JSON object of strings, optionally followed by white space; anything else
// reads as none and never fails the read.
Result<std::optional<FeatureMap>> read_features(const Statement& st, int c) {
    auto text = TRY(st.get_checked<std::optional<std::string>>(c));
    return parse_feature_map(text);
}

// Negative positions become 0. Without the clamp, a stored -1 would turn into 18446744073709551615
// when cast to unsigned.
Result<std::uint64_t> span_position(const Statement& st, int c) {
    const std::int64_t v = TRY(st.get_checked<std::int64_t>(c));
    return static_cast<std::uint64_t>(v < 0 ? 0 : v);
}

// SQLite limits how many parameters one statement may bind, so long id lists are split into pieces
// of this size.
constexpr std::size_t kOccurrenceChunk = 500;

}  // namespace

// Cards without occurrences get no entry in the map, so look ids up with that in mind. Ids should
// be distinct: a repeat that lands in a different chunk would add the same rows twice.
Result<std::unordered_map<std::string, std::vector<CardOccurrence>>> occurrences_for_cards(
    const DbPool& pool, const std::vector<std::string>& card_ids) {
    std::unordered_map<std::string, std::vector<CardOccurrence>> out;
    if (card_ids.empty()) return out;
    auto conn = TRY(db_conn(pool));
    for (std::size_t from = 0; from < card_ids.size(); from += kOccurrenceChunk) {
        // The last chunk may be shorter: 1,200 ids run as 500, 500 and 200. Full chunks produce
        // identical SQL, so they can share one cached statement.
        const std::size_t n = std::min(kOccurrenceChunk, card_ids.size() - from);
        std::string sql =
            "SELECT card_id, surface, sentence, source_title, features, is_primary FROM "
            "vocab_occurrences WHERE card_id IN (";
        for (std::size_t i = 0; i < n; ++i) sql += i == 0 ? "?" : ",?";
        // Sorting the flag downwards puts 1 before 0, so each card's vector starts with its
        // primary occurrence if it has one, and the rest follow by id.
        sql += ") ORDER BY card_id, is_primary DESC, id";
        auto st = TRY(conn->prepare_cached(sql));
        for (std::size_t i = 0; i < n; ++i) {
            // Parameters count from 1 in each chunk, while the ids continue from the chunk's
            // start: in the second chunk, parameter 1 takes card_ids[500].
            TRY(st->bind(static_cast<int>(i + 1), card_ids[from + i]));
        }
        while (TRY(st->step())) {
            std::string card_id = TRY(st->get_checked<std::string>(0));
            CardOccurrence o;
            o.surface = TRY(st->get_checked<std::string>(1));
            o.sentence = TRY(st->get_checked<std::string>(2));
            o.source_title = TRY(st->get_checked<std::optional<std::string>>(3));
            // Missing or unreadable features become an empty map here, whereas
            // list_card_occurrences keeps the difference between none and empty.
            o.features = TRY(read_features(*st, 4)).value_or(FeatureMap{});
            o.is_primary = TRY(st->get_checked<std::int64_t>(5)) == 1;
            out[std::move(card_id)].push_back(std::move(o));
        }
    }
    return out;
}

// An unknown card gives an empty list, not an error.
Result<std::vector<VocabOccurrence>> list_card_occurrences(const DbPool& pool,
                                                           std::string_view card_id) {
    auto conn = TRY(db_conn(pool));
    auto st = TRY(conn->prepare_cached(
        "SELECT id, card_id, media_id, subtitle_id, source_title, sentence, surface, span_start, "
        "span_end, features, is_primary FROM vocab_occurrences WHERE card_id = ?1 ORDER BY "
        "is_primary DESC, id"));
    TRY(st->bind_all(card_id));
    std::vector<VocabOccurrence> out;
    while (TRY(st->step())) {
        VocabOccurrence o;
        o.id = TRY(st->get_checked<std::int64_t>(0));
        o.card_id = TRY(st->get_checked<std::string>(1));
        o.media_id = TRY(st->get_checked<std::optional<std::int64_t>>(2));
        o.subtitle_id = TRY(st->get_checked<std::optional<std::int64_t>>(3));
        o.source_title = TRY(st->get_checked<std::optional<std::string>>(4));
        o.sentence = TRY(st->get_checked<std::string>(5));
        o.surface = TRY(st->get_checked<std::string>(6));
        o.span_start = TRY(span_position(*st, 7));
        o.span_end = TRY(span_position(*st, 8));
        o.features = TRY(read_features(*st, 9));
        o.is_primary = TRY(st->get_checked<std::int64_t>(10)) == 1;
        out.push_back(std::move(o));
    }
    return out;
}

// The card id is not written because the type does not carry it; in occurrences_for_cards it is
// the map key.
void write_json(JsonWriter& w, const CardOccurrence& o) {
    w.begin_object();
    w.member("surface", o.surface);
    w.member("sentence", o.sentence);
    w.member("sourceTitle", o.source_title);
    w.key("features");
    write_feature_map(w, o.features);
    w.member("isPrimary", o.is_primary);
    w.end_object();
}

std::string debug_string(const BackfillReport& r) {
    // Doubled braces are how fmt prints a single literal brace.
    return fmt::format(
        "BackfillReport {{ occurrences_created: {}, features_mapped: {}, lang_from_video: {} }}",
        r.occurrences_created, r.features_mapped, r.lang_from_video);
}

}  // namespace vellumora::vocabulary
