/*
 * Rates words in two passes over one read-only connection. The first pass loads the graded
 * dictionary rows of the distinct words into a map; the second walks the pairs in input order and
 * picks a row by the wanted part of speech. A word without graded rows falls back to its
 * frequency, or to the levels of its parts if it contains a space. Pairs that end up with no level
 * are left out of the result.
 */
#include "lexicon/levels.hpp"

#include <unordered_map>
#include <unordered_set>

#include <sqlite3.h>

#include "db/sqlite.hpp"
#include "lexicon/dictionary.hpp"

namespace vellumora::lexicon {
namespace {

constexpr std::size_t kChunk = 99;

std::vector<DictEntry> read_pos_cefr_rows(db::Statement& st) {
    std::vector<DictEntry> out;
    while (true) {
        auto more = st.step();
        if (!more || !*more) break;
        // The queries turn a null part of speech into '', which is text, so such rows pass this
        // test.
        if (st.column_type(0) != SQLITE_TEXT || st.column_type(1) != SQLITE_TEXT) continue;
        out.push_back({st.get_text(0), st.get_text(1)});
    }
    return out;
}

}  // namespace

void write_json(JsonWriter& w, const CefrLookups& r) {
    w.begin_object();
    // Keys cannot repeat, as the lookup keeps one item per word.
    for (const auto& [word, v] : r.items) w.member(word, v);
    w.end_object();
}

Result<CefrLookups> lookup_cefr_with_pos(const std::filesystem::path& path,
                                         const std::vector<WordPosPair>& pairs,
                                         const std::function<void(std::string_view)>& trace) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        return fail("dictionary.db not found at " + path.string());
    }
    // The connection never leaves this call, so SQLite's own locking can be off.
    auto conn =
        TRY(db::Connection::open(path.string(), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX));

    // A word queried in two chunks would have its rows appended twice, hence the distinct list.
    std::vector<std::string> distinct;
    std::unordered_set<std::string> seen;
    for (const auto& p : pairs) {
        if (seen.insert(p.first).second) distinct.push_back(p.first);
    }
    std::unordered_map<std::string, std::vector<DictEntry>> bulk;
    // 200 distinct words make statements of 99, 99 and 2 placeholders.
    for (std::size_t at = 0; at < distinct.size(); at += kChunk) {
        const auto n = std::min(kChunk, distinct.size() - at);
        std::string sql =
            "SELECT word, COALESCE(pos,''), cefr FROM dictionary\n             WHERE word IN (";
        for (std::size_t i = 1; i <= n; ++i) {
            if (i > 1) sql += ",";
            sql += "?" + std::to_string(i);
        }
        // This also drops null levels, so a word with only ungraded rows stays out of `bulk` and
        // takes a fallback below.
        sql += ") AND cefr != ''";
        if (trace) trace(sql);
        auto st = TRY(conn->prepare(sql));
        for (std::size_t i = 0; i < n; ++i) TRY(st.bind(static_cast<int>(i + 1), distinct[at + i]));
        while (TRY(st.step())) {
            bulk[st.get_text(0)].push_back({st.get_text(1), st.get_text(2)});
        }
    }

    CefrLookups out;
    std::unordered_map<std::string, std::size_t> index;
    for (const auto& [word, wanted] : pairs) {
        const bool expression = word.find(' ') != std::string::npos;
        std::optional<DictEntry> entry;
        if (auto it = bulk.find(word); it != bulk.end()) {
            entry = choose_dictionary_entry(it->second, wanted);
        } else if (!expression) {
            // The frequency gives a level but no part of speech, so the wanted one is needed to
            // fill the entry.
            if (wanted && (*wanted == "adjective" || *wanted == "adverb" || *wanted == "noun" ||
                           *wanted == "verb")) {
                auto z = conn->query_scalar<double>("SELECT zipf FROM word_zipf WHERE word = ?1",
                                                    word);
                if (z && *z) {
                    if (auto level = level_from_zipf(**z)) entry = DictEntry{*wanted, *level};
                }
            }
        } else {
            // Parts without a graded row add nothing here.
            std::vector<std::string> levels;
            for (const auto& part : split_white(word)) {
                auto st = TRY(conn->prepare_cached(
                    "SELECT COALESCE(pos,''), cefr FROM dictionary WHERE word = ?1 AND cefr != "
                    "''"));
                TRY(st->bind_all(part));
                const auto rows = read_pos_cefr_rows(*st);
                if (auto e = choose_dictionary_entry(rows, std::nullopt)) levels.push_back(e->cefr);
            }
            if (auto level = level_above_hardest(levels)) entry = DictEntry{"phrase", *level};
        }
        if (!entry || entry->cefr.empty()) continue;
        // An expression is scored as "phrase" even when its dictionary row names another part of
        // speech.
        vocabulary::CefrLookup v{entry->cefr,
                                 level_score(entry->cefr, expression ? "phrase" : entry->pos)};
        // For run/noun, walk, run/verb, "run" stays first with the verb's value; had the verb
        // found no level, the noun's would remain.
        auto [it, fresh] = index.try_emplace(word, out.items.size());
        if (fresh) {
            out.items.emplace_back(word, std::move(v));
        } else {
            out.items[it->second].second = std::move(v);
        }
    }
    return out;
}

}  // namespace vellumora::lexicon
