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
// index's row ids stay the rows' ids). The changes table records a row once, with the texts the
// index holds for it (`indexed` = 1) or with none (`indexed` = 0: a row added since the index
// last caught up); a row already recorded keeps its first record, which is what the index still
// holds. The triggers insert only when no record exists, so no constraint can fail and no outer
// conflict clause can turn their inserts into anything else.
//
// The index is written one row per statement. A statement that writes many rows into an FTS5
// table inside a longer transaction keeps a statement journal, and with the journal kept in
// memory past SQLite's default (db/sqlite's configure_sqlite) such a statement can fail with
// "database or disk is full" once the journal outgrows it; single-row writes keep none, and
// FTS5 gathers their terms in memory until the commit.
struct Source {
    std::string_view content;
    int columns;                // the indexed texts, after the id in every row below
    std::string_view tables;    // the FTS5 table and the changes table
    std::string_view triggers;  // made once the index holds every row
    std::string_view rows;      // (id, texts) of every row of the content table
    std::string_view add;       // ?1 the id, then the texts
    std::string_view remove;    // the same, the texts the index holds
    std::string_view held;      // (id, texts) of the changes the index holds old texts of
    std::string_view changed;   // (id, texts) of the changed rows as they are now
    std::string_view pending;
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
DROP TABLE IF EXISTS search_cue_pause;
CREATE VIRTUAL TABLE search_cue_index USING fts5(text, text_secondary, note,
    content='subtitles', content_rowid='id', tokenize='trigram', detail='none');
CREATE TABLE search_cue_changes (id INTEGER PRIMARY KEY, indexed INTEGER NOT NULL,
    text, text_secondary, note);
CREATE TABLE search_cue_pause (video_id INTEGER PRIMARY KEY);
)sql",
    R"sql(
CREATE TRIGGER search_cue_index_insert AFTER INSERT ON subtitles
    WHEN NOT EXISTS (SELECT 1 FROM search_cue_pause WHERE video_id = new.video_id) BEGIN
    INSERT INTO search_cue_changes (id, indexed) SELECT new.id, 0
        WHERE NOT EXISTS (SELECT 1 FROM search_cue_changes WHERE id = new.id);
END;
CREATE TRIGGER search_cue_index_delete AFTER DELETE ON subtitles
    WHEN NOT EXISTS (SELECT 1 FROM search_cue_pause WHERE video_id = old.video_id) BEGIN
    INSERT INTO search_cue_changes (id, indexed, text, text_secondary, note)
        SELECT old.id, 1, old.text, old.text_secondary, old.note
        WHERE NOT EXISTS (SELECT 1 FROM search_cue_changes WHERE id = old.id);
END;
CREATE TRIGGER search_cue_index_update AFTER UPDATE OF id, text, text_secondary, note
    ON subtitles BEGIN
    INSERT INTO search_cue_changes (id, indexed, text, text_secondary, note)
        SELECT old.id, 1, old.text, old.text_secondary, old.note
        WHERE NOT EXISTS (SELECT 1 FROM search_cue_changes WHERE id = old.id)
        AND NOT EXISTS (SELECT 1 FROM search_cue_pause WHERE video_id = old.video_id);
    INSERT INTO search_cue_changes (id, indexed) SELECT new.id, 0
        WHERE NOT EXISTS (SELECT 1 FROM search_cue_changes WHERE id = new.id);
END;
)sql",
    "SELECT id, text, text_secondary, note FROM subtitles ORDER BY id",
    "INSERT INTO search_cue_index (rowid, text, text_secondary, note) VALUES (?1, ?2, ?3, ?4)",
    "INSERT INTO search_cue_index (search_cue_index, rowid, text, text_secondary, note) VALUES "
    "('delete', ?1, ?2, ?3, ?4)",
    "SELECT id, text, text_secondary, note FROM search_cue_changes WHERE indexed = 1",
    "SELECT s.id, s.text, s.text_secondary, s.note FROM search_cue_changes c JOIN subtitles s ON "
    "s.id = c.id",
    "SELECT EXISTS (SELECT 1 FROM search_cue_changes)",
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
CREATE VIRTUAL TABLE search_note_index USING fts5(title, body,
    content='notes', content_rowid='id', tokenize='trigram', detail='none');
CREATE TABLE search_note_changes (id INTEGER PRIMARY KEY, indexed INTEGER NOT NULL,
    title, body);
)sql",
    R"sql(
CREATE TRIGGER search_note_index_insert AFTER INSERT ON notes BEGIN
    INSERT INTO search_note_changes (id, indexed) SELECT new.id, 0
        WHERE NOT EXISTS (SELECT 1 FROM search_note_changes WHERE id = new.id);
END;
CREATE TRIGGER search_note_index_delete AFTER DELETE ON notes BEGIN
    INSERT INTO search_note_changes (id, indexed, title, body)
        SELECT old.id, 1, old.title, old.body
        WHERE NOT EXISTS (SELECT 1 FROM search_note_changes WHERE id = old.id);
END;
CREATE TRIGGER search_note_index_update AFTER UPDATE OF id, title, body ON notes BEGIN
    INSERT INTO search_note_changes (id, indexed, title, body)
        SELECT old.id, 1, old.title, old.body
        WHERE NOT EXISTS (SELECT 1 FROM search_note_changes WHERE id = old.id);
    INSERT INTO search_note_changes (id, indexed) SELECT new.id, 0
        WHERE NOT EXISTS (SELECT 1 FROM search_note_changes WHERE id = new.id);
END;
)sql",
    "SELECT id, title, body FROM notes ORDER BY id",
    "INSERT INTO search_note_index (rowid, title, body) VALUES (?1, ?2, ?3)",
    "INSERT INTO search_note_index (search_note_index, rowid, title, body) VALUES ('delete', ?1, "
    "?2, ?3)",
    "SELECT id, title, body FROM search_note_changes WHERE indexed = 1",
    "SELECT n.id, n.title, n.body FROM search_note_changes c JOIN notes n ON n.id = c.id",
    "SELECT EXISTS (SELECT 1 FROM search_note_changes)",
    "DELETE FROM search_note_changes",
};

constexpr std::array<const Source*, 2> kSources{&kCues, &kNotes};

// Two tables and three triggers per index, and the cues' pause table.
constexpr std::string_view kReadySql =
    "SELECT COUNT(*) FROM sqlite_master WHERE (type = 'table' AND name IN ('search_cue_index', "
    "'search_cue_changes', 'search_cue_pause', 'search_note_index', 'search_note_changes')) OR "
    "(type = 'trigger' AND "
    "name IN ('search_cue_index_insert', 'search_cue_index_delete', 'search_cue_index_update', "
    "'search_note_index_insert', 'search_note_index_delete', 'search_note_index_update'))";
constexpr std::int64_t kReadyObjects = 11;

// Writes each row `read` answers through `write`, the row's id and texts bound in order; calls
// `each` after every row.
template <class Each>
Result<void> write_rows(Connection& conn, const Source& s, std::string_view read,
                        std::string_view write, Each&& each) {
    auto in = TRY(conn.prepare(read));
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
        TRY(conn.exec(s->triggers));
    }
    if (progress && done % kProgressEvery != 0) progress(done, total);
    // One segment per index: a search reads fewer.
    TRY(
        conn.exec("INSERT INTO search_cue_index (search_cue_index) VALUES ('optimize');"
                  "INSERT INTO search_note_index (search_note_index) VALUES ('optimize');"));
    return {};
}

// Out with what the index holds for each changed row, in with the row as it is now.
Result<void> catch_up(Connection& conn) {
    for (const auto* s : kSources) {
        if (!TRY(conn.query_scalar<bool>(s->pending)).value_or(false)) continue;
        TRY(write_rows(conn, *s, s->held, s->remove, [] {}));
        TRY(write_rows(conn, *s, s->changed, s->add, [] {}));
        TRY(conn.exec(s->clear));
    }
    return {};
}

}  // namespace

Result<bool> search_index_ready(Connection& conn) {
    if (TRY(conn.query_scalar<std::int64_t>(kReadySql)).value_or(0) != kReadyObjects) return false;
    // A pause is only ever held inside a cue batch's transaction: one that was committed kept the
    // triggers from an item's writes, so the index cannot be trusted.
    return !TRY(conn.query_scalar<bool>("SELECT EXISTS (SELECT 1 FROM search_cue_pause)"))
                .value_or(false);
}

Result<bool> search_index_needs_upkeep(Connection& conn) {
    if (!TRY(search_index_ready(conn))) return true;
    for (const auto* s : kSources) {
        if (TRY(conn.query_scalar<bool>(s->pending)).value_or(false)) return true;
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
