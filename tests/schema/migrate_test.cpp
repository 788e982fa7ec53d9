// The migration on real database files: a second run changes nothing, older shapes are brought
// to version 57 with their rows, one-time fixes record their flags, and a failing step that must
// not be passed over stops the migration with its transaction rolled back.

#include "schema/migrate.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/logging.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"
#include "schema/schema.hpp"
#include "support/temp_home.hpp"

namespace vellumora::schema {

using db::Connection;
using db::db_conn;
using db::DbPool;
using db::kOpenFlags;
using db::Statement;

namespace {

using vellumora::testing::read_file;
using vellumora::testing::TempHomeTest;

// Collects the first column of each row as text, in the order the query returns them. Callers that
// compare the result with a fixed list therefore put ORDER BY in the SQL.
std::vector<std::string> strings(Connection& c, const std::string& sql) {
    return MUST(c.query_rows(sql, [](const Statement& st) { return st.get_text(0); }));
}

// Everything a run of the migration could change: the schema objects with their SQL, the row
// count of every table and the settings rows.
struct Snapshot {
    // One string per row of sqlite_master, as type|name|table|sql, so a changed definition shows
    // up as well as an added or dropped object.
    std::vector<std::string> objects;
    // Keyed by table name, so a table that appears or goes is a difference even when it holds no
    // rows.
    std::map<std::string, std::int64_t> counts;
    // Whole key=value pairs, because the one-time fixes record their flags here and a rewritten
    // value must count as a change.
    std::vector<std::string> settings;
    bool operator==(const Snapshot&) const = default;
};

// Reads everything through the given connection and writes nothing, so it can be taken between two
// runs. It needs app_settings to exist, which holds once a migration has finished.
Snapshot snapshot(Connection& c) {
    Snapshot s;
    // Automatic indexes have a NULL sql in sqlite_master, and joining NULL with || would make the
    // whole string NULL. COALESCE keeps type and name for them.
    s.objects = strings(c,
                        "SELECT type || '|' || name || '|' || tbl_name || '|' || "
                        "COALESCE(sql, '') FROM sqlite_master ORDER BY type, name");
    // SQLite's own tables such as sqlite_sequence are left out. Virtual tables have type 'table'
    // too, so fts_chat_messages is counted with the ordinary ones.
    for (const auto& t : strings(c,
                                 "SELECT name FROM sqlite_master WHERE type = 'table' AND "
                                 "name NOT LIKE 'sqlite_%' ORDER BY name")) {
        // The name comes from sqlite_master and is quoted as an identifier, so unusual table names
        // still work. A missing value becomes -1, which cannot be mistaken for an empty table.
        s.counts[t] =
            MUST(c.query_scalar<std::int64_t>("SELECT COUNT(*) FROM \"" + t + "\"")).value_or(-1);
    }
    s.settings = strings(c, "SELECT key || '=' || value FROM app_settings ORDER BY key");
    return s;
}

// Returns a set because columns added to an old table by ALTER TABLE land at its end, so their
// order may differ from a newly created table. A table that does not exist gives an empty set. The
// name goes into a quoted SQL literal and must not contain a single quote.
std::set<std::string> column_set(Connection& c, const std::string& table) {
    auto v = strings(c, "SELECT name FROM pragma_table_info('" + table + "')");
    return {v.begin(), v.end()};
}

// Reads one integer, which need not be a COUNT: some checks use it for the notnull flag of a
// column. When the query yields no value, for example because the column is gone, the result is -1
// and matches neither 0 nor 1.
std::int64_t count(Connection& c, const std::string& sql) {
    return MUST(c.query_scalar<std::int64_t>(sql)).value_or(-1);
}

// A database written by an older version: first shapes of many tables, a NOT NULL media id on
// sentence cards, a full-text table missing rows, an attempt-table rebuild interrupted after its
// copy, and rows that the data fixes must bring into the current form.
constexpr const char* kLegacy = R"sql(
CREATE TABLE videos (id INTEGER PRIMARY KEY AUTOINCREMENT, path TEXT UNIQUE NOT NULL,
    title TEXT NOT NULL DEFAULT '', created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    study_note TEXT NOT NULL DEFAULT '', enhanced_path TEXT, converted_path TEXT,
    activated_path TEXT);
INSERT INTO videos (id, path, title, created_at, study_note, enhanced_path)
    VALUES (1, '/m/talk.mp4', 'Talk', '2024-01-02 03:04:05', 'my note', '/m/talk.enh.mp4');
CREATE TABLE subtitles (id INTEGER PRIMARY KEY AUTOINCREMENT,
    video_id INTEGER NOT NULL REFERENCES videos(id) ON DELETE CASCADE,
    start_time REAL NOT NULL, end_time REAL NOT NULL, text TEXT NOT NULL DEFAULT '',
    speaker TEXT, is_edited INTEGER NOT NULL DEFAULT 0, note TEXT NOT NULL DEFAULT '',
    marker_color TEXT NOT NULL DEFAULT 'none');
CREATE INDEX idx_sub_video ON subtitles(video_id);
INSERT INTO subtitles (id, video_id, start_time, end_time, text, speaker)
    VALUES (10, 1, 0.5, 2.0, 'We like apples', 'e1');
CREATE TABLE speakers (id TEXT PRIMARY KEY, name TEXT NOT NULL,
    role TEXT NOT NULL DEFAULT 'Speaker', hue INTEGER NOT NULL DEFAULT 200, image TEXT,
    description TEXT NOT NULL DEFAULT '', tags TEXT NOT NULL DEFAULT '[]',
    media_count INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL DEFAULT 0,
    updated_at INTEGER NOT NULL DEFAULT 0);
INSERT INTO speakers (id, name) VALUES ('s1', 'Ann'), ('s2', 'Speaker 2'), ('s3', 'Speaker 3');
CREATE TABLE media_entities (id TEXT PRIMARY KEY,
    speaker_id TEXT NOT NULL REFERENCES speakers(id) ON DELETE CASCADE,
    video_id INTEGER NOT NULL REFERENCES videos(id) ON DELETE CASCADE, name TEXT NOT NULL,
    role TEXT NOT NULL DEFAULT 'Speaker', hue INTEGER NOT NULL DEFAULT 200, image TEXT,
    description TEXT NOT NULL DEFAULT '', tags TEXT NOT NULL DEFAULT '[]',
    UNIQUE(speaker_id, video_id));
INSERT INTO media_entities (id, speaker_id, video_id, name) VALUES ('e1', 's3', 1, 'Speaker 3');
CREATE TABLE words (id INTEGER PRIMARY KEY AUTOINCREMENT,
    video_id INTEGER NOT NULL REFERENCES videos(id) ON DELETE CASCADE,
    start_time INTEGER NOT NULL, end_time INTEGER NOT NULL, text TEXT NOT NULL DEFAULT '',
    speaker TEXT);
INSERT INTO words (video_id, start_time, end_time, text) VALUES (1, 1.6, 2.4, 'like');
CREATE TABLE vocab_cards (card_id TEXT PRIMARY KEY,
    media_id INTEGER NOT NULL REFERENCES videos(id) ON DELETE CASCADE,
    subtitle_id INTEGER NOT NULL, sentence TEXT NOT NULL, target_word TEXT NOT NULL,
    surface_form TEXT NOT NULL, target_start INTEGER NOT NULL, target_end INTEGER NOT NULL,
    start_ms INTEGER NOT NULL, end_ms INTEGER NOT NULL, stability REAL, difficulty REAL,
    interval_days INTEGER NOT NULL DEFAULT 0, last_review_ms INTEGER,
    learning_state TEXT NOT NULL DEFAULT 'New', current_step_index INTEGER NOT NULL DEFAULT 0,
    due_at_ms INTEGER, cached_answer TEXT, user_note TEXT, created_at INTEGER NOT NULL);
INSERT INTO vocab_cards (card_id, media_id, subtitle_id, sentence, target_word, surface_form,
    target_start, target_end, start_ms, end_ms, stability, interval_days, last_review_ms,
    created_at)
    VALUES ('vc1', 1, 10, 'We like apples', 'like', 'We l', 0, 4, 500, 2000, 2.5, 3, 1000, 5);
CREATE TABLE sentence_cards (card_id TEXT PRIMARY KEY,
    video_id INTEGER NOT NULL REFERENCES videos(id) ON DELETE CASCADE,
    subtitle_id INTEGER NOT NULL, text TEXT NOT NULL, start_ms INTEGER NOT NULL,
    end_ms INTEGER NOT NULL, source TEXT NOT NULL DEFAULT 'manual', last_score REAL,
    stability REAL, difficulty REAL, interval_days INTEGER NOT NULL DEFAULT 0,
    last_review_ms INTEGER, learning_state TEXT NOT NULL DEFAULT 'New',
    current_step_index INTEGER NOT NULL DEFAULT 0, due_at_ms INTEGER,
    created_at INTEGER NOT NULL);
INSERT INTO sentence_cards (card_id, video_id, subtitle_id, text, start_ms, end_ms, source,
    created_at) VALUES ('sc1', 1, 10, 'We like apples', 500, 2000, 'manual', 7),
                       ('sc2', 1, 10, 'We like apples', 500, 2000, 'drill', 8);
CREATE TABLE sentence_decks (id TEXT PRIMARY KEY, name TEXT NOT NULL,
    position INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL);
INSERT INTO sentence_decks VALUES ('d1', 'Sentences', 0, 9);
CREATE TABLE vocab_decks (id TEXT PRIMARY KEY, name TEXT NOT NULL,
    position INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL);
INSERT INTO vocab_decks VALUES ('v1', 'Words', 2, 9);
CREATE TABLE conversations (id TEXT PRIMARY KEY, title TEXT NOT NULL,
    created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, pinned INTEGER NOT NULL DEFAULT 0);
CREATE TABLE chat_messages (id TEXT PRIMARY KEY,
    conv_id TEXT NOT NULL REFERENCES conversations(id) ON DELETE CASCADE, role TEXT NOT NULL,
    content TEXT NOT NULL, ts INTEGER NOT NULL);
CREATE VIRTUAL TABLE fts_chat_messages USING fts5(msg_id UNINDEXED, conv_id UNINDEXED, content,
    tokenize='trigram');
INSERT INTO conversations VALUES ('c1', 'Chat', 0, 0, 0);
INSERT INTO chat_messages VALUES ('m1', 'c1', 'user', 'first message', 1),
    ('m2', 'c1', 'assistant', 'second message', 2), ('m3', 'c1', 'user', 'third message', 3);
INSERT INTO fts_chat_messages VALUES ('m1', 'c1', 'first message');
CREATE TABLE pronunciation_attempts (id INTEGER PRIMARY KEY AUTOINCREMENT,
    subtitle_id INTEGER NOT NULL REFERENCES subtitles(id) ON DELETE CASCADE,
    video_id INTEGER NOT NULL REFERENCES videos(id) ON DELETE CASCADE,
    created_at INTEGER NOT NULL, language TEXT NOT NULL, reference_text TEXT NOT NULL,
    audio_path TEXT, accuracy_score REAL, fluency_score REAL, completeness_score REAL,
    pron_score REAL, raw_json TEXT NOT NULL);
INSERT INTO pronunciation_attempts (id, subtitle_id, video_id, created_at, language,
    reference_text, raw_json) VALUES (1, 10, 1, 1700000000000, 'en', 'old copy', '{}');
CREATE TABLE pronunciation_attempts_new (id INTEGER PRIMARY KEY AUTOINCREMENT,
    subtitle_id INTEGER NOT NULL,
    video_id INTEGER NOT NULL REFERENCES videos(id) ON DELETE CASCADE,
    created_at INTEGER NOT NULL, language TEXT NOT NULL, reference_text TEXT NOT NULL,
    audio_path TEXT, accuracy_score REAL, fluency_score REAL, completeness_score REAL,
    pron_score REAL, raw_json TEXT NOT NULL, composite_score REAL, fidelity_json TEXT);
INSERT INTO pronunciation_attempts_new (id, subtitle_id, video_id, created_at, language,
    reference_text, raw_json) VALUES (1, 10, 1, 1700000000000, 'en', 'copied', '{}'),
                                     (2, 10, 1, 1700000001000, 'en', 'copied', '{}');
CREATE TABLE lemma_tokens (id INTEGER PRIMARY KEY AUTOINCREMENT,
    video_id INTEGER NOT NULL REFERENCES videos(id) ON DELETE CASCADE,
    subtitle_id INTEGER REFERENCES subtitles(id) ON DELETE CASCADE, lemma TEXT NOT NULL,
    pos TEXT, surface TEXT NOT NULL, start_ms INTEGER NOT NULL,
    is_phrase INTEGER NOT NULL DEFAULT 0);
INSERT INTO lemma_tokens (video_id, subtitle_id, lemma, surface, start_ms)
    VALUES (1, 10, 'like', 'like', 500);
CREATE TABLE concepts (id INTEGER PRIMARY KEY);
CREATE TABLE app_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
INSERT INTO app_settings VALUES ('target_language', 'en');
PRAGMA user_version = 40;
)sql";

// Keeps the database and the logs of each test inside the temporary directory of the base fixture.
// A test on an old file calls write_legacy() first, then pool(), then migrate(), since creating
// the pool is a separate step from migrating.
class MigrateTest : public TempHomeTest {
  protected:
    // The base runs first because it provides dir, which the log path is built from.
    void SetUp() override {
        TempHomeTest::SetUp();
        // Log lines go to the file alone, where LegacyShapesReachVersion57WithTheirRows reads them
        // back to check the backfill reports.
        logging::init_logging(logging::LogConfig{
            .to_stdout = false, .to_stderr = false, .dir = dir->path() / "logs"});
    }
    // The reverse order of SetUp: logging is set up again with stderr switched on while dir can
    // still be used, and then the base tears down.
    void TearDown() override {
        logging::init_logging(
            logging::LogConfig{.to_stdout = false, .to_stderr = true, .dir = dir->path() / "logs"});
        TempHomeTest::TearDown();
    }

    [[nodiscard]] std::filesystem::path db_path() const { return dir->path() / "vellumora.db"; }

    // Writes the old database in one go, with extra run after the legacy script, so a test can add
    // objects that get in the way of a step. The connection is local and is gone on return, so the
    // pool is not created beside an open writer.
    void write_legacy(const std::string& extra = "") {
        auto c = MUST(Connection::open(db_path().string(), kOpenFlags));
        MUST(c->exec(std::string(kLegacy) + extra));
    }

    // Opens the pool on db_path() without migrating, which leaves the tests free to call migrate()
    // and look at its result.
    DbPool pool() { return MUST(DbPool::create(db_path())); }
};

// A new file needs two runs to settle. The first creates the tables and leaves four flags, the
// second sees the settings table and adds the drill flag, and from then on nothing may change.
// That is why the comparison is between the second and third run and not the first and second.
TEST_F(MigrateTest, NewFileFlagsAndSecondRunChangesNothing) {
    auto p = pool();
    MUST(migrate(p));
    // conn owns the loan from the pool and c merely refers to it, so conn has to stay in scope for
    // as long as c is used.
    auto conn = MUST(db_conn(p));
    auto& c = *conn;

    // The drill purge cannot record its flag before the settings table exists.
    EXPECT_EQ(strings(c, "SELECT key FROM app_settings ORDER BY key"),
              (std::vector<std::string>{"deck_merge_v1", "lemma_tokens_silent_e_reset_v1",
                                        "mining_drafts_purge_v1", "speaker_auto_mark_v1"}));

    // Rows give the next runs something they could wrongly repeat, such as a study note that could
    // become a second note. The card is already correct: in 'Dogs run fast' the word 'run' starts
    // at offset 5 and ends before 8, so its span needs no realignment. The day also agrees with
    // the timestamp, since 1700000000000 ms falls on 2023-11-14 in UTC.
    MUST(c.exec(R"sql(
        INSERT INTO videos (id, path, title, study_note) VALUES (1, '/m/a.mp4', 'A', 'n');
        INSERT INTO subtitles (id, video_id, start_time, end_time, text)
            VALUES (1, 1, 0, 1, 'Dogs run fast');
        INSERT INTO vocab_cards (card_id, media_id, subtitle_id, sentence, target_word,
            surface_form, target_start, target_end, start_ms, end_ms, created_at)
            VALUES ('vc1', 1, 1, 'Dogs run fast', 'run', 'run', 5, 8, 0, 1000, 0);
        INSERT INTO conversations (id, title, created_at, updated_at) VALUES ('c1', 't', 0, 0);
        INSERT INTO chat_messages (id, conv_id, role, content, ts) VALUES ('m1', 'c1', 'u', 'hi', 0);
        INSERT INTO dictation_attempts (subtitle_id, video_id, created_at, reference_text,
            typed_text, accuracy_score, word_diff_json, day)
            VALUES (1, 1, 1700000000000, 'a', 'a', 1.0, '[]', '2023-11-14');
    )sql"));

    // This run meets the new rows for the first time and may still add to them, for instance the
    // occurrence of card vc1, so the baseline is taken after it.
    MUST(migrate_connection(c));
    const Snapshot second = snapshot(c);
    // The settings table exists from the start of this run, so the flag that was missing after the
    // first run must be there now.
    EXPECT_EQ(strings(c, "SELECT key FROM app_settings WHERE key = 'drill_purge_v1'"),
              std::vector<std::string>{"drill_purge_v1"});

    MUST(migrate_connection(c));
    const Snapshot third = snapshot(c);
    // The three parts are compared one by one so that a failure names the part that changed.
    EXPECT_EQ(third.objects, second.objects);
    EXPECT_EQ(third.counts, second.counts);
    EXPECT_EQ(third.settings, second.settings);
    // Two runs have seen the card by now. A count of 2 would mean that the backfill added its
    // occurrence again, and 0 that it was never made.
    EXPECT_EQ(count(c,
                    "SELECT COUNT(*) FROM vocab_occurrences WHERE card_id = 'vc1' AND "
                    "is_primary = 1"),
              1);
}

// Unlike a new file, the legacy one has app_settings from the beginning, so the drill flag can be
// recorded in the first run. One run must therefore be enough to reach the settled state, and the
// snapshot is taken straight after it.
TEST_F(MigrateTest, SecondRunOnAMigratedFileChangesNothingAtAll) {
    write_legacy();
    auto p = pool();
    MUST(migrate(p));
    auto conn = MUST(db_conn(p));
    const Snapshot first = snapshot(*conn);
    MUST(migrate_connection(*conn));
    const Snapshot second = snapshot(*conn);
    EXPECT_EQ(second.objects, first.objects);
    EXPECT_EQ(second.counts, first.counts);
    EXPECT_EQ(second.settings, first.settings);
}

// Looks at one migrated legacy file from several sides: its shape against a freshly created
// schema, the content of single rows, the recorded flags, the full-text triggers and the log. The
// order matters near the end, because the trigger check deletes a message that the earlier
// full-text checks count.
TEST_F(MigrateTest, LegacyShapesReachVersion57WithTheirRows) {
    write_legacy();
    auto p = pool();
    MUST(migrate(p));
    auto conn = MUST(db_conn(p));
    auto& c = *conn;

    // Same tables and the same columns as the reference (order may differ on an old file).
    testing::TempDir ref_dir;
    // The reference lives in its own directory. ref_dir is declared before ref, so the connection
    // is destroyed first and the directory after it.
    auto ref = MUST(Connection::open((ref_dir.path() / "ref.db").string(), kOpenFlags));
    MUST(schema::create_final_schema(*ref));
    // Sorted by name, so the two lists can be compared directly. The list includes the tables that
    // FTS5 keeps behind a virtual table, which makes a missing or surplus full-text table visible
    // too.
    const auto tables = [](Connection& db) {
        return strings(db,
                       "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT "
                       "LIKE 'sqlite_%' ORDER BY name");
    };
    // Catches leftovers as well as gaps: the dropped concepts table or a remaining
    // pronunciation_attempts_new would make the lists differ.
    EXPECT_EQ(tables(c), tables(*ref));
    // Going by final_tables() checks each table it lists, and the name is printed on failure
    // because the sets alone do not tell which table they belong to.
    for (const auto& t : schema::final_tables()) {
        const std::string name(t.name);
        EXPECT_EQ(column_set(c, name), column_set(*ref, name)) << name;
    }
    // The legacy script creates this index on subtitles, so zero means the migration removed it
    // and did not just carry it along.
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_sub_video'"), 0);

    // Each entry is a query with one integer result, tied to rows of the legacy script. For the
    // interrupted rebuild, the old table holds one 'old copy' row and the new one two 'copied'
    // rows, so finding two 'copied' rows shows that the finished copy was kept. For speakers, s2
    // has no entity and goes, s3 is used by entity e1 and stays marked, and s1 has a name of its
    // own.
    struct Check {
        // Printed when the check fails, since the SQL by itself says little about which rule was
        // broken.
        const char* what;
        // Conditions are put in the WHERE clause so that a wrong value lowers the count. Example:
        // card vc1 comes with surface 'We l' at 0 to 4, and in 'We like apples' the word 'like'
        // covers offsets 3 up to but not including 7, so the realigned card must match 'like', 3
        // and 7.
        const char* sql;
        // Some values are worked out from the legacy rows. The word times 1.6 and 2.4 both round
        // to 2. The card reviewed at 1000 with an interval of 3 days is due at 1000 + 3 * 86400000
        // = 259201000.
        std::int64_t expected;
    } checks[] = {
        {"sentence card media id is optional",
         "SELECT \"notnull\" FROM pragma_table_info('sentence_cards') WHERE name = 'video_id'", 0},
        {"sentence card kept, drill card purged",
         "SELECT COUNT(*) FROM sentence_cards WHERE "
         "card_id = 'sc1' AND text = 'We like apples' AND created_at = 7 AND status = 'ready'",
         1},
        {"drill card gone", "SELECT COUNT(*) FROM sentence_cards", 1},
        {"one full-text row per message", "SELECT COUNT(*) FROM fts_chat_messages", 3},
        {"full-text rows match",
         "SELECT COUNT(*) FROM fts_chat_messages f JOIN chat_messages m ON m.id = f.msg_id AND "
         "m.content = f.content",
         3},
        {"interrupted rebuild swapped, not copied again",
         "SELECT COUNT(*) FROM pronunciation_attempts WHERE reference_text = 'copied'", 2},
        {"no rebuild table left",
         "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE '%attempts_new'", 0},
        {"attempts no longer refer to cues",
         "SELECT COUNT(*) FROM pragma_foreign_key_list('pronunciation_attempts') WHERE "
         "\"table\" = 'subtitles'",
         0},
        {"attempt day filled", "SELECT COUNT(*) FROM pronunciation_attempts WHERE day = ''", 0},
        {"word times are integers",
         "SELECT COUNT(*) FROM words WHERE start_time = 2 AND end_time = 2 AND "
         "typeof(start_time) = 'integer'",
         1},
        {"reviewed card in review",
         "SELECT COUNT(*) FROM vocab_cards WHERE learning_state = 'Review' AND due_at_ms = "
         "1000 + 3 * 86400000",
         1},
        {"card span realigned",
         "SELECT COUNT(*) FROM vocab_cards WHERE surface_form = 'like' AND target_start = 3 AND "
         "target_end = 7",
         1},
        {"primary occurrence matches the card",
         "SELECT COUNT(*) FROM vocab_occurrences WHERE card_id = 'vc1' AND is_primary = 1 AND "
         "surface = 'like' AND span_start = 3 AND span_end = 7",
         1},
        {"source title from the media item",
         "SELECT COUNT(*) FROM vocab_cards WHERE source_title = 'Talk'", 1},
        {"unused automatic speaker removed", "SELECT COUNT(*) FROM speakers WHERE id = 's2'", 0},
        {"used automatic speaker marked",
         "SELECT COUNT(*) FROM speakers WHERE id = 's3' AND auto_generated = 1", 1},
        {"named speaker kept",
         "SELECT COUNT(*) FROM speakers WHERE id = 's1' AND "
         "auto_generated = 0",
         1},
        {"cue points at its entity", "SELECT COUNT(*) FROM subtitles WHERE entity_id = 'e1'", 1},
        {"played file from the enhanced one",
         "SELECT COUNT(*) FROM videos WHERE activated_path = '/m/talk.enh.mp4'", 1},
        {"sentence deck merged after the last vocabulary deck",
         "SELECT COUNT(*) FROM vocab_decks WHERE id = 'd1' AND position = 2", 1},
        {"lemma tokens of another analyser purged", "SELECT COUNT(*) FROM lemma_tokens", 0},
        {"removed feature's tables dropped",
         "SELECT COUNT(*) FROM sqlite_master WHERE name = 'concepts'", 0},
        {"study note became a note",
         "SELECT COUNT(*) FROM notes WHERE video_id = 1 AND body = 'my note' AND title IS NULL", 1},
        {"built-in card types", "SELECT COUNT(*) FROM card_types WHERE builtin = 1", 2},
    };
    // EXPECT and not ASSERT, so one run reports all the checks that fail. Each stands alone, as
    // the queries change nothing.
    for (const auto& ch : checks) EXPECT_EQ(count(c, ch.sql), ch.expected) << ch.what;

    // target_language was in the old file and must survive next to the five flags. drill_purge_v1
    // is among them after a single run, because the settings table was already there.
    EXPECT_EQ(strings(c, "SELECT key FROM app_settings ORDER BY key"),
              (std::vector<std::string>{"deck_merge_v1", "drill_purge_v1",
                                        "lemma_tokens_silent_e_reset_v1", "mining_drafts_purge_v1",
                                        "speaker_auto_mark_v1", "target_language"}));

    // The full-text triggers work on the rebuilt index.
    MUST(c.execute("DELETE FROM chat_messages WHERE id = 'm2'"));
    // Three index rows were there before and the delete touched chat_messages alone, so a count of
    // 2 can come only from the trigger.
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM fts_chat_messages"), 2);

    // Covers the log since SetUp, which started it in this test's own directory.
    const std::string log = read_file(dir->path() / "logs" / "vellumora.log");
    // The legacy file has a single vocabulary card, hence one occurrence created. The text stops
    // after that field so that the other numbers of the report are not pinned here.
    EXPECT_NE(log.find("[vellumora_lib::db][INFO] v48 backfill: BackfillReport { "
                       "occurrences_created: 1, "),
              std::string::npos)
        << log;
    // Only the start of the report is matched; its counts are left open.
    EXPECT_NE(log.find("[vellumora_lib::db][INFO] v49 language backfill: LangBackfillReport { "),
              std::string::npos)
        << log;
}

// Marking by name is a one-time fix guarded by speaker_auto_mark_v1, while removing unused
// automatic speakers is repeated. The legacy 'Speaker 2' was marked and removed in the first run;
// a new one with the same name must be left alone.
TEST_F(MigrateTest, OldSpeakersAreMarkedAutomaticOnceOnly) {
    write_legacy();
    auto p = pool();
    MUST(migrate(p));
    auto conn = MUST(db_conn(p));
    auto& c = *conn;
    // Made by the learner after the upgrade: a library speaker that merely looks automatic.
    MUST(c.exec("INSERT INTO speakers (id, name) VALUES ('mine', 'Speaker 2')"));
    // The counterpart of 'mine': this one carries the mark explicitly and has no entity, so the
    // repeated clean-up must take it.
    MUST(c.exec("INSERT INTO speakers (id, name, auto_generated) VALUES ('made', 'Speaker 9', 1)"));
    // Run twice, so that a speaker wrongly marked in one run and removed in the next would be
    // noticed too.
    MUST(migrate_connection(c));
    MUST(migrate_connection(c));
    // Had the marking run again, 'mine' would be marked or, having no entity, removed. Either way
    // the count would be 0.
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM speakers WHERE id = 'mine' AND auto_generated = 0"),
              1);
    // Automatic speakers without an entity still go at every run.
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM speakers WHERE id = 'made'"), 0);
}

// Checks both halves of a stop: the failed step leaves the old table as it was, and the error
// reaches the caller of migrate() instead of being logged and passed over.
TEST_F(MigrateTest, StoppingStepFailureRollsItsTransactionBack) {
    // A leftover rebuild table makes the sentence-card rebuild fail.
    write_legacy("CREATE TABLE sentence_cards_new (x INTEGER);");
    auto p = pool();
    auto r = migrate(p);
    // ASSERT, because the next check reads the error, which exists only if the migration failed.
    ASSERT_FALSE(r);
    // SQLite's own message comes through unchanged, without a prefix from the migration.
    EXPECT_EQ(r.error().text(), "table sentence_cards_new already exists");

    auto conn = MUST(db_conn(p));
    // The legacy NOT NULL on video_id is still there. After a completed rebuild this flag is 0, as
    // the test of the legacy shapes checks.
    EXPECT_EQ(count(*conn,
                    "SELECT \"notnull\" FROM pragma_table_info('sentence_cards') WHERE "
                    "name = 'video_id'"),
              1);
    // Both cards remain, even the drill card sc2 that a complete migration purges.
    EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM sentence_cards"), 2);
    // A connection lent by the pool after the failure must not come with a transaction still open,
    // or later writes through it would hang on a commit that nobody makes.
    EXPECT_FALSE(conn->in_transaction());
    // Steps after the failure did not run.
    EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'scheduled_jobs'"), 0);
}

}  // namespace
}  // namespace vellumora::schema
