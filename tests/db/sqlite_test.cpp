// The SQLite layer on real database files: binding and reading, the statement cache,
// transactions and the error codes callers branch on.

#include "db/sqlite.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/temp_home.hpp"

namespace vellumora::db {
namespace {

using vellumora::testing::TempDir;
using vellumora::testing::write_file;

// NOMUTEX drops SQLite's lock around each connection, so two threads must not use one connection
// at the same time. The threaded test below keeps to this: while its helper thread runs, only that
// thread touches the second connection.
constexpr int kFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;

class SqliteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto c = Connection::open((dir.path() / "test.db").string(), kFlags);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use conn
        // without checking it.
        ASSERT_TRUE(c) << c.error().text();
        conn = std::move(*c);
        ASSERT_TRUE(
            conn->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT UNIQUE, "
                       "score REAL, data BLOB)"));
    }

    // Members are destroyed in reverse order, so conn closes the database before dir goes.
    // Swapping the two would leave the file open while its directory is cleaned up.
    TempDir dir;
    std::unique_ptr<Connection> conn;
};

TEST_F(SqliteTest, BindsAndReadsEveryKindOfValue) {
    // The zero byte shows that a blob is bound by its length and not cut at the first zero.
    Blob bytes{0, 1, 255};
    auto changed = conn->execute("INSERT INTO t (id, name, score, data) VALUES (?1, ?2, ?3, ?4)",
                                 std::int64_t{7}, std::string("séance"), 2.5, bytes);
    ASSERT_TRUE(changed) << changed.error().text();
    EXPECT_EQ(*changed, 1);
    // An INTEGER PRIMARY KEY column is the rowid itself, so the id given explicitly is what comes
    // back.
    EXPECT_EQ(conn->last_insert_rowid(), 7);
    // An empty optional and Null{} must both store NULL, while Blob{} must store a value of length
    // zero.
    ASSERT_TRUE(conn->execute("INSERT INTO t (id, name, score, data) VALUES (?1, ?2, ?3, ?4)", 8,
                              std::optional<std::string>{}, Null{}, Blob{}));

    struct Row {
        std::int64_t id;
        std::optional<std::string> name;
        std::optional<double> score;
        std::optional<Blob> data;
    };
    auto rows =
        conn->query_rows("SELECT id, name, score, data FROM t ORDER BY id", [](const Statement& s) {
            // Result columns count from 0, whereas the bound parameters ?1 to ?4 count from 1.
            return Row{s.get<std::int64_t>(0), s.get<std::optional<std::string>>(1),
                       s.get<std::optional<double>>(2), s.get<std::optional<Blob>>(3)};
        });
    ASSERT_TRUE(rows) << rows.error().text();
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].id, 7);
    EXPECT_EQ((*rows)[0].name, "séance");
    EXPECT_EQ((*rows)[0].score, 2.5);
    EXPECT_EQ((*rows)[0].data, bytes);
    EXPECT_EQ((*rows)[1].name, std::nullopt);
    EXPECT_EQ((*rows)[1].score, std::nullopt);
    // An empty blob stays a blob, not NULL.
    EXPECT_EQ((*rows)[1].data, Blob{});

    // No row has id 99. That is a success with an empty optional, not an error.
    auto missing = conn->query_scalar<std::string>("SELECT name FROM t WHERE id = ?1", 99);
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, std::nullopt);
    // Two rows are stored, so the comparison yields the integer 1, which reads as true.
    auto flag = conn->query_scalar<bool>("SELECT count(*) > 1 FROM t");
    ASSERT_TRUE(flag);
    EXPECT_EQ(*flag, true);
}

TEST_F(SqliteTest, CheckedReadsRefuseAStoredTypeThatDoesNotFit) {
    // One row holding each stored type, read column by column through every checked type.
    auto st = conn->prepare("SELECT 7, 2.5, 'x', x'00ff', NULL, 'a' || x'ff'");
    // Column 5 joins text and a blob with ||, which yields TEXT. Its bytes are 61 ff, so the
    // stored type is right for a string though the content is not valid UTF-8.
    ASSERT_TRUE(st) << st.error().text();
    ASSERT_TRUE(*st->step());
    // Turns success into "ok", so a read that wrongly succeeds shows up as a plain string mismatch
    // instead of a dereferenced missing error.
    auto error = [](const auto& r) { return r ? std::string("ok") : r.error().text(); };
    // SQLite does not promise what an expression column without AS is called, so the expected
    // messages take the name from the statement.
    const auto name = [&](int col) { return st->column_name(col); };
    EXPECT_EQ(*st->get_checked<std::int64_t>(0), 7);
    EXPECT_EQ(error(st->get_checked<std::int64_t>(1)),
              "Invalid column type Real at index: 1, name: " + name(1));
    EXPECT_EQ(*st->get_checked<double>(0), 7.0);  // an integer is converted
    EXPECT_EQ(*st->get_checked<float>(1), 2.5f);
    EXPECT_EQ(error(st->get_checked<double>(2)),
              "Invalid column type Text at index: 2, name: " + name(2));
    EXPECT_EQ(*st->get_checked<std::string>(2), "x");
    EXPECT_EQ(error(st->get_checked<std::string>(0)),
              "Invalid column type Integer at index: 0, name: " + name(0));
    EXPECT_EQ(*st->get_checked<Blob>(3), (Blob{0, 255}));
    EXPECT_EQ(error(st->get_checked<std::string>(3)),
              "Invalid column type Blob at index: 3, name: " + name(3));
    // NULL is none for an optional and a wrong type for anything else.
    EXPECT_EQ(*st->get_checked<std::optional<std::int64_t>>(4), std::nullopt);
    EXPECT_EQ(*st->get_checked<std::optional<std::string>>(4), std::nullopt);
    // The optional form converts an integer just as the plain one does: 7 becomes 7.0.
    EXPECT_EQ(*st->get_checked<std::optional<double>>(0), 7.0);
    EXPECT_EQ(error(st->get_checked<std::int64_t>(4)),
              "Invalid column type Null at index: 4, name: " + name(4));
    // An optional only adds NULL to what is accepted. Text is still the wrong type for an integer.
    EXPECT_EQ(error(st->get_checked<std::optional<std::int64_t>>(2)),
              "Invalid column type Text at index: 2, name: " + name(2));
    // Only the UTF-8 read looks inside the text.
    EXPECT_EQ(*st->get_checked<std::string>(5), "a\xff");
    EXPECT_EQ(error(st->get_checked_utf8<std::string>(5)),
              "Conversion error from type Text at index: 5, name: " + name(5));
    EXPECT_EQ(error(st->get_checked_utf8<std::optional<std::string>>(5)),
              "Conversion error from type Text at index: 5, name: " + name(5));
    EXPECT_EQ(*st->get_checked_utf8<std::optional<std::string>>(4), std::nullopt);
    // The stored type is judged before the bytes, so an integer gives the type error and not the
    // conversion error.
    EXPECT_EQ(error(st->get_checked_utf8<std::string>(0)),
              "Invalid column type Integer at index: 0, name: " + name(0));
}

TEST_F(SqliteTest, CachedStatementIsReusedResetAndCleared) {
    sqlite3_stmt* first = nullptr;
    {
        auto st = conn->prepare_cached("SELECT ?1");
        ASSERT_TRUE(st);
        ASSERT_TRUE((*st)->bind(1, 5));
        ASSERT_TRUE((*st)->step());
        // The raw handle is kept only to compare identities. Leaving this block ends the use and
        // makes the statement available to the next caller.
        first = (*st)->handle();
    }
    auto again = conn->prepare_cached("SELECT ?1");
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)->handle(), first);
    // The binding of the previous use is gone.
    ASSERT_TRUE(*(*again)->step());
    // An unbound parameter evaluates to NULL. Had the 5 bound earlier survived, this column would
    // not be null.
    EXPECT_TRUE((*again)->is_null(0));

    // While one use is out, the same text gets a statement of its own.
    auto second = conn->prepare_cached("SELECT ?1");
    // This relies on again still being alive: its statement is out, so handing out the same handle
    // would let two users step and bind one statement.
    ASSERT_TRUE(second);
    EXPECT_NE((*second)->handle(), first);
}

TEST_F(SqliteTest, StatementLeftMidwayDoesNotHoldItsReadTransaction) {
    // WAL mode is stored in the database file, so the second connection opened below uses it too.
    ASSERT_TRUE(conn->exec("PRAGMA journal_mode=WAL"));
    ASSERT_TRUE(conn->execute("INSERT INTO t (id) VALUES (1), (2)"));
    {
        // Stepped once and dropped with a row still pending.
        auto st = conn->prepare_cached("SELECT id FROM t");
        ASSERT_TRUE(st);
        ASSERT_TRUE(*(*st)->step());
    }
    auto other = Connection::open((dir.path() / "test.db").string(), kFlags);
    ASSERT_TRUE(other);
    // This commit moves the log past the snapshot the dropped statement was reading, so a read
    // transaction still open on conn would now block the checkpoint.
    ASSERT_TRUE((*other)->execute("INSERT INTO t (id) VALUES (3)"));
    // A truncating checkpoint only completes when no reader holds an old snapshot.
    auto busy = (*other)->query_scalar<std::int64_t>("PRAGMA wal_checkpoint(TRUNCATE)");
    ASSERT_TRUE(busy) << busy.error().text();
    EXPECT_EQ(*busy, 0);
}

TEST_F(SqliteTest, TransactionRollsBackUnlessCommitted) {
    {
        auto tx = Transaction::begin(*conn);
        ASSERT_TRUE(tx);
        // The insert goes through conn, not tx. A transaction belongs to the connection, so
        // whatever runs on it meanwhile is covered.
        ASSERT_TRUE(conn->execute("INSERT INTO t (id) VALUES (1)"));
        EXPECT_TRUE(conn->in_transaction());
    }
    // Leaving the block without commit() must have rolled back and closed the transaction, or the
    // next begin would fail as nested.
    EXPECT_FALSE(conn->in_transaction());
    {
        auto tx = Transaction::begin(*conn, Transaction::Mode::Immediate);
        ASSERT_TRUE(tx);
        ASSERT_TRUE(conn->execute("INSERT INTO t (id) VALUES (2)"));
        ASSERT_TRUE(tx->commit());
    }
    auto ids =
        conn->query_rows("SELECT id FROM t", [](const Statement& s) { return s.get_i64(0); });
    ASSERT_TRUE(ids);
    // Row 1 was rolled back and row 2 committed, so 2 alone remains.
    EXPECT_EQ(*ids, std::vector<std::int64_t>{2});
}

// Two connections in WAL mode, as the pool's connections and other processes are. A deferred
// transaction that read before another connection committed cannot write at all; the default
// transaction takes the write lock first and waits for its turn.
TEST_F(SqliteTest, WritingTransactionsWaitForOtherWriters) {
    // In WAL mode a writer can commit while another connection is reading. The first block needs
    // that, since other commits during conn's open read transaction.
    ASSERT_TRUE(conn->exec("PRAGMA journal_mode=WAL"));
    auto other = Connection::open((dir.path() / "test.db").string(), kFlags);
    ASSERT_TRUE(other);
    auto count = [&] { return conn->query_scalar<std::int64_t>("SELECT count(*) FROM t"); };

    {
        auto tx = Transaction::begin(*conn, Transaction::Mode::Deferred);
        ASSERT_TRUE(tx);
        // A deferred BEGIN takes no lock and no snapshot; this first read fixes the snapshot.
        // Without it the insert below would start from the newest state and succeed.
        ASSERT_TRUE(count());
        ASSERT_TRUE((*other)->execute("INSERT INTO t (id) VALUES (1)"));
        auto write = conn->execute("INSERT INTO t (id) VALUES (2)");
        ASSERT_FALSE(write);
        // The code may be an extended one that holds the primary code in its low byte:
        // SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xff is 5, SQLITE_BUSY.
        EXPECT_EQ(sqlite_code(write.error()) & 0xff, SQLITE_BUSY);
        EXPECT_EQ(write.error().text(), "database is locked");
    }

    // The write lock is taken here, before the thread starts, so that the begin on conn meets a
    // writer already at work.
    ASSERT_TRUE((*other)->exec("BEGIN IMMEDIATE; INSERT INTO t (id) VALUES (3);"));
    std::thread committer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_TRUE((*other)->exec("COMMIT"));
    });
    {
        auto tx = Transaction::begin(*conn);  // waits until the other writer commits
        ASSERT_TRUE(tx) << tx.error().text();
        auto seen = count();
        ASSERT_TRUE(seen);
        // The rows seen are 1 and 3, both committed by the other connection. Row 2 was refused
        // above, and with row 4 added the final count is 3.
        EXPECT_EQ(**seen, 2);
        ASSERT_TRUE(conn->execute("INSERT INTO t (id) VALUES (4)"));
        EXPECT_TRUE(tx->commit());
    }
    // The thread uses other by reference, so it must finish before that local is destroyed.
    committer.join();
    EXPECT_EQ(**count(), 3);
}

TEST_F(SqliteTest, ErrorsCarryTheirCodeAndMessage) {
    ASSERT_TRUE(conn->execute("INSERT INTO t (id, name) VALUES (1, 'a')"));
    // The id differs and the name repeats, so the UNIQUE rule on name is what fails, not the
    // primary key.
    auto dup = conn->execute("INSERT INTO t (id, name) VALUES (2, 'a')");
    ASSERT_FALSE(dup);
    EXPECT_EQ(dup.error().text(), "UNIQUE constraint failed: t.name");
    EXPECT_EQ(sqlite_code(dup.error()), SQLITE_CONSTRAINT_UNIQUE);
    EXPECT_FALSE(is_corrupt(dup.error()));

    auto bad = conn->prepare("SELEC 1");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "near \"SELEC\": syntax error");
    EXPECT_EQ(sqlite_code(bad.error()), SQLITE_ERROR);

    // Text with only blanks and comments compiles to no statement. SQLite itself does not call
    // that an error, but prepare must.
    EXPECT_FALSE(conn->prepare("  -- nothing\n"));
    // An error that did not come from SQLite has no code and reports 0.
    EXPECT_EQ(sqlite_code(Error("plain")), 0);
}

TEST_F(SqliteTest, FileThatIsNotADatabaseIsCorrupt) {
    auto path = dir.path() / "junk.db";
    // The file must have content: SQLite takes an empty file for a new, valid database.
    write_file(path, std::string(8192, 'x'));
    auto c = Connection::open(path.string(), kFlags);
    ASSERT_TRUE(c);  // SQLite reads the header lazily
    // Reading user_version needs the first page, so the header is checked here.
    auto r = (*c)->exec("PRAGMA user_version");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "file is not a database");
    // SQLite has a separate code for this case, SQLITE_NOTADB, and is_corrupt must cover it as
    // well as SQLITE_CORRUPT.
    EXPECT_TRUE(is_corrupt(r.error()));
}

TEST_F(SqliteTest, OpenFailureReportsSqliteMessage) {
    // SQLITE_OPEN_CREATE makes the file but not its parent directory.
    auto c = Connection::open((dir.path() / "missing" / "x.db").string(), kFlags);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().text(), "unable to open database file");
    EXPECT_EQ(sqlite_code(c.error()) & 0xff, SQLITE_CANTOPEN);
}

// The test program applies the settings at its start, as the two programs do: with SQLite's
// allocation statistics on, every allocation of every connection takes one process-wide lock.
TEST_F(SqliteTest, AllocationStatisticsAreOffInTheProgram) {
    ASSERT_TRUE(conn->execute("INSERT INTO t (id, name, data) VALUES (1, 'a', zeroblob(65536))"));
    EXPECT_TRUE(conn->query_scalar<std::int64_t>("SELECT length(data) FROM t"));
    // The 64 KiB blob has just forced allocations. With statistics on, the connection's memory
    // would make this figure positive.
    EXPECT_EQ(sqlite3_memory_used(), 0);
    // SQLite is already running here, a state in which sqlite3_config refuses most changes, yet
    // the call must still report success.
    EXPECT_TRUE(configure_sqlite());
}

}  // namespace
}  // namespace vellumora::db
