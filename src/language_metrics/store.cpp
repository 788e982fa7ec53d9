/*
 * Runs the SQL behind the language metrics: tracked speakers, sources, daily and aggregated
 * measures, and a few reads of the media library. Rows become records by column position, so each
 * column list and its reader form a pair that must change together. The functions that take a
 * Connection open no transaction, which lets callers join several of them into one. A source's
 * state lives in is_dirty and is_processed: upserts and merges set the first, the two marks clear
 * it, and only a successful measurement sets the second. Errors travel up through TRY, and writes
 * that match no row still succeed.
 */
#include "language_metrics/store.hpp"

#include <fmt/format.h>

#include "core/text.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"

namespace vellumora::language_metrics {
namespace {

using db::Connection;
using db::Statement;

// Every query using this list must name the table `t`. The order is the one read_tracked expects,
// positions 0 to 7.
constexpr std::string_view kTrackedColumns =
    "t.id, t.speaker_id, t.display_label, t.is_self, t.color_hint, t.is_active, t.created_at, "
    "t.updated_at";

// Fourteen columns, read by read_source at positions 0 to 13; a column added in the middle shifts
// all that follow.
constexpr std::string_view kSourceColumns =
    "id, speaker_id, video_id, speech_date, context, mood, notes, snapshot_token_count, "
    "snapshot_subtitle_count, is_processed, is_dirty, last_error, added_at, processed_at";

// The six measures stand together from position 6, so read_measures can take them as a block.
constexpr std::string_view kDailyColumns =
    "id, source_id, speaker_id, speech_date, tokens, types, ttr, mattr, mtld, vocd_d, "
    "avg_word_length, avg_sentence_length, is_reliable, computed_at";

// The same block of six starts at position 9 here, because the period's columns come first.
constexpr std::string_view kAggregatedColumns =
    "id, speaker_id, period_type, period_key, period_start, period_end, source_count, "
    "total_tokens, total_types, ttr, mattr, mtld, vocd_d, avg_word_length, avg_sentence_length, "
    "computed_at";

// The speaker's cues in an item: ?1 is the item, ?2 the speaker.
constexpr std::string_view kSpeakerCues =
    "FROM subtitles s JOIN media_entities e ON e.id = s.entity_id WHERE e.video_id = ?1 AND "
    "e.speaker_id = ?2";

// `at` is the position of the first tracked column, for a query that selects other columns before
// them.
TrackedSpeaker read_tracked(const Statement& st, int at = 0) {
    TrackedSpeaker r;
    r.id = st.get<std::int64_t>(at);
    r.speaker_id = st.get<std::string>(at + 1);
    r.display_label = st.get<std::optional<std::string>>(at + 2);
    r.is_self = st.get<bool>(at + 3);
    r.color_hint = st.get<std::optional<std::string>>(at + 4);
    r.is_active = st.get<bool>(at + 5);
    r.created_at = st.get<std::int64_t>(at + 6);
    r.updated_at = st.get<std::int64_t>(at + 7);
    return r;
}

LanguageSource read_source(const Statement& st) {
    LanguageSource r;
    r.id = st.get<std::int64_t>(0);
    r.speaker_id = st.get<std::string>(1);
    r.video_id = st.get<std::int64_t>(2);
    r.speech_date = st.get<std::string>(3);
    r.context = st.get<std::optional<std::string>>(4);
    r.mood = st.get<std::optional<std::int64_t>>(5);
    // Columns that may be NULL are read as optionals, so a missing note stays distinct from an
    // empty one.
    r.notes = st.get<std::optional<std::string>>(6);
    r.snapshot_token_count = st.get<std::optional<std::int64_t>>(7);
    r.snapshot_subtitle_count = st.get<std::optional<std::int64_t>>(8);
    r.is_processed = st.get<bool>(9);
    r.is_dirty = st.get<bool>(10);
    r.last_error = st.get<std::optional<std::string>>(11);
    r.added_at = st.get<std::int64_t>(12);
    r.processed_at = st.get<std::optional<std::int64_t>>(13);
    return r;
}

// The six measures from `at` on: ttr, mattr, mtld, vocd_d, avg_word_length,
// avg_sentence_length.
void read_measures(const Statement& st, int at, LexicalMetrics& m) {
    // Read as a plain real, so the column is expected to hold a value; the five after it may be
    // NULL.
    m.ttr = st.get<double>(at);
    m.mattr = st.get<std::optional<double>>(at + 1);
    m.mtld = st.get<std::optional<double>>(at + 2);
    m.vocd_d = st.get<std::optional<double>>(at + 3);
    m.avg_word_length = st.get<std::optional<double>>(at + 4);
    m.avg_sentence_length = st.get<std::optional<double>>(at + 5);
}

DailyMetrics read_daily(const Statement& st) {
    DailyMetrics r;
    r.id = st.get<std::int64_t>(0);
    r.source_id = st.get<std::int64_t>(1);
    r.speaker_id = st.get<std::string>(2);
    r.speech_date = st.get<std::string>(3);
    // Undoes the cast made by as_count when the row was written.
    r.measures.tokens = static_cast<std::uint64_t>(st.get<std::int64_t>(4));
    r.measures.types = static_cast<std::uint64_t>(st.get<std::int64_t>(5));
    read_measures(st, 6, r.measures);
    // The six measures fill positions 6 to 11, so the flag follows at 12.
    r.measures.is_reliable = st.get<bool>(12);
    r.computed_at = st.get<std::int64_t>(13);
    return r;
}

AggregatedMetrics read_aggregated(const Statement& st) {
    AggregatedMetrics r;
    r.id = st.get<std::int64_t>(0);
    r.speaker_id = st.get<std::string>(1);
    r.period_type = st.get<std::string>(2);
    r.period_key = st.get<std::string>(3);
    r.period_start = st.get<std::string>(4);
    r.period_end = st.get<std::string>(5);
    r.source_count = st.get<std::int64_t>(6);
    r.measures.tokens = static_cast<std::uint64_t>(st.get<std::int64_t>(7));
    r.measures.types = static_cast<std::uint64_t>(st.get<std::int64_t>(8));
    // Takes positions 9 to 14, which leaves computed_at at 15. The reliability flag is not read,
    // as the column list has none.
    read_measures(st, 9, r.measures);
    r.computed_at = st.get<std::int64_t>(15);
    return r;
}

// SQLite integers are signed 64-bit, so unsigned counts are converted before they are bound.
std::int64_t as_count(std::uint64_t v) { return static_cast<std::int64_t>(v); }

}  // namespace

// ---- Tracked speakers

Result<void> set_tracked_active(Connection& c, std::string_view speaker_id, bool active,
                                std::int64_t now) {
    // An unknown speaker matches no row and the call still succeeds.
    TRY(c.execute(
        "UPDATE language_tracked_speakers SET is_active=?1, updated_at=?2 WHERE speaker_id=?3",
        active, now, speaker_id));
    return {};
}

Result<void> clear_self_flags(Connection& c, std::int64_t now) {
    // No WHERE clause: every tracked speaker loses the flag and gets the new updated_at. To leave
    // a single self speaker this has to run before the upsert that sets the flag, or it would
    // clear that one too.
    TRY(c.execute("UPDATE language_tracked_speakers SET is_self=0, updated_at=?1", now));
    return {};
}

Result<TrackedSpeaker> upsert_tracked_speaker(Connection& c, std::string_view speaker_id,
                                              const std::optional<std::string>& label, bool is_self,
                                              std::int64_t now) {
    // On a conflict the row keeps its id, created_at and colour. A null label keeps the stored
    // one, so null cannot clear it; is_self is always replaced, and a speaker switched off becomes
    // active again. With "Host" stored, a call with no label leaves "Host".
    TRY(c.execute(
        "INSERT INTO language_tracked_speakers (speaker_id, display_label, is_self, is_active, "
        "created_at, updated_at) VALUES (?1, ?2, ?3, 1, ?4, ?4) ON CONFLICT(speaker_id) DO "
        "UPDATE SET display_label = COALESCE(?2, display_label), is_self = ?3, is_active = 1, "
        "updated_at = ?4",
        speaker_id, label, is_self, now));
    // Read back because after a conflict the row holds values that were not passed in, such as
    // created_at or a kept label.
    auto rows = TRY(c.query_rows(
        fmt::format("SELECT {} FROM language_tracked_speakers t WHERE "
                    "t.speaker_id = ?1",
                    kTrackedColumns),
        [](const Statement& st) { return read_tracked(st); }, speaker_id));
    if (rows.empty()) return fail(std::string(kNoRows));
    return std::move(rows.front());
}

Result<std::vector<TrackedSpeakerListItem>> list_tracked_speakers(Connection& c) {
    // The inner join leaves out a tracked speaker that has no row in `speakers`. The self speaker
    // comes first, then the others from the oldest tracking on; inactive ones are included, so
    // callers filter them.
    return c.query_rows(
        fmt::format("SELECT {}, sp.name, sp.image, sp.media_count FROM language_tracked_speakers "
                    "t JOIN speakers sp ON sp.id = t.speaker_id ORDER BY t.is_self DESC, "
                    "t.created_at ASC",
                    kTrackedColumns),
        [](const Statement& st) {
            TrackedSpeakerListItem r;
            r.tracked = read_tracked(st);
            // The tracked columns take 0 to 7, so the library speaker's three columns start at 8.
            // A column added to kTrackedColumns moves these numbers.
            r.speaker_name = st.get<std::string>(8);
            r.speaker_image = st.get<std::optional<std::string>>(9);
            r.media_count = st.get<std::int64_t>(10);
            return r;
        });
}

Result<void> delete_tracked_speaker(Connection& c, std::string_view speaker_id) {
    TRY(c.execute("DELETE FROM language_tracked_speakers WHERE speaker_id=?1", speaker_id));
    return {};
}

Result<std::optional<std::string>> self_speaker_id(const db::DbPool& pool) {
    auto conn = TRY(db::db_conn(pool));
    // Should several active speakers carry the flag, the one tracked longest is taken. An inactive
    // self speaker is not found.
    return conn->query_scalar<std::string>(
        "SELECT speaker_id FROM language_tracked_speakers WHERE is_self = 1 AND is_active = 1 "
        "ORDER BY created_at ASC LIMIT 1");
}

Result<std::vector<double>> recent_reliable_mtld(const db::DbPool& pool,
                                                 std::string_view speaker_id, std::int64_t limit) {
    auto conn = TRY(db::db_conn(pool));
    // Newest first, with the higher id winning among sources of one date, so the limit keeps the
    // most recent values. The NULL filter is what allows the reader to take a plain double.
    return conn->query_rows(
        "SELECT mtld FROM language_metrics_daily WHERE speaker_id = ?1 AND is_reliable = 1 AND "
        "mtld IS NOT NULL ORDER BY speech_date DESC, id DESC LIMIT ?2",
        [](const Statement& st) { return st.get<double>(0); }, speaker_id, limit);
}

// ---- Sources

Result<std::vector<DirtySource>> list_dirty_sources(Connection& c, std::size_t limit) {
    // Ordered by id, so when the limit cuts the list the sources stored first are served first and
    // the rest stay waiting.
    return c.query_rows(
        "SELECT id, speaker_id, video_id, speech_date FROM language_sources WHERE is_dirty = 1 "
        "ORDER BY id LIMIT ?1",
        [](const Statement& st) {
            // Filled by position: the selected columns must follow the field order of DirtySource.
            return DirtySource{st.get<std::int64_t>(0), st.get<std::string>(1),
                               st.get<std::int64_t>(2), st.get<std::string>(3)};
        },
        static_cast<std::int64_t>(limit));
}

Result<void> mark_source_failed(Connection& c, std::int64_t source_id, std::string_view message) {
    // Clears is_dirty so the source is not tried again in every batch. is_processed is not
    // touched: a source measured earlier still counts as processed after a later failure.
    TRY(c.execute("UPDATE language_sources SET last_error=?1, is_dirty=0 WHERE id=?2", message,
                  source_id));
    return {};
}

Result<void> mark_source_processed(Connection& c, std::int64_t source_id,
                                   std::string_view speech_date, std::int64_t now,
                                   std::uint64_t token_count, std::int64_t subtitle_count) {
    // The date is written too, because measuring may have derived another one. Clearing last_error
    // removes the trace of an earlier failure.
    TRY(c.execute(
        "UPDATE language_sources SET speech_date = ?1, is_processed = 1, is_dirty = 0, "
        "processed_at = ?2, snapshot_token_count = ?3, snapshot_subtitle_count = ?4, last_error = "
        "NULL WHERE id = ?5",
        speech_date, now, as_count(token_count), subtitle_count, source_id));
    return {};
}

Result<void> mark_sources_dirty(Connection& c, const std::vector<std::int64_t>& source_ids) {
    for (const auto id : source_ids) {
        // One statement per id; an id that no longer exists changes nothing. is_processed stays
        // set, so the source still counts as processed while it waits. A failure midway leaves
        // earlier ids marked unless the caller holds a transaction.
        TRY(c.execute("UPDATE language_sources SET is_dirty = 1 WHERE id = ?1", id));
    }
    return {};
}

Result<void> upsert_source(Connection& c, std::string_view speaker_id, std::int64_t video_id,
                           std::string_view speech_date, const std::optional<std::string>& context,
                           std::optional<std::int64_t> mood,
                           const std::optional<std::string>& notes, std::int64_t now) {
    // A new row starts unprocessed and waiting. On a conflict the date is replaced and the row
    // waits again, but is_processed, added_at and the snapshot counts stay. A null context, mood
    // or note keeps the stored value: with mood 3 stored, a call without a mood leaves 3. Callers
    // rely on is_processed surviving to tell whether old periods counted the source.
    TRY(c.execute(
        "INSERT INTO language_sources (speaker_id, video_id, speech_date, context, mood, notes, "
        "is_processed, is_dirty, added_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, 1, ?7) ON "
        "CONFLICT(speaker_id, video_id) DO UPDATE SET speech_date = excluded.speech_date, "
        "context = COALESCE(?4, context), mood = COALESCE(?5, mood), notes = COALESCE(?6, notes), "
        "is_dirty = 1",
        speaker_id, video_id, speech_date, context, mood, notes, now));
    return {};
}

Result<bool> insert_source_if_absent(Connection& c, std::string_view speaker_id,
                                     std::int64_t video_id, std::string_view speech_date,
                                     std::int64_t now) {
    // An existing pair is ignored, its date and flags unchanged, whereas upsert_source would set
    // it waiting again.
    const auto changed = TRY(c.execute(
        "INSERT OR IGNORE INTO language_sources (speaker_id, video_id, speech_date, is_processed, "
        "is_dirty, added_at) VALUES (?1, ?2, ?3, 0, 1, ?4)",
        speaker_id, video_id, speech_date, now));
    // No changed row means the insert was ignored, so false tells the caller that nothing new was
    // made.
    return changed > 0;
}

Result<std::optional<LanguageSource>> find_source(Connection& c, std::string_view speaker_id,
                                                  std::int64_t video_id) {
    // The pair is unique, as the upsert's conflict target requires, so at most one row comes back.
    auto rows = TRY(c.query_rows(
        fmt::format("SELECT {} FROM language_sources WHERE speaker_id = ?1 AND video_id = ?2",
                    kSourceColumns),
        read_source, speaker_id, video_id));
    // A missing source is a normal answer here, not an error; get_source is the variant that
    // fails.
    if (rows.empty()) return std::optional<LanguageSource>{};
    return std::optional<LanguageSource>{std::move(rows.front())};
}

Result<LanguageSource> get_source(Connection& c, std::string_view speaker_id,
                                  std::int64_t video_id) {
    auto found = TRY(find_source(c, speaker_id, video_id));
    // For callers that have just written the row and cannot go on without it.
    if (!found) return fail(std::string(kNoRows));
    return std::move(*found);
}

Result<std::int64_t> count_sources(Connection& c, std::string_view speaker_id,
                                   std::int64_t video_id) {
    const auto n = TRY(c.query_scalar<std::int64_t>(
        "SELECT COUNT(*) FROM language_sources WHERE speaker_id=?1 AND video_id=?2", speaker_id,
        video_id));
    // The pair is unique, so the answer is 0 or 1 and callers use it as a test for existence.
    return n.value_or(0);
}

Result<std::vector<LanguageSource>> list_video_sources(Connection& c, std::int64_t video_id) {
    return c.query_rows(
        fmt::format("SELECT {} FROM language_sources WHERE video_id = ?1 ORDER BY id",
                    kSourceColumns),
        read_source, video_id);
}

Result<void> remove_source(Connection& c, std::string_view speaker_id, std::int64_t video_id) {
    // Deleting a pair that is not there succeeds, so callers look the source up first when they
    // need to know.
    TRY(c.execute("DELETE FROM language_sources WHERE speaker_id=?1 AND video_id=?2", speaker_id,
                  video_id));
    return {};
}

Result<std::vector<std::pair<std::int64_t, std::int64_t>>> processed_sources_in_range(
    Connection& c, std::string_view speaker_id, std::string_view first, std::string_view last) {
    // Both ends are included. Dates compare as text, which matches calendar order because year,
    // month and day have fixed widths: "2024-02-29" sorts before "2024-03-01". Sources waiting to
    // be measured again are still included as long as is_processed is set.
    return c.query_rows(
        "SELECT id, video_id FROM language_sources WHERE speaker_id = ?1 AND speech_date >= ?2 "
        "AND speech_date <= ?3 AND is_processed = 1 ORDER BY speech_date, id",
        [](const Statement& st) {
            return std::pair{st.get<std::int64_t>(0), st.get<std::int64_t>(1)};
        },
        speaker_id, first, last);
}

// ---- Metrics

Result<void> upsert_daily_metrics(Connection& c, std::int64_t source_id,
                                  std::string_view speaker_id, std::string_view speech_date,
                                  const LexicalMetrics& m, std::int64_t now) {
    // One row per source: a new measurement overwrites the earlier one and keeps its id. Speaker
    // and date are replaced too, since a source can change both. The values are bound in the order
    // of the column list, ?1 to ?13, so a new measure needs a column, a placeholder, an update
    // clause and an argument.
    TRY(c.execute(
        "INSERT INTO language_metrics_daily (source_id, speaker_id, speech_date, tokens, types, "
        "ttr, mattr, mtld, vocd_d, avg_word_length, avg_sentence_length, is_reliable, "
        "computed_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13) ON "
        "CONFLICT(source_id) DO UPDATE SET speaker_id = excluded.speaker_id, speech_date = "
        "excluded.speech_date, tokens = excluded.tokens, types = excluded.types, ttr = "
        "excluded.ttr, mattr = excluded.mattr, mtld = excluded.mtld, vocd_d = excluded.vocd_d, "
        "avg_word_length = excluded.avg_word_length, avg_sentence_length = "
        "excluded.avg_sentence_length, is_reliable = excluded.is_reliable, computed_at = "
        "excluded.computed_at",
        source_id, speaker_id, speech_date, as_count(m.tokens), as_count(m.types), m.ttr, m.mattr,
        m.mtld, m.vocd_d, m.avg_word_length, m.avg_sentence_length, m.is_reliable, now));
    return {};
}

Result<void> upsert_aggregated_metrics(Connection& c, std::string_view speaker_id,
                                       std::string_view period_type, std::string_view period_key,
                                       std::string_view period_start, std::string_view period_end,
                                       std::int64_t source_count, const LexicalMetrics& m,
                                       std::int64_t now) {
    // The key is speaker, period type and period key, so recomputing a period replaces its figures
    // in place. Start and end are rewritten along with them. The fifteen arguments follow the
    // column list in order, and is_reliable is not among them.
    TRY(c.execute(
        "INSERT INTO language_metrics_aggregated (speaker_id, period_type, period_key, "
        "period_start, period_end, source_count, total_tokens, total_types, ttr, mattr, mtld, "
        "vocd_d, avg_word_length, avg_sentence_length, computed_at) VALUES (?1, ?2, ?3, ?4, ?5, "
        "?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15) ON CONFLICT(speaker_id, period_type, "
        "period_key) DO UPDATE SET period_start = excluded.period_start, period_end = "
        "excluded.period_end, source_count = excluded.source_count, total_tokens = "
        "excluded.total_tokens, total_types = excluded.total_types, ttr = excluded.ttr, mattr = "
        "excluded.mattr, mtld = excluded.mtld, vocd_d = excluded.vocd_d, avg_word_length = "
        "excluded.avg_word_length, avg_sentence_length = excluded.avg_sentence_length, "
        "computed_at = excluded.computed_at",
        speaker_id, period_type, period_key, period_start, period_end, source_count,
        as_count(m.tokens), as_count(m.types), m.ttr, m.mattr, m.mtld, m.vocd_d, m.avg_word_length,
        m.avg_sentence_length, now));
    return {};
}

Result<void> delete_aggregated_metrics(Connection& c, std::string_view speaker_id,
                                       std::string_view period_type, std::string_view period_key) {
    // Uses the same three columns that identify a row in the upsert, so it removes one period at
    // most.
    TRY(c.execute(
        "DELETE FROM language_metrics_aggregated WHERE speaker_id = ?1 AND period_type = ?2 AND "
        "period_key = ?3",
        speaker_id, period_type, period_key));
    return {};
}

Result<std::vector<DailyMetrics>> daily_metrics_in_range(Connection& c, std::string_view speaker_id,
                                                         std::string_view first,
                                                         std::string_view last) {
    // Both ends are included. Sources sharing a date come in no fixed order, as nothing but the
    // date is sorted on.
    return c.query_rows(fmt::format("SELECT {} FROM language_metrics_daily WHERE speaker_id = ?1 "
                                    "AND speech_date >= ?2 AND speech_date <= ?3 ORDER BY "
                                    "speech_date ASC",
                                    kDailyColumns),
                        read_daily, speaker_id, first, last);
}

Result<std::vector<AggregatedMetrics>> aggregated_metrics_in_range(Connection& c,
                                                                   std::string_view speaker_id,
                                                                   std::string_view period_type,
                                                                   std::string_view first,
                                                                   std::string_view last) {
    // Only periods lying wholly inside the range are returned. For "2024-02-01" to "2024-02-29", a
    // period from "2024-01-29" to "2024-02-04" is left out because it starts too early.
    return c.query_rows(
        fmt::format("SELECT {} FROM language_metrics_aggregated WHERE speaker_id = ?1 AND "
                    "period_type = ?2 AND period_start >= ?3 AND period_end <= ?4 ORDER BY "
                    "period_start ASC",
                    kAggregatedColumns),
        read_aggregated, speaker_id, period_type, first, last);
}

Result<std::vector<std::pair<std::string, std::optional<double>>>> trend_values(
    Connection& c, bool daily, std::string_view column, std::string_view speaker_id,
    std::string_view period_type) {
    // One reader serves both queries, since each selects a date and then one measure; a NULL
    // measure stays absent.
    const auto read = [](const Statement& st) {
        return std::pair{st.get<std::string>(0), st.get<std::optional<double>>(1)};
    };
    // `period_type` is ignored in this case. The column name goes into the SQL text because a
    // bound parameter cannot stand for a column, so it must be a real column of the table read.
    // The six measures have the same names in both tables, while "tokens" exists only in this one.
    if (daily) {
        return c.query_rows(fmt::format("SELECT speech_date, {} FROM language_metrics_daily WHERE "
                                        "speaker_id = ?1 ORDER BY speech_date ASC",
                                        column),
                            read, speaker_id);
    }
    // Points are dated by the first day of their period, which also sorts them in time.
    return c.query_rows(fmt::format("SELECT period_start, {} FROM language_metrics_aggregated "
                                    "WHERE speaker_id = ?1 AND period_type = ?2 ORDER BY "
                                    "period_start ASC",
                                    column),
                        read, speaker_id, period_type);
}

// ---- Reads of the media library

Result<std::string> video_created_at(Connection& c, std::int64_t video_id) {
    // Two layers: the outer one is empty when the item does not exist, the inner one when its
    // created_at is NULL.
    const auto value = TRY(c.query_scalar<std::optional<std::string>>(
        "SELECT created_at FROM videos WHERE id = ?1", video_id));
    // Both cases end as kNoRows, so a caller cannot tell an unknown item from one without a time.
    if (!value || !*value) return fail(std::string(kNoRows));
    return **value;
}

Result<std::optional<double>> first_utterance_offset(Connection& c, std::int64_t video_id,
                                                     std::string_view speaker_id) {
    // MIN over no rows still gives one row, holding NULL, so a speaker without cues shows up in
    // the inner optional and not as a missing row.
    const auto value = TRY(c.query_scalar<std::optional<double>>(
        fmt::format("SELECT MIN(s.start_time) {}", kSpeakerCues), video_id, speaker_id));
    // Folds both kinds of absence into one empty answer; errors have already left through TRY.
    if (!value) return std::optional<double>{};
    return *value;
}

Result<std::vector<CueLine>> speaker_video_lines(Connection& c, std::int64_t video_id,
                                                 std::string_view speaker_id) {
    // The text is the same on every call, so the cached statement can be used again with new
    // values bound.
    auto st = TRY(c.prepare_cached(
        fmt::format("SELECT s.start_time, s.text {} ORDER BY s.start_time", kSpeakerCues)));
    // The order matters: kSpeakerCues expects the item as ?1 and the speaker as ?2.
    TRY(st->bind_all(video_id, speaker_id));
    std::vector<CueLine> out;
    // An error while stepping leaves through TRY and drops the lines read so far, so a caller
    // never gets a partial list as a success.
    while (TRY(st->step())) {
        CueLine line;
        line.start_time = st->get<double>(0);
        line.text = st->get<std::string>(1);
        // Compares bytes, not characters: "é" counts as two in UTF-8. The shortened text is built
        // as a new string before it is assigned, since it is taken from line.text itself.
        if (line.text.size() > kCueTextLimit)
            line.text = std::string(utf8_prefix(line.text, kCueTextLimit));
        out.push_back(std::move(line));
    }
    return out;
}

Result<std::int64_t> speaker_video_subtitle_count(Connection& c, std::int64_t video_id,
                                                  std::string_view speaker_id) {
    // Shares its join with speaker_video_lines, so both see the same cues.
    const auto n = TRY(c.query_scalar<std::int64_t>(fmt::format("SELECT COUNT(*) {}", kSpeakerCues),
                                                    video_id, speaker_id));
    return n.value_or(0);
}

Result<std::int64_t> estimate_tokens(Connection& c, std::int64_t video_id,
                                     std::string_view speaker_id) {
    // Counts spaces by comparing lengths with and without them, plus one for each cue: "good
    // morning all" has 16 characters, 14 without spaces, so 3. It is only an estimate, as a double
    // space adds one and an empty cue counts as 1. SUM over no cues is NULL, which COALESCE turns
    // into 0.
    const auto n = TRY(c.query_scalar<std::int64_t>(
        fmt::format("SELECT COALESCE(SUM(LENGTH(s.text) - LENGTH(REPLACE(s.text, ' ', '')) + 1), "
                    "0) {}",
                    kSpeakerCues),
        video_id, speaker_id));
    return n.value_or(0);
}

Result<std::vector<std::int64_t>> speaker_videos(Connection& c, std::string_view speaker_id) {
    // The join gives one row per cue, so DISTINCT brings each item down to one. Items where the
    // speaker has no cue do not appear.
    return c.query_rows(
        "SELECT DISTINCT e.video_id FROM media_entities e JOIN subtitles s ON s.entity_id = e.id "
        "WHERE e.speaker_id = ?1 ORDER BY e.video_id",
        [](const Statement& st) { return st.get<std::int64_t>(0); }, speaker_id);
}

Result<void> merge_speaker_rows(Connection& conn, const std::string& source,
                                const std::string& target) {
    // `source` is the speaker that goes and `target` the one that stays. Its row is deleted only
    // if the target is tracked already; otherwise the next statement hands it over, so the
    // tracking is not lost. No transaction is opened here, so it rests with the caller that all
    // steps take effect together.
    TRY(conn.execute(
        "DELETE FROM language_tracked_speakers WHERE speaker_id = ?1 AND EXISTS (SELECT 1 FROM "
        "language_tracked_speakers WHERE speaker_id = ?2)",
        source, target));
    // The placeholders swap roles between the statements: ?1 is the source in the deletes above
    // and the target in the updates.
    TRY(conn.execute("UPDATE language_tracked_speakers SET speaker_id = ?1 WHERE speaker_id = ?2",
                     target, source));
    // Where both speakers are sources of the same item, the target's row wins. Without this the
    // update below would break the unique pair of speaker and item.
    TRY(conn.execute(
        "DELETE FROM language_sources WHERE speaker_id = ?1 AND video_id IN (SELECT video_id FROM "
        "language_sources WHERE speaker_id = ?2)",
        source, target));
    // Only items the target did not have are left by now, so each row can change its speaker.
    TRY(conn.execute("UPDATE language_sources SET speaker_id = ?1 WHERE speaker_id = ?2", target,
                     source));
    // Needs no delete first: these rows are unique by source, not by speaker.
    TRY(conn.execute("UPDATE language_metrics_daily SET speaker_id = ?1 WHERE speaker_id = ?2",
                     target, source));
    // Drops the source's row for each period the target has as well, since speaker, type and key
    // must be unique. The alias `x` keeps the inner search apart from the row being deleted.
    TRY(conn.execute(
        "DELETE FROM language_metrics_aggregated WHERE speaker_id = ?1 AND EXISTS ( SELECT 1 FROM "
        "language_metrics_aggregated x WHERE x.speaker_id = ?2 AND x.period_type = "
        "language_metrics_aggregated.period_type AND x.period_key = "
        "language_metrics_aggregated.period_key )",
        source, target));
    TRY(conn.execute("UPDATE language_metrics_aggregated SET speaker_id = ?1 WHERE speaker_id = ?2",
                     target, source));
    // The kept speaker's periods now mix rows of both: its sources wait for the next batch,
    // which measures them again and recomputes their periods, and a period left without any of
    // its processed sources goes now.
    TRY(conn.execute("UPDATE language_sources SET is_dirty = 1 WHERE speaker_id = ?1", target));
    // Comes last, when all sources carry the target's id. is_processed is still set on those now
    // waiting, so a period from "2024-03-01" to "2024-03-31" stays while a processed source is
    // dated within it, both ends included. An emptied period has to go here: no remaining source
    // has a date in it that would lead the batch to recompute it.
    TRY(conn.execute(
        "DELETE FROM language_metrics_aggregated WHERE speaker_id = ?1 AND NOT EXISTS ( SELECT 1 "
        "FROM language_sources s WHERE s.speaker_id = ?1 AND s.is_processed = 1 AND "
        "s.speech_date >= language_metrics_aggregated.period_start AND s.speech_date <= "
        "language_metrics_aggregated.period_end )",
        target));
    return {};
}

}  // namespace vellumora::language_metrics
