#include "search/vector_db.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <queue>
#include <system_error>
#include <unordered_map>

#include <fmt/format.h>

#include "core/text.hpp"
#include "core/unicode.hpp"
#include "db/sqlite.hpp"

namespace vellumora::search::vector_db {
namespace {

namespace fs = std::filesystem;
using db::Connection;
using db::Statement;

// Tokens longer than this (in characters) are left out of the full-text index and of queries.
constexpr std::size_t kMaxTokenChars = 40;
// The cached vectors of all tables together stay below this many bytes; the least recently used
// tables go first.
constexpr std::size_t kVectorCacheBytes = std::size_t{512} << 20;
constexpr std::size_t kMaxTableNameBytes = 256;
constexpr std::int32_t kMaxDim = 65536;

// ---- The full-text tokenizer: unicode61 without accent folding, long tokens dropped.

struct WordsTokenizer {
    fts5_tokenizer inner{};
    Fts5Tokenizer* instance = nullptr;
};

struct TokenSink {
    void* ctx;
    int (*emit)(void*, int, const char*, int, int, int);
};

int forward_token(void* p, int flags, const char* token, int n, int start, int end) {
    auto* sink = static_cast<TokenSink*>(p);
    if (count_code_points(std::string_view(token, static_cast<std::size_t>(n))) > kMaxTokenChars) {
        return SQLITE_OK;
    }
    return sink->emit(sink->ctx, flags, token, n, start, end);
}

int words_create(void* ctx, const char** /*args*/, int /*n*/, Fts5Tokenizer** out) {
    auto* api = static_cast<fts5_api*>(ctx);
    auto tok = std::make_unique<WordsTokenizer>();
    void* inner_ctx = nullptr;
    int rc = api->xFindTokenizer(api, "unicode61", &inner_ctx, &tok->inner);
    if (rc != SQLITE_OK) return rc;
    const char* inner_args[] = {"remove_diacritics", "0"};
    rc = tok->inner.xCreate(inner_ctx, inner_args, 2, &tok->instance);
    if (rc != SQLITE_OK) return rc;
    *out = reinterpret_cast<Fts5Tokenizer*>(tok.release());
    return SQLITE_OK;
}

void words_delete(Fts5Tokenizer* t) {
    auto* tok = reinterpret_cast<WordsTokenizer*>(t);
    tok->inner.xDelete(tok->instance);
    delete tok;
}

int words_tokenize(Fts5Tokenizer* t, void* ctx, int flags, const char* text, int n,
                   int (*emit)(void*, int, const char*, int, int, int)) {
    auto* tok = reinterpret_cast<WordsTokenizer*>(t);
    TokenSink sink{ctx, emit};
    return tok->inner.xTokenize(tok->instance, &sink, flags, text, n, forward_token);
}

Result<void> register_tokenizer(Connection& conn) {
    sqlite3* db = conn.handle();
    fts5_api* api = nullptr;
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &st, nullptr);
    if (rc != SQLITE_OK) return fail(conn.last_error(rc));
    sqlite3_bind_pointer(st, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
    sqlite3_step(st);
    sqlite3_finalize(st);
    if (api == nullptr) return fail("the full-text engine is not available");
    static fts5_tokenizer words{words_create, words_delete, words_tokenize};
    rc = api->xCreateTokenizer(api, "vdb_words", api, &words, nullptr);
    if (rc != SQLITE_OK) return fail(conn.last_error(rc));
    return {};
}

// ---- Catalogue encoding

std::string_view type_name(ColumnType t) {
    switch (t) {
        case ColumnType::Text:
            return "text";
        case ColumnType::Int64:
            return "int64";
        case ColumnType::Float64:
            return "float64";
    }
    return "text";
}

std::string_view sql_type(ColumnType t) {
    switch (t) {
        case ColumnType::Text:
            return "TEXT";
        case ColumnType::Int64:
            return "INTEGER";
        case ColumnType::Float64:
            return "REAL";
    }
    return "TEXT";
}

std::string encode_columns(const std::vector<Column>& cols) {
    std::string out;
    for (const auto& c : cols) {
        if (!out.empty()) out += ',';
        out += c.name;
        out += ':';
        out += type_name(c.type);
    }
    return out;
}

std::optional<std::vector<Column>> decode_columns(std::string_view text) {
    std::vector<Column> out;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        std::string_view item = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        const std::size_t colon = item.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        Column c{std::string(item.substr(0, colon)), ColumnType::Text};
        const auto t = item.substr(colon + 1);
        if (t == "text") {
            c.type = ColumnType::Text;
        } else if (t == "int64") {
            c.type = ColumnType::Int64;
        } else if (t == "float64") {
            c.type = ColumnType::Float64;
        } else {
            return std::nullopt;
        }
        out.push_back(std::move(c));
    }
    return out;
}

bool valid_column_name(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    if (!((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z') ||
          name[0] == '_')) {
        return false;
    }
    for (char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_')) {
            return false;
        }
    }
    return name != kEmbeddingColumn && name != kDistanceColumn && name != kScoreColumn &&
           name != "vdb_rowid" && name != "rowid";
}

Result<void> check_schema(std::string_view name, const TableSchema& schema) {
    if (name.empty() || name.size() > kMaxTableNameBytes) {
        return fail(fmt::format("invalid table name: {}", name));
    }
    if (schema.dim <= 0 || schema.dim > kMaxDim) {
        return fail(fmt::format("invalid embedding width {} for table {}", schema.dim, name));
    }
    for (std::size_t i = 0; i < schema.columns.size(); ++i) {
        const auto& c = schema.columns[i];
        if (!valid_column_name(c.name)) {
            return fail(fmt::format("invalid column name '{}' for table {}", c.name, name));
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (schema.columns[j].name == c.name) {
                return fail(fmt::format("column '{}' appears twice in table {}", c.name, name));
            }
        }
    }
    if (schema.fts_column) {
        auto it = std::find_if(schema.columns.begin(), schema.columns.end(),
                               [&](const Column& c) { return c.name == *schema.fts_column; });
        if (it == schema.columns.end() || it->type != ColumnType::Text) {
            return fail(fmt::format("full-text column '{}' is not a text column of table {}",
                                    *schema.fts_column, name));
        }
    }
    return {};
}

Result<void> check_records(const Table& table, std::span<const Record> records) {
    const auto& cols = table.schema.columns;
    for (std::size_t r = 0; r < records.size(); ++r) {
        const Record& rec = records[r];
        if (rec.values.size() != cols.size()) {
            return fail(fmt::format("row {} of {} has {} values for {} columns", r, table.name,
                                    rec.values.size(), cols.size()));
        }
        if (rec.embedding.size() != static_cast<std::size_t>(table.schema.dim)) {
            return fail(
                fmt::format("row {} of {} has an embedding of {} values; the table's have {}", r,
                            table.name, rec.embedding.size(), table.schema.dim));
        }
        for (std::size_t c = 0; c < cols.size(); ++c) {
            const bool ok = (cols[c].type == ColumnType::Text &&
                             std::holds_alternative<std::string>(rec.values[c])) ||
                            (cols[c].type == ColumnType::Int64 &&
                             std::holds_alternative<std::int64_t>(rec.values[c])) ||
                            (cols[c].type == ColumnType::Float64 &&
                             std::holds_alternative<double>(rec.values[c]));
            if (!ok) {
                return fail(fmt::format("value '{}' of row {} of {} is not {}", cols[c].name, r,
                                        table.name, type_name(cols[c].type)));
            }
        }
    }
    return {};
}

std::string data_table(std::int64_t physical) { return fmt::format("vt_{}", physical); }
std::string fts_table(std::int64_t physical) { return fmt::format("vf_{}", physical); }

db::Blob encode_vector(std::span<const float> v) {
    db::Blob out(v.size() * sizeof(float));
    if constexpr (std::endian::native == std::endian::little) {
        if (!v.empty()) std::memcpy(out.data(), v.data(), out.size());
    } else {
        for (std::size_t i = 0; i < v.size(); ++i) {
            const auto bits = std::bit_cast<std::uint32_t>(v[i]);
            for (int b = 0; b < 4; ++b) out[i * 4 + b] = static_cast<std::uint8_t>(bits >> (8 * b));
        }
    }
    return out;
}

void decode_vector(const void* data, std::size_t bytes, float* out) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, data, bytes);
    } else {
        const auto* p = static_cast<const std::uint8_t*>(data);
        for (std::size_t i = 0; i < bytes / 4; ++i) {
            std::uint32_t bits = 0;
            for (int b = 0; b < 4; ++b) bits |= std::uint32_t{p[i * 4 + b]} << (8 * b);
            out[i] = std::bit_cast<float>(bits);
        }
    }
}

Result<void> bind_value(Statement& st, int index, const Value& v) {
    return std::visit([&](const auto& x) { return st.bind(index, x); }, v);
}

Result<void> bind_params(Statement& st, const std::vector<SqlValue>& params, int first) {
    for (std::size_t i = 0; i < params.size(); ++i) {
        TRY(bind_value(st, first + static_cast<int>(i), params[i]));
    }
    return {};
}

Value read_value(const Statement& st, int col, ColumnType type) {
    switch (type) {
        case ColumnType::Text:
            return st.get<std::string>(col);
        case ColumnType::Int64:
            return st.get<std::int64_t>(col);
        case ColumnType::Float64:
            return st.get<double>(col);
    }
    return std::string();
}

ResultColumn::Kind kind_of(ColumnType t) {
    switch (t) {
        case ColumnType::Text:
            return ResultColumn::Kind::Text;
        case ColumnType::Int64:
            return ResultColumn::Kind::Int64;
        case ColumnType::Float64:
            return ResultColumn::Kind::Float64;
    }
    return ResultColumn::Kind::Text;
}

std::string column_list(const std::vector<Column>& cols, std::string_view qualifier) {
    std::string out;
    for (const auto& c : cols) {
        if (!out.empty()) out += ", ";
        out += qualifier;
        out += quote_identifier(c.name);
    }
    return out;
}

// Runs `body` inside BEGIN IMMEDIATE ... COMMIT; a failure rolls back.
template <class F>
auto write_transaction(Connection& conn, F&& body) -> decltype(body()) {
    auto tx = TRY(db::Transaction::begin(conn));
    auto result = body();
    if (!result) return result;
    TRY(tx.commit());
    return result;
}

// ---- The vector cache

struct CachedVectors {
    std::int64_t version = 0;
    std::int32_t dim = 0;
    std::vector<std::int64_t> rowids;  // ascending
    std::vector<float> data;           // rowids.size() x dim
    std::uint64_t last_used = 0;
    [[nodiscard]] std::size_t bytes() const {
        return data.size() * sizeof(float) + rowids.size() * sizeof(std::int64_t);
    }
};

}  // namespace

struct VectorStores::Cache {
    std::mutex lock;
    std::map<std::pair<std::string, std::int64_t>, std::shared_ptr<const CachedVectors>> entries;
    std::map<std::pair<std::string, std::int64_t>, std::uint64_t> used;
    std::uint64_t clock = 0;

    std::shared_ptr<const CachedVectors> find(const std::string& file, std::int64_t physical,
                                              std::int64_t version) {
        std::scoped_lock guard(lock);
        auto it = entries.find({file, physical});
        if (it == entries.end() || it->second->version != version) return nullptr;
        used[it->first] = ++clock;
        return it->second;
    }

    void remember(const std::string& file, std::int64_t physical,
                  std::shared_ptr<const CachedVectors> entry) {
        std::scoped_lock guard(lock);
        const auto key = std::make_pair(file, physical);
        entries[key] = std::move(entry);
        used[key] = ++clock;
        auto total = [&] {
            std::size_t sum = 0;
            for (const auto& [k, v] : entries) sum += v->bytes();
            return sum;
        };
        while (entries.size() > 1 && total() > kVectorCacheBytes) {
            auto oldest =
                std::min_element(used.begin(), used.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; });
            entries.erase(oldest->first);
            used.erase(oldest);
        }
    }

    void forget(const std::string& file, std::int64_t physical) {
        std::scoped_lock guard(lock);
        entries.erase({file, physical});
        used.erase({file, physical});
    }
};

VectorStores::VectorStores() : cached(std::make_unique<Cache>()) {}
VectorStores::~VectorStores() = default;

std::shared_ptr<std::mutex> VectorStores::write_lock(const std::string& folder) {
    std::scoped_lock guard(locks_lock);
    auto& slot = locks[folder];
    if (!slot) slot = std::make_shared<std::mutex>();
    return slot;
}

void VectorStores::clear_cache() {
    std::scoped_lock guard(cached->lock);
    cached->entries.clear();
    cached->used.clear();
}

namespace {

// The squared Euclidean distance, with independent partial sums so the compiler can keep them
// in vector registers.
float squared_l2(const float* a, const float* b, std::size_t n) {
    float acc[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        for (std::size_t k = 0; k < 8; ++k) {
            const float d = a[i + k] - b[i + k];
            acc[k] += d * d;
        }
    }
    float sum = ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
    for (; i < n; ++i) {
        const float d = a[i] - b[i];
        sum += d * d;
    }
    return sum;
}

}  // namespace

std::optional<std::size_t> ResultSet::column(std::string_view name, ResultColumn::Kind kind) const {
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].name == name) {
            if (columns[i].kind != kind) return std::nullopt;
            return i;
        }
    }
    return std::nullopt;
}

struct Store::Impl {
    std::string folder;
    std::string file;
    std::shared_ptr<VectorStores> stores;
    std::unique_ptr<Connection> conn;  // none: a missing store opened for reading
    bool catalogue = false;            // the catalogue tables exist

    Result<Connection*> writable() {
        if (!conn) return fail("the vector store was opened for reading");
        return conn.get();
    }

    Result<void> ensure_catalogue() {
        if (catalogue) return {};
        TRY(conn->exec(
            "CREATE TABLE IF NOT EXISTS vdb_tables (name TEXT PRIMARY KEY, physical INTEGER NOT "
            "NULL, columns TEXT NOT NULL, dim INTEGER NOT NULL, model TEXT NOT NULL, fts_column "
            "TEXT, version INTEGER NOT NULL);"
            "CREATE TABLE IF NOT EXISTS vdb_meta (key TEXT PRIMARY KEY, value INTEGER NOT NULL);"));
        catalogue = true;
        return {};
    }

    Result<std::optional<Table>> read_table(std::string_view name) {
        if (!conn || !catalogue) return std::optional<Table>{};
        auto st = TRY(conn->prepare_cached(
            "SELECT physical, columns, dim, model, fts_column, version FROM vdb_tables WHERE name "
            "= ?1"));
        TRY(st->bind_all(name));
        if (!TRY(st->step())) return std::optional<Table>{};
        Table t;
        t.name = std::string(name);
        t.physical = st->get<std::int64_t>(0);
        auto cols = decode_columns(st->get<std::string>(1));
        if (!cols) return fail(fmt::format("the catalogue entry of table {} is damaged", name));
        t.schema.columns = std::move(*cols);
        t.schema.dim = st->get<std::int32_t>(2);
        t.schema.model = st->get<std::string>(3);
        t.schema.fts_column = st->get<std::optional<std::string>>(4);
        t.version = st->get<std::int64_t>(5);
        return std::optional<Table>{std::move(t)};
    }

    Result<std::int64_t> next_physical() {
        auto current = TRY(
            conn->query_scalar<std::int64_t>("SELECT value FROM vdb_meta WHERE key = 'physical'"));
        const std::int64_t next = current.value_or(0) + 1;
        TRY(conn->execute(
            "INSERT INTO vdb_meta (key, value) VALUES ('physical', ?1) ON CONFLICT(key) DO "
            "UPDATE SET value = excluded.value",
            next));
        return next;
    }

    Result<void> create_physical(std::int64_t physical, const TableSchema& schema) {
        const std::string vt = data_table(physical);
        std::string ddl = "CREATE TABLE " + vt + " (vdb_rowid INTEGER PRIMARY KEY";
        for (const auto& c : schema.columns) {
            ddl +=
                ", " + quote_identifier(c.name) + " " + std::string(sql_type(c.type)) + " NOT NULL";
        }
        ddl += ", embedding BLOB NOT NULL) STRICT";
        TRY(conn->exec(ddl));
        if (schema.fts_column) {
            const std::string vf = fts_table(physical);
            const std::string col = quote_identifier(*schema.fts_column);
            TRY(conn->exec(fmt::format(
                "CREATE VIRTUAL TABLE {vf} USING fts5({col}, content='{vt}', "
                "content_rowid='vdb_rowid', tokenize='vdb_words');"
                "CREATE TRIGGER {vt}_ai AFTER INSERT ON {vt} BEGIN INSERT INTO {vf}(rowid, {col}) "
                "VALUES (new.vdb_rowid, new.{col}); END;"
                "CREATE TRIGGER {vt}_ad AFTER DELETE ON {vt} BEGIN INSERT INTO {vf}({vf}, rowid, "
                "{col}) VALUES ('delete', old.vdb_rowid, old.{col}); END;"
                "CREATE TRIGGER {vt}_au AFTER UPDATE ON {vt} BEGIN INSERT INTO {vf}({vf}, rowid, "
                "{col}) VALUES ('delete', old.vdb_rowid, old.{col}); INSERT INTO {vf}(rowid, "
                "{col}) VALUES (new.vdb_rowid, new.{col}); END;",
                fmt::arg("vf", vf), fmt::arg("vt", vt), fmt::arg("col", col))));
        }
        return {};
    }

    Result<void> drop_physical(std::int64_t physical) {
        TRY(conn->exec(fmt::format("DROP TABLE IF EXISTS {}; DROP TABLE IF EXISTS {};",
                                   fts_table(physical), data_table(physical))));
        return {};
    }

    Result<void> insert_rows(std::int64_t physical, const TableSchema& schema,
                             std::span<const Record> records) {
        std::string sql = "INSERT INTO " + data_table(physical) + " (";
        std::string marks;
        for (std::size_t i = 0; i < schema.columns.size(); ++i) {
            sql += quote_identifier(schema.columns[i].name) + ", ";
            marks += fmt::format("?{}, ", i + 1);
        }
        sql += "embedding) VALUES (" + marks + fmt::format("?{})", schema.columns.size() + 1);
        auto st = TRY(conn->prepare(sql));
        for (const auto& rec : records) {
            st.reset();
            for (std::size_t i = 0; i < rec.values.size(); ++i) {
                TRY(bind_value(st, static_cast<int>(i + 1), rec.values[i]));
            }
            TRY(st.bind(static_cast<int>(rec.values.size() + 1), encode_vector(rec.embedding)));
            TRY(st.run());
        }
        return {};
    }

    Result<void> bump_version(const std::string& name) {
        TRY(conn->execute("UPDATE vdb_tables SET version = version + 1 WHERE name = ?1", name));
        return {};
    }

    // The version stored now (inside the caller's read or write transaction).
    Result<std::int64_t> current_version(const Table& t) {
        auto v = TRY(conn->query_scalar<std::int64_t>(
            "SELECT version FROM vdb_tables WHERE name = ?1 AND physical = ?2", t.name,
            t.physical));
        if (!v) return fail(fmt::format("table {} is gone", t.name));
        return *v;
    }

    Result<std::shared_ptr<const CachedVectors>> vectors(const Table& t, std::int64_t version) {
        if (auto hit = stores->cache().find(file, t.physical, version)) return hit;
        auto entry = std::make_shared<CachedVectors>();
        entry->version = version;
        entry->dim = t.schema.dim;
        auto n =
            TRY(conn->query_scalar<std::int64_t>("SELECT count(*) FROM " + data_table(t.physical)));
        entry->rowids.reserve(static_cast<std::size_t>(n.value_or(0)));
        entry->data.reserve(static_cast<std::size_t>(n.value_or(0)) *
                            static_cast<std::size_t>(t.schema.dim));
        auto st = TRY(conn->prepare("SELECT vdb_rowid, embedding FROM " + data_table(t.physical) +
                                    " ORDER BY vdb_rowid"));
        const std::size_t bytes = static_cast<std::size_t>(t.schema.dim) * sizeof(float);
        while (TRY(st.step())) {
            const void* blob = sqlite3_column_blob(st.handle(), 1);
            const auto size = static_cast<std::size_t>(sqlite3_column_bytes(st.handle(), 1));
            if (size != bytes) {
                return fail(fmt::format("a stored embedding of table {} has {} bytes, not {}",
                                        t.name, size, bytes));
            }
            entry->rowids.push_back(st.get<std::int64_t>(0));
            const std::size_t at = entry->data.size();
            entry->data.resize(at + static_cast<std::size_t>(t.schema.dim));
            decode_vector(blob, bytes, entry->data.data() + at);
        }
        std::shared_ptr<const CachedVectors> shared = std::move(entry);
        stores->cache().remember(file, t.physical, shared);
        return shared;
    }

    Result<ResultRow> read_row(const Table& t, std::int64_t rowid) {
        auto st =
            TRY(conn->prepare_cached("SELECT " + column_list(t.schema.columns, "") + " FROM " +
                                     data_table(t.physical) + " WHERE vdb_rowid = ?1"));
        TRY(st->bind_all(rowid));
        if (!TRY(st->step())) return fail(fmt::format("a row of table {} went away", t.name));
        ResultRow row;
        for (std::size_t c = 0; c < t.schema.columns.size(); ++c) {
            row.values.push_back(read_value(*st, static_cast<int>(c), t.schema.columns[c].type));
        }
        return row;
    }
};

Store::~Store() = default;
Store::Store(Store&&) noexcept = default;
Store& Store::operator=(Store&&) noexcept = default;

Result<Store> Store::open(const StoreFolder& folder, Access access) {
    if (!folder.stores) return fail("the vector store " + folder.path + " was given no cache");
    Store s;
    s.impl = std::make_unique<Impl>();
    s.impl->folder = folder.path;
    s.impl->stores = folder.stores;
    const fs::path file = fs::path(folder.path) / kStoreFile;
    s.impl->file = file.string();
    std::error_code ec;
    if (access == Access::Read && !fs::exists(file, ec)) return s;
    if (access == Access::Write) {
        fs::create_directories(folder.path, ec);
        if (ec) return fail(ec.message());
    }
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (access == Access::Write) flags |= SQLITE_OPEN_CREATE;
    s.impl->conn = TRY(Connection::open(s.impl->file, flags));
    TRY(register_tokenizer(*s.impl->conn));
    TRY(s.impl->conn->exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL"));
    if (access == Access::Write) {
        TRY(s.impl->ensure_catalogue());
    } else {
        auto has = TRY(s.impl->conn->query_scalar<std::int64_t>(
            "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'vdb_tables'"));
        s.impl->catalogue = has.value_or(0) > 0;
    }
    return s;
}

Result<std::vector<std::string>> Store::table_names() {
    if (!impl->conn || !impl->catalogue) return std::vector<std::string>{};
    return impl->conn->query_rows("SELECT name FROM vdb_tables ORDER BY name",
                                  [](const Statement& s) { return s.get<std::string>(0); });
}

Result<std::optional<Table>> Store::open_table(std::string_view name) {
    return impl->read_table(name);
}

Result<Table> Store::create_table(std::string_view name, const TableSchema& schema) {
    Connection* conn = TRY(impl->writable());
    TRY(check_schema(name, schema));
    return write_transaction(*conn, [&]() -> Result<Table> {
        if (TRY(impl->read_table(name))) {
            return fail(fmt::format("table {} already exists", name));
        }
        const std::int64_t physical = TRY(impl->next_physical());
        TRY(impl->create_physical(physical, schema));
        TRY(conn->execute(
            "INSERT INTO vdb_tables (name, physical, columns, dim, model, fts_column, version) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0)",
            name, physical, encode_columns(schema.columns), schema.dim, schema.model,
            schema.fts_column));
        return Table{std::string(name), schema, physical, 0};
    });
}

Result<void> Store::drop_table(std::string_view name) {
    Connection* conn = TRY(impl->writable());
    std::optional<std::int64_t> dropped;
    TRY(write_transaction(*conn, [&]() -> Result<void> {
        auto t = TRY(impl->read_table(name));
        if (!t) return {};
        TRY(conn->execute("DELETE FROM vdb_tables WHERE name = ?1", name));
        TRY(impl->drop_physical(t->physical));
        dropped = t->physical;
        return {};
    }));
    if (dropped) impl->stores->cache().forget(impl->file, *dropped);
    return {};
}

Result<void> Store::append(Table& table, std::span<const Record> records) {
    Connection* conn = TRY(impl->writable());
    TRY(check_records(table, records));
    if (records.empty()) return {};
    return write_transaction(*conn, [&]() -> Result<void> {
        const std::int64_t version = TRY(impl->current_version(table));
        TRY(impl->insert_rows(table.physical, table.schema, records));
        TRY(impl->bump_version(table.name));
        table.version = version + 1;
        return {};
    });
}

Result<std::int64_t> Store::delete_rows(Table& table, std::string_view predicate) {
    Connection* conn = TRY(impl->writable());
    auto where = TRY(compile_predicate(predicate, table.schema.columns, 1));
    return write_transaction(*conn, [&]() -> Result<std::int64_t> {
        const std::int64_t version = TRY(impl->current_version(table));
        auto st =
            TRY(conn->prepare("DELETE FROM " + data_table(table.physical) + " WHERE " + where.sql));
        TRY(bind_params(st, where.params, 1));
        TRY(st.run());
        const std::int64_t n = conn->changes();
        if (n > 0) {
            TRY(impl->bump_version(table.name));
            table.version = version + 1;
        }
        return n;
    });
}

Result<std::int64_t> Store::count(const Table& table, std::optional<std::string_view> predicate) {
    if (!impl->conn) return std::int64_t{0};
    std::string sql = "SELECT count(*) FROM " + data_table(table.physical);
    CompiledPredicate where;
    if (predicate) {
        where = TRY(compile_predicate(*predicate, table.schema.columns, 1));
        sql += " WHERE " + where.sql;
    }
    auto st = TRY(impl->conn->prepare(sql));
    TRY(bind_params(st, where.params, 1));
    if (!TRY(st.step())) return std::int64_t{0};
    return st.get<std::int64_t>(0);
}

Result<ResultSet> Store::select(const Table& table, const std::vector<std::string>& columns,
                                std::optional<std::string_view> predicate,
                                std::optional<std::size_t> limit) {
    ResultSet out;
    std::vector<Column> chosen;
    bool with_embedding = false;
    if (columns.empty()) {
        chosen = table.schema.columns;
    } else {
        for (const auto& name : columns) {
            if (name == kEmbeddingColumn) {
                with_embedding = true;
                continue;
            }
            auto it = std::find_if(table.schema.columns.begin(), table.schema.columns.end(),
                                   [&](const Column& c) { return c.name == name; });
            if (it == table.schema.columns.end()) {
                return fail(fmt::format("table {} has no column '{}'", table.name, name));
            }
            chosen.push_back(*it);
        }
    }
    for (const auto& c : chosen) out.columns.push_back({c.name, kind_of(c.type)});
    if (with_embedding) out.columns.push_back({kEmbeddingColumn, ResultColumn::Kind::Vector});
    if (!impl->conn) return out;

    std::string sql = "SELECT vdb_rowid";
    if (!chosen.empty()) sql += ", " + column_list(chosen, "");
    if (with_embedding) sql += ", embedding";
    sql += " FROM " + data_table(table.physical);
    CompiledPredicate where;
    if (predicate) {
        where = TRY(compile_predicate(*predicate, table.schema.columns, 1));
        sql += " WHERE " + where.sql;
    }
    sql += " ORDER BY vdb_rowid";
    if (limit)
        sql += fmt::format(" LIMIT {}",
                           std::min<std::size_t>(*limit, std::numeric_limits<std::int64_t>::max()));
    auto st = TRY(impl->conn->prepare(sql));
    TRY(bind_params(st, where.params, 1));
    const std::size_t dim = static_cast<std::size_t>(table.schema.dim);
    while (TRY(st.step())) {
        ResultRow row;
        for (std::size_t c = 0; c < chosen.size(); ++c) {
            row.values.push_back(read_value(st, static_cast<int>(c + 1), chosen[c].type));
        }
        if (with_embedding) {
            const int col = static_cast<int>(chosen.size() + 1);
            const auto size = static_cast<std::size_t>(sqlite3_column_bytes(st.handle(), col));
            std::vector<float> v(size / sizeof(float));
            if (size == dim * sizeof(float)) {
                decode_vector(sqlite3_column_blob(st.handle(), col), size, v.data());
            }
            row.embedding = std::move(v);
        }
        out.rows.push_back(std::move(row));
    }
    return out;
}

Result<ResultSet> Store::nearest(const Table& table, std::span<const float> query,
                                 std::size_t limit, std::optional<std::string_view> predicate) {
    ResultSet out;
    for (const auto& c : table.schema.columns) out.columns.push_back({c.name, kind_of(c.type)});
    out.has_distance = true;
    if (query.size() != static_cast<std::size_t>(table.schema.dim)) {
        return fail(
            fmt::format("the query vector has {} values; the embeddings of table {} have {}",
                        query.size(), table.name, table.schema.dim));
    }
    if (!impl->conn || limit == 0) return out;
    CompiledPredicate where;
    if (predicate) where = TRY(compile_predicate(*predicate, table.schema.columns, 1));

    // One read transaction: the version, the candidates and the rows read back agree.
    auto tx = TRY(db::Transaction::begin(*impl->conn, db::Transaction::Mode::Deferred));
    auto body = [&]() -> Result<void> {
        const std::int64_t version = TRY(impl->current_version(table));
        auto vecs = TRY(impl->vectors(table, version));
        const std::size_t dim = static_cast<std::size_t>(vecs->dim);

        using Candidate = std::pair<float, std::size_t>;  // ordering key, position
        auto key = [](float d) {
            return std::isnan(d) ? std::numeric_limits<float>::infinity() : d;
        };
        std::priority_queue<Candidate> best;  // the worst kept candidate on top
        std::vector<float> distance_of;
        auto consider = [&](std::size_t pos) {
            const float d = squared_l2(vecs->data.data() + pos * dim, query.data(), dim);
            const Candidate c{key(d), pos};
            if (best.size() < limit) {
                best.push(c);
            } else if (c < best.top()) {
                best.pop();
                best.push(c);
            }
        };
        if (!predicate) {
            for (std::size_t pos = 0; pos < vecs->rowids.size(); ++pos) consider(pos);
        } else {
            auto st =
                TRY(impl->conn->prepare("SELECT vdb_rowid FROM " + data_table(table.physical) +
                                        " WHERE " + where.sql + " ORDER BY vdb_rowid"));
            TRY(bind_params(st, where.params, 1));
            std::size_t pos = 0;
            while (TRY(st.step())) {
                const std::int64_t rowid = st.get<std::int64_t>(0);
                while (pos < vecs->rowids.size() && vecs->rowids[pos] < rowid) ++pos;
                if (pos < vecs->rowids.size() && vecs->rowids[pos] == rowid) consider(pos);
            }
        }
        std::vector<Candidate> chosen;
        while (!best.empty()) {
            chosen.push_back(best.top());
            best.pop();
        }
        std::reverse(chosen.begin(), chosen.end());
        for (const auto& [k, pos] : chosen) {
            auto row = TRY(impl->read_row(table, vecs->rowids[pos]));
            row.distance = squared_l2(vecs->data.data() + pos * dim, query.data(), dim);
            out.rows.push_back(std::move(row));
        }
        return {};
    };
    auto done = body();
    if (!done) return std::unexpected(done.error());
    (void)tx.commit();
    return out;
}

Result<ResultSet> Store::full_text(const Table& table, std::string_view match, std::size_t limit,
                                   std::optional<std::string_view> predicate) {
    ResultSet out;
    for (const auto& c : table.schema.columns) out.columns.push_back({c.name, kind_of(c.type)});
    out.has_score = true;
    if (!table.schema.fts_column) {
        return fail(fmt::format("table {} has no full-text index", table.name));
    }
    if (!impl->conn || limit == 0) return out;
    const std::string vf = fts_table(table.physical);
    const std::size_t cap = std::min<std::size_t>(limit, std::numeric_limits<std::int64_t>::max());
    std::string sql;
    CompiledPredicate where;
    if (predicate) {
        where = TRY(compile_predicate(*predicate, table.schema.columns, 2, "t."));
        sql = "SELECT " + column_list(table.schema.columns, "t.") + ", bm25(" + vf + ") FROM " +
              vf + " JOIN " + data_table(table.physical) + " t ON t.vdb_rowid = " + vf +
              ".rowid WHERE " + vf + " MATCH ?1 AND " + where.sql +
              fmt::format(" ORDER BY bm25({}), t.vdb_rowid LIMIT {}", vf, cap);
    } else {
        // Without a filter the best rows are picked in the index alone; only they are joined to
        // their data (a common word matches most rows).
        sql = "SELECT " + column_list(table.schema.columns, "t.") +
              ", x.s FROM (SELECT rowid AS r, " + "bm25(" + vf + ") AS s FROM " + vf + " WHERE " +
              vf + " MATCH ?1 ORDER BY s, rowid " +
              fmt::format("LIMIT {}) x JOIN {} t ON t.vdb_rowid = x.r ORDER BY x.s, x.r", cap,
                          data_table(table.physical));
    }
    auto st = TRY(impl->conn->prepare(sql));
    TRY(st.bind(1, match));
    TRY(bind_params(st, where.params, 2));
    const std::size_t n = table.schema.columns.size();
    while (TRY(st.step())) {
        ResultRow row;
        for (std::size_t c = 0; c < n; ++c) {
            row.values.push_back(read_value(st, static_cast<int>(c), table.schema.columns[c].type));
        }
        row.score = st.get<double>(static_cast<int>(n));
        out.rows.push_back(std::move(row));
    }
    return out;
}

Result<Table> Store::replace_table(std::string_view name, const TableSchema& schema,
                                   std::span<const Record> records,
                                   std::optional<std::int64_t> expected_version) {
    Connection* conn = TRY(impl->writable());
    TRY(check_schema(name, schema));
    Table fresh{std::string(name), schema, 0, 0};
    TRY(check_records(fresh, records));
    std::optional<std::int64_t> replaced;
    auto result = write_transaction(*conn, [&]() -> Result<Table> {
        auto old = TRY(impl->read_table(name));
        if (expected_version && (!old || old->version != *expected_version)) {
            return fail(fmt::format("table {} changed while it was being rebuilt", name));
        }
        fresh.physical = TRY(impl->next_physical());
        TRY(impl->create_physical(fresh.physical, schema));
        TRY(impl->insert_rows(fresh.physical, schema, records));
        fresh.version = old ? old->version + 1 : 0;
        TRY(conn->execute(
            "INSERT INTO vdb_tables (name, physical, columns, dim, model, fts_column, version) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(name) DO UPDATE SET physical = "
            "excluded.physical, columns = excluded.columns, dim = excluded.dim, model = "
            "excluded.model, fts_column = excluded.fts_column, version = excluded.version",
            name, fresh.physical, encode_columns(schema.columns), schema.dim, schema.model,
            schema.fts_column, fresh.version));
        if (old) {
            TRY(impl->drop_physical(old->physical));
            replaced = old->physical;
        }
        return fresh;
    });
    if (result && replaced) impl->stores->cache().forget(impl->file, *replaced);
    return result;
}

std::string any_word_query(std::string_view text) {
    std::string out;
    const std::u32string cps = utf8_to_u32(text);
    std::size_t i = 0;
    while (i < cps.size()) {
        while (i < cps.size() && is_unicode_space(cps[i])) ++i;
        if (i >= cps.size()) break;
        std::string word;
        while (i < cps.size() && !is_unicode_space(cps[i])) {
            if (cps[i] == U'"') word += '"';
            append_utf8(word, cps[i]);
            ++i;
        }
        if (!out.empty()) out += " OR ";
        out += '"' + word + '"';
    }
    return out;
}

std::shared_ptr<std::mutex> store_write_lock(const StoreFolder& folder) {
    return folder.stores->write_lock(folder.path);
}

}  // namespace vellumora::search::vector_db
