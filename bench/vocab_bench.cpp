// The list of every vocabulary card, as vocab_list_all_cards answers it (the store's rows read
// into list items, media paths resolved, the answer written as JSON), against a bare SELECT of the
// same columns read without any parsing, over 20,000 cards that each have a deck, two tags, a
// grammar reading, an analysis and one to three occurrences. The counter x_bare_select is the
// ratio of the two in the same run; the goal is at most 5.

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "core/json_writer.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"
#include "schema/schema.hpp"
#include "vocabulary/cards.hpp"

namespace {

using namespace vellumora;

constexpr int kCards = 20'000;

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

// A temporary database that both benchmarks read, so their times compare the same rows. Any
// failure while filling it ends the process.
struct Fixture {
    std::filesystem::path dir;
    db::DbPool pool;

    Fixture() {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "vellumora-vocab-bench-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) std::abort();
        dir = tmpl;
        // Set before any card is listed, so that media paths resolved through the data folder
        // point into the temporary one and not into the user's own.
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        auto p = db::DbPool::create(dir / "vellumora.db");
        if (!p) die(p.error().text());
        pool = std::move(*p);
        auto c = db::db_conn(pool);
        if (!c) die(c.error().text());
        auto& conn = **c;
        if (auto made = schema::create_final_schema(conn); !made) die(made.error().text());
        // One transaction holds all 60,010 inserts. Without it SQLite would commit each statement
        // by itself, and the set-up would take far longer.
        auto tx = db::Transaction::begin(conn, db::Transaction::Mode::Immediate);
        if (!tx) die(tx.error().text());
        // Binds its arguments in order to ?1, ?2 and so on, and stops the process at the first
        // statement that fails.
        auto run = [&](const std::string& sql, auto... args) {
            if (auto r = conn.execute(sql, args...); !r) die(r.error().text());
        };
        run("INSERT INTO videos (id, path, title) VALUES (1, '/m/1.mp4', 'Film')");
        for (int d = 0; d < 10; ++d) {
            run("INSERT INTO vocab_decks (id, name, position, created_at) VALUES (?1, ?2, ?3, 0)",
                "vd_" + std::to_string(d), "Deck " + std::to_string(d), d);
        }
        for (int i = 0; i < kCards; ++i) {
            const std::string id = "vc_" + std::to_string(i);
            const std::string word = "word" + std::to_string(i);
            // Several placeholders are used more than once: ?4 is the target word, the surface
            // form and the lemma, and ?2 is both the subtitle id and the creation time, which
            // gives each card its own place in the newest-first order. The span starts at 4, after
            // "The ", so word7 covers 4 to 9. Cards go round the ten decks by i % 10, 2,000 to
            // each.
            run("INSERT INTO vocab_cards (card_id, media_id, subtitle_id, sentence, target_word, "
                "surface_form, target_start, target_end, start_ms, end_ms, created_at, deck_id, "
                "tags, grammar, lang, lang_source, analysis_state, lemma, upos, lexical_features, "
                "proposed_analysis, analyzed_at) VALUES (?1, 1, ?2, ?3, ?4, ?4, 4, ?5, 0, 1000, "
                "?2, ?6, '[\"verbs\",\"b1\"]', '[{\"pos\":\"verb\",\"form\":\"past\"}]', 'en', "
                "'video', 'proposed', ?4, 'VERB', '{\"Tense\":\"Past\",\"VerbForm\":\"Fin\"}', "
                "?7, 5)",
                id, i, "The " + word + " was here, they said.", word,
                static_cast<std::int64_t>(4 + word.size()), "vd_" + std::to_string(i % 10),
                "{\"entryKind\":\"word\",\"lemma\":\"" + word +
                    "\",\"upos\":\"VERB\",\"lexicalFeatures\":{},\"occurrenceFeatures\":"
                    "{\"Tense\":\"Past\"}}");
            // Cards 0, 1 and 2 get one, two and three occurrences, and the pattern repeats, for
            // 39,999 rows in all. Only the first of each card is marked primary.
            for (int o = 0; o <= i % 3; ++o) {
                run("INSERT INTO vocab_occurrences (card_id, sentence, surface, span_start, "
                    "span_end, is_primary, created_at) VALUES (?1, 's', ?2, 0, 1, ?3, 0)",
                    id, word, o == 0 ? 1 : 0);
            }
        }
        if (auto r = tx->commit(); !r) die(r.error().text());
    }
    ~Fixture() {
        // The fixture's pool is let go before its folder is deleted, so the database isn't removed
        // while this handle still holds it. The error code keeps remove_all from throwing out of a
        // destructor.
        pool = db::DbPool{};
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// Built on the first call, which both benchmarks make before their timed loops, so filling the
// database isn't counted. It is destroyed at normal program exit.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// Mean seconds of one bare read, kept for the ratio in BM_ListAllCards; 0 means it hasn't been
// measured in this run.
double bare_seconds = 0;

void BM_ListAllCardsBareSelect(benchmark::State& st) {
    auto& f = fixture();
    // The LEFT JOIN keeps cards without a deck, and the subquery counts occurrences per card, so
    // the floor pays for that work too.
    constexpr const char* kSql =
        "SELECT vc.card_id, vc.target_word, vc.sentence, vc.user_note, vc.interval_days, "
        "vc.last_review_ms, vc.created_at, vc.audio_path, vc.deck_id, d.name, vc.tags, "
        "vc.media_file, vc.media_kind, vc.ipa_us, vc.ipa_uk, vc.audio_us_file, vc.audio_uk_file, "
        "vc.grammar, vc.generated_sentence, vc.card_type_id, vc.suspended_at, vc.lang, "
        "vc.lang_source, vc.analysis_state, vc.lemma, vc.upos, vc.lexical_features, "
        "vc.proposed_analysis, vc.analysis_error, vc.surface_form, (SELECT count(*) FROM "
        "vocab_occurrences o WHERE o.card_id = vc.card_id) FROM vocab_cards vc LEFT JOIN "
        "vocab_decks d ON d.id = vc.deck_id ORDER BY vc.created_at DESC";
    double total = 0;
    for (auto _ : st) {
        const auto start = std::chrono::steady_clock::now();
        auto c = db::db_conn(f.pool);
        if (!c) die(c.error().text());
        auto stmt = (*c)->prepare_cached(kSql);
        if (!stmt) die(stmt.error().text());
        std::size_t bytes = 0;
        int rows = 0;
        while (true) {
            auto more = (*stmt)->step();
            if (!more) die(more.error().text());
            if (!*more) break;
            // The bound must equal the number of columns in kSql, now 31. Every column is read as
            // text, numbers included, and the summed sizes keep the reads from being dropped.
            for (int col = 0; col < 31; ++col) bytes += (*stmt)->get_text(col).size();
            ++rows;
        }
        // A short result would make the floor look faster than it is and spoil the ratio.
        if (rows != kCards) die("rows missing");
        benchmark::DoNotOptimize(bytes);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (st.iterations() > 0) bare_seconds = total / static_cast<double>(st.iterations());
}
BENCHMARK(BM_ListAllCardsBareSelect)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_ListAllCards(benchmark::State& st) {
    auto& f = fixture();
    double total = 0;
    for (auto _ : st) {
        const auto start = std::chrono::steady_clock::now();
        auto items = vocabulary::list_cards_with_paths(f.pool, std::nullopt);
        if (!items || items->size() != kCards) die("list failed");
        JsonWriter w;
        // Room for 512 bytes per card, 10,240,000 in all, is reserved up front so the buffer needs
        // less regrowing while the answer is written.
        w.reserve(items->size() * 512);
        w.value(*items);
        // finish() is called on the moved writer and takes its text out, so each pass makes a new
        // JsonWriter.
        auto text = std::move(w).finish();
        if (!text) die(text.error().text());
        benchmark::DoNotOptimize(text->size());
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Needs the bare select to have run earlier in the same process, which the registration order
    // provides. For example, 100 ms here over 25 ms there gives 4.
    if (bare_seconds > 0 && st.iterations() > 0) {
        st.counters["x_bare_select"] = total / static_cast<double>(st.iterations()) / bare_seconds;
    }
}
BENCHMARK(BM_ListAllCards)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
