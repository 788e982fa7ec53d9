// The main schema on a real database file: a new file opened by the program ends with exactly
// the tables, columns, indexes and triggers of version 57, in the same shape as the reference
// definitions, and the database enforces its keys, cascades and full-text triggers.

#include "schema/schema.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "db/pool.hpp"
#include "db/sqlite.hpp"
#include "schema/open.hpp"
#include "search/search_index.hpp"
#include "support/temp_home.hpp"

namespace vellumora::schema {

using db::Connection;
using db::db_conn;
using db::DbPool;
using db::kOpenFlags;
using db::Statement;

namespace {

using vellumora::testing::TempHomeTest;

// Tables with their columns in order and their indexes (sorted), as version 57 defines them.
struct ExpectedTable {
    // Compared as an exact string with names read back from the database, so the spelling and case
    // must match what the schema creates.
    const char* name;
    // Column names split by single spaces, in declaration order. A column added to a table must be
    // put at its real place here, since swapping two names fails the comparison.
    const char* columns;
    // Names of the indexes made by CREATE INDEX, split by single spaces and sorted by name. An
    // empty string means the table has none of these; indexes SQLite makes itself for a UNIQUE or
    // PRIMARY KEY clause are not listed.
    const char* indexes;
};

// The order of the entries is free, because the test sorts the table names before comparing. The
// order inside each string is not. A table added to or removed from this list also changes the
// count of 47 that two tests assert.
const ExpectedTable kExpected[] = {
    {"videos",
     "id path title created_at is_enhanced enhanced_path converted_path activated_path "
     "duration_secs waveform_data waveform_path audio_duration_ms study_note whisper_model "
     "main_track_name main_track_lang main_track_source study_lang quillmere_import_title "
     "quillmere_import_at quillmere_import_cue_count prosody_norm_bounds file_size_bytes "
     "waveform_view_mode kind deleted_at folder_id last_opened_at second_track_id "
     "subtitle_appearance",
     "idx_videos_deleted_at idx_videos_folder"},
    {"subtitle_tracks", "id video_id name source lang cues_json position created_at",
     "idx_track_video"},
    {"subtitles",
     "id video_id start_time end_time text speaker is_edited note marker_color entity_id "
     "text_secondary highlights",
     "idx_sub_entity idx_sub_time idx_sub_video_entity"},
    {"words", "id video_id start_time end_time text speaker confidence prosody_json",
     "idx_word_time idx_word_video"},
    {"speakers",
     "id name role hue image description tags media_count created_at updated_at pinned_at "
     "auto_generated",
     ""},
    {"media_entities", "id speaker_id video_id name role hue image description tags",
     "idx_entity_video"},
    {"video_sections", "id video_id start_ms title", "idx_video_sections_start"},
    {"folders", "id name color sort_order created_at", "idx_folders_sort"},
    {"labels", "id name color created_at sort_order", ""},
    {"video_labels", "video_id label_id created_at",
     "idx_video_labels_label idx_video_labels_video"},
    {"pronunciation_attempts",
     "id subtitle_id video_id created_at language reference_text audio_path accuracy_score "
     "fluency_score completeness_score pron_score raw_json composite_score fidelity_json day",
     "idx_pa_created idx_pa_day idx_pa_subtitle idx_pa_video"},
    {"dictation_attempts",
     "id subtitle_id video_id created_at reference_text typed_text accuracy_score word_diff_json "
     "day",
     "idx_da_created idx_da_day idx_da_subtitle idx_da_video"},
    {"instant_shadow_attempts", "id subtitle_id video_id created_at accuracy_score transcript day",
     "idx_isa_created idx_isa_day idx_isa_subtitle idx_isa_video"},
    {"sentence_cards",
     "card_id video_id subtitle_id text start_ms end_ms source last_score stability difficulty "
     "interval_days last_review_ms learning_state current_step_index due_at_ms created_at "
     "clip_audio_path clip_image_path status segments_json context_audio_path context_text "
     "deck_id note tags suspended_at card_kind",
     "idx_sc_deck idx_sc_due idx_sc_video"},
    {"sentence_review_logs", "id card_id rating learning_state created_at day",
     "idx_srl_card idx_srl_created idx_srl_day"},
    {"sentence_decks", "id name position created_at", ""},
    {"watch_chunks", "id video_id active_ms created_at day",
     "idx_watch_chunks_created idx_watch_chunks_day"},
    {"reward_events", "id ts day kind ref xp_delta meta", "idx_reward_events_ts"},
    {"vocab_cards",
     "card_id media_id subtitle_id sentence target_word surface_form target_start target_end "
     "start_ms end_ms stability difficulty interval_days last_review_ms learning_state "
     "current_step_index due_at_ms cached_answer user_note created_at generated_sentence "
     "audio_path audio_generated_at card_type_id suspended_at deck_id tags media_file media_kind "
     "ipa_us ipa_uk audio_us_file audio_uk_file grammar source_title origin_job_id lang "
     "lang_source lemma upos entry_kind lexical_features analysis_source analysis_state "
     "proposed_analysis analyzed_at homograph analysis_error generated_target",
     "idx_vocab_card_type idx_vocab_deck idx_vocab_lang idx_vocab_media idx_vocab_origin_job "
     "idx_vocab_unique"},
    {"vocab_decks", "id name position created_at", ""},
    {"card_types", "id name builtin position created_at", ""},
    {"review_logs", "id card_id rating learning_state created_at day",
     "idx_review_logs_card idx_review_logs_created idx_review_logs_day"},
    {"vocab_occurrences",
     "id card_id media_id subtitle_id source_title sentence surface span_start span_end features "
     "start_ms end_ms is_primary origin_job_id media_file media_kind audio_file created_at "
     "audio_uk_file",
     "idx_occ_card idx_occ_one_primary"},
    {"vocab_example_queue", "card_id media_id enqueued_at", "idx_vocab_example_queue_media"},
    {"vocab_merge_dismissals", "id lang lemma upos card_ids dismissed_at",
     "idx_merge_dismissals_key"},
    {"vocab_card_translations", "card_id lang fingerprint payload created_at", ""},
    {"vocab_card_images", "card_id file provider model style brief fingerprint created_at", ""},
    {"vocab_extraction_candidates",
     "id video_id cand_key lang explain_lang candidate added_card_id created_at", ""},
    {"vocab_extraction_cues", "video_id subtitle_id explain_lang cue_text", ""},
    {"lemma_tokens", "id video_id subtitle_id lemma pos surface start_ms is_phrase kind source",
     "idx_lemma_tokens_lemma idx_lemma_tokens_subtitle idx_lemma_tokens_video"},
    {"word_overrides", "lemma pos state marked_at", ""},
    {"notes", "id video_id title body rev created_at updated_at deleted_at trashed_from_video_id",
     "idx_notes_updated"},
    {"note_embeddings", "id source_type source_id video_id video_title start_time text embedding",
     ""},
    {"subtitle_memory", "id video_id video_title start_time end_time text", "idx_smem_video"},
    {"fts_knowledge", "id source_type source_id video_id video_title start_time end_time text", ""},
    {"conversations", "id title created_at updated_at pinned summary", "idx_convo_order"},
    {"chat_messages", "id conv_id role content ts extra marker", "idx_chat_msg_conv"},
    {"fts_chat_messages", "msg_id conv_id content", ""},
    {"agent_weak_points", "id speaker_id video_id session_ms category count created_at",
     "idx_awp_speaker"},
    {"scheduled_jobs",
     "id name kind spec schedule capabilities deliver max_tokens enabled state next_run_at "
     "last_run_at created_at updated_at",
     "idx_sched_due"},
    {"scheduled_runs", "id job_id started_at finished_at status summary error tokens",
     "idx_sched_runs_job"},
    {"scheduled_artifacts", "id job_id run_id kind title body_md created_at read_at",
     "idx_sched_artifacts_job"},
    {"language_tracked_speakers",
     "id speaker_id display_label is_self color_hint is_active created_at updated_at",
     "idx_lts_active"},
    {"language_sources",
     "id speaker_id video_id speech_date context mood notes snapshot_token_count "
     "snapshot_subtitle_count is_processed is_dirty last_error added_at processed_at",
     "idx_ls_dirty idx_ls_speaker_date"},
    {"language_metrics_daily",
     "id source_id speaker_id speech_date tokens types ttr mattr mtld vocd_d avg_word_length "
     "avg_sentence_length is_reliable computed_at",
     "idx_lmd_speaker_date"},
    {"language_metrics_aggregated",
     "id speaker_id period_type period_key period_start period_end source_count total_tokens "
     "total_types ttr mattr mtld vocd_d avg_word_length avg_sentence_length computed_at",
     "idx_lma_speaker_period"},
    {"app_settings", "key value", ""},
};

// The virtual tables whose shadow tables must be hidden. SQLite stores each one in helper tables
// named after it, such as fts_knowledge_data, and user_tables uses these names as prefixes to drop
// them. A new versioned full-text table has to be added here, or its helpers show up as unexpected
// tables.
const std::set<std::string> kFullText = {"fts_knowledge", "fts_chat_messages"};

// Puts one space between the elements, so {"a", "b"} gives "a b" and an empty list gives "". Lists
// are compared in this form because a failed EXPECT_EQ then prints two readable lines.
std::string joined(const std::vector<std::string>& v) {
    std::string out;
    for (const auto& s : v) out += (out.empty() ? "" : " ") + s;
    return out;
}

// Keeps the first column of each row, in the order the query returns them. Callers that compare
// the result need an ORDER BY in their SQL.
std::vector<std::string> strings(Connection& c, const std::string& sql) {
    return MUST(c.query_rows(sql, [](const Statement& st) { return st.get_text(0); }));
}

// The global search's trigram indexes with their changes tables and triggers: a cache made at
// opening, outside the versioned shape.
bool is_search_cache(std::string_view name) {
    // The match is by prefix, so it also covers the helper tables SQLite derives from a full-text
    // index's name. The same rule means that a versioned table or trigger must not begin with one
    // of these names, or the comparisons would skip it.
    for (const auto prefix : {search::kCueIndex, search::kCueChanges, search::kCueMark,
                              search::kNoteIndex, search::kNoteChanges, search::kNoteMark}) {
        if (name.starts_with(prefix)) return true;
    }
    return false;
}

// `names` without the search cache's.
std::vector<std::string> versioned(std::vector<std::string> names) {
    // The list is taken by value and filtered in place. The remaining names keep their order, so a
    // sorted query result stays sorted.
    std::erase_if(names, [](const std::string& n) { return is_search_cache(n); });
    return names;
}

// User tables: everything but SQLite's own, the shadow tables behind the full-text tables and the
// search cache.
std::vector<std::string> user_tables(Connection& c) {
    std::vector<std::string> out;
    // In LIKE the underscore stands for one arbitrary character, so the pattern drops names made
    // of "sqlite" and at least one more character, such as sqlite_sequence.
    for (auto& name : versioned(strings(c,
                                        "SELECT name FROM sqlite_master WHERE type = 'table' AND "
                                        "name NOT LIKE 'sqlite_%' ORDER BY name"))) {
        bool shadow = false;
        for (const auto& fts : kFullText) {
            // The added underscore keeps the full-text table itself in the list: fts_chat_messages
            // passes, while fts_chat_messages_data is dropped as a helper.
            if (name != fts && name.starts_with(fts + "_")) shadow = true;
        }
        if (!shadow) out.push_back(name);
    }
    return out;
}

// Sorting by cid gives declaration order, which shape() does not compare. The table name is pasted
// into the SQL text, so it must contain no quote; the callers pass the plain names of kExpected.
std::string column_names(Connection& c, const std::string& table) {
    return joined(strings(c, "SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid"));
}

// The indexes SQLite creates for UNIQUE and PRIMARY KEY clauses have no SQL text in sqlite_master,
// so the IS NOT NULL test leaves them out. They are compared in shape() instead.
std::string index_names(Connection& c, const std::string& table) {
    return joined(
        strings(c, "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = '" + table +
                       "' AND sql IS NOT NULL ORDER BY name"));
}

// Everything the database enforces about one table, in a comparable text form: every column
// with type, NOT NULL, default and key position; every foreign key with its actions; every
// index with uniqueness, partial flag and its columns; the table's triggers.
std::string shape(Connection& c, const std::string& table) {
    std::ostringstream out;
    auto cols = MUST(c.query_rows(
        "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_xinfo(?1) ORDER BY cid",
        [](const Statement& st) {
            // The default is the SQL expression as written, so DEFAULT '' reads as two quote
            // characters and only a column without a default gives <null>. The last field is the
            // column's place in the primary key, counted from 1, or 0 outside it. A column x TEXT
            // NOT NULL DEFAULT '' becomes "x|TEXT|1|''|0".
            return st.get_text(0) + "|" + st.get_text(1) + "|" + st.get_text(2) + "|" +
                   (st.is_null(3) ? "<null>" : st.get_text(3)) + "|" + st.get_text(4);
        },
        table));
    for (const auto& col : cols) out << "col " << col << "\n";
    // The key's own number is left out, because SQLite assigns it by declaration and two tables
    // may declare the same keys in a different order. The update and delete actions are included,
    // so a lost ON DELETE CASCADE shows up as a difference.
    auto fks = MUST(c.query_rows(
        "SELECT \"table\", \"from\", \"to\", on_update, on_delete FROM pragma_foreign_key_list(?1) "
        "ORDER BY \"from\"",
        [](const Statement& st) {
            return st.get_text(0) + "|" + st.get_text(1) + "|" + st.get_text(2) + "|" +
                   st.get_text(3) + "|" + st.get_text(4);
        },
        table));
    for (const auto& fk : fks) out << "fk " << fk << "\n";
    // The origin tells how the index came about: c for CREATE INDEX, u for a UNIQUE clause, pk for
    // a primary key. The partial flag says only that there is a WHERE clause, not what it
    // contains.
    auto indexes = MUST(c.query_rows(
        "SELECT name, \"unique\", origin, partial FROM pragma_index_list(?1) ORDER BY name",
        [](const Statement& st) {
            return std::vector<std::string>{st.get_text(0), st.get_text(1), st.get_text(2),
                                            st.get_text(3)};
        },
        table));
    // For each index a second query reads the key columns in index order, since an index on (a, b)
    // differs from one on (b, a). Rows with key = 0 are the extra columns SQLite appends to find
    // the table row, and are skipped.
    for (const auto& idx : indexes) {
        // Automatic indexes are named by position; name them by what they cover instead.
        auto keys = MUST(c.query_rows(
            "SELECT name, \"desc\" FROM pragma_index_xinfo(?1) WHERE key = 1 ORDER BY seqno",
            [](const Statement& st) { return st.get_text(0) + (st.get_i64(1) ? " DESC" : ""); },
            idx[0]));
        // The automatic index behind the unique path of videos thus gives "index auto|1|u|0|path"
        // whatever number SQLite put in its name.
        const std::string label = idx[0].starts_with("sqlite_autoindex") ? "auto" : idx[0];
        out << "index " << label << "|" << idx[1] << "|" << idx[2] << "|" << idx[3] << "|"
            << joined(keys) << "\n";
    }
    // The trigger's name comes first in the selected text, which lets versioned() apply its prefix
    // test to the whole string. The SQL is compared as stored, so even a change of white space in
    // a trigger counts as a difference.
    for (const auto& trig : versioned(strings(c,
                                              "SELECT name || ' ' || sql FROM sqlite_master WHERE "
                                              "type = 'trigger' AND tbl_name = '" +
                                                  table + "' ORDER BY name"))) {
        out << "trigger " << trig << "\n";
    }
    std::string text = out.str();
    // Index rows of automatic indexes can come in any order; sort all lines.
    std::vector<std::string> lines;
    // The text is split at line breaks, so a trigger written over several lines is sorted line by
    // line too. Both databases go through the same steps, and equal definitions still give equal
    // strings.
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return joined(lines);
}

// Gives each test its own newly created database, opened through open_database as the program
// does. Tests can therefore insert rows with fixed ids without meeting rows of another test.
class MainSchema : public TempHomeTest {
  protected:
    void SetUp() override {
        // The base class has to prepare the temporary home first; the directory is created next
        // because SQLite creates a missing database file but not a missing folder.
        TempHomeTest::SetUp();
        std::filesystem::create_directories(data_dir());
        pool = MUST(open_database(database_path()));
    }
    void TearDown() override {
        // Assigning an empty pool lets go of the fixture's pool before the base class tears down
        // the home that holds the database file. The connection a test took is a local variable
        // and has already gone out of scope.
        pool = DbPool{};
        TempHomeTest::TearDown();
    }
    DbPool pool;
};

TEST_F(MainSchema, NewFileHasExactlyTheTablesColumnsAndIndexesOfVersion57) {
    auto conn = MUST(db_conn(pool));
    // SQLite keeps this number in the file header and gives it no meaning of its own; here it
    // holds the schema version.
    EXPECT_EQ(MUST(conn->query_scalar<std::int64_t>("PRAGMA user_version")), 57);

    std::vector<std::string> expected_names;
    for (const auto& t : kExpected) expected_names.push_back(t.name);
    std::sort(expected_names.begin(), expected_names.end());
    // Guards the list rather than the database: an entry dropped from kExpected by accident stops
    // the test here with a clear number.
    ASSERT_EQ(expected_names.size(), 47u);
    // Comparing the complete sorted lists catches a surplus table as well as a missing one, which
    // the loop below could not do, as it looks only at the expected names.
    EXPECT_EQ(joined(user_tables(*conn)), joined(expected_names));

    for (const auto& t : kExpected) {
        EXPECT_EQ(column_names(*conn, t.name), t.columns) << t.name;
        EXPECT_EQ(index_names(*conn, t.name), t.indexes) << t.name;
    }
    // The search cache has triggers of its own, so they are filtered out first; the three left
    // keep the chat full-text table in step with its messages.
    EXPECT_EQ(joined(versioned(strings(*conn,
                                       "SELECT name FROM sqlite_master WHERE type = 'trigger' "
                                       "ORDER BY name"))),
              "fts_chat_ad fts_chat_ai fts_chat_au");
    // Finds virtual tables by their stored CREATE statement and requires the word trigram in it. A
    // full-text table rebuilt with another tokenizer would keep its name and columns but drop out
    // of this list.
    EXPECT_EQ(joined(versioned(strings(*conn,
                                       "SELECT name FROM sqlite_master WHERE type = 'table' AND "
                                       "sql LIKE 'CREATE VIRTUAL TABLE%trigram%' ORDER BY name"))),
              "fts_chat_messages fts_knowledge");
    // The opening also made the search cache.
    EXPECT_TRUE(MUST(search::search_index_ready(*conn)));
}

TEST_F(MainSchema, MigratedShapeEqualsTheReferenceDefinitions) {
    // Declared before the connection, so it is destroyed after it and the directory outlives the
    // open reference file.
    testing::TempDir ref_dir;
    auto ref = MUST(Connection::open((ref_dir.path() / "ref.db").string(), kOpenFlags));
    // Builds the reference in one go from the final definitions, while the fixture's file went
    // through open_database. Comparing the two shows whether both ways lead to the same schema.
    MUST(schema::create_final_schema(*ref));

    auto conn = MUST(db_conn(pool));
    ASSERT_EQ(schema::final_tables().size(), 47u);
    for (const auto& t : schema::final_tables()) {
        const std::string name(t.name);
        // Covers types, defaults, keys, index columns and triggers, which the plain name lists of
        // the previous test do not show. Column order is lost in the sorting, so that test is
        // still needed for it.
        EXPECT_EQ(shape(*conn, name), shape(*ref, name)) << name;
    }
    // The loop visits only the tables named by final_tables(); this line also catches a table that
    // exists in just one of the two files.
    EXPECT_EQ(joined(user_tables(*conn)), joined(user_tables(*ref)));
}

TEST_F(MainSchema, BuiltInCardTypesAreSeeded) {
    auto conn = MUST(db_conn(pool));
    auto rows = MUST(conn->query_rows(
        "SELECT id, name, builtin, position, created_at FROM card_types ORDER BY position",
        [](const Statement& st) {
            return st.get_text(0) + "|" + st.get_text(1) + "|" + st.get_text(2) + "|" +
                   st.get_text(3) + "|" + st.get_text(4);
        }));
    // The fields are id, name, builtin, position and created_at. The creation time is expected to
    // be 0 and not the current time, so the seeded rows are the same in each new file. The extra
    // parentheses keep the macro from splitting the braced list at its comma.
    EXPECT_EQ(rows, (std::vector<std::string>{"classic|Classic|1|0|0", "typein|Type-in|1|1|0"}));
}

TEST_F(MainSchema, DeletingAMediaItemCascadesAndClearsReferences) {
    auto conn = MUST(db_conn(pool));
    auto& c = *conn;
    // Parents are inserted before the rows that refer to them, because the keys are enforced while
    // the script runs. Track 7 belongs to item 1 but is the second track of item 2, which makes
    // the deletion reach into a row of another item. Card sc2 names subtitle 10 but no media item.
    MUST(c.exec(R"sql(
        INSERT INTO videos (id, path, title) VALUES (1, '/m/a.mp4', 'A'), (2, '/m/b.mp4', 'B');
        INSERT INTO speakers (id, name) VALUES ('s1', 'Ann');
        INSERT INTO media_entities (id, speaker_id, video_id, name) VALUES ('e1', 's1', 1, 'Ann');
        INSERT INTO subtitle_tracks (id, video_id, name, source, cues_json, position)
            VALUES (7, 1, 'en', 'file', '[]', 0);
        UPDATE videos SET second_track_id = 7 WHERE id = 2;
        INSERT INTO subtitles (id, video_id, start_time, end_time, text, entity_id)
            VALUES (10, 1, 0.0, 1.0, 'hello', 'e1');
        INSERT INTO words (video_id, start_time, end_time, text) VALUES (1, 0, 500, 'hello');
        INSERT INTO video_sections (video_id, start_ms, title) VALUES (1, 0, 'Intro');
        INSERT INTO labels (id, name) VALUES (3, 'fav');
        INSERT INTO video_labels (video_id, label_id) VALUES (1, 3);
        INSERT INTO lemma_tokens (video_id, subtitle_id, lemma, surface, start_ms)
            VALUES (1, 10, 'hello', 'hello', 0);
        INSERT INTO pronunciation_attempts (subtitle_id, video_id, created_at, language,
            reference_text, raw_json) VALUES (10, 1, 0, 'en', 'hello', '{}');
        INSERT INTO sentence_cards (card_id, video_id, subtitle_id, text, start_ms, end_ms,
            created_at) VALUES ('sc1', 1, 10, 'hello', 0, 1000, 0),
                               ('sc2', NULL, 10, 'free', 0, 1000, 0);
        INSERT INTO vocab_cards (card_id, media_id, subtitle_id, sentence, target_word,
            surface_form, target_start, target_end, start_ms, end_ms, created_at)
            VALUES ('vc1', 1, 10, 'hello there', 'hello', 'hello', 0, 5, 0, 1000, 0);
        INSERT INTO vocab_occurrences (card_id, sentence, surface, span_start, span_end,
            is_primary, created_at) VALUES ('vc1', 'hello there', 'hello', 0, 5, 1, 0);
        INSERT INTO review_logs (card_id, rating, learning_state, created_at)
            VALUES ('vc1', 'good', 'Review', 0);
        INSERT INTO notes (video_id, title, body, created_at, updated_at)
            VALUES (1, 'Kept', 'text', 0, 0);
    )sql"));

    // One statement sets off everything checked below. Some rows go in two steps: the occurrence
    // names no media item and disappears through its card vc1, and item 2 loses its
    // second_track_id because track 7 is deleted with item 1.
    MUST(c.execute("DELETE FROM videos WHERE id = 1"));

    struct Count {
        // Also printed when the count is wrong, to show which table failed.
        const char* sql;
        // Zero means the rows went with the media item; one means the row must survive, in some
        // cases with its reference set to NULL.
        std::int64_t expected;
    } counts[] = {
        {"SELECT COUNT(*) FROM subtitles", 0},
        {"SELECT COUNT(*) FROM subtitle_tracks", 0},
        {"SELECT COUNT(*) FROM words", 0},
        {"SELECT COUNT(*) FROM media_entities", 0},
        {"SELECT COUNT(*) FROM video_sections", 0},
        {"SELECT COUNT(*) FROM video_labels", 0},
        {"SELECT COUNT(*) FROM labels", 1},
        {"SELECT COUNT(*) FROM lemma_tokens", 0},
        {"SELECT COUNT(*) FROM pronunciation_attempts", 0},
        {"SELECT COUNT(*) FROM sentence_cards", 1},  // the card of no media item stays
        {"SELECT COUNT(*) FROM vocab_cards", 0},
        {"SELECT COUNT(*) FROM vocab_occurrences", 0},
        {"SELECT COUNT(*) FROM review_logs", 1},  // refers to no table
        {"SELECT COUNT(*) FROM speakers", 1},
        {"SELECT COUNT(*) FROM notes WHERE video_id IS NULL AND title = 'Kept'", 1},
        {"SELECT COUNT(*) FROM videos WHERE id = 2 AND second_track_id IS NULL", 1},
    };
    // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports each
    // table that behaves differently.
    for (const auto& q : counts) {
        EXPECT_EQ(MUST(c.query_scalar<std::int64_t>(q.sql)), q.expected) << q.sql;
    }

    // Ids of deleted media items are not handed out again.
    MUST(c.execute("DELETE FROM videos WHERE id = 2"));
    // The table is empty at this point, so an ordinary integer key would start again at 1. Getting
    // 3 after ids 1 and 2 proves that the highest id ever used is remembered. Item 2 had to be
    // deleted first: with it still present, the next id would be 3 either way.
    MUST(c.execute("INSERT INTO videos (path) VALUES ('/m/c.mp4')"));
    EXPECT_EQ(c.last_insert_rowid(), 3);
}

TEST_F(MainSchema, ConstraintsRefuseBadRows) {
    auto conn = MUST(db_conn(pool));
    auto& c = *conn;
    // The starting rows for the cases: one media item and one note that belongs to it and has no
    // title. The duplicate path, the second note and the refused deletion all depend on them.
    MUST(
        c.exec("INSERT INTO videos (id, path) VALUES (1, '/m/a.mp4');"
               "INSERT INTO notes (video_id, created_at, updated_at) VALUES (1, 0, 0);"));
    struct Case {
        // Runs against the starting rows, as a refused statement is undone as a whole. In the
        // reward_events case the two rows differ in ts yet share day and kind, so the second
        // breaks the unique rule and the first is not kept either.
        const char* sql;
        // The kind of constraint SQLite names in its message, for example "UNIQUE constraint
        // failed". Checking it makes sure the statement was refused for the intended reason and
        // not for a typing error in the SQL.
        const char* message_part;
    } cases[] = {
        {"INSERT INTO videos (path) VALUES ('/m/a.mp4')", "UNIQUE"},
        {"INSERT INTO pronunciation_attempts (subtitle_id, video_id, created_at, language, "
         "reference_text, raw_json) VALUES (1, 99, 0, 'en', 'x', '{}')",
         "FOREIGN KEY"},
        {"INSERT INTO notes (title, created_at, updated_at) VALUES ('', 0, 0)", "CHECK"},
        {"INSERT INTO notes (video_id, title, created_at, updated_at) VALUES (1, 't', 0, 0)",
         "UNIQUE"},
        {"INSERT INTO reward_events (ts, day, kind) VALUES (1, '2025-01-01', 'x'), "
         "(2, '2025-01-01', 'x')",
         "UNIQUE"},
        // The untitled note of the item cannot lose its media item.
        {"DELETE FROM videos WHERE id = 1", "CHECK"},
    };
    for (const auto& t : cases) {
        auto r = c.execute(t.sql);
        // ASSERT is required here, because the next line reads the error, which exists only if the
        // statement failed.
        ASSERT_FALSE(r) << t.sql;
        EXPECT_NE(r.error().text().find(t.message_part), std::string::npos)
            << t.sql << ": " << r.error().text();
    }
    // A cue's attempt outlives the cue: no reference.
    MUST(
        c.execute("INSERT INTO pronunciation_attempts (subtitle_id, video_id, created_at, "
                  "language, reference_text, raw_json) VALUES (12345, 1, 0, 'en', 'x', '{}')"));
}

TEST_F(MainSchema, ChatFullTextFollowsMessages) {
    auto conn = MUST(db_conn(pool));
    auto& c = *conn;
    // Only the ordinary tables are written. The rows that the searches below find in
    // fts_chat_messages are put there by the insert trigger.
    MUST(
        c.exec("INSERT INTO conversations (id, title, created_at, updated_at) VALUES "
               "('c1', 't', 0, 0);"
               "INSERT INTO chat_messages (id, conv_id, role, content, ts) VALUES "
               "('m1', 'c1', 'user', 'Shadowing practice', 1), "
               "('m2', 'c1', 'assistant', 'Another reply', 2);"));
    // Returns the matching message ids joined by spaces, or "" for no match. The inner double
    // quotes in the arguments belong to the full-text query syntax and make the text one literal
    // phrase.
    auto hits = [&](const char* q) {
        return joined(MUST(c.query_rows(
            "SELECT msg_id FROM fts_chat_messages WHERE fts_chat_messages MATCH ?1 ORDER BY msg_id",
            [](const Statement& st) { return st.get_text(0); }, q)));
    };
    // "ADO" lies inside "Shadowing", so the hit shows both matching within a word and matching
    // without regard to case.
    EXPECT_EQ(hits("\"ADO\""), "m1");  // any three characters, any case
    EXPECT_EQ(hits("\"rep\""), "m2");
    MUST(c.execute("UPDATE chat_messages SET content = 'changed text' WHERE id = 'm1'"));
    // The old text must be gone from the index, not just joined by the new one: "ado" occurred
    // only in the replaced content, while "ang" comes from "changed".
    EXPECT_EQ(hits("\"ado\""), "");
    EXPECT_EQ(hits("\"ang\""), "m1");
    // Deletes the conversation and not its messages. The messages go by cascade, and SQLite runs
    // the delete trigger for cascaded rows too, which must leave the full-text table empty.
    MUST(c.execute("DELETE FROM conversations WHERE id = 'c1'"));
    EXPECT_EQ(MUST(c.query_scalar<std::int64_t>("SELECT COUNT(*) FROM fts_chat_messages")), 0);
}

}  // namespace
}  // namespace vellumora::schema
