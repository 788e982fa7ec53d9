/*
 * Reads cards back from the store as due queues, lists, tags, file lookups and the numbers of the
 * statistics page. Both list statements feed one row reader that works by column position, so a
 * change to either SELECT must be matched there. The due list and the due count share
 * srs::kVocabDueCondition and therefore agree on what is due. vocab_stats_queries runs its queries
 * in turn on a single connection and fills a VocabStats, which write_json turns into JSON.
 */
#include "vocabulary/card_lists.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/json_scan.hpp"
#include "core/json_writer.hpp"
#include "core/logging.hpp"
#include "core/time.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"
#include "srs/queue_counts.hpp"
#include "vocabulary/grammar.hpp"
#include "vocabulary/language_profiles.hpp"

namespace vellumora::vocabulary {

using db::Statement;

namespace {

constexpr std::int64_t kDayMs = 86'400'000;
// Equal to 84 * kDayMs; the value is too large for 32 bits, so arithmetic with it has to stay in
// 64.
constexpr std::int64_t kHeatmapSpanMs = 7'257'600'000;  // 84 days
constexpr const char* kLogTarget = "vellumora_lib::vocabulary";

// Times before 1970 become 0, so the queries here are not given a negative "now".
std::int64_t clock_ms() { return std::max<std::int64_t>(now_ms(), 0); }

// read_list_item reads these columns by index: 0 to 7 are the shared start, and the tail runs from
// media_file at 8 to learning_state at 28. A column added in the middle shifts each index after
// it.
constexpr std::string_view kMediaListSql =
    "SELECT card_id, target_word, sentence, user_note, interval_days, last_review_ms, created_at, "
    "audio_path, media_file, media_kind, ipa_us, ipa_uk, audio_us_file, audio_uk_file, grammar, "
    "generated_sentence, card_type_id, suspended_at, lang, lang_source, analysis_state, lemma, "
    "upos, lexical_features, proposed_analysis, analysis_error, surface_form, (SELECT count(*) "
    "FROM vocab_occurrences o WHERE o.card_id = vocab_cards.card_id), learning_state FROM "
    "vocab_cards WHERE "
    "media_id = ?1 ORDER BY created_at DESC";

// The same columns as kMediaListSql, with deck id, deck name and tags put in at 8 to 10, so the
// tail runs from 11 to 31. The LEFT JOIN keeps cards that have no deck; their deck name is NULL.
constexpr std::string_view kAllListSql =
    "SELECT vc.card_id, vc.target_word, vc.sentence, vc.user_note, vc.interval_days, "
    "vc.last_review_ms, vc.created_at, vc.audio_path, vc.deck_id, d.name, vc.tags, "
    "vc.media_file, vc.media_kind, vc.ipa_us, vc.ipa_uk, vc.audio_us_file, vc.audio_uk_file, "
    "vc.grammar, vc.generated_sentence, vc.card_type_id, vc.suspended_at, vc.lang, "
    "vc.lang_source, vc.analysis_state, vc.lemma, vc.upos, vc.lexical_features, "
    "vc.proposed_analysis, vc.analysis_error, vc.surface_form, (SELECT count(*) FROM "
    "vocab_occurrences o WHERE o.card_id = vc.card_id), vc.learning_state FROM vocab_cards vc LEFT "
    "JOIN vocab_decks "
    "d ON d.id = vc.deck_id ORDER BY vc.created_at DESC";

bool not_null(const Statement& st, int c) { return !st.is_null(c); }

template <class F>
Result<std::vector<VocabCardListItem>> read_list(const db::DbPool& pool, std::string_view sql,
                                                 F read, std::optional<std::int64_t> media_id) {
    // `media_id` is given just for a statement that has ?1; without it nothing is bound. The first
    // row that fails to read ends the whole list with its error, so no partial list is returned.
    auto conn = TRY(db_conn(pool));
    auto st = TRY(conn->prepare_cached(sql));
    if (media_id) TRY(st->bind_all(*media_id));
    std::vector<VocabCardListItem> out;
    while (TRY(st->step())) out.push_back(TRY(read(*st)));
    return out;
}

// Expects a statement with ?1 as the earliest time and the columns day and count. Days without
// rows are absent from the result, not listed with 0, so a reader that needs an unbroken axis has
// to fill the gaps.
Result<std::vector<DayCount>> day_counts(db::Connection& conn, std::string_view sql,
                                         std::int64_t since) {
    auto st = TRY(conn.prepare_cached(sql));
    TRY(st->bind_all(since));
    std::vector<DayCount> out;
    while (TRY(st->step()))
        out.push_back(
            {TRY(st->get_checked_utf8<std::string>(0)), TRY(st->get_checked<std::int64_t>(1))});
    return out;
}

// Expects an integer bucket and a count in each row; `scale` turns the bucket number into the x
// value that is shown.
Result<std::vector<HistogramBin>> bins(db::Connection& conn, std::string_view sql, double scale) {
    auto st = TRY(conn.prepare_cached(sql));
    std::vector<HistogramBin> out;
    while (TRY(st->step())) {
        out.push_back({static_cast<double>(TRY(st->get_checked<std::int64_t>(0))) * scale,
                       TRY(st->get_checked<std::int64_t>(1))});
    }
    return out;
}

// For statements whose one parameter is the current time and whose first column is the number
// wanted.
Result<std::int64_t> count_one(db::Connection& conn, std::string_view sql, std::int64_t now) {
    auto st = TRY(conn.prepare_cached(sql));
    TRY(st->bind_all(now));
    if (!TRY(st->step())) return std::int64_t{0};
    return st->get_checked<std::int64_t>(0);
}

// A SUM over no rows is NULL: 0.
Result<std::int64_t> sum_or_zero(const Statement& st, int c) {
    return TRY(st.get_checked<std::optional<std::int64_t>>(c)).value_or(0);
}

// Grouped by the computed date (position 1): review_logs has a stored `day` column of its own,
// which a GROUP BY day would take in place of the alias.
constexpr std::string_view kReviewsPerDay =
    "SELECT date(datetime(created_at/1000,'unixepoch','localtime')) as day, COUNT(*) as cnt FROM "
    "review_logs WHERE created_at >= ?1 GROUP BY 1 ORDER BY 1";

// An empty list still writes its key with an empty array, so a reader finds the series in either
// case.
void write_days(JsonWriter& w, std::string_view key, const std::vector<DayCount>& days) {
    w.key(key);
    w.begin_array();
    for (const auto& d : days) {
        w.begin_object();
        w.member("day", d.day);
        w.member("count", d.count);
        w.end_object();
    }
    w.end_array();
}

void write_bins(JsonWriter& w, std::string_view key, const std::vector<HistogramBin>& bins) {
    w.key(key);
    w.begin_array();
    for (const auto& b : bins) {
        w.begin_object();
        w.member("x", b.x);
        w.member("count", b.count);
        w.end_object();
    }
    w.end_array();
}

}  // namespace

Result<std::vector<VocabCard>> list_due_cards_at(const db::DbPool& pool,
                                                 const std::optional<std::string>& deck_id,
                                                 bool default_only, std::int64_t now) {
    std::string sql =
        std::string(kVocabCardSelect) + " WHERE " + std::string(srs::kVocabDueCondition);
    // `default_only` wins: with it set, a given deck id is ignored and cards without a deck are
    // listed. With neither, the cards of all decks are.
    const bool by_deck = !default_only && deck_id.has_value();
    if (default_only) {
        sql += " AND vc.deck_id IS NULL";
    } else if (by_deck) {
        // ?1 belongs to the due condition, which takes the current time there, so the deck has to
        // be ?2.
        sql += " AND vc.deck_id = ?2";
    }
    // The longest overdue card comes first. A card without a due time is placed by its last
    // review, and one with neither counts as 0 and so leads the list.
    sql += " ORDER BY COALESCE(vc.due_at_ms, vc.last_review_ms, 0) ASC";
    auto conn = TRY(db_conn(pool));
    // The text has just three forms (all decks, no deck, one deck), and the deck id is bound, so
    // the cache does not grow with the number of decks.
    auto st = TRY(conn->prepare_cached(sql));
    TRY(st->bind(1, now));
    if (by_deck) TRY(st->bind(2, *deck_id));
    std::vector<VocabCard> out;
    while (TRY(st->step())) out.push_back(TRY(read_vocab_card_row(*st)));
    return out;
}

Result<std::vector<VocabCard>> list_due_cards(const db::DbPool& pool,
                                              const std::optional<std::string>& deck_id,
                                              bool default_only) {
    // The clock is read once here; list_due_cards_at takes the time as an argument, so its result
    // can be had for a chosen moment.
    return list_due_cards_at(pool, deck_id, default_only, clock_ms());
}

Result<std::vector<VocabCardListItem>> list_cards_for_media(const db::DbPool& pool,
                                                            std::int64_t media_id) {
    return read_list(pool, kMediaListSql, read_media_card_list_item, media_id);
}

Result<std::vector<VocabCardListItem>> list_all_cards(const db::DbPool& pool) {
    return read_list(pool, kAllListSql, read_card_list_item, std::nullopt);
}

// Six neighbouring columns are read from `first` on: state, lemma, upos, lexical features,
// proposal and error. The language is passed by its own index because it does not stand next to
// them in the list statements. A NULL language goes to the view as empty text.
Result<CardAnalysisSummary> read_card_analysis_columns(const Statement& st, int lang_col,
                                                       int first) {
    auto lang = TRY(st.get_checked_utf8<std::optional<std::string>>(lang_col));
    auto state = TRY(st.get_checked_utf8<std::string>(first));
    auto lemma = TRY(st.get_checked_utf8<std::optional<std::string>>(first + 1));
    auto upos = TRY(st.get_checked_utf8<std::optional<std::string>>(first + 2));
    auto features = TRY(st.get_checked_utf8<std::optional<std::string>>(first + 3));
    auto proposed = TRY(st.get_checked_utf8<std::optional<std::string>>(first + 4));
    auto error = TRY(st.get_checked_utf8<std::optional<std::string>>(first + 5));
    return build_card_analysis_view(lang.value_or(""), std::move(state), std::move(lemma),
                                    std::move(upos), features, proposed, std::move(error));
}

namespace {

// The columns both list statements share, in their order; the list of every card has its deck's
// id and name and the tags between the first eight and the rest.
Result<VocabCardListItem> read_list_item(const Statement& st, bool with_deck) {
    VocabCardListItem c;
    c.card_id = TRY(st.get_checked_utf8<std::string>(0));
    c.target_word = TRY(st.get_checked_utf8<std::string>(1));
    c.sentence = TRY(st.get_checked_utf8<std::string>(2));
    c.user_note = TRY(st.get_checked_utf8<std::optional<std::string>>(3));
    c.interval_days = static_cast<std::uint32_t>(TRY(st.get_checked<std::int64_t>(4)));
    c.last_review_ms = TRY(st.get_checked<std::optional<std::int64_t>>(5));
    c.created_at = TRY(st.get_checked<std::int64_t>(6));
    // Only whether a path is recorded goes into the item; the path itself is not handed out, and
    // the disk is not looked at.
    c.has_audio = not_null(st, 7);
    // From here on `at` is the index of media_file, 8 or 11, and the rest is counted from it:
    // learning_state at at + 20 is column 28 without the deck columns and 31 with them.
    int at = 8;
    if (with_deck) {
        c.deck_id = TRY(st.get_checked_utf8<std::optional<std::string>>(8));
        c.deck_name = TRY(st.get_checked_utf8<std::optional<std::string>>(9));
        // Tag text that does not parse gives an empty list instead of an error, so one such row
        // does not fail the whole list.
        if (auto tags = TRY(st.get_checked_utf8<std::optional<std::string>>(10)))
            c.tags = parse_tags(*tags).value_or(std::vector<std::string>{});
        at = 11;
    }
    c.media_path = TRY(st.get_checked_utf8<std::optional<std::string>>(at));
    c.media_kind = TRY(st.get_checked_utf8<std::optional<std::string>>(at + 1));
    c.ipa_us = TRY(st.get_checked_utf8<std::optional<std::string>>(at + 2));
    c.ipa_uk = TRY(st.get_checked_utf8<std::optional<std::string>>(at + 3));
    c.has_audio_us = not_null(st, at + 4);
    c.has_audio_uk = not_null(st, at + 5);
    c.grammar = normalize_grammar(TRY(st.get_checked_utf8<std::optional<std::string>>(at + 6)));
    c.generated_sentence = TRY(st.get_checked_utf8<std::optional<std::string>>(at + 7));
    c.card_type_id = TRY(st.get_checked_utf8<std::optional<std::string>>(at + 8));
    c.suspended_at = TRY(st.get_checked<std::optional<std::int64_t>>(at + 9));
    c.lang = TRY(st.get_checked_utf8<std::optional<std::string>>(at + 10));
    c.lang_source = TRY(st.get_checked_utf8<std::optional<std::string>>(at + 11));
    // The language column is read a second time, since the analysis view needs it along with the
    // six columns that start at at + 12.
    c.analysis = TRY(read_card_analysis_columns(st, at + 10, at + 12));
    c.surface_form = TRY(st.get_checked_utf8<std::string>(at + 18));
    c.forms_count = static_cast<std::uint64_t>(TRY(st.get_checked<std::int64_t>(at + 19)));
    c.learning_state = TRY(st.get_checked_utf8<std::string>(at + 20));
    return c;
}

}  // namespace

Result<VocabCardListItem> read_media_card_list_item(const Statement& st) {
    return read_list_item(st, false);
}

Result<VocabCardListItem> read_card_list_item(const Statement& st) {
    return read_list_item(st, true);
}

// A result of the quick scan is taken as it is; otherwise the strict parser decides. It is all or
// nothing: ["a", 1] gives none, not a list with just "a", while an empty array is a valid empty
// list.
std::optional<std::vector<std::string>> parse_tags(std::string_view text) {
    if (auto quick = json_scan::string_array(text)) return quick;
    auto doc = parse_strict(text);
    if (!doc || !doc->is_array()) return std::nullopt;
    std::vector<std::string> out;
    out.reserve(doc->size());
    for (auto& e : *doc) {
        if (!e.is_string()) return std::nullopt;
        // Moving the strings out is fine because the parsed document is local and dropped on
        // return.
        out.push_back(std::move(e.get_ref<std::string&>()));
    }
    return out;
}

std::string tags_json(const std::vector<std::string>& tags) {
    JsonWriter w;
    w.value(tags);
    auto text = std::move(w).finish();
    // If the writer reports a failure, the text is an empty array, which reads back as no tags.
    return text ? std::move(*text) : std::string("[]");
}

// The key names are the format a reader depends on, so renaming one breaks that reader even when
// the struct stays the same.
void write_json(JsonWriter& w, const VocabStats& s) {
    w.begin_object();
    w.member("total", s.total);
    w.member("newCount", s.new_count);
    w.member("learningCount", s.learning_count);
    w.member("relearningCount", s.relearning_count);
    w.member("youngCount", s.young_count);
    w.member("matureCount", s.mature_count);
    w.member("dueNow", s.due_now);
    w.member("todayReviewed", s.today_reviewed);
    write_days(w, "dailyReviews", s.daily_reviews);
    write_days(w, "dailyAdded", s.daily_added);
    write_days(w, "heatmap", s.heatmap);
    write_bins(w, "intervalHistogram", s.interval_histogram);
    write_bins(w, "difficultyHistogram", s.difficulty_histogram);
    write_bins(w, "stabilityHistogram", s.stability_histogram);
    w.key("recentCards");
    w.begin_array();
    for (const auto& c : s.recent_cards) {
        w.begin_object();
        w.member("cardId", c.card_id);
        w.member("targetWord", c.target_word);
        w.member("mediaTitle", c.media_title);
        w.member("learningState", c.learning_state);
        w.member("intervalDays", c.interval_days);
        w.member("difficulty", c.difficulty);
        w.member("stability", c.stability);
        w.member("dueAtMs", c.due_at_ms);
        w.member("createdAt", c.created_at);
        w.end_object();
    }
    w.end_array();
    w.end_object();
}

Result<VocabStats> vocab_stats_queries(const db::DbPool& pool, std::int64_t range_days) {
    // One clock reading serves the range, the heatmap and the due count, so they all refer to the
    // same moment.
    const std::int64_t now = clock_ms();
    // A range below 1 means no limit, by way of a start at 0. A range of 7 starts 604,800,000 ms
    // before now, at the present time of day and not at midnight.
    const std::int64_t since = range_days < 1 ? 0 : now - range_days * kDayMs;
    const std::int64_t heatmap_start = now - kHeatmapSpanMs;
    auto conn = TRY(db_conn(pool));
    VocabStats s;
    {
        // One pass over the table gives all the counts. Cards in review split at 21 days: an
        // interval of 20 is young, 21 is mature. A card in a state not named here adds to the
        // total alone, so the parts need not sum to it.
        auto st = TRY(conn->prepare_cached(
            "SELECT COUNT(*), SUM(CASE WHEN learning_state='New' THEN 1 ELSE 0 END), SUM(CASE "
            "WHEN learning_state='Learning' THEN 1 ELSE 0 END), SUM(CASE WHEN "
            "learning_state='Relearning' THEN 1 ELSE 0 END), SUM(CASE WHEN learning_state='Review' "
            "AND interval_days < 21 THEN 1 ELSE 0 END), SUM(CASE WHEN learning_state='Review' AND "
            "interval_days >= 21 THEN 1 ELSE 0 END) FROM vocab_cards"));
        if (TRY(st->step())) {
            s.total = TRY(st->get_checked<std::int64_t>(0));
            s.new_count = TRY(sum_or_zero(*st, 1));
            s.learning_count = TRY(sum_or_zero(*st, 2));
            s.relearning_count = TRY(sum_or_zero(*st, 3));
            s.young_count = TRY(sum_or_zero(*st, 4));
            s.mature_count = TRY(sum_or_zero(*st, 5));
        }
    }
    // The condition is the one list_due_cards_at uses without a deck filter, with the same alias
    // and the time as ?1, so this number matches the length of that list for the same moment.
    s.due_now = TRY(count_one(*conn,
                              std::string("SELECT COUNT(*) FROM vocab_cards vc WHERE ") +
                                  std::string(srs::kVocabDueCondition),
                              now));
    {
        // DISTINCT counts cards, not reviews: a card answered three times today adds 1. Both dates
        // are local, so the count starts again at local midnight.
        auto reviewed = conn->query_scalar<std::int64_t>(
            "SELECT COUNT(DISTINCT card_id) FROM review_logs WHERE "
            "date(datetime(created_at/1000,'unixepoch','localtime')) = date('now','localtime')");
        if (reviewed) {
            s.today_reviewed = reviewed->value_or(0);
        } else {
            // The page still shows the rest; the log says why this one number is 0.
            logging::warn(kLogTarget, "today's reviewed-card count could not be read: {}",
                          reviewed.error().text());
        }
    }
    // This series follows the chosen range; the heatmap below runs the same statement over its
    // fixed span whatever the range is.
    s.daily_reviews = TRY(day_counts(*conn, kReviewsPerDay, since));
    // Dividing by 1000 turns the stored milliseconds into the seconds that 'unixepoch' expects,
    // and 'localtime' files each card under its local day.
    s.daily_added = TRY(day_counts(
        *conn,
        "SELECT date(datetime(created_at/1000,'unixepoch','localtime')) as day, COUNT(*) as cnt "
        "FROM vocab_cards WHERE created_at >= ?1 GROUP BY day ORDER BY day",
        since));
    s.heatmap = TRY(day_counts(*conn, kReviewsPerDay, heatmap_start));
    // One bin per distinct interval, in days. Cards in other states, or with an interval of 0, are
    // left out, so they do not pile up at the low end.
    s.interval_histogram = TRY(bins(*conn,
                                    "SELECT interval_days, COUNT(*) FROM vocab_cards WHERE "
                                    "learning_state='Review' AND interval_days > 0 GROUP BY "
                                    "interval_days ORDER BY interval_days",
                                    1.0));
    // The bucket is the difficulty times ten, rounded, and the scale multiplies it by ten again:
    // 0.53 gives bucket 5 and x 50. The CAST is needed because ROUND yields a real number, while
    // bins reads an integer.
    s.difficulty_histogram = TRY(bins(*conn,
                                      "SELECT CAST(ROUND(difficulty * 10) AS INTEGER) as bucket, "
                                      "COUNT(*) FROM vocab_cards WHERE difficulty IS NOT NULL "
                                      "GROUP BY bucket ORDER BY bucket",
                                      10.0));
    // Each bucket is named by its lower bound: a stability of 10 falls under 7, and 200 under 180.
    // The first matching WHEN wins, so the limits have to stay in rising order.
    s.stability_histogram = TRY(bins(
        *conn,
        "SELECT CASE WHEN stability < 1 THEN 0 WHEN stability < 3 THEN 1 WHEN stability < 7 THEN "
        "3 WHEN stability < 14 THEN 7 WHEN stability < 21 THEN 14 WHEN stability < 30 THEN 21 "
        "WHEN stability < 60 THEN 30 WHEN stability < 90 THEN 60 WHEN stability < 180 THEN 90 "
        "ELSE 180 END as bucket, COUNT(*) FROM vocab_cards WHERE stability IS NOT NULL GROUP BY "
        "bucket ORDER BY bucket",
        1.0));
    {
        // The title comes from the videos table, with an empty one treated as missing, then from
        // the card's own source title, then as empty text, so column 2 is not NULL. The LEFT JOIN
        // keeps cards whose media item has no row there.
        auto st = TRY(conn->prepare_cached(
            "SELECT vc.card_id, vc.target_word, COALESCE(NULLIF(v.title, ''), vc.source_title, "
            "''), vc.learning_state, vc.interval_days, vc.difficulty, vc.stability, vc.due_at_ms, "
            "vc.created_at FROM vocab_cards vc LEFT JOIN videos v ON v.id = vc.media_id ORDER BY "
            "vc.created_at DESC LIMIT 20"));
        while (TRY(st->step())) {
            RecentVocabCard c;
            c.card_id = TRY(st->get_checked_utf8<std::string>(0));
            c.target_word = TRY(st->get_checked_utf8<std::string>(1));
            c.media_title = TRY(st->get_checked_utf8<std::string>(2));
            c.learning_state = TRY(st->get_checked_utf8<std::optional<std::string>>(3))
                                   .value_or(kDefaultLearningState);
            c.interval_days = TRY(st->get_checked<std::int64_t>(4));
            // A NULL difficulty or stability is skipped, so the field keeps its initial value and
            // is not read as a number.
            if (!st->is_null(5)) c.difficulty = TRY(st->get_checked<double>(5));
            if (!st->is_null(6)) c.stability = TRY(st->get_checked<double>(6));
            c.due_at_ms = TRY(st->get_checked<std::optional<std::int64_t>>(7));
            c.created_at = TRY(st->get_checked<std::int64_t>(8));
            s.recent_cards.push_back(std::move(c));
        }
    }
    return s;
}

Result<std::int64_t> count_vocab_cards(const db::DbPool& pool) {
    auto conn = TRY(db_conn(pool));
    return TRY(conn->query_scalar<std::int64_t>("SELECT COUNT(*) FROM vocab_cards")).value_or(0);
}

// Counts rows, not columns: a card naming the file as both picture and audio adds 1, and an
// occurrence naming it adds another. A result of 0 means no card or occurrence names the file in
// these columns.
Result<std::int64_t> media_file_ref_count(const db::DbPool& pool, std::string_view file) {
    auto conn = TRY(db_conn(pool));
    return TRY(conn->query_scalar<std::int64_t>(
                   "SELECT (SELECT COUNT(*) FROM vocab_cards WHERE media_file = ?1 OR "
                   "audio_us_file = ?1 OR audio_uk_file = ?1) + (SELECT COUNT(*) FROM "
                   "vocab_occurrences WHERE media_file = ?1 OR audio_file = ?1 OR audio_uk_file "
                   "= ?1)",
                   file))
        .value_or(0);
}

// A missing card and a card without media give the same empty result, so this cannot serve as a
// test of whether the card exists.
Result<std::optional<std::string>> card_media_file(const db::DbPool& pool,
                                                   std::string_view card_id) {
    auto conn = TRY(db_conn(pool));
    auto st = TRY(conn->prepare_cached("SELECT media_file FROM vocab_cards WHERE card_id = ?1"));
    TRY(st->bind_all(card_id));
    if (!TRY(st->step())) return std::optional<std::string>{};
    return st->get_checked_utf8<std::optional<std::string>>(0);
}

}  // namespace vellumora::vocabulary
