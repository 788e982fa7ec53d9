#include "lexicon/dict_setup.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <sqlite3.h>

#include "core/files.hpp"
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

Result<void> run_setup(const fs::path& path, const DictionaryLists& lists) {
    auto conn = TRY(db::Connection::open(path.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX));
    TRY(conn->exec(kCreateMeta));
    const auto has_source = TRY(conn->query_scalar<std::int64_t>(
        "SELECT COUNT(*) FROM pragma_table_info('dictionary') WHERE name = 'source'"));
    if (has_source.value_or(0) == 0) {
        TRY(conn->exec("ALTER TABLE dictionary ADD COLUMN source TEXT DEFAULT 'oxford'"));
    }
    if (lists.cefrj && !TRY(dict_meta_done(*conn, "cefrj_imported_v1"))) {
        const auto done = TRY(import_cefrj(*conn, *lists.cefrj));
        TRY(dict_meta_set(*conn, "cefrj_imported_v1", std::to_string(done.inserted)));
        logging::diag(fmt::format("[dict_setup] CEFR-J import: {} new rows", done.inserted));
        // This import took every spelling already.
        TRY(dict_meta_set(*conn, kCefrjVariants, "done"));
    } else if (lists.cefrj && !TRY(dict_meta_done(*conn, kCefrjVariants))) {
        const auto done = TRY(import_cefrj(*conn, *lists.cefrj, CefrjForms::later));
        TRY(dict_meta_set(*conn, kCefrjVariants, "done"));
        logging::diag(fmt::format("[dict_setup] CEFR-J spellings: {} new rows, {} levels filled",
                                  done.inserted, done.filled));
    }
    if (!TRY(dict_meta_done(*conn, "slotcanon_v1"))) {
        TRY(migrate_slot_canonical(*conn));
        TRY(dict_meta_set(*conn, "slotcanon_v1", "done"));
        logging::diag("[dict_setup] slot-canonical migration applied");
    }
    if (lists.zipf && !TRY(dict_meta_done(*conn, "zipf_v1"))) {
        TRY(import_zipf_table(*conn, *lists.zipf));
        TRY(dict_meta_set(*conn, "zipf_v1", "done"));
        logging::diag("[dict_setup] zipf frequency table imported");
    }
    return {};
}

}  // namespace

Result<bool> dict_meta_done(db::Connection& conn, std::string_view key) {
    auto n = TRY(conn.query_scalar<std::int64_t>("SELECT COUNT(*) FROM dict_meta WHERE key = ?1",
                                                 key));
    return n.value_or(0) > 0;
}

Result<void> dict_meta_set(db::Connection& conn, std::string_view key, std::string_view value) {
    TRY(conn.execute("INSERT OR REPLACE INTO dict_meta (key, value) VALUES (?1, ?2)", key, value));
    return {};
}

Result<CefrjImport> import_cefrj(db::Connection& conn, std::string_view list, CefrjForms forms) {
    auto tx = TRY(db::Transaction::begin(conn));
    auto insert = TRY(conn.prepare(
        "INSERT OR IGNORE INTO dictionary (word, cefr, pos, definition_url, audio_url, source) "
        "VALUES (?1, ?2, ?3, NULL, NULL, 'cefrj')"));
    auto fill =
        TRY(conn.prepare("UPDATE dictionary SET cefr = ?2 WHERE word = ?1 AND pos IS ?3 AND "
                         "(cefr IS NULL OR cefr = '')"));
    CefrjImport out;
    for (const auto line : list_data_lines(list)) {
        for (const auto& row : cefrj_rows(line)) {
            if (forms == CefrjForms::later && row.first_form) continue;
            insert.reset();
            TRY(insert.bind_all(row.word, row.cefr, row.pos));
            TRY(insert.run());
            if (conn.changes() > 0) {
                ++out.inserted;
                continue;
            }
            fill.reset();
            TRY(fill.bind_all(row.word, row.cefr, row.pos));
            TRY(fill.run());
            out.filled += conn.changes();
        }
    }
    TRY(tx.commit());
    return out;
}

Result<void> import_zipf_table(db::Connection& conn, std::string_view list) {
    TRY(conn.exec(kCreateZipf));
    auto tx = TRY(db::Transaction::begin(conn));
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
    return tx.commit();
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
    auto tx = TRY(db::Transaction::begin(conn));
    for (const auto& r : kept) {
        TRY(conn.execute(
            "INSERT OR IGNORE INTO dictionary (word, cefr, pos, definition_url, audio_url, "
            "source) VALUES (?1, ?2, ?3, NULL, NULL, 'slotcanon')",
            r.form, r.level, r.pos));
    }
    return tx.commit();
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
