#include "search/search_index.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include <fmt/format.h>

#include "app/runtime.hpp"
#include "core/logging.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"

namespace vellumora::search {
namespace {

using db::Connection;
using db::Transaction;

constexpr std::string_view kLogTarget = "vellumora_lib::search";
// Rows indexed between two progress reports of a full build.
constexpr std::int64_t kProgressEvery = 10'000;
// A long query needs no more pieces than this to narrow well; any subset still finds every match.
constexpr std::size_t kMaxTrigrams = 16;

// One index over a source table keyed by an INTEGER PRIMARY KEY `id` (which VACUUM keeps, so the
// index's row ids stay the rows' ids), up to a high-water mark: the largest id it has seen, kept
// in the mark table and written into the triggers as a number. Rows above the mark are not
// indexed yet and are candidates as they are; new rows get ids above it (the cues' AUTOINCREMENT
// guarantees it, other tables take the next id after the largest), so adding rows, or replacing
// rows added since the index last caught up, costs the triggers one comparison per row and
// records nothing. A row at or below the mark is recorded once when it changes, in the changes
// table, with the texts the index holds for it (`indexed` = 1) or with none (`indexed` = 0: a row
// the index does not hold, such as one given an id that was free below the mark); a row already
// recorded keeps its first record, which is what the index still holds. The triggers insert only
// when no record exists, so no constraint can fail and no outer conflict clause can turn their
// inserts into anything else.
//
// The mark's table is named under its index, as FTS5's own tables are, so that what looks for the
// learner's data (an empty library writes no automatic backup) passes it over with them.
//
// The mark is a literal in the trigger text rather than a lookup: a trigger that reads a table in
// its WHEN clause opens a cursor for every row written, which costs a bulk write of cues about as
// much as the index saves. Raising it rewrites the three triggers, in the transaction that folds
// the rows below it in.
//
// The index is written one row per statement. A statement that writes many rows into an FTS5
// table inside a longer transaction keeps a statement journal, and with the journal kept in
// memory past SQLite's default (db/sqlite's configure_sqlite) such a statement can fail with
// "database or disk is full" once the journal outgrows it; single-row writes keep none, and
// FTS5 gathers their terms in memory until the commit.
struct Source {
    std::string_view content;
    int columns;                // the indexed texts, after the id in every row below
    std::string_view tables;    // the FTS5 table, the changes table and the mark
    std::string_view triggers;  // made (again) with the mark as {high}
    std::string_view rows;      // (id, texts) of every row of the content table
    std::string_view add;       // ?1 the id, then the texts
    std::string_view remove;    // the same, the texts the index holds
    std::string_view held;      // (id, texts) of the changes the index holds old texts of
    std::string_view changed;   // (id, texts) of the changed rows as they are now
    std::string_view above;     // (id, texts) of the rows above the mark ?1 that are not changes
    std::string_view mark;      // the mark
    std::string_view pending;   // whether ?1 (the mark) leaves anything to fold in
    std::string_view clear;
};

constexpr Source kCues{
    "subtitles",
    3,
    R"sql(
DROP TRIGGER IF EXISTS search_cue_index_insert;
DROP TRIGGER IF EXISTS search_cue_index_delete;
DROP TRIGGER IF EXISTS search_cue_index_update;
DROP TABLE IF EXISTS search_cue_index;
DROP TABLE IF EXISTS search_cue_changes;
DROP TABLE IF EXISTS search_cue_index_mark;
-- Left by an earlier shape of this cache.
DROP TABLE IF EXISTS search_cue_pause;
CREATE VIRTUAL TABLE search_cue_index USING fts5(text, text_secondary, note,
    content='subtitles', content_rowid='id', tokenize='trigram', detail='none');
CREATE TABLE search_cue_changes (id INTEGER PRIMARY KEY, indexed INTEGER NOT NULL,
    text, text_secondary, note);
CREATE TABLE search_cue_index_mark (high INTEGER NOT NULL);
)sql",
    R"sql(
DROP TRIGGER IF EXISTS search_cue_index_insert;
DROP TRIGGER IF EXISTS search_cue_index_delete;
DROP TRIGGER IF EXISTS search_cue_index_update;
CREATE TRIGGER search_cue_index_insert AFTER INSERT ON subtitles WHEN new.id <= {high} BEGIN
    INSERT INTO search_cue_changes (id, indexed) SELECT new.id, 0
        WHERE NOT EXISTS (SELECT 1 FROM search_cue_changes WHERE id = new.id);
END;
CREATE TRIGGER search_cue_index_delete AFTER DELETE ON subtitles WHEN old.id <= {high} BEGIN
    INSERT INTO search_cue_changes (id, indexed, text, text_secondary, note)
        SELECT old.id, 1, old.text, old.text_secondary, old.note
        WHERE NOT EXISTS (SELECT 1 FROM search_cue_changes WHERE id = old.id);
END;
CREATE TRIGGER search_cue_index_update AFTER UPDATE OF id, text, text_secondary, note
    ON subtitles WHEN old.id <= {high} OR new.id <= {high} BEGIN
    INSERT INTO search_cue_changes (id, indexed, text, text_secondary, note)
        SELECT old.id, 1, old.text, old.text_secondary, old.note
        WHERE old.id <= {high} AND NOT EXISTS (SELECT 1 FROM search_cue_changes WHERE id = old.id);
    INSERT INTO search_cue_changes (id, indexed) SELECT new.id, 0
        WHERE new.id <= {high} AND NOT EXISTS (SELECT 1 FROM search_cue_changes WHERE id = new.id);
END;
)sql",
    "SELECT id, text, text_secondary, note FROM subtitles ORDER BY id",
    "INSERT INTO search_cue_index (rowid, text, text_secondary, note) VALUES (?1, ?2, ?3, ?4)",
    "INSERT INTO search_cue_index (search_cue_index, rowid, text, text_secondary, note) VALUES "
    "('delete', ?1, ?2, ?3, ?4)",
    "SELECT id, text, text_secondary, note FROM search_cue_changes WHERE indexed = 1",
    "SELECT s.id, s.text, s.text_secondary, s.note FROM search_cue_changes c JOIN subtitles s ON "
    "s.id = c.id",
    "SELECT s.id, s.text, s.text_secondary, s.note FROM subtitles s WHERE s.id > ?1 AND NOT "
    "EXISTS (SELECT 1 FROM search_cue_changes c WHERE c.id = s.id) ORDER BY s.id",
    "search_cue_index_mark",
    "SELECT EXISTS (SELECT 1 FROM search_cue_changes) OR EXISTS (SELECT 1 FROM subtitles WHERE id "
    "> ?1)",
    "DELETE FROM search_cue_changes",
};

constexpr Source kNotes{
    "notes",
    2,
    R"sql(
DROP TRIGGER IF EXISTS search_note_index_insert;
DROP TRIGGER IF EXISTS search_note_index_delete;
DROP TRIGGER IF EXISTS search_note_index_update;
DROP TABLE IF EXISTS search_note_index;
DROP TABLE IF EXISTS search_note_changes;
DROP TABLE IF EXISTS search_note_index_mark;
CREATE VIRTUAL TABLE search_note_index USING fts5(title, body,
    content='notes', content_rowid='id', tokenize='trigram', detail='none');
CREATE TABLE search_note_changes (id INTEGER PRIMARY KEY, indexed INTEGER NOT NULL,
    title, body);
CREATE TABLE search_note_index_mark (high INTEGER NOT NULL);
)sql",
    R"sql(
DROP TRIGGER IF EXISTS search_note_index_insert;
DROP TRIGGER IF EXISTS search_note_index_delete;
DROP TRIGGER IF EXISTS search_note_index_update;
CREATE TRIGGER search_note_index_insert AFTER INSERT ON notes WHEN new.id <= {high} BEGIN
    INSERT INTO search_note_changes (id, indexed) SELECT new.id, 0
        WHERE NOT EXISTS (SELECT 1 FROM search_note_changes WHERE id = new.id);
END;
CREATE TRIGGER search_note_index_delete AFTER DELETE ON notes WHEN old.id <= {high} BEGIN
    INSERT INTO search_note_changes (id, indexed, title, body)
        SELECT old.id, 1, old.title, old.body
        WHERE NOT EXISTS (SELECT 1 FROM search_note_changes WHERE id = old.id);
END;
CREATE TRIGGER search_note_index_update AFTER UPDATE OF id, title, body ON notes
    WHEN old.id <= {high} OR new.id <= {high} BEGIN
    INSERT INTO search_note_changes (id, indexed, title, body)
        SELECT old.id, 1, old.title, old.body
        WHERE old.id <= {high} AND NOT EXISTS (SELECT 1 FROM search_note_changes WHERE id = old.id);
    INSERT INTO search_note_changes (id, indexed) SELECT new.id, 0
        WHERE new.id <= {high} AND NOT EXISTS (SELECT 1 FROM search_note_changes WHERE id = new.id);
END;
)sql",
    "SELECT id, title, body FROM notes ORDER BY id",
    "INSERT INTO search_note_index (rowid, title, body) VALUES (?1, ?2, ?3)",
    "INSERT INTO search_note_index (search_note_index, rowid, title, body) VALUES ('delete', ?1, "
    "?2, ?3)",
    "SELECT id, title, body FROM search_note_changes WHERE indexed = 1",
    "SELECT n.id, n.title, n.body FROM search_note_changes c JOIN notes n ON n.id = c.id",
    "SELECT n.id, n.title, n.body FROM notes n WHERE n.id > ?1 AND NOT EXISTS (SELECT 1 FROM "
    "search_note_changes c WHERE c.id = n.id) ORDER BY n.id",
    "search_note_index_mark",
    "SELECT EXISTS (SELECT 1 FROM search_note_changes) OR EXISTS (SELECT 1 FROM notes WHERE id > "
    "?1)",
    "DELETE FROM search_note_changes",
};

constexpr std::array<const Source*, 2> kSources{&kCues, &kNotes};

// Three tables and three triggers per index.
constexpr std::string_view kReadySql =
    "SELECT COUNT(*) FROM sqlite_master WHERE (type = 'table' AND name IN ('search_cue_index', "
    "'search_cue_changes', 'search_cue_index_mark', 'search_note_index', 'search_note_changes', "
    "'search_note_index_mark')) OR (type = 'trigger' AND "
    "name IN ('search_cue_index_insert', 'search_cue_index_delete', 'search_cue_index_update', "
    "'search_note_index_insert', 'search_note_index_delete', 'search_note_index_update'))";
constexpr std::int64_t kReadyObjects = 12;

Result<std::int64_t> mark_of(Connection& conn, const Source& s) {
    return TRY(conn.query_scalar<std::int64_t>(fmt::format("SELECT high FROM {}", s.mark)))
        .value_or(0);
}

// Sets the mark to `high` and makes the triggers with it.
Result<void> set_mark(Connection& conn, const Source& s, std::int64_t high) {
    TRY(conn.exec(
        fmt::format("DELETE FROM {0}; INSERT INTO {0} (high) VALUES ({1});", s.mark, high)));
    return conn.exec(fmt::format(fmt::runtime(s.triggers), fmt::arg("high", high)));
}

// The largest id of the source's rows, or `floor` when that is larger.
Result<std::int64_t> high_water(Connection& conn, const Source& s, std::int64_t floor) {
    const auto top =
        TRY(conn.query_scalar<std::int64_t>(fmt::format("SELECT MAX(id) FROM {}", s.content)));
    return std::max(floor, top.value_or(0));
}

// Writes each row `read` answers (after binding `params` in order) through `write`, the row's
// id and texts bound in order; calls `each` after every row.
template <class Each, class... Params>
Result<void> write_rows(Connection& conn, const Source& s, std::string_view read,
                        std::string_view write, Each&& each, const Params&... params) {
    auto in = TRY(conn.prepare(read));
    if constexpr (sizeof...(Params) > 0) TRY(in.bind_all(params...));
    auto out = TRY(conn.prepare_cached(write));
    while (TRY(in.step())) {
        TRY(out->bind(1, in.get<std::int64_t>(0)));
        for (int c = 1; c <= s.columns; ++c) {
            TRY(out->bind(c + 1, in.get<std::optional<std::string>>(c)));
        }
        TRY(out->run());
        out->reset();
        each();
    }
    return {};
}

Result<void> build(Connection& conn, const IndexProgress& progress) {
    std::int64_t total = 0;
    for (const auto* s : kSources) {
        total +=
            TRY(conn.query_scalar<std::int64_t>(fmt::format("SELECT COUNT(*) FROM {}", s->content)))
                .value_or(0);
    }
    std::int64_t done = 0;
    if (progress) progress(done, total);
    for (const auto* s : kSources) {
        TRY(conn.exec(s->tables));
        TRY(write_rows(conn, *s, s->rows, s->add, [&] {
            if (++done % kProgressEvery == 0 && progress) progress(done, total);
        }));
        TRY(set_mark(conn, *s, TRY(high_water(conn, *s, 0))));
    }
    if (progress && done % kProgressEvery != 0) progress(done, total);
    // One segment per index: a search reads fewer.
    TRY(
        conn.exec("INSERT INTO search_cue_index (search_cue_index) VALUES ('optimize');"
                  "INSERT INTO search_note_index (search_note_index) VALUES ('optimize');"));
    return {};
}

Result<bool> pending(Connection& conn, const Source& s, std::int64_t mark) {
    return TRY(conn.query_scalar<bool>(s.pending, mark)).value_or(false);
}

// Out with what the index holds for each changed row, in with the row as it is now and with the
// rows above the mark, which then rises past them.
Result<void> catch_up(Connection& conn) {
    for (const auto* s : kSources) {
        const std::int64_t mark = TRY(mark_of(conn, *s));
        if (!TRY(pending(conn, *s, mark))) continue;
        TRY(write_rows(conn, *s, s->held, s->remove, [] {}));
        TRY(write_rows(conn, *s, s->changed, s->add, [] {}));
        TRY(write_rows(
            conn, *s, s->above, s->add, [] {}, mark));
        TRY(conn.exec(s->clear));
        const std::int64_t high = TRY(high_water(conn, *s, mark));
        if (high != mark) TRY(set_mark(conn, *s, high));
    }
    return {};
}

}  // namespace

Result<bool> search_index_ready(Connection& conn) {
    return TRY(conn.query_scalar<std::int64_t>(kReadySql)).value_or(0) == kReadyObjects;
}

Result<bool> search_index_needs_upkeep(Connection& conn) {
    if (!TRY(search_index_ready(conn))) return true;
    for (const auto* s : kSources) {
        if (TRY(pending(conn, *s, TRY(mark_of(conn, *s))))) return true;
    }
    return false;
}

Result<void> ensure_search_index(Connection& conn, const IndexProgress& progress) {
    // Most openings find nothing to do: they ask without waiting for the write lock.
    if (!TRY(search_index_needs_upkeep(conn))) return {};
    auto tx = TRY(Transaction::begin(conn));
    if (TRY(search_index_ready(conn))) {
        TRY(catch_up(conn));
    } else {
        TRY(build(conn, progress));
    }
    return tx.commit();
}

std::optional<std::string> trigram_query(std::string_view body) {
    if (!is_valid_utf8(body) || body.find('\0') != std::string_view::npos) return std::nullopt;
    const std::u32string chars = utf8_to_u32(body);
    const std::u32string_view all(chars);
    std::vector<std::u32string_view> pieces;
    std::size_t run = 0;
    for (std::size_t i = 0; i <= all.size() && pieces.size() < kMaxTrigrams; ++i) {
        if (i < all.size() && all[i] != U'%' && all[i] != U'_') continue;
        for (std::size_t k = run; k + 3 <= i && pieces.size() < kMaxTrigrams; ++k) {
            const auto piece = all.substr(k, 3);
            if (std::find(pieces.begin(), pieces.end(), piece) == pieces.end()) {
                pieces.push_back(piece);
            }
        }
        run = i + 1;
    }
    if (pieces.empty()) return std::nullopt;
    std::string out;
    for (const auto piece : pieces) {
        if (!out.empty()) out += " AND ";
        out += '"';
        for (char c : u32_to_utf8(piece)) {
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    }
    return out;
}

void SearchIndexUpkeep::request(Runtime& runtime, const db::DbPool& pool) {
    if (busy.exchange(true)) return;
    runtime.spawn_blocking([self = shared_from_this(), pool] {
        auto run = [&]() -> Result<void> {
            auto conn = TRY(db::db_conn(pool));
            return ensure_search_index(*conn);
        };
        if (auto r = run(); !r) {
            logging::warn(kLogTarget, "the search index did not catch up: {}", r.error().text());
        }
        self->busy.store(false);
    });
}

}  // namespace vellumora::search
