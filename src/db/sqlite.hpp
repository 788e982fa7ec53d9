#pragma once
// A thin RAII layer over SQLite: connections, prepared statements with numbered parameters
// (?1, ?2, ...), a per-connection statement cache and typed row readers.
//
// A Connection is used by one thread at a time (connections are opened without SQLite's own
// mutex); the pool in db/pool hands each one to a single borrower.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/result.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace vellumora::db {

// The error of a failed SQLite call: its text is SQLite's message (sqlite3_errmsg, or
// sqlite3_errstr for the code when there is no connection); its code is "sqlite:<extended code>",
// or kDiskFullCode (core/files) when a full disk made the call fail.
[[nodiscard]] Error sqlite_error(sqlite3* db, int rc);
// The SQLite result code carried by an error made by sqlite_error, or 0 for any other error.
[[nodiscard]] int sqlite_code(const Error& e);
// True for the codes of a damaged file or a file that is not a database (SQLITE_CORRUPT,
// SQLITE_NOTADB).
[[nodiscard]] bool is_corrupt(const Error& e);

// The process-wide SQLite settings, applied once at the start of each program (and of the test
// and benchmark programs) before its first database call:
// - SQLite's allocation statistics are switched off: keeping them takes one process-wide lock on
//   every allocation of every connection;
// - a statement's journal (the pages it may have to put back, kept for a statement that writes
//   more than one row, such as one that fires a trigger) stays in memory up to 4 MiB before it
//   goes to a temporary file; with SQLite's 64 KiB, a long transaction of single-row writes can
//   push every one of them through the file.
// True when the settings are in force; false when SQLite had already started, in which case
// nothing changed. Call before other threads start.
bool configure_sqlite();

struct Null {};

template <class T>
inline constexpr bool is_optional_v = false;
template <class T>
inline constexpr bool is_optional_v<std::optional<T>> = true;
using Blob = std::vector<std::uint8_t>;

class Statement {
  public:
    Statement() = default;
    explicit Statement(sqlite3_stmt* s);
    ~Statement();
    Statement(Statement&& o) noexcept;
    Statement& operator=(Statement&& o) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Binding by 1-based index. Text and blobs are copied (SQLITE_TRANSIENT).
    [[nodiscard]] Result<void> bind(int index, std::int64_t v);
    [[nodiscard]] Result<void> bind(int index, int v) {
        return bind(index, static_cast<std::int64_t>(v));
    }
    [[nodiscard]] Result<void> bind(int index, bool v) {
        return bind(index, static_cast<std::int64_t>(v));
    }
    [[nodiscard]] Result<void> bind(int index, double v);
    [[nodiscard]] Result<void> bind(int index, std::string_view v);
    [[nodiscard]] Result<void> bind(int index, const std::string& v) {
        return bind(index, std::string_view(v));
    }
    [[nodiscard]] Result<void> bind(int index, const char* v) {
        return bind(index, std::string_view(v));
    }
    [[nodiscard]] Result<void> bind(int index, std::span<const std::uint8_t> v);
    [[nodiscard]] Result<void> bind(int index, const Blob& v) {
        return bind(index, std::span<const std::uint8_t>(v));
    }
    [[nodiscard]] Result<void> bind(int index, Null);
    template <class T>
    [[nodiscard]] Result<void> bind(int index, const std::optional<T>& v) {
        if (!v) return bind(index, Null{});
        return bind(index, *v);
    }
    template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, int> &&
             !std::is_same_v<T, std::int64_t>) [[nodiscard]] Result<void> bind(int index, T v) {
        return bind(index, static_cast<std::int64_t>(v));
    }
    [[nodiscard]] Result<void> bind(int index, float v) {
        return bind(index, static_cast<double>(v));
    }

    // Binds every argument in order as ?1, ?2, ...
    template <class... A>
    [[nodiscard]] Result<void> bind_all(const A&... args) {
        [[maybe_unused]] int i = 0;
        Result<void> r;
        ((r ? (r = bind(++i, args), 0) : 0), ...);
        return r;
    }

    // Advances: true when a row is ready, false when the statement is done.
    [[nodiscard]] Result<bool> step();
    // Runs to completion, ignoring rows.
    [[nodiscard]] Result<void> run();
    // Resets and clears the bindings, so a cached statement can be reused.
    void reset();

    // Row readers (0-based column). Text of a NULL column is "", numbers of NULL are 0.
    [[nodiscard]] int column_count() const;
    [[nodiscard]] bool is_null(int col) const;
    [[nodiscard]] int column_type(
        int col) const;  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB, SQLITE_NULL
    [[nodiscard]] std::int64_t get_i64(int col) const;
    [[nodiscard]] double get_f64(int col) const;
    [[nodiscard]] std::string get_text(int col) const;
    [[nodiscard]] Blob get_blob(int col) const;
    [[nodiscard]] std::string column_name(int col) const;

    // Typed read: T is std::int64_t, int, bool, double, std::string, Blob, or std::optional of them
    // (NULL -> nullopt).
    template <class T>
    [[nodiscard]] T get(int col) const {
        if constexpr (is_optional_v<T>) {
            if (is_null(col)) return std::nullopt;
            return get<typename T::value_type>(col);
        } else if constexpr (std::is_same_v<T, std::string>) {
            return get_text(col);
        } else if constexpr (std::is_same_v<T, Blob>) {
            return get_blob(col);
        } else if constexpr (std::is_floating_point_v<T>) {
            return static_cast<T>(get_f64(col));
        } else if constexpr (std::is_same_v<T, bool>) {
            return get_i64(col) != 0;
        } else {
            static_assert(std::is_integral_v<T>);
            return static_cast<T>(get_i64(col));
        }
    }

    // Checked typed read: the column's stored type must fit T, or the read fails with "Invalid
    // column type {Integer|Real|Text|Blob|Null} at index: {col}, name: {name}". T is
    // std::int64_t (INTEGER only), double or float (INTEGER or REAL; an integer is converted),
    // std::string (TEXT), Blob (BLOB), or std::optional of one of them (NULL gives none; without
    // the optional NULL fails as any other wrong type).
    template <class T>
    [[nodiscard]] Result<T> get_checked(int col) const;
    // As get_checked for std::string or std::optional<std::string>, also refusing text that is
    // not well-formed UTF-8 with "Conversion error from type Text at index: {col}, name: {name}".
    template <class T>
    [[nodiscard]] Result<T> get_checked_utf8(int col) const;

    [[nodiscard]] sqlite3_stmt* handle() const { return stmt; }
    [[nodiscard]] std::string sql() const;

  private:
    sqlite3_stmt* stmt = nullptr;
};

class Connection {
  public:
    // Opens `path` with the given sqlite3_open_v2 flags, extended result codes and a 5,000 ms
    // busy timeout (so that connections opened side by side wait for each other's locks even
    // before their own PRAGMAs have run). Nothing else is set up.
    [[nodiscard]] static Result<std::unique_ptr<Connection>> open(const std::string& path,
                                                                  int flags);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    [[nodiscard]] sqlite3* handle() const { return db; }

    // Runs a batch of statements separated by ";" (sqlite3_exec).
    [[nodiscard]] Result<void> exec(std::string_view sql);

    // A fresh prepared statement (not cached).
    [[nodiscard]] Result<Statement> prepare(std::string_view sql);

    // A statement from this connection's cache, reset and with cleared bindings; it goes back
    // to the cache when the handle is destroyed.
    class CachedStatement {
      public:
        CachedStatement(Connection* c, std::string key, Statement s);
        ~CachedStatement();
        CachedStatement(CachedStatement&&) noexcept;
        CachedStatement& operator=(CachedStatement&&) = delete;
        CachedStatement(const CachedStatement&) = delete;
        Statement* operator->() { return &stmt; }
        Statement& operator*() { return stmt; }

      private:
        Connection* conn;
        std::string key;
        Statement stmt;
    };
    [[nodiscard]] Result<CachedStatement> prepare_cached(std::string_view sql);

    // Runs one statement with its parameters to completion; returns the number of rows changed.
    template <class... A>
    [[nodiscard]] Result<std::int64_t> execute(std::string_view sql, const A&... args) {
        auto st = TRY(prepare_cached(sql));
        TRY(st->bind_all(args...));
        TRY(st->run());
        return changes();
    }

    // The first column of the first row, or nullopt when there is no row.
    template <class T, class... A>
    [[nodiscard]] Result<std::optional<T>> query_scalar(std::string_view sql, const A&... args) {
        auto st = TRY(prepare_cached(sql));
        TRY(st->bind_all(args...));
        if (!TRY(st->step())) return std::optional<T>{};
        return std::optional<T>{st->template get<T>(0)};
    }

    // Every row, each made by `read(const Statement&)`.
    template <class F, class... A>
    [[nodiscard]] auto query_rows(std::string_view sql, F&& read, const A&... args)
        -> Result<std::vector<std::invoke_result_t<F&, const Statement&>>> {
        std::vector<std::invoke_result_t<F&, const Statement&>> out;
        auto st = TRY(prepare_cached(sql));
        TRY(st->bind_all(args...));
        while (TRY(st->step())) out.push_back(read(*st));
        return out;
    }

    [[nodiscard]] std::int64_t last_insert_rowid() const;
    [[nodiscard]] std::int64_t changes() const;
    [[nodiscard]] bool in_transaction() const;  // !sqlite3_get_autocommit

    // The error for the last failed call on this connection.
    [[nodiscard]] Error last_error(int rc) const { return sqlite_error(db, rc); }

  private:
    explicit Connection(sqlite3* handle) : db(handle) {}
    void give_back(std::string key, Statement s);

    // Lets the cache be searched with a string_view without building a key string.
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept {
            return std::hash<std::string_view>{}(s);
        }
    };

    sqlite3* db = nullptr;
    std::unordered_multimap<std::string, Statement, KeyHash, std::equal_to<>> cache;
};

// A transaction that rolls back unless committed.
//
// Every transaction that will write begins IMMEDIATE, which is what `begin(c)` does: it takes the
// write lock at its start and waits for it through the busy timeout. A deferred transaction that
// reads and then writes cannot wait: in WAL mode its first write fails at once with "database is
// locked" when another connection committed since its read, whatever the busy timeout. Deferred
// is only for transactions that never write (several reads from one snapshot).
class Transaction {
  public:
    enum class Mode { Immediate, Deferred };
    [[nodiscard]] static Result<Transaction> begin(Connection& c, Mode m = Mode::Immediate);
    Transaction(Transaction&& o) noexcept : conn(std::exchange(o.conn, nullptr)) {}
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();
    [[nodiscard]] Result<void> commit();
    void rollback();

  private:
    explicit Transaction(Connection* c) : conn(c) {}
    Connection* conn;
};

}  // namespace vellumora::db
