#pragma once
// The vector tables: named tables of rows with typed columns and one embedding each, kept in one
// SQLite file per store folder, with an exact nearest-neighbour scan, an optional full-text
// index on one text column and predicates compiled to bound SQL (search/vector_predicate).
//
// A store is opened for one operation and dropped at its end; no handle outlives it. Reading a
// store whose file does not exist finds no tables and creates nothing; the first write makes the
// folder and the file. Embeddings are little-endian 32-bit floats; a table's width (`dim`) and
// the model that made them are kept in the store's catalogue, and every append checks the width.
// The full-text index (FTS5, unicode61 without accent folding, tokens over 40 characters
// dropped, ranked by bm25) is kept current by every write. Nearest-neighbour searches compute the
// squared Euclidean distance to every row that passes the predicate ("_distance"); each table's
// vectors are cached in memory behind the table's change counter, so repeated searches do not
// read them again.
//
// The cache and the writers' locks belong to one VectorStores, the search area's registered
// state; a StoreFolder names a store's folder together with the VectorStores it is opened
// through, so two programs (or two hosts of one process) never share either.
//
// A Store is used by one thread at a time; different Store objects (of one folder or of several)
// may be used from any threads at once. SQLite serialises the writes of concurrent writers; a
// writer that must keep others out over several operations holds store_write_lock(folder).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "search/vector_predicate.hpp"

namespace vellumora::db {
class Connection;
}

namespace vellumora::search::vector_db {

// The database file inside a store folder.
inline constexpr const char* kStoreFile = "vectors.sqlite";
// Column names a table may not use: the store's own.
inline constexpr const char* kEmbeddingColumn = "embedding";
inline constexpr const char* kDistanceColumn = "_distance";
inline constexpr const char* kScoreColumn = "_score";

struct TableSchema {
    std::vector<Column> columns;            // the table's own columns, in order
    std::int32_t dim = 0;                   // floats per embedding
    std::string model;                      // the model that made the embeddings (may be empty)
    std::optional<std::string> fts_column;  // one text column with a full-text index
};

using Value = SqlValue;

struct Record {
    std::vector<Value> values;  // one per column, in the schema's order
    std::vector<float> embedding;
};

// The columns a result carries: the selected own columns, then "embedding" when asked for.
struct ResultColumn {
    std::string name;
    enum class Kind { Text, Int64, Float64, Vector } kind = Kind::Text;
};

struct ResultRow {
    std::vector<Value> values;                    // one per own column of the result
    std::optional<std::vector<float>> embedding;  // when the result carries it
    float distance = 0;                           // nearest: the squared Euclidean distance
    double score = 0;                             // full_text: bm25 (smaller is better)
};

struct ResultSet {
    std::vector<ResultColumn> columns;
    bool has_distance = false;
    bool has_score = false;
    std::vector<ResultRow> rows;

    // The index of a column of the result by name and kind, if present.
    [[nodiscard]] std::optional<std::size_t> column(std::string_view name,
                                                    ResultColumn::Kind kind) const;
};

// An open table: its name, its schema and where its rows live.
struct Table {
    std::string name;
    TableSchema schema;
    std::int64_t physical = 0;
    std::int64_t version = 0;  // raised by every write
};

enum class Access { Read, Write };

// The vector stores of one program: each table's cached vectors (at most 512 MiB in all, the
// least recently used table dropped first) and the writers' lock of each folder. Safe from any
// thread.
class VectorStores {
  public:
    VectorStores();
    ~VectorStores();
    VectorStores(const VectorStores&) = delete;
    VectorStores& operator=(const VectorStores&) = delete;

    // The lock of the writers of one store folder (keyed by the folder's text), made on first use.
    [[nodiscard]] std::shared_ptr<std::mutex> write_lock(const std::string& folder);
    // Drops every cached vector, for tests and benchmarks that measure a cold search.
    void clear_cache();

    struct Cache;
    [[nodiscard]] Cache& cache() { return *cached; }

  private:
    std::unique_ptr<Cache> cached;
    std::mutex locks_lock;
    std::unordered_map<std::string, std::shared_ptr<std::mutex>> locks;
};

// A store's folder (as text) and the vector stores it is opened through.
struct StoreFolder {
    std::string path;
    std::shared_ptr<VectorStores> stores;
};

class Store {
  public:
    // The store in `folder`. Read: a missing file is an empty store. Write: the folder and file
    // are made when missing. Fails with SQLite's or the file system's text.
    [[nodiscard]] static Result<Store> open(const StoreFolder& folder, Access access);
    ~Store();
    Store(Store&&) noexcept;
    Store& operator=(Store&&) noexcept;

    [[nodiscard]] Result<std::vector<std::string>> table_names();
    // The table, read at its latest version; none when the store has no table of that name.
    [[nodiscard]] Result<std::optional<Table>> open_table(std::string_view name);
    // An empty table. Fails when the name is taken, a column name is empty, repeated or one of
    // the store's own, the width is not positive, or the full-text column is not a text column.
    [[nodiscard]] Result<Table> create_table(std::string_view name, const TableSchema& schema);
    // Nothing happens when there is no such table.
    [[nodiscard]] Result<void> drop_table(std::string_view name);

    // Adds the records in one transaction: all or none. Each must have one value of the right
    // type per column and exactly `dim` floats.
    [[nodiscard]] Result<void> append(Table& table, std::span<const Record> records);
    // Deletes the rows the predicate selects; answers how many went.
    [[nodiscard]] Result<std::int64_t> delete_rows(Table& table, std::string_view predicate);
    [[nodiscard]] Result<std::int64_t> count(const Table& table,
                                             std::optional<std::string_view> predicate = {});
    // Rows in insertion order. `columns` empty means every own column; "embedding" may be
    // named to have the vectors back. No limit means every row.
    [[nodiscard]] Result<ResultSet> select(const Table& table,
                                           const std::vector<std::string>& columns,
                                           std::optional<std::string_view> predicate = {},
                                           std::optional<std::size_t> limit = {});
    // The `limit` rows nearest to `query` among those the predicate selects, nearest first
    // (equal distances in insertion order), with every own column and their distances. The
    // query must have the table's width.
    [[nodiscard]] Result<ResultSet> nearest(const Table& table, std::span<const float> query,
                                            std::size_t limit,
                                            std::optional<std::string_view> predicate = {});
    // The `limit` best rows for an FTS5 MATCH expression, best first, with every own column and
    // their bm25 scores. Fails when the table has no full-text index or the expression is not
    // valid FTS5 syntax.
    [[nodiscard]] Result<ResultSet> full_text(const Table& table, std::string_view match,
                                              std::size_t limit,
                                              std::optional<std::string_view> predicate = {});
    // Builds a table of `records` beside the current one and, in the same transaction, puts it
    // in the current one's place: readers see the old table or the new one, never a mix, and a
    // process killed on the way leaves the old one whole. With `expected_version`, fails without
    // a change when the table's version is not that one any more (another writer got there
    // first), or when the table went away.
    [[nodiscard]] Result<Table> replace_table(std::string_view name, const TableSchema& schema,
                                              std::span<const Record> records,
                                              std::optional<std::int64_t> expected_version = {});

  private:
    Store() = default;
    struct Impl;
    std::unique_ptr<Impl> impl;
};

// An FTS5 expression that matches any of the words of `text`: each white-space separated word
// in double quotes (its own quotes doubled), joined by OR. Empty when `text` has no words.
[[nodiscard]] std::string any_word_query(std::string_view text);

// The lock of the writers of the folder, shared by every writer of its vector stores.
[[nodiscard]] std::shared_ptr<std::mutex> store_write_lock(const StoreFolder& folder);

}  // namespace vellumora::search::vector_db
