#include "lexicon/dict_setup.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <fstream>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <sqlite3.h>

#include "core/files.hpp"
#include "core/kill_points.hpp"
#include "core/logging.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "db/sqlite.hpp"
#include "lexicon/dictionary.hpp"
#include "lexicon/word_lists.hpp"

namespace vellumora::lexicon {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCreateMeta =
    "CREATE TABLE IF NOT EXISTS dict_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);";
// The later "/" spellings of CEFR-J headwords, for dictionaries imported with the first only.
constexpr std::string_view kCefrjVariants = "cefrj_variants_v2";
constexpr std::string_view kCreateZipf =
    "CREATE TABLE IF NOT EXISTS word_zipf (word TEXT PRIMARY KEY, zipf REAL NOT NULL);";

// A set-up may wait this long for another one (a second process starting on the same data
// folder) to finish the step it is running.
constexpr int kSetupBusyTimeoutMs = 120'000;
constexpr std::chrono::milliseconds kSlowImport{400};

// Runs `body` in one write transaction when `due` (read in it) says the step is not done yet,
// and commits it with the marker the body writes. The transaction takes the write lock before
// the markers are read, so of two set-ups of one file the second waits for the first's step and
// then finds its marker; a step cut short leaves neither its rows nor its marker. True when the
// body ran.
template <class Due, class Body>
Result<bool> run_step(db::Connection& conn, Due&& due, Body&& body) {
    auto tx = TRY(db::Transaction::begin(conn));
    if (!TRY(due())) return false;  // the transaction ends unchanged
    TRY(body());
    TRY(tx.commit());
    return true;
}

// The step of one marker: due while the marker is not set.
auto unset(db::Connection& conn, std::string_view key) {
    return [&conn, key]() -> Result<bool> { return !TRY(dict_meta_done(conn, key)); };
}

Result<void> run_setup(const fs::path& path, const DictionaryLists& lists) {
    auto conn =
        TRY(db::Connection::open(path.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX));
    TRY(conn->exec(fmt::format("PRAGMA busy_timeout = {}", kSetupBusyTimeoutMs)));
    TRY(conn->exec(kCreateMeta));
    {
        // Read and added under the write lock: of two set-ups, the second finds the column.
        auto tx = TRY(db::Transaction::begin(*conn));
        const auto has_source = TRY(conn->query_scalar<std::int64_t>(
            "SELECT COUNT(*) FROM pragma_table_info('dictionary') WHERE name = 'source'"));
        if (has_source.value_or(0) == 0) {
            TRY(conn->exec("ALTER TABLE dictionary ADD COLUMN source TEXT DEFAULT 'oxford'"));
        }
        TRY(tx.commit());
    }
    if (lists.cefrj) {
        // A dictionary without the first marker gets the whole import; one with it and without
        // the second was imported when only each line's first spelling was taken, and gets the
        // rest so that it answers as a fresh import does.
        std::string done;
        const auto due = [&]() -> Result<bool> {
            return !TRY(dict_meta_done(*conn, "cefrj_imported_v1")) ||
                   !TRY(dict_meta_done(*conn, kCefrjVariants));
        };
        TRY(run_step(*conn, due, [&]() -> Result<void> {
            if (!TRY(dict_meta_done(*conn, "cefrj_imported_v1"))) {
                const auto fresh = TRY(import_cefrj(*conn, *lists.cefrj, CefrjPass::fresh));
                TRY(dict_meta_set(*conn, "cefrj_imported_v1", std::to_string(fresh.inserted)));
                done = fmt::format("[dict_setup] CEFR-J import: {} new rows", fresh.inserted);
            } else {
                const auto up = TRY(import_cefrj(*conn, *lists.cefrj, CefrjPass::upgrade));
                done = fmt::format("[dict_setup] CEFR-J spellings: {} new rows, {} levels filled",
                                   up.inserted, up.filled);
            }
            return dict_meta_set(*conn, kCefrjVariants, "done");
        }));
        if (!done.empty()) logging::diag(done);
    }
    if (TRY(run_step(*conn, unset(*conn, "slotcanon_v1"), [&]() -> Result<void> {
            TRY(migrate_slot_canonical(*conn));
            return dict_meta_set(*conn, "slotcanon_v1", "done");
        }))) {
        logging::diag("[dict_setup] slot-canonical migration applied");
    }
    if (lists.zipf && TRY(run_step(*conn, unset(*conn, "zipf_v1"), [&]() -> Result<void> {
            TRY(import_zipf_table(*conn, *lists.zipf));
            return dict_meta_set(*conn, "zipf_v1", "done");
        }))) {
        logging::diag("[dict_setup] zipf frequency table imported");
    }
    return {};
}

}  // namespace

Result<bool> dict_meta_done(db::Connection& conn, std::string_view key) {
    auto n =
        TRY(conn.query_scalar<std::int64_t>("SELECT COUNT(*) FROM dict_meta WHERE key = ?1", key));
    return n.value_or(0) > 0;
}

Result<void> dict_meta_set(db::Connection& conn, std::string_view key, std::string_view value) {
    TRY(conn.execute("INSERT OR REPLACE INTO dict_meta (key, value) VALUES (?1, ?2)", key, value));
    return {};
}

Result<CefrjImport> import_cefrj(db::Connection& conn, std::string_view list, CefrjPass pass) {
    // A test makes the import slow to begin, as a slow disk would, to show that no second set-up
    // reads the markers meanwhile and imports the list again.
    if (fault_enabled("slow-cefrj-import")) std::this_thread::sleep_for(kSlowImport);
    auto insert = TRY(conn.prepare(
        "INSERT OR IGNORE INTO dictionary (word, cefr, pos, definition_url, audio_url, source) "
        "VALUES (?1, ?2, ?3, NULL, NULL, 'cefrj')"));
    // ?4: the row may be one the first-spelling import added from a later line.
    auto fill = TRY(conn.prepare(
        "UPDATE dictionary SET cefr = ?2 WHERE word = ?1 AND pos IS ?3 AND (cefr IS NULL OR cefr "
        "= '' OR (?4 AND source = 'cefrj' AND cefr IS NOT ?2))"));
    CefrjImport out;
    // Once a word and part of speech has been met, a later line changes nothing (its insert is
    // ignored and the row has a level), so only the first meeting is run.
    std::set<std::pair<std::string, std::string>> met;
    for (const auto line : list_data_lines(list)) {
        for (const auto& row : cefrj_rows(line)) {
            if (!met.emplace(row.word, row.pos).second) continue;
            insert.reset();
            TRY(insert.bind_all(row.word, row.cefr, row.pos));
            TRY(insert.run());
            if (conn.changes() > 0) {
                ++out.inserted;
                continue;
            }
            fill.reset();
            const bool earlier_line = pass == CefrjPass::upgrade && !row.first_form;
            TRY(fill.bind_all(row.word, row.cefr, row.pos, earlier_line ? 1 : 0));
            TRY(fill.run());
            out.filled += conn.changes();
        }
    }
    return out;
}

Result<void> import_zipf_table(db::Connection& conn, std::string_view list) {
    TRY(conn.exec(kCreateZipf));
    auto st = TRY(conn.prepare("INSERT OR IGNORE INTO word_zipf (word, zipf) VALUES (?1, ?2)"));
    for (const auto line : list_data_lines(list)) {
        const auto fields = split_tabs(line);
        if (fields.size() < 2) continue;
        const auto word = trim_unicode(fields[0]);
        const auto num = trim_unicode(fields[1]);
        double value = 0;
        auto [end, ec] = std::from_chars(num.data(), num.data() + num.size(), value);
        if (ec != std::errc() || end != num.data() + num.size() || num.empty()) continue;
        st.reset();
        TRY(st.bind_all(word, value));
        TRY(st.run());
    }
    return {};
}

Result<void> migrate_slot_canonical(db::Connection& conn) {
    TRY(conn.execute("DELETE FROM dictionary WHERE cefr = 'level'"));
    struct Row {
        std::string form, pos, level;
    };
    const auto rows = TRY(conn.query_rows(
        "SELECT word, COALESCE(pos,''), cefr FROM dictionary WHERE word LIKE '% %' AND cefr != '' "
        "AND cefr IS NOT NULL",
        [](const db::Statement& s) {
            return Row{s.get_text(0), s.get_text(1), s.get_text(2)};
        }));
    std::vector<Row> kept;
    for (const auto& r : rows) {
        if (auto form = slot_free_headword(r.form)) kept.push_back({*form, r.pos, r.level});
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Row& a, const Row& b) {
        return level_rank(a.level) < level_rank(b.level);
    });
    for (const auto& r : kept) {
        TRY(conn.execute(
            "INSERT OR IGNORE INTO dictionary (word, cefr, pos, definition_url, audio_url, "
            "source) VALUES (?1, ?2, ?3, NULL, NULL, 'slotcanon')",
            r.form, r.level, r.pos));
    }
    return {};
}

std::optional<fs::path> installed_seed_dictionary() {
    auto res = resources_dir();
    if (!res) return std::nullopt;
    return *res / "lexicon" / kDictionaryFileName;
}

Result<bool> install_seed_dictionary(const fs::path& data_dir, const fs::path& seed) {
    const fs::path dest = data_dir / kDictionaryFileName;
    if (exists_no_follow(dest)) return false;
    std::error_code ec;
    if (!fs::is_regular_file(seed, ec)) {
        return fail(fmt::format("seed dictionary {}: not a regular file", seed.string()));
    }
    // Copied byte for byte into a file of our own, so the copy is writable whatever the
    // installed seed's permissions are.
    auto pending = TRY(PendingFile::create(dest));
    {
        std::ifstream in(seed, std::ios::binary);
        std::ofstream out(pending.path(), std::ios::binary | std::ios::trunc);
        auto failed = [&] {
            const int err = errno != 0 ? errno : EIO;
            return fail(fmt::format("copy {}: {}", seed.string(),
                                    std::error_code(err, std::generic_category()).message()));
        };
        errno = 0;
        if (!in || !out) return failed();
        out << in.rdbuf();
        out.close();
        if (in.bad() || !out) return failed();
    }
    sync_file(pending.path());
    ec = rename_no_replace(pending.path(), dest);
    if (ec == std::errc::file_exists) return false;  // the pending copy goes with `pending`
    if (ec) return fail(ec.message());
    sync_folder(data_dir);
    return true;
}

void setup_dictionary(const fs::path& data_dir, const DictionaryLists& lists) {
    if (data_dir.empty()) return;
    const fs::path path = data_dir / kDictionaryFileName;
    std::error_code ec;
    if (!fs::exists(path, ec) || ec) return;
    if (auto r = run_setup(path, lists); !r) {
        logging::diag("[dict_setup] migration failed: " + r.error().text());
    }
}

}  // namespace vellumora::lexicon
