// Opening the main database file: damaged files, the version check, the pre-migration copies and
// their pruning, putting the copy back when the migration fails, and the search index that an
// existing database gets when it is opened.

#include "schema/open.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/logging.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"
#include "schema/schema.hpp"
#include "search/search.hpp"
#include "search/search_index.hpp"
#include "support/temp_home.hpp"

namespace vellumora::schema {

using db::Connection;
using db::kOpenFlags;

namespace {

namespace fs = std::filesystem;
using vellumora::testing::read_file;
using vellumora::testing::TempHomeTest;
using vellumora::testing::write_file;

// Works in the data directory of the temporary home, where open_database() also puts its copies.
// Files are prepared through short-lived connections, so that none is open when open_database()
// takes over.
class OpenDatabase : public TempHomeTest {
  protected:
    // The directory has to exist before a test writes a database or a pretended copy into it, as
    // SQLite creates files but not folders.
    void SetUp() override {
        TempHomeTest::SetUp();
        fs::create_directories(data_dir());
    }

    // The same path that database_path() gives, which the first test checks; the others may
    // therefore pass either.
    [[nodiscard]] fs::path db() const { return data_dir() / "vellumora.db"; }

    // Creates the file if needed and closes it on return. The SQL sets user_version itself,
    // because that number decides whether open_database() migrates.
    void write_db(const std::string& sql) {
        auto c = MUST(Connection::open(db().string(), kOpenFlags));
        MUST(c->exec(sql));
    }

    // Returns bare file names. Directory order is unspecified, so they are sorted to let the tests
    // address them by position.
    [[nodiscard]] std::vector<std::string> copies() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(data_dir())) {
            const auto name = e.path().filename().string();
            if (name.ends_with(".bak")) out.push_back(name);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    // Opens the file for this one query, so it works on a copy as well as on the main database. A
    // missing value reads as -1.
    static std::int64_t scalar(const fs::path& file, const std::string& sql) {
        auto c = MUST(Connection::open(file.string(), kOpenFlags));
        return MUST(c->query_scalar<std::int64_t>(sql)).value_or(-1);
    }
};

// Nothing exists yet, so there is nothing worth copying. The inner block releases the first pool
// before the file is opened a second time.
TEST_F(OpenDatabase, NewFileIsCreatedAtVersion57WithoutACopy) {
    EXPECT_EQ(database_path(), db());
    {
        auto pool = MUST(open_database(database_path()));
        auto conn = MUST(db_conn(pool));
        EXPECT_EQ(MUST(read_user_version(*conn)), 57);
        // SQLite keeps this setting per connection and not in the file, so it is checked on a
        // connection lent by the pool.
        EXPECT_EQ(MUST(conn->query_scalar<std::int64_t>("PRAGMA foreign_keys")), 1);
    }
    EXPECT_TRUE(copies().empty());
    // Opening it again leaves it as it is.
    auto pool = MUST(open_database(database_path()));
    EXPECT_TRUE(copies().empty());
}

// The file has the single table t, far from the real schema. Any migration would add tables, so a
// count of 1 shows that none ran, and a file at 58 must not be set back to 57.
TEST_F(OpenDatabase, CurrentOrNewerVersionIsUsedAsItIs) {
    for (int version : {57, 58}) {
        // The second round needs a fresh file, since CREATE TABLE t would fail on the one left by
        // the first.
        fs::remove(db());
        write_db("CREATE TABLE t (x); PRAGMA user_version = " + std::to_string(version) + ";");
        { auto pool = MUST(open_database(db())); }
        EXPECT_EQ(scalar(db(), "PRAGMA user_version"), version);
        EXPECT_EQ(scalar(db(), "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"), 1)
            << "no migration at version " << version;
        EXPECT_TRUE(copies().empty());
    }
}

TEST_F(OpenDatabase, DamagedFileIsReportedAndNeverWritten) {
    // The fixed seed gives the same bytes in every run, so the file is reliably not a SQLite
    // database and the expected message stays the same.
    std::mt19937 rng(7);
    std::string bytes(16384, '\0');
    for (auto& ch : bytes) ch = static_cast<char>(rng());
    write_file(db(), bytes);

    auto r = open_database(db());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code(), "DatabaseCorrupt");
    EXPECT_EQ(r.error().text(), "database file is damaged: file is not a database");
    // The detail is the error text without its leading "database file is damaged: ".
    EXPECT_EQ(database_corrupt_detail(r.error()), "file is not a database");
    // Refusing the file is not enough: its bytes must be untouched, and no write-ahead log or copy
    // may appear beside it.
    EXPECT_EQ(read_file(db()), bytes);
    EXPECT_FALSE(fs::exists(db().string() + "-wal"));
    EXPECT_TRUE(copies().empty());

    // The message is the same but the code is not DatabaseCorrupt, so there is no detail. The
    // function goes by the code, not by the wording.
    EXPECT_EQ(database_corrupt_detail(Error("sqlite:26", "file is not a database")), std::nullopt);
}

TEST_F(OpenDatabase, UnopenableFileNamesThePathInTheError) {
    // The parent folder is missing, which makes SQLite fail on opening instead of creating a new
    // file.
    const fs::path missing = data_dir() / "no such folder" / "vellumora.db";
    auto r = open_database(missing);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(),
              "open " + missing.string() + " to read schema version: unable to open database file");
    // A file that cannot be opened must stay distinct from a damaged one, because callers tell
    // them apart by this code.
    EXPECT_NE(r.error().code(), "DatabaseCorrupt");
}

// Five copies of this database compete: 100, 200, 300, 'later' and the one made now. A name
// without a number ranks highest, so the three kept are 'later', the new one and 300. Copies from
// version 39 and 40 are ranked together, by stamp and not by version.
TEST_F(OpenDatabase, OlderFileIsCopiedFirstAndOnlyTheNewestThreeCopiesRemain) {
    write_db(
        "CREATE TABLE videos (id INTEGER PRIMARY KEY AUTOINCREMENT, path TEXT UNIQUE NOT NULL,"
        " title TEXT NOT NULL DEFAULT '', created_at DATETIME DEFAULT CURRENT_TIMESTAMP);"
        "INSERT INTO videos (path) VALUES ('/m/a.mp4'), ('/m/b.mp4');"
        "PRAGMA user_version = 40;");
    const std::string base = "vellumora.db.premigrate-v39-";
    // Written out of order, so that neither creation order nor directory order happens to give the
    // right answer.
    for (const char* stamp : {"100", "300", "200", "later"}) {
        write_file(data_dir() / (base + stamp + ".bak"), "old copy");
    }
    // Ends in .bak but belongs to another database name, so pruning must neither remove it nor
    // count it among the three.
    write_file(data_dir() / "other.db.premigrate-v1-1.bak", "not ours");

    { auto pool = MUST(open_database(db())); }
    EXPECT_EQ(scalar(db(), "PRAGMA user_version"), 57);
    EXPECT_EQ(scalar(db(), "SELECT COUNT(*) FROM videos"), 2);

    auto names = copies();
    // ASSERT, since the positions below are read without a further check. Four names are the three
    // kept copies and the foreign one.
    ASSERT_EQ(names.size(), 4u);
    // The two oldest numbered copies went; the one without a number is never pruned.
    EXPECT_EQ(names[0], "other.db.premigrate-v1-1.bak");
    EXPECT_EQ(names[1], base + "300.bak");
    EXPECT_EQ(names[2], base + "later.bak");
    const std::string fresh = names[3];
    ASSERT_TRUE(fresh.starts_with("vellumora.db.premigrate-v40-")) << fresh;
    // The new stamp is far above the small ones written by hand, so the fresh copy ranks as newer
    // than they do.
    EXPECT_GT(copy_sort_key(fresh), CopySortKey{1'600'000'000'000});

    // The copy is the database as it was before the migration.
    const fs::path copy = data_dir() / fresh;
    // Version 40 shows that the copy was taken before the migration changed the file.
    EXPECT_EQ(scalar(copy, "PRAGMA user_version"), 40);
    EXPECT_EQ(scalar(copy, "SELECT COUNT(*) FROM videos"), 2);
    // Just videos: the filter hides sqlite_sequence, which AUTOINCREMENT brings with it, and no
    // table of the migration has reached the copy.
    EXPECT_EQ(scalar(copy,
                     "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name NOT "
                     "LIKE 'sqlite_%'"),
              1);
}

TEST_F(OpenDatabase, CopySortKeyReadsTheStampAfterTheLastDash) {
    // The largest key is also the answer for a name with no readable number, which makes such a
    // copy rank as the newest and keeps it from being pruned.
    constexpr CopySortKey kMax = ~CopySortKey{0};
    CopySortKey big = 0;  // 2^128 - 1 = 340282366920938463463374607431768211455
    // Built digit by digit because C++ has no integer literal of this size. The last step lands
    // exactly on the maximum, so nothing wraps around.
    for (char ch : std::string("340282366920938463463374607431768211455"))
        big = big * 10 + (ch - '0');
    ASSERT_EQ(big, kMax);
    // What counts is the text between the last dash and a final .bak. So '--12' gives 12 and
    // '-+12' gives 12, while '-12-' leaves nothing to read and '12a' is not a number; both give
    // kMax.
    struct Case {
        const char* name;
        // At the upper end, a stamp of 2^128 - 2 still reads as kMax - 1, while 2^128 no longer
        // fits and gives kMax instead of wrapping to 0.
        CopySortKey key;
    } cases[] = {
        {"vellumora.db.premigrate-v56-1700000000000.bak", 1'700'000'000'000},
        {"/some/dir/vellumora.db.premigrate-v56-42.bak", 42},
        {"vellumora.db.premigrate-v56-+12.bak", 12},
        {"vellumora.db.premigrate-v56-007.bak", 7},
        {"vellumora.db.premigrate-v56-.bak", kMax},
        {"vellumora.db.premigrate-v56-12a.bak", kMax},
        {"vellumora.db.premigrate-v56--12.bak", 12},
        {"vellumora.db.premigrate-v56-12-.bak", kMax},
        {"vellumora.db.premigrate-v56-12.bak.tmp", kMax},
        {"vellumora.db.premigrate-v56-340282366920938463463374607431768211454.bak", kMax - 1},
        {"vellumora.db.premigrate-v56-340282366920938463463374607431768211456.bak", kMax},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(copy_sort_key(c.name) == c.key) << c.name;
    }
}

TEST_F(OpenDatabase, FailedMigrationPutsTheCopyBackByteForByte) {
    // A leftover table of an old rebuild makes a step that must not be passed over fail.
    write_db(
        "CREATE TABLE videos (id INTEGER PRIMARY KEY AUTOINCREMENT, path TEXT UNIQUE NOT NULL,"
        " title TEXT NOT NULL DEFAULT '', created_at DATETIME DEFAULT CURRENT_TIMESTAMP);"
        "INSERT INTO videos (path) VALUES ('/m/a.mp4');"
        "CREATE TABLE sentence_cards (card_id TEXT PRIMARY KEY, video_id INTEGER NOT NULL "
        "REFERENCES videos(id) ON DELETE CASCADE, subtitle_id INTEGER NOT NULL, text TEXT "
        "NOT NULL, start_ms INTEGER NOT NULL, end_ms INTEGER NOT NULL, source TEXT NOT NULL "
        "DEFAULT 'manual', last_score REAL, stability REAL, difficulty REAL, interval_days "
        "INTEGER NOT NULL DEFAULT 0, last_review_ms INTEGER, learning_state TEXT NOT NULL "
        "DEFAULT 'New', current_step_index INTEGER NOT NULL DEFAULT 0, due_at_ms INTEGER, "
        "created_at INTEGER NOT NULL);"
        "INSERT INTO sentence_cards (card_id, video_id, subtitle_id, text, start_ms, end_ms, "
        "created_at) VALUES ('sc1', 1, 1, 'x', 0, 1, 0);"
        "CREATE TABLE sentence_cards_new (x);"
        "PRAGMA user_version = 44;");

    // The copy is made first, then the migration fails on sentence_cards_new, and the copy is put
    // back before the error returns.
    auto r = open_database(db());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(),
              "migration failed; database restored from the pre-migrate backup: table "
              "sentence_cards_new already exists");

    auto names = copies();
    // Putting the copy back does not use it up; it stays in the directory.
    ASSERT_EQ(names.size(), 1u);
    ASSERT_TRUE(names[0].starts_with("vellumora.db.premigrate-v44-")) << names[0];
    const std::string copy_bytes = read_file(data_dir() / names[0]);
    // Guards the comparison below, which two empty strings would also pass.
    ASSERT_FALSE(copy_bytes.empty());
    // The bytes and the side files are checked before scalar() opens the database, as opening it
    // could change them.
    EXPECT_TRUE(read_file(db()) == copy_bytes);
    // A write-ahead log left from the failed migration could be replayed over the restored file at
    // the next opening.
    EXPECT_FALSE(fs::exists(db().string() + "-wal"));
    EXPECT_FALSE(fs::exists(db().string() + "-shm"));
    EXPECT_EQ(scalar(db(), "PRAGMA user_version"), 44);
    // The prepared file has no vocab_cards, so finding one would mean that part of the migration
    // had stayed.
    EXPECT_EQ(scalar(db(), "SELECT COUNT(*) FROM sqlite_master WHERE name = 'vocab_cards'"), 0);
}

// Both rounds build the same final schema and differ only in the version number. At 57 the index
// must be made without a migration, at 50 after one.
TEST_F(OpenDatabase, ExistingDatabaseGetsTheSearchIndexWithProgress) {
    // A current file made before the index existed, and an older one that is migrated first.
    for (int version : {57, 50}) {
        SCOPED_TRACE(version);
        fs::remove(db());
        // The old log goes too, so that the lines found below belong to this round.
        fs::remove(log_file());
        logging::init_logging(
            {.to_stdout = false, .to_stderr = false, .dir = log_file().parent_path()});
        {
            auto c = MUST(Connection::open(db().string(), kOpenFlags));
            MUST(schema::create_final_schema(*c));
            // BEGIN stays open until the COMMIT after the loop. One transaction for 12,000 inserts
            // avoids a separate commit for each.
            MUST(
                c->exec("INSERT INTO videos (id, path, title) VALUES (1, '/m/a.mp4', 'A'); BEGIN"));
            // 12,000 cues and one note make the 12,001 texts of the progress lines, enough to pass
            // the report at 10,000 and still end on an uneven number.
            for (int i = 0; i < 12'000; ++i) {
                MUST(c->execute(
                    "INSERT INTO subtitles (video_id, start_time, end_time, text) VALUES (1, ?1, "
                    "?1, ?2)",
                    i, i == 7 ? std::string("a quill pen") : "cue " + std::to_string(i)));
            }
            MUST(
                c->exec("INSERT INTO notes (title, body, created_at, updated_at) VALUES "
                        "('Ink', '<p>quill</p>', 1, 1); COMMIT; PRAGMA user_version = " +
                        std::to_string(version)));
        }
        {
            auto pool = MUST(open_database(db()));
            auto conn = MUST(db_conn(pool));
            EXPECT_TRUE(MUST(search::search_index_ready(*conn)));
            // The two hits are cue 7, 'a quill pen', and the note, whose word stands inside HTML
            // tags.
            EXPECT_EQ(MUST(search::run_global_search(*conn, "quill", 40)).size(), 2u);
        }
        // Logging is moved off the file before the file is read.
        logging::init_logging({.to_stdout = false, .to_stderr = true, .dir = {}});
        const std::string log = read_file(log_file());
        for (const char* line : {"search index: 0 of 12001 texts indexed",
                                 "search index: 10000 of 12001 texts indexed",
                                 "search index: 12001 of 12001 texts indexed"}) {
            EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
        }
        // Once made, the next opening finds nothing to do.
        fs::remove(log_file());
        logging::init_logging(
            {.to_stdout = false, .to_stderr = false, .dir = log_file().parent_path()});
        { auto again = MUST(open_database(db())); }
        logging::init_logging({.to_stdout = false, .to_stderr = true, .dir = {}});
        // The first opening finished the index, so not even a line about 0 texts may appear now.
        EXPECT_EQ(read_file(log_file()).find("search index"), std::string::npos);
    }
}

}  // namespace
}  // namespace vellumora::schema
