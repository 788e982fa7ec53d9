/*
 * Brings a database up to the current tables by running one fixed list of steps from top to bottom
 * on every call. The steps here consult no stored version number: they repeat statements whose
 * failure is ignored, look at the present tables, or ask for a flag row in app_settings. Lenient
 * helpers drop errors, while strict steps pass them up through TRY and end the run. Steps that
 * move or fix rows under TRY use a transaction of their own, so a failed one leaves its tables as
 * they were. Order matters throughout, because later steps read columns and tables that earlier
 * ones add.
 */
#include "schema/migrate.hpp"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "core/logging.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"
#include "notes/notes.hpp"
#include "schema/schema.hpp"
#include "vocabulary/occurrences.hpp"
#include "vocabulary/target_span.hpp"
#include "vocabulary/vocab.hpp"

namespace vellumora::schema {

using db::Connection;
using db::DbPool;
using db::kLogTarget;
using db::Statement;
using db::Transaction;

namespace {

namespace s = schema;

// A statement whose failure the migration passes over (a duplicate column, an index on a column
// an old table lacks, ...).
void lenient(Connection& c, std::string_view sql) { (void)c.exec(sql); }

// Each statement is executed by itself, so one that fails does not keep the following ones from
// running. Use this rather than lenient_batch when the statements do not depend on each other.
void lenient_each(Connection& c, std::initializer_list<std::string_view> sqls) {
    for (auto sql : sqls) lenient(c, sql);
}

// Closes each statement with a semicolon, so the pieces must come without a needed terminator of
// their own: "A" and "B" become "A;\nB;\n". An empty list gives an empty string.
std::string join_batch(std::initializer_list<std::string_view> sqls) {
    std::string batch;
    for (auto sql : sqls) {
        batch += sql;
        batch += ";\n";
    }
    return batch;
}

// Several statements run as one batch: a failure ends the batch there.
void lenient_batch(Connection& c, std::initializer_list<std::string_view> sqls) {
    lenient(c, join_batch(sqls));
}

// The counterpart of lenient_batch for tables the program cannot go on without: the error reaches
// the caller, which ends the migration. It opens no transaction itself.
[[nodiscard]] Result<void> strict_batch(Connection& c,
                                        std::initializer_list<std::string_view> sqls) {
    return c.exec(join_batch(sqls));
}

// SQLite has no "IF NOT EXISTS" for ADD COLUMN, so on a database that has the column already the
// statement fails and the failure is dropped. A missing table or a mistyped definition is passed
// over just as quietly and shows only when something later needs the column. A NOT NULL column
// must carry a non-null DEFAULT, or SQLite refuses to add it.
void add_column(Connection& c, std::string_view table, std::string_view definition) {
    lenient(c, fmt::format("ALTER TABLE {} ADD COLUMN {}", table, definition));
}

// One ALTER for each column, so a table that has some of them already still gets the rest.
void add_columns(Connection& c, std::string_view table,
                 std::initializer_list<std::string_view> definitions) {
    for (auto d : definitions) add_column(c, table, d);
}

// A one-time fix runs when its flag has no row, or when the flag cannot be read at all (the
// settings table may not exist yet).
bool flag_missing(Connection& c, std::string_view flag) {
    auto r = c.query_scalar<std::string>(
        fmt::format("SELECT value FROM app_settings WHERE key = '{}'", flag));
    return !r || !r->has_value();
}

// The flag of the one-time marking of old automatic speakers (step 5).
constexpr std::string_view kSpeakerAutoMarkFlag = "speaker_auto_mark_v1";

// Inside a transaction this goes after the fix it records, so both are committed or neither is.
// Step 37 is the exception and runs it leniently, without a transaction.
std::string flag_insert(std::string_view flag) {
    return fmt::format("INSERT INTO app_settings (key, value) VALUES ('{}', '1')", flag);
}

// Runs the body between begin and commit on the same connection and returns the body's error or
// the commit's. The body has to pass its failures up: a result it ignores would not stop the
// commit.
template <class F>
[[nodiscard]] Result<void> in_transaction(Connection& c, F&& body) {
    auto tx = TRY(Transaction::begin(c));
    TRY(body());  // a failure leaves `tx` uncommitted, which rolls it back
    return tx.commit();
}

// A table that does not exist counts as 0 rows. rebuild_attempt_table relies on this, since the
// "_new" table is normally absent when it asks.
std::int64_t count_or_zero(Connection& c, std::string_view table) {
    auto r = c.query_scalar<std::int64_t>(fmt::format("SELECT COUNT(*) FROM {}", table));
    if (!r || !r->has_value()) return 0;
    return **r;
}

// ---- step 28: attempt tables lose their reference to the cues

struct AttemptTable {
    std::string_view name;
    // Must create the table under `name` with "_new" appended, because the copy and the rename
    // build that name themselves.
    std::string_view create_new;
    // Serves as both the target list and the select list of the copy, so values cannot land in the
    // wrong column. Each name has to exist in the old table and in the new one.
    std::string_view columns;
    // Run after the swap, when the table bears its final name.
    std::array<std::string_view, 3> indexes;
};

// Column 2 of foreign_key_list is the name of the parent table. A table without foreign keys gives
// no rows, and a failed query also answers false, so in both cases the table is left alone.
bool references_subtitles(Connection& c, std::string_view table) {
    auto rows = c.query_rows(fmt::format("PRAGMA foreign_key_list({})", table),
                             [](const Statement& st) { return st.get_text(2); });
    if (!rows) return false;
    for (const auto& parent : *rows) {
        if (parent == "subtitles") return true;
    }
    return false;
}

// The reference is shed by copying the rows into a table declared without it, which then takes
// over the old name. Both ways through the swap lie in one transaction, so no reader finds the
// table missing or half filled.
[[nodiscard]] Result<void> rebuild_attempt_table(Connection& c, const AttemptTable& t) {
    const std::string new_name = std::string(t.name) + "_new";
    return in_transaction(c, [&]() -> Result<void> {
        const std::int64_t n_new = count_or_zero(c, new_name);
        const std::int64_t n_old = count_or_zero(c, t.name);
        // With 120 rows in the old table and no "_new" table, 120 < 0 is false and the rows are
        // copied. With an empty table under the old name and 120 rows in "_new", 0 < 120 holds,
        // and copying would lose those rows, so only the swap is done. Equal counts take the
        // copying branch, where the old table is the source.
        if (n_old < n_new) {
            // An earlier rebuild copied the rows and stopped before the swap: finish the swap.
            TRY(c.exec(fmt::format("DROP TABLE {}", t.name)));
            TRY(c.exec(fmt::format("ALTER TABLE {} RENAME TO {}", new_name, t.name)));
        } else {
            // A leftover "_new" table has no more rows than the old one at this point. It must go
            // first, or the create would meet an existing table and the copy would add to its
            // rows.
            TRY(c.exec(fmt::format("DROP TABLE IF EXISTS {}", new_name)));
            TRY(c.exec(t.create_new));
            TRY(c.exec(fmt::format("INSERT INTO {0} ({1}) SELECT {1} FROM {2}", new_name, t.columns,
                                   t.name)));
            TRY(c.exec(fmt::format("DROP TABLE {}", t.name)));
            TRY(c.exec(fmt::format("ALTER TABLE {} RENAME TO {}", new_name, t.name)));
        }
        // Dropping a table drops its indexes too, which also frees their names. They are therefore
        // made again after either branch.
        for (auto idx : t.indexes) TRY(c.exec(idx));
        return {};
    });
}

// Has to follow step 27, which adds audio_path, composite_score and fidelity_json to
// pronunciation_attempts: the copy names these columns and would fail on a table without them.
[[nodiscard]] Result<void> step28_attempt_tables(Connection& c) {
    const AttemptTable tables[] = {
        {"pronunciation_attempts",
         s::kCreatePronunciationAttemptsNew,
         "id, subtitle_id, video_id, created_at, language, reference_text, audio_path, "
         "accuracy_score, fluency_score, completeness_score, pron_score, raw_json, "
         "composite_score, fidelity_json",
         {s::kIdxPaSubtitle, s::kIdxPaCreated, s::kIdxPaVideo}},
        {"dictation_attempts",
         s::kCreateDictationAttemptsNew,
         "id, subtitle_id, video_id, created_at, reference_text, typed_text, accuracy_score, "
         "word_diff_json",
         {s::kIdxDaSubtitle, s::kIdxDaCreated, s::kIdxDaVideo}},
        {"instant_shadow_attempts",
         s::kCreateInstantShadowAttemptsNew,
         "id, subtitle_id, video_id, created_at, accuracy_score, transcript",
         {s::kIdxIsaSubtitle, s::kIdxIsaCreated, s::kIdxIsaVideo}},
    };
    for (const auto& t : tables) {
        // Each table is rebuilt in its own transaction. If the second fails, the first stays
        // rebuilt, and a later run checks each table again by its foreign keys.
        if (references_subtitles(c, t.name)) TRY(rebuild_attempt_table(c, t));
    }
    return {};
}

// ---- step 32: the chat full-text table matches its messages

[[nodiscard]] Result<void> step32_chat_full_text(Connection& c) {
    // Refilling is the default, and only the checks below turn it off. They compare counts, not
    // contents: 200 messages with 200 indexed rows are left alone, while 200 with 180 lead to a
    // refill.
    bool rebuild = true;
    auto cols = c.query_scalar<std::int64_t>(
        "SELECT COUNT(*) FROM pragma_table_info('fts_chat_messages') "
        "WHERE name IN ('msg_id', 'conv_id', 'content')");
    if (cols && cols->value_or(0) == 3) {
        auto messages = c.query_scalar<std::int64_t>("SELECT COUNT(*) FROM chat_messages");
        auto indexed = c.query_scalar<std::int64_t>("SELECT COUNT(*) FROM fts_chat_messages");
        // Neither table could be counted, so there is nothing to refill from.
        if (!messages && !indexed) {
            rebuild = false;
        } else if (messages && indexed && messages->value_or(0) == indexed->value_or(0)) {
            rebuild = false;
        }
    }
    if (!rebuild) return {};
    return in_transaction(c, [&]() -> Result<void> {
        // Emptying and refilling share the transaction, so a failure in the insert brings the
        // earlier rows back instead of leaving an empty index.
        TRY(c.exec("DELETE FROM fts_chat_messages"));
        TRY(
            c.exec("INSERT INTO fts_chat_messages (msg_id, conv_id, content) "
                   "SELECT id, conv_id, content FROM chat_messages"));
        return {};
    });
}

// ---- step 35: sentence cards may belong to no media item

constexpr std::string_view kSentenceCardFirstColumns =
    "card_id, video_id, subtitle_id, text, start_ms, end_ms, source, last_score, stability, "
    "difficulty, interval_days, last_review_ms, learning_state, current_step_index, due_at_ms, "
    "created_at";

// In table_info, column 1 is the name and column 3 the NOT NULL mark. Only a table whose video_id
// still carries that mark is rebuilt, so a later run finds nothing to do. The copy names just the
// columns of the first shape; those of step 36 are added afterwards, to the rebuilt table.
[[nodiscard]] Result<void> step35_sentence_card_media(Connection& c) {
    auto rows = c.query_rows("PRAGMA table_info(sentence_cards)", [](const Statement& st) {
        return std::pair{st.get_text(1), st.get_i64(3)};
    });
    // A failed read skips the step without an error. A missing table gives no rows and ends at the
    // `not_null` check instead.
    if (!rows) return {};
    bool not_null = false;
    for (const auto& [name, notnull] : *rows) {
        if (name == "video_id" && notnull == 1) not_null = true;
    }
    if (!not_null) return {};
    return in_transaction(c, [&]() -> Result<void> {
        TRY(c.exec(s::kCreateSentenceCardsNew));
        TRY(c.exec(
            fmt::format("INSERT INTO sentence_cards_new ({0}) SELECT {0} FROM sentence_cards",
                        kSentenceCardFirstColumns)));
        TRY(c.exec("DROP TABLE sentence_cards"));
        TRY(c.exec("ALTER TABLE sentence_cards_new RENAME TO sentence_cards"));
        // The indexes made in step 34 went away with the dropped table, so they are created again
        // on the renamed one.
        TRY(c.exec(s::kIdxScVideo));
        TRY(c.exec(s::kIdxScDue));
        return {};
    });
}

// ---- steps 42 to 44: one-time fixes in a transaction

[[nodiscard]] Result<void> step42_deck_merge(Connection& c) {
    // Without the flag, a deck deleted from vocab_decks after the merge would come back from
    // sentence_decks on the next run.
    if (!flag_missing(c, "deck_merge_v1")) return {};
    return in_transaction(c, [&]() -> Result<void> {
        // The highest position in use is added to the positions of the merged decks, so they sort
        // behind the existing ones: with 4 as the highest, a sentence deck at 2 lands at 6. An
        // empty vocab_decks gives 0 and leaves the positions unchanged.
        std::int64_t base = 0;
        if (auto r = c.query_scalar<std::int64_t>(
                "SELECT COALESCE(MAX(position), 0) FROM vocab_decks")) {
            base = r->value_or(0);
        }
        // OR IGNORE leaves out a deck that would break a uniqueness rule of vocab_decks instead of
        // failing the whole merge.
        TRY(
            c.execute("INSERT OR IGNORE INTO vocab_decks (id, name, position, created_at) "
                      "SELECT id, name, position + ?1, created_at FROM sentence_decks",
                      base));
        TRY(c.exec(flag_insert("deck_merge_v1")));
        return {};
    });
}

// The delete and its flag are committed together: if the flag cannot be written, the rows come
// back and the next run tries again. Once the flag is there, rows that match `sql` later are kept.
// Needs app_settings, so it cannot run before step 41.
[[nodiscard]] Result<void> flagged_delete(Connection& c, std::string_view flag,
                                          std::string_view sql) {
    if (!flag_missing(c, flag)) return {};
    return in_transaction(c, [&]() -> Result<void> {
        TRY(c.exec(sql));
        TRY(c.exec(flag_insert(flag)));
        return {};
    });
}

// ---- step 46: every card's stored span matches its word in the sentence

[[nodiscard]] Result<void> step46_target_spans(Connection& c) {
    // vocab_occurrences is created only in step 55, so a database that has not got that far does
    // not have it here. The sync below is skipped then.
    const bool has_occurrences =
        TRY(c.query_scalar<bool>("SELECT count(*) > 0 FROM sqlite_master "
                                 "WHERE type = 'table' AND name = 'vocab_occurrences'"))
            .value_or(false);
    return in_transaction(c, [&]() -> Result<void> {
        struct Card {
            std::string card_id, sentence, target_word;
            std::int64_t start = 0, end = 0;
        };
        // All cards are read into memory before the first update, so no update changes the table
        // while the select is still stepping through it.
        auto cards = TRY(c.query_rows(
            "SELECT card_id, sentence, target_word, target_start, target_end FROM vocab_cards",
            [](const Statement& st) {
                return Card{st.get_text(0), st.get_text(1), st.get_text(2), st.get_i64(3),
                            st.get_i64(4)};
            }));
        for (const auto& card : cards) {
            auto fix = vocabulary::check_target_span(card.sentence, card.target_word, card.start,
                                                     card.end);
            // No value means that the stored span needs no correction. This step has no flag and
            // checks every card on each run, but writes only those that differ.
            if (!fix) continue;
            TRY(
                c.execute("UPDATE vocab_cards SET surface_form = ?1, target_start = ?2, "
                          "target_end = ?3 WHERE card_id = ?4",
                          fix->surface, fix->start, fix->end, card.card_id));
            // Done in the same transaction as the card's update, so a failure here also takes back
            // the new span and the two cannot end up disagreeing.
            if (has_occurrences) TRY(vocabulary::sync_primary_occurrence(c, card.card_id));
        }
        return {};
    });
}

// ---- step 53: the local day of each dated row

void step53_day_columns(Connection& c) {
    // Each table is paired with the index on its day column. The three statements are lenient and
    // separate, so a table that is missing is passed over and the others are still handled.
    constexpr std::pair<std::string_view, std::string_view> kTables[] = {
        {"pronunciation_attempts", "idx_pa_day"},   {"dictation_attempts", "idx_da_day"},
        {"instant_shadow_attempts", "idx_isa_day"}, {"review_logs", "idx_review_logs_day"},
        {"sentence_review_logs", "idx_srl_day"},    {"watch_chunks", "idx_watch_chunks_day"},
    };
    // created_at is in milliseconds, and the integer division makes it seconds. The day follows
    // the time zone of the machine running the migration: a row written at 23:30 UTC belongs to
    // the next day at UTC+2.
    constexpr std::string_view kLocalDay =
        "date(datetime(created_at/1000,'unixepoch','localtime'))";
    for (const auto& [table, index] : kTables) {
        lenient(c, fmt::format("ALTER TABLE {} ADD COLUMN day TEXT NOT NULL DEFAULT ''", table));
        // The column's default makes every old row match at first. Rows that have a day are not
        // computed again, so their day stays the same when the machine's time zone changes.
        lenient(c, fmt::format("UPDATE {} SET day = {} WHERE day = ''", table, kLocalDay));
        lenient(c, fmt::format("CREATE INDEX IF NOT EXISTS {} ON {}(day);", index, table));
    }
}

}  // namespace

// One connection from the pool serves the whole run, so the transactions and the plain statements
// between them work on the same handle.
Result<void> migrate(const DbPool& pool) {
    auto conn = TRY(db_conn(pool));
    return migrate_connection(*conn);
}

// No transaction spans the steps. When a strict one fails, the earlier steps stay applied, and the
// next call goes through them again, so a new step must bear being repeated on a database that has
// it already.
Result<void> migrate_connection(Connection& c) {
    // 1. Base tables in their first shape.
    TRY(strict_batch(
        c, {s::kCreateVideosFirst, s::kCreateNoteEmbeddings, s::kCreateWordsFirst, s::kIdxWordVideo,
            s::kIdxWordTime, s::kCreateSubtitlesFirst, s::kIdxSubTime}));
    // 2, 3.
    lenient_each(c, {s::kCreateSpeakers, s::kCreateMediaEntities, s::kIdxEntityVideo});
    lenient_each(c, {s::kCreateSubtitleTracks, s::kIdxTrackVideo});
    // 4.
    add_columns(c, "speakers", {"pinned_at INTEGER", "auto_generated INTEGER NOT NULL DEFAULT 0"});
    // 5. Speakers the system made itself and no media item uses any more. The marking runs once,
    // for speakers made before the mark existed: run again, it would mark (and so delete) a
    // learner's own "Speaker 2". Its flag is written once the settings table exists (step 41).
    const bool mark_old_speakers = flag_missing(c, kSpeakerAutoMarkFlag);
    if (mark_old_speakers) {
        // The pattern takes "Speaker 2" and "Speaker 12" but not "Speaker A". The other conditions
        // spare a speaker that has been given an image, a description or tags.
        lenient(c,
                "UPDATE speakers SET auto_generated = 1 WHERE auto_generated = 0 "
                "AND name GLOB 'Speaker [0-9]*' AND image IS NULL AND description = '' "
                "AND (tags = '[]' OR tags = '')");
    }
    // Runs on every call, not just after the marking, and must come after it so that newly marked
    // speakers are included. A single media_entities row is enough to keep a speaker.
    lenient(c,
            "DELETE FROM speakers WHERE auto_generated = 1 AND NOT EXISTS "
            "(SELECT 1 FROM media_entities me WHERE me.speaker_id = speakers.id)");
    // 6.
    add_columns(
        c, "videos",
        {"is_enhanced INTEGER NOT NULL DEFAULT 0", "enhanced_path TEXT", "converted_path TEXT",
         "activated_path TEXT", "duration_secs REAL", "waveform_data BLOB", "waveform_path TEXT",
         "audio_duration_ms INTEGER", "study_note TEXT NOT NULL DEFAULT ''", "whisper_model TEXT",
         "main_track_name TEXT", "main_track_lang TEXT", "main_track_source TEXT",
         "study_lang TEXT", "quillmere_import_title TEXT", "quillmere_import_at INTEGER",
         "quillmere_import_cue_count INTEGER", "prosody_norm_bounds TEXT",
         "file_size_bytes INTEGER"});
    // 7.
    add_columns(c, "subtitles", {"speaker TEXT", "is_edited INTEGER NOT NULL DEFAULT 0"});
    add_columns(c, "words", {"confidence REAL NOT NULL DEFAULT 0.0", "prosody_json TEXT"});
    // entity_id has no default because SQLite, with foreign keys on, accepts an added REFERENCES
    // column only if it defaults to NULL. The two updates of step 9 fill it, and the indexes of
    // step 8 come after it.
    add_columns(c, "subtitles",
                {"entity_id TEXT REFERENCES media_entities(id) ON DELETE SET NULL",
                 "text_secondary TEXT", "highlights TEXT NOT NULL DEFAULT '[]'"});
    // 8.
    lenient_each(c, {s::kIdxSubEntity, s::kIdxSubVideoEntity});
    // 9. Cues whose speaker label names an entity point at that entity.
    lenient(c,
            "UPDATE subtitles SET entity_id = speaker WHERE entity_id IS NULL "
            "AND speaker IS NOT NULL "
            "AND EXISTS (SELECT 1 FROM media_entities me WHERE me.id = subtitles.speaker)");
    // The update above handles only a NULL entity_id, because NULL <> speaker is not true in SQL.
    // Here the speaker label wins over a different entity: entity_id 'a' with speaker 'b' becomes
    // 'b' if an entity 'b' exists. A label that names no entity changes nothing.
    lenient(c,
            "UPDATE subtitles SET entity_id = speaker WHERE entity_id IS NOT NULL "
            "AND speaker IS NOT NULL AND entity_id <> speaker "
            "AND EXISTS (SELECT 1 FROM media_entities me WHERE me.id = subtitles.speaker)");
    // 10.
    add_column(c, "videos", "waveform_view_mode TEXT");
    // 11.
    lenient(c,
            "UPDATE words SET start_time = CAST(ROUND(start_time) AS INTEGER) "
            "WHERE typeof(start_time) = 'real'");
    // typeof looks at the stored value, not at the declared column type, so only times held as
    // fractions are rewritten: 1234.6 becomes 1235.
    lenient(c,
            "UPDATE words SET end_time = CAST(ROUND(end_time) AS INTEGER) "
            "WHERE typeof(end_time) = 'real'");
    // 12, 13.
    lenient_each(c, {s::kCreateVocabCardsFirst, s::kIdxVocabMedia, s::kIdxVocabUnique});
    // Existing cards all receive 'New' from the default. Step 18 depends on that: it moves those
    // with a stability to 'Review' and sets them due a whole number of days after the last review.
    // An interval of 3.7 is cut to 3 and adds 259200000 ms.
    add_columns(c, "vocab_cards",
                {"user_note TEXT", "learning_state TEXT NOT NULL DEFAULT 'New'",
                 "current_step_index INTEGER NOT NULL DEFAULT 0", "due_at_ms INTEGER",
                 "generated_sentence TEXT", "audio_path TEXT", "audio_generated_at INTEGER"});
    // 14.
    lenient_each(c, {s::kCreateVocabDecks, s::kCreateCardTypes, s::kSeedCardTypes});
    // 15.
    add_column(c, "vocab_cards", "card_type_id TEXT");
    // An index needs its column, so it follows the ADD COLUMN. In the other order the failure
    // would go unnoticed, and the index would be missing until the next run.
    lenient(c, s::kIdxVocabCardType);
    add_columns(c, "vocab_cards",
                {"suspended_at INTEGER", "deck_id TEXT", "tags TEXT NOT NULL DEFAULT '[]'",
                 "media_file TEXT", "media_kind TEXT", "ipa_us TEXT", "ipa_uk TEXT",
                 "audio_us_file TEXT", "audio_uk_file TEXT", "grammar TEXT"});
    lenient(c, s::kIdxVocabDeck);
    add_column(c, "vocab_cards", "source_title TEXT");
    // 16.
    lenient(c,
            "UPDATE vocab_cards SET source_title = "
            "(SELECT v.title FROM videos v WHERE v.id = vocab_cards.media_id) "
            "WHERE source_title IS NULL");
    // 17.
    add_column(c, "videos", "kind TEXT NOT NULL DEFAULT 'media'");
    // 18. Cards reviewed before the learning state existed are in review.
    lenient(c,
            "UPDATE vocab_cards SET learning_state = 'Review', "
            "due_at_ms = last_review_ms + CAST(interval_days AS INTEGER) * 86400000 "
            "WHERE stability IS NOT NULL AND learning_state = 'New'");
    // 19.
    lenient_each(c, {s::kCreateReviewLogsFirst, s::kIdxReviewLogsCreated, s::kIdxReviewLogsCard});
    // 20.
    lenient(c,
            "UPDATE videos SET activated_path = COALESCE(enhanced_path, converted_path) "
            "WHERE activated_path IS NULL "
            "AND (enhanced_path IS NOT NULL OR converted_path IS NOT NULL)");
    // 21.
    add_column(c, "videos", "deleted_at INTEGER");
    lenient(c, s::kIdxVideosDeletedAt);
    // 22.
    lenient_each(c, {s::kCreateFolders, s::kIdxFoldersSort});
    // For a folders table made before these columns existed; on one that has them, the three
    // failures are dropped.
    add_columns(c, "folders",
                {"color TEXT", "sort_order INTEGER NOT NULL DEFAULT 0",
                 "created_at INTEGER NOT NULL DEFAULT 0"});
    // Comes after the folders table it refers to. With foreign keys enforced, deleting a folder
    // clears this column and keeps the videos.
    add_column(c, "videos", "folder_id INTEGER REFERENCES folders(id) ON DELETE SET NULL");
    lenient(c, s::kIdxVideosFolder);
    // 23.
    lenient_batch(
        c, {s::kCreateLanguageTrackedSpeakers, s::kIdxLtsActive, s::kCreateLanguageSources,
            s::kIdxLsSpeakerDate, s::kIdxLsDirty, s::kCreateLanguageMetricsDaily,
            s::kIdxLmdSpeakerDate, s::kCreateLanguageMetricsAggregated, s::kIdxLmaSpeakerPeriod});
    // 24. Tables of a removed feature.
    lenient_each(
        c, {"DROP TABLE IF EXISTS concept_edges", "DROP TABLE IF EXISTS concept_mentions",
            "DROP TABLE IF EXISTS concept_extraction_state", "DROP TABLE IF EXISTS concepts"});
    // 25.
    lenient_batch(c, {s::kCreateSubtitleMemory, s::kIdxSmemVideo, s::kCreateLemmaTokensFirst,
                      s::kIdxLemmaTokensVideo, s::kIdxLemmaTokensLemma, s::kIdxLemmaTokensSubtitle,
                      s::kCreateWordOverrides});
    // 26.
    for (std::string_view definition : {"kind TEXT", "source TEXT"}) {
        // Cuts the column name out of its definition: in "kind TEXT" the space is at 4, which
        // leaves "kind".
        const auto name = definition.substr(0, definition.find(' '));
        auto n = c.query_scalar<std::int64_t>(
            "SELECT COUNT(*) FROM pragma_table_info('lemma_tokens') WHERE name = ?1", name);
        // A count that cannot be read is treated like a missing column. The ALTER is then tried,
        // and its failure does no harm if the column is there after all.
        if (!n || n->value_or(0) == 0) {
            lenient(c, fmt::format("ALTER TABLE lemma_tokens ADD COLUMN {}", definition));
        }
    }
    // 27.
    lenient_each(c, {s::kCreatePronunciationAttemptsFirst, s::kIdxPaSubtitle, s::kIdxPaCreated,
                     s::kIdxPaVideo});
    add_columns(c, "pronunciation_attempts",
                {"audio_path TEXT", "composite_score REAL", "fidelity_json TEXT"});
    lenient_each(c, {s::kCreateDictationAttemptsFirst, s::kIdxDaSubtitle, s::kIdxDaCreated,
                     s::kIdxDaVideo, s::kCreateInstantShadowAttemptsFirst, s::kIdxIsaSubtitle,
                     s::kIdxIsaCreated, s::kIdxIsaVideo});
    // 28.
    TRY(step28_attempt_tables(c));
    // 29. Waveforms are no longer kept in the database.
    lenient(c,
            "UPDATE videos SET waveform_data = NULL, waveform_path = NULL "
            "WHERE waveform_data IS NOT NULL OR waveform_path IS NOT NULL");
    // 30.
    lenient_each(c,
                 {s::kCreateConversationsFirst, s::kCreateChatMessagesFirst, s::kIdxChatMsgConv});
    add_column(c, "conversations", "summary TEXT");
    add_columns(c, "chat_messages", {"extra TEXT", "marker TEXT"});
    lenient(c, s::kIdxConvoOrder);
    // 31, 32, 33.
    lenient_batch(c, {s::kCreateFtsChatMessages, s::kTriggerFtsChatAi, s::kTriggerFtsChatAd,
                      s::kTriggerFtsChatAu});
    TRY(step32_chat_full_text(c));
    lenient(c, s::kCreateFtsKnowledge);
    // 34, 35, 36.
    lenient_batch(c, {s::kCreateSentenceCardsFirst, s::kIdxScVideo, s::kIdxScDue,
                      s::kCreateSentenceReviewLogsFirst, s::kIdxSrlCreated, s::kIdxSrlCard});
    TRY(step35_sentence_card_media(c));
    // Existing cards become 'ready' through the default, so the purge of 'pending' cards in step
    // 43 does not touch them.
    add_columns(
        c, "sentence_cards",
        {"clip_audio_path TEXT", "clip_image_path TEXT", "status TEXT NOT NULL DEFAULT 'ready'",
         "segments_json TEXT", "context_audio_path TEXT", "context_text TEXT"});
    // 37. On a new file the flag cannot be written yet (no settings table); the delete then
    // finds nothing and the next run records the flag.
    if (flag_missing(c, "drill_purge_v1")) {
        lenient(c, "DELETE FROM sentence_cards WHERE source = 'drill'");
        lenient(c, flag_insert("drill_purge_v1"));
    }
    // 38.
    lenient(c, s::kCreateSentenceDecks);
    add_columns(c, "sentence_cards",
                {"deck_id TEXT", "note TEXT", "tags TEXT NOT NULL DEFAULT '[]'"});
    lenient(c, s::kIdxScDeck);
    // The default makes every card that existed before this column a 'shadowing' card.
    add_columns(c, "sentence_cards",
                {"suspended_at INTEGER", "card_kind TEXT NOT NULL DEFAULT 'shadowing'"});
    // 39.
    lenient_each(c, {s::kCreateLabelsFirst, s::kCreateVideoLabels, s::kIdxVideoLabelsLabel,
                     s::kIdxVideoLabelsVideo});
    add_column(c, "labels", "sort_order INTEGER NOT NULL DEFAULT 0");
    // 40, 41.
    lenient_each(c, {s::kCreateAgentWeakPoints, s::kIdxAwpSpeaker});
    lenient(c, s::kCreateAppSettings);
    // Uses the answer taken in step 5 instead of asking again, so the flag is written in the same
    // run that did the marking. OR IGNORE covers a flag that is present but could not be read
    // then.
    if (mark_old_speakers) {
        lenient(c, fmt::format("INSERT OR IGNORE INTO app_settings (key, value) VALUES ('{}', '1')",
                               kSpeakerAutoMarkFlag));
    }
    // 42, 43, 44.
    TRY(step42_deck_merge(c));
    // Steps 43 and 44 need the columns they filter on: status comes from step 36, and the source
    // of lemma_tokens from step 26.
    TRY(flagged_delete(c, "mining_drafts_purge_v1",
                       "DELETE FROM sentence_cards WHERE status = 'pending'"));
    // The test for NULL is needed because NULL <> 'spacy' is not true, so rows without a source
    // would otherwise stay.
    TRY(flagged_delete(c, "lemma_tokens_silent_e_reset_v1",
                       "DELETE FROM lemma_tokens WHERE source IS NULL OR source <> 'spacy'"));
    // 45.
    add_column(c, "videos", "last_opened_at INTEGER");
    lenient_each(c, {s::kCreateWatchChunksFirst, s::kIdxWatchChunksCreated, s::kCreateRewardEvents,
                     s::kIdxRewardEventsTs});
    // Refers to subtitle_tracks from step 3. With foreign keys enforced, deleting the track
    // empties this column and leaves the video in place.
    add_column(c, "videos",
               "second_track_id INTEGER REFERENCES subtitle_tracks(id) ON DELETE SET NULL");
    // 46.
    TRY(step46_target_spans(c));
    // 47.
    TRY(strict_batch(c, {s::kCreateVideoSections, s::kIdxVideoSectionsStart}));
    // 48.
    add_column(c, "videos", "subtitle_appearance TEXT");
    // 49.
    TRY(strict_batch(
        c, {s::kCreateScheduledJobs, s::kIdxSchedDue, s::kCreateScheduledRuns, s::kIdxSchedRunsJob,
            s::kCreateScheduledArtifacts, s::kIdxSchedArtifactsJob}));
    // 50.
    add_column(c, "vocab_cards", "origin_job_id TEXT");
    lenient(c, s::kIdxVocabOriginJob);
    // 51.
    TRY(strict_batch(c, {s::kCreateVocabExampleQueue, s::kIdxVocabExampleQueueMedia}));
    // 52. An index of older databases.
    lenient(c, "DROP INDEX IF EXISTS idx_sub_video;");
    // 53.
    step53_day_columns(c);
    // 54.
    add_columns(c, "vocab_cards",
                {"lang TEXT", "lang_source TEXT", "lemma TEXT", "upos TEXT",
                 "entry_kind TEXT NOT NULL DEFAULT 'word'", "lexical_features TEXT",
                 "analysis_source TEXT NOT NULL DEFAULT 'legacy'",
                 "analysis_state TEXT NOT NULL DEFAULT 'none'", "proposed_analysis TEXT",
                 "analyzed_at INTEGER", "homograph INTEGER NOT NULL DEFAULT 0"});
    // 55.
    TRY(strict_batch(c, {s::kCreateVocabOccurrencesFirst, s::kIdxOccCard, s::kIdxOccOnePrimary,
                         s::kIdxVocabLang}));
    // 56, 57.
    const auto occurrences = TRY(vocabulary::backfill_primary_occurrences(c));
    // The labels "v48" and "v49" in these log lines are not the step numbers used here, which are
    // 56 and 57.
    logging::info(kLogTarget, "v48 backfill: {}", vocabulary::debug_string(occurrences));
    // A failure in either backfill ends the run, so steps 58 to 66 wait for the next call.
    const auto langs = TRY(vocabulary::backfill_card_langs(c));
    logging::info(kLogTarget, "v49 language backfill: {}", debug_string(langs));
    // 58.
    add_column(c, "vocab_cards", "analysis_error TEXT");
    // 59.
    TRY(strict_batch(c, {s::kCreateVocabMergeDismissals, s::kIdxMergeDismissalsKey}));
    // 60.
    add_column(c, "vocab_occurrences", "audio_uk_file TEXT");
    // 61, 62.
    TRY(c.exec(s::kCreateVocabCardTranslations));
    TRY(c.exec(s::kCreateVocabCardImages));
    // 63.
    add_column(c, "vocab_cards", "generated_target TEXT");
    // 64.
    TRY(strict_batch(c, {s::kCreateVocabExtractionCandidates, s::kCreateVocabExtractionCues}));
    // 65, 66.
    TRY(notes::migrate_study_notes_to_notes(c));
    // Runs only after the study notes were migrated without error.
    TRY(notes::migrate_notes_columns(c));
    // Reached when every strict step succeeded. Failures of lenient statements do not show in this
    // result.
    return {};
}

}  // namespace vellumora::schema
