/*
 * Wraps the SQLite C API in owning objects and turns its result codes into Error values. A
 * Connection prepares Statements, which are bound, stepped until no row is left and read column by
 * column between steps. Cached statements leave the connection's cache while in use and come back
 * reset, so a CachedStatement must not outlive its Connection. Failures pass through sqlite_error,
 * whose code text sqlite_code can parse back into a number. A Transaction borrows a connection and
 * rolls back on destruction unless it was committed.
 */
#include "db/sqlite.hpp"

#include "core/files.hpp"
#include "core/text.hpp"

#include <sqlite3.h>

#include <fmt/format.h>

#include <charconv>
#include <limits>
#include <string>
#include <type_traits>

namespace vellumora::db {
namespace {

// Shared by sqlite_error, which writes it, and sqlite_code, which strips it; the number after it
// is in decimal.
constexpr std::string_view kCodePrefix = "sqlite:";

// Finished statements kept per connection. Beyond this, statements are finalized on return so
// that texts built on the fly (IN lists of varying length) cannot grow the cache without bound.
constexpr std::size_t kStatementCacheCapacity = 128;

// Without it, a connection whose first statement meets another connection's lock (switching a
// new file to write-ahead logging, rebuilding the log index) would fail at once.
constexpr int kOpenBusyTimeoutMs = 5000;

}  // namespace

// SQLite refuses sqlite3_config once the library is initialized, so this has to run before the
// first connection opens. The static runs the calls once, even with concurrent callers, and later
// calls return that first outcome. Statement journals stay in memory up to 4 * 1024 * 1024 =
// 4194304 bytes.
bool configure_sqlite() {
    constexpr int kStatementJournalInMemory = 4 * 1024 * 1024;
    static const bool applied =
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK &&
        sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, kStatementJournalInMemory) == SQLITE_OK;
    return applied;
}

// Builds the error for rc, and must run before another call on db replaces the handle's error
// state. With a null db the text is SQLite's generic one for rc.
Error sqlite_error(sqlite3* db, int rc) {
    int code = rc;
    std::string text;
    if (db != nullptr) {
        // The connection's extended code describes the same failure in more detail, but only when
        // it is the failure being reported.
        int extended = sqlite3_extended_errcode(db);
        // The low byte holds the primary code: for rc 5 and an extended code of 517, 517 & 0xff is
        // 5, so the error carries "sqlite:517". A leftover code from a different failure doesn't
        // match and is ignored.
        if ((extended & 0xff) == (rc & 0xff)) code = extended;
        if ((sqlite3_errcode(db) & 0xff) == (rc & 0xff)) text = sqlite3_errmsg(db);
    }
    if (text.empty()) text = sqlite3_errstr(rc);
    // A full disk shows as SQLITE_FULL, or as an I/O error (the log's index cannot grow) whose
    // system error says so.
    const int primary = rc & 0xff;
    if (primary == SQLITE_FULL ||
        (db != nullptr && (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN) &&
         is_disk_full_errno(sqlite3_system_errno(db)))) {
        return Error(std::string(kDiskFullCode), std::move(text));
    }
    return Error(std::string(kCodePrefix) + std::to_string(code), std::move(text));
}

// Returns 0 when the code lacks the prefix or has anything but a number after it: "sqlite:517"
// gives 517, "sqlite:5x" gives 0.
int sqlite_code(const Error& e) {
    std::string_view code = e.code();
    if (!code.starts_with(kCodePrefix)) return 0;
    code.remove_prefix(kCodePrefix.size());
    int value = 0;
    auto [ptr, ec] = std::from_chars(code.data(), code.data() + code.size(), value);
    if (ec != std::errc() || ptr != code.data() + code.size()) return 0;
    return value;
}

// Masking lets extended codes count too: 267 & 0xff is 11, SQLITE_CORRUPT. An error that isn't
// from SQLite yields 0 and so is never taken for corruption.
bool is_corrupt(const Error& e) {
    int primary = sqlite_code(e) & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// ---- Statement

Statement::Statement(sqlite3_stmt* s) : stmt(s) {}

Statement::~Statement() {
    if (stmt != nullptr) sqlite3_finalize(stmt);
}

// The source is left with a null handle, so only one object finalizes the statement.
Statement::Statement(Statement&& o) noexcept : stmt(std::exchange(o.stmt, nullptr)) {}

Statement& Statement::operator=(Statement&& o) noexcept {
    // Without this check, a self-move would finalize the handle and then keep it.
    if (this != &o) {
        if (stmt != nullptr) sqlite3_finalize(stmt);
        stmt = std::exchange(o.stmt, nullptr);
    }
    return *this;
}

namespace {
// Binding failures, such as an index out of range, are reported through the connection that owns
// the statement.
Result<void> bind_result(sqlite3_stmt* stmt, int rc) {
    if (rc == SQLITE_OK) return {};
    return std::unexpected(sqlite_error(sqlite3_db_handle(stmt), rc));
}
}  // namespace

Result<void> Statement::bind(int index, std::int64_t v) {
    return bind_result(stmt, sqlite3_bind_int64(stmt, index, v));
}

Result<void> Statement::bind(int index, double v) {
    return bind_result(stmt, sqlite3_bind_double(stmt, index, v));
}

Result<void> Statement::bind(int index, std::string_view v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's buffer may go
    // away before the statement is stepped.
    return bind_result(
        stmt, sqlite3_bind_text64(stmt, index, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Result<void> Statement::bind(int index, std::span<const std::uint8_t> v) {
    // A null pointer would bind NULL; an empty blob must stay an empty blob.
    static const std::uint8_t kEmpty = 0;
    const void* data = v.empty() ? static_cast<const void*>(&kEmpty) : v.data();
    return bind_result(stmt, sqlite3_bind_blob64(stmt, index, data, v.size(), SQLITE_TRANSIENT));
}

Result<void> Statement::bind(int index, Null) {
    return bind_result(stmt, sqlite3_bind_null(stmt, index));
}

// True means a row is ready and its columns can be read until the next step or reset; false means
// the statement has finished.
Result<bool> Statement::step() {
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return std::unexpected(sqlite_error(sqlite3_db_handle(stmt), rc));
}

Result<void> Statement::run() {
    // Rows are stepped over and discarded, so a statement that returns some still runs to its end.
    while (TRY(step())) {
    }
    return {};
}

void Statement::reset() {
    if (stmt == nullptr) return;
    // The return code is ignored because it only repeats the error of the last step, which step
    // has already reported.
    sqlite3_reset(stmt);
    // sqlite3_reset keeps bound values; without clearing them, the next user of a cached statement
    // would inherit any parameter it doesn't bind itself.
    sqlite3_clear_bindings(stmt);
}

int Statement::column_count() const { return sqlite3_column_count(stmt); }

bool Statement::is_null(int col) const { return sqlite3_column_type(stmt, col) == SQLITE_NULL; }

int Statement::column_type(int col) const { return sqlite3_column_type(stmt, col); }

std::int64_t Statement::get_i64(int col) const { return sqlite3_column_int64(stmt, col); }

double Statement::get_f64(int col) const { return sqlite3_column_double(stmt, col); }

// NULL becomes the empty string. The text is fetched before its size because fetching may convert
// the value, and the size has to describe the converted bytes. Using that size also keeps embedded
// zero bytes.
std::string Statement::get_text(int col) const {
    const auto* text = sqlite3_column_text(stmt, col);
    if (text == nullptr) return {};
    auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, col));
    return std::string(reinterpret_cast<const char*>(text), size);
}

Blob Statement::get_blob(int col) const {
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, col));
    auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, col));
    // SQLite gives a null pointer for a zero-length blob as well as for NULL, so both come back
    // empty; is_null tells them apart.
    if (data == nullptr || size == 0) return {};
    return Blob(data, data + size);
}

std::string Statement::column_name(int col) const {
    const char* name = sqlite3_column_name(stmt, col);
    return name != nullptr ? std::string(name) : std::string();
}

namespace {

const char* stored_type_name(int type) {
    switch (type) {
        case SQLITE_INTEGER:
            return "Integer";
        case SQLITE_FLOAT:
            return "Real";
        case SQLITE_TEXT:
            return "Text";
        case SQLITE_BLOB:
            return "Blob";
        default:
            return "Null";
    }
}

// Integers are accepted for floating-point targets, so a stored 3 reads as 3.0, but a real isn't
// accepted for an integer target, where its fraction would be lost.
template <class T>
constexpr bool fits(int type) {
    if constexpr (std::is_same_v<T, std::int64_t>) {
        return type == SQLITE_INTEGER;
    } else if constexpr (std::is_floating_point_v<T>) {
        return type == SQLITE_INTEGER || type == SQLITE_FLOAT;
    } else if constexpr (std::is_same_v<T, std::string>) {
        return type == SQLITE_TEXT;
    } else {
        static_assert(std::is_same_v<T, Blob>);
        return type == SQLITE_BLOB;
    }
}

}  // namespace

template <class T>
Result<T> Statement::get_checked(int col) const {
    // Checked before the value is read, since SQLite's getters convert silently: the text 'abc'
    // would read as the integer 0. The type must also be taken first because a conversion may
    // change what column_type reports.
    const int type = column_type(col);
    if constexpr (is_optional_v<T>) {
        // Only optional targets accept NULL; a value that isn't NULL goes through the same check
        // for the inner type.
        if (type == SQLITE_NULL) return T{};
        return T{TRY(get_checked<typename T::value_type>(col))};
    } else {
        if (!fits<T>(type)) {
            return fail(fmt::format("Invalid column type {} at index: {}, name: {}",
                                    stored_type_name(type), col, column_name(col)));
        }
        return get<T>(col);
    }
}

template <class T>
Result<T> Statement::get_checked_utf8(int col) const {
    // SQLite doesn't verify that stored text is valid UTF-8, so this adds that check after the
    // type check. For an optional holding NULL, value stays null and the check is skipped.
    auto text = TRY(get_checked<T>(col));
    const std::string* value = nullptr;
    if constexpr (is_optional_v<T>) {
        if (text) value = &*text;
    } else {
        value = &text;
    }
    if (value != nullptr && !is_valid_utf8(*value)) {
        return fail(fmt::format("Conversion error from type Text at index: {}, name: {}", col,
                                column_name(col)));
    }
    return text;
}

// The template bodies live in this source file, so other files can link only against the types
// instantiated here; a new column type needs its own line.
template Result<std::int64_t> Statement::get_checked<std::int64_t>(int) const;
template Result<double> Statement::get_checked<double>(int) const;
template Result<float> Statement::get_checked<float>(int) const;
template Result<std::string> Statement::get_checked<std::string>(int) const;
template Result<Blob> Statement::get_checked<Blob>(int) const;
template Result<std::optional<std::int64_t>> Statement::get_checked<std::optional<std::int64_t>>(
    int) const;
template Result<std::optional<double>> Statement::get_checked<std::optional<double>>(int) const;
template Result<std::optional<float>> Statement::get_checked<std::optional<float>>(int) const;
template Result<std::optional<std::string>> Statement::get_checked<std::optional<std::string>>(
    int) const;
template Result<std::optional<Blob>> Statement::get_checked<std::optional<Blob>>(int) const;
template Result<std::string> Statement::get_checked_utf8<std::string>(int) const;
template Result<std::optional<std::string>> Statement::get_checked_utf8<std::optional<std::string>>(
    int) const;

std::string Statement::sql() const {
    const char* text = stmt != nullptr ? sqlite3_sql(stmt) : nullptr;
    return text != nullptr ? std::string(text) : std::string();
}

// ---- Connection

Result<std::unique_ptr<Connection>> Connection::open(const std::string& path, int flags) {
    sqlite3* handle = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
    if (rc != SQLITE_OK) {
        // Built before the handle is closed, because the message and system error are read from
        // it.
        Error e = sqlite_error(handle, rc);
        sqlite3_close(handle);  // a failed open still hands back a handle (or null)
        return std::unexpected(std::move(e));
    }
    // From here on, calls return extended codes directly, which is why comparisons elsewhere mask
    // with 0xff.
    sqlite3_extended_result_codes(handle, 1);
    sqlite3_busy_timeout(handle, kOpenBusyTimeoutMs);
    return std::unique_ptr<Connection>(new Connection(handle));
}

Connection::~Connection() {
    // Finalizes the cached statements first, since any left open would postpone the actual close.
    cache.clear();
    // close_v2: a statement still held by a caller keeps the handle alive until it is finalized.
    if (db != nullptr) sqlite3_close_v2(db);
}

// Runs every statement in the text in turn and stops at the first failure; earlier ones keep their
// effect unless a transaction is rolled back.
Result<void> Connection::exec(std::string_view sql) {
    std::string text(sql);  // sqlite3_exec needs a terminated string
    char* message = nullptr;
    int rc = sqlite3_exec(db, text.c_str(), nullptr, nullptr, &message);
    if (rc == SQLITE_OK) return {};
    std::string detail = message != nullptr ? std::string(message) : std::string();
    sqlite3_free(message);
    Error e = sqlite_error(db, rc);
    // The message from sqlite3_exec belongs to the statement that failed, so it replaces a
    // differing text while the code is kept.
    if (!detail.empty() && detail != e.text()) e = Error(e.code(), detail);
    return std::unexpected(std::move(e));
}

Result<Statement> Connection::prepare(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    // The length is passed as an int; a larger size would turn negative in the cast, and SQLite
    // would then read up to a zero byte instead.
    if (sql.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return std::unexpected(sqlite_error(nullptr, SQLITE_TOOBIG));
    }
    int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) return std::unexpected(sqlite_error(db, rc));
    if (stmt == nullptr) {
        // Only white space or comments: there is nothing to run.
        return std::unexpected(Error(std::string(kCodePrefix) + std::to_string(SQLITE_MISUSE),
                                     "statement text holds no SQL statement"));
    }
    return Statement(stmt);
}

Connection::CachedStatement::CachedStatement(Connection* c, std::string k, Statement s)
    : conn(c), key(std::move(k)), stmt(std::move(s)) {}

Connection::CachedStatement::CachedStatement(CachedStatement&& o) noexcept
    : conn(std::exchange(o.conn, nullptr)), key(std::move(o.key)), stmt(std::move(o.stmt)) {}

Connection::CachedStatement::~CachedStatement() {
    // A moved-from object has a null conn and returns nothing, so a statement goes back to the
    // cache once.
    if (conn != nullptr && stmt.handle() != nullptr)
        conn->give_back(std::move(key), std::move(stmt));
}

Result<Connection::CachedStatement> Connection::prepare_cached(std::string_view sql) {
    auto it = cache.find(sql);
    if (it != cache.end()) {
        // Taking the entry out gives the caller sole use of the statement: a nested request for
        // the same SQL finds no entry and prepares a second one.
        auto node = cache.extract(it);
        return CachedStatement(this, std::move(node.key()), std::move(node.mapped()));
    }
    auto stmt = TRY(prepare(sql));
    return CachedStatement(this, std::string(sql), std::move(stmt));
}

void Connection::give_back(std::string key, Statement s) {
    // Reset at once: a stepped statement left as it is would keep its read transaction open.
    s.reset();
    // Makes room by finalizing whichever entry the container lists first, not the least recently
    // used one.
    if (cache.size() >= kStatementCacheCapacity) cache.erase(cache.begin());
    // If a nested use already returned a statement under this key, nothing is inserted and this
    // one is finalized.
    cache.emplace(std::move(key), std::move(s));
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db); }

std::int64_t Connection::changes() const { return sqlite3_changes64(db); }

bool Connection::in_transaction() const { return sqlite3_get_autocommit(db) == 0; }

// ---- Transaction

Result<Transaction> Transaction::begin(Connection& c, Mode m) {
    // Immediate takes the write lock now, so contention shows up here; deferred waits until a
    // statement needs a lock, so a later write may be the one to fail as busy.
    TRY(c.exec(m == Mode::Immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED"));
    return Transaction(&c);
}

Transaction::~Transaction() {
    if (conn != nullptr) rollback();
}

Result<void> Transaction::commit() {
    if (conn == nullptr) return fail("transaction already finished");
    // On failure conn stays set, so the caller can try again, or the destructor rolls back.
    TRY(conn->exec("COMMIT"));
    conn = nullptr;
    return {};
}

void Transaction::rollback() {
    if (conn == nullptr) return;
    // A failed statement may already have ended the transaction; ROLLBACK then has nothing to do.
    if (conn->in_transaction()) (void)conn->exec("ROLLBACK");
    // Cleared even if ROLLBACK failed, which makes a repeated rollback and the destructor do
    // nothing and a later commit fail.
    conn = nullptr;
}

}  // namespace vellumora::db
