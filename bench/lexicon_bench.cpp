// The coverage report of one video (vocab_coverage's work once its tokens exist: the level, the
// marks, the dictionary and one pass over the video's token rows) against its floor, one pass
// over the same token rows with one hash lookup each, measured in the same run. A 3,000-cue video
// of 30,000 tokens in a database of 20,000 cards and 2,000 word marks. The counter x_floor is the
// ratio of the two; the goal is at most 2.
//
// Also the word tokeniser of the local pipeline (cue_words) over 3 MB of cue texts, mostly
// ASCII with curly quotes, dashes and accented words among them, against a plain split of the
// same texts into words at spaces and punctuation (x_floor).

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "db/pool.hpp"
#include "db/sqlite.hpp"
#include "floor.hpp"
#include "lexicon/coverage.hpp"
#include "lexicon/pipeline.hpp"
#include "schema/schema.hpp"

namespace {

using namespace vellumora;

// These sizes fix the load: 3,000 cues of 10 tokens give the 30,000 token rows that the floor
// checks for after each pass. Tokens, marks and dictionary entries draw their words from the same
// kWords names, w0 to w3999.
constexpr int kCards = 20'000;
constexpr int kMarks = 2'000;
constexpr int kCues = 3'000;
constexpr int kTokensPerCue = 10;
constexpr int kWords = 4'000;

// Ends the whole run on a setup or query error, so no timing is ever reported over a half-built
// database.
[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

std::string word(int i) { return "w" + std::to_string(i); }

// A temporary directory holding dictionary.db and vellumora.db, filled once with fixed rows so
// that both coverage benchmarks read the same data.
struct Fixture {
    std::filesystem::path dir;
    db::DbPool pool;

    Fixture() {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "vellumora-lexicon-bench-XXXXXX").string();
        // mkdtemp writes the chosen name over the X characters in place, so it needs the string's
        // own writable buffer, and dir is taken from tmpl only afterwards.
        if (mkdtemp(tmpl.data()) == nullptr) std::abort();
        dir = tmpl;
        write_dictionary();
        auto p = db::DbPool::create(dir / "vellumora.db");
        if (!p) die(p.error().text());
        pool = std::move(*p);
        auto c = db::db_conn(pool);
        if (!c) die(c.error().text());
        auto& conn = **c;
        if (auto made = schema::create_final_schema(conn); !made) die(made.error().text());
        // One transaction spans all 55,002 inserts below; without it SQLite would commit after
        // each statement, and the setup would be far slower.
        auto tx = db::Transaction::begin(conn);
        if (!tx) die(tx.error().text());
        auto run = [&](const std::string& sql, auto... args) {
            if (auto r = conn.execute(sql, args...); !r) die(r.error().text());
        };
        run("INSERT INTO videos (id, path, title, study_lang) VALUES (1, '/m/1.mp4', 'Film', "
            "'en')");
        run("INSERT INTO app_settings (key, value) VALUES ('vocab_level', 'b1')");
        // The targets card0, card1 and so on never equal a token's lemma, which starts with w; the
        // cards add table size without matching the video's words.
        for (int i = 0; i < kCards; ++i) {
            run("INSERT INTO vocab_cards (card_id, media_id, subtitle_id, sentence, target_word, "
                "surface_form, target_start, target_end, start_ms, end_ms, created_at) VALUES "
                "(?1, 1, ?2, 's', ?3, ?3, 0, 1, 0, 1, ?2)",
                "vc_" + std::to_string(i), i, "card" + std::to_string(i));
        }
        // Doubling i puts the marks on w0, w2 up to w3998, the same even-numbered words that
        // write_dictionary enters. Every third mark, from i = 0, is excluded and the others are
        // known.
        for (int i = 0; i < kMarks; ++i) {
            run("INSERT INTO word_overrides (lemma, pos, state, marked_at) VALUES (?1, ?2, ?3, 1)",
                word(i * 2), i % 2 ? "" : "NOUN", i % 3 ? "known" : "excluded");
        }
        for (int cue = 0; cue < kCues; ++cue) {
            run("INSERT INTO subtitles (id, video_id, start_time, end_time, text) VALUES (?1, 1, "
                "?2, ?3, 'line')",
                cue + 1, cue * 2.0, cue * 2.0 + 1.5);
            for (int t = 0; t < kTokensPerCue; ++t) {
                // Steps of 131 keep the ten words of a cue distinct, and the 7 shifts the set from
                // cue to cue. Cue 1 with t = 2 gives 7 + 262 = 269, so w269, which is odd and
                // becomes a NOUN.
                const int w = (cue * 7 + t * 131) % kWords;
                run("INSERT INTO lemma_tokens (video_id, subtitle_id, lemma, pos, surface, "
                    "start_ms, is_phrase, kind, source) VALUES (1, ?1, ?2, ?3, ?4, ?5, 0, 'word', "
                    "'local')",
                    cue + 1, word(w), w % 2 ? "NOUN" : "VERB", t == 0 ? "W" : "w", cue * 2000);
            }
        }
        if (auto r = tx->commit(); !r) die(r.error().text());
    }
    void write_dictionary() {
        auto c = db::Connection::open((dir / "dictionary.db").string(),
                                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        if (!c) die(c.error().text());
        auto& conn = **c;
        // The BEGIN at the end of this batch opens the transaction that the COMMIT after the loop
        // closes, so the 2,000 inserts are written together.
        if (auto r = conn.exec("CREATE TABLE dictionary (word TEXT, cefr TEXT, pos TEXT, "
                               "definition_url TEXT, audio_url TEXT); BEGIN");
            !r) {
            die(r.error().text());
        }
        const char* levels[] = {"a1", "a2", "b1", "b2", "c1", "c2"};
        for (int i = 0; i < kWords; i += 2) {
            if (auto r = conn.execute("INSERT INTO dictionary (word, cefr, pos) VALUES (?1, ?2, "
                                      "'noun')",
                                      word(i), levels[i % 6]);
                !r) {
                die(r.error().text());
            }
        }
        if (auto r = conn.exec("COMMIT"); !r) die(r.error().text());
    }
    ~Fixture() {
        // Assigning an empty pool lets go of this object's hold on the database before its
        // directory is deleted. The error_code overload then keeps a failed removal from throwing
        // out of the destructor.
        pool = db::DbPool{};
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

Fixture& fixture() {
    // Built on the first call and shared from then on. Both benchmarks call this before their
    // timed loop, so the inserts are in neither result.
    static Fixture f;
    return f;
}

// Mean seconds per floor pass, left here for BM_Coverage. It stays 0 when the floor has not run,
// and then no ratio is reported.
double floor_seconds = 0;

void BM_CoverageFloor(benchmark::State& st) {
    auto& f = fixture();
    double total = 0;
    for (auto _ : st) {
        const auto start = std::chrono::steady_clock::now();
        auto c = db::db_conn(f.pool);
        if (!c) die(c.error().text());
        auto stmt = (*c)->prepare_cached(
            "SELECT lemma, pos, is_phrase, surface FROM lemma_tokens WHERE video_id = ?1");
        if (!stmt || !(*stmt)->bind_all(std::int64_t{1})) die("prepare failed");
        std::unordered_map<std::string, std::int64_t> counts;
        int rows = 0;
        while (true) {
            auto more = (*stmt)->step();
            if (!more) die(more.error().text());
            if (!*more) break;
            // The zero byte keeps the two columns apart in the key: without it, lemma "ab" with
            // pos "c" would count together with "a" and "bc".
            ++counts[(*stmt)->get_text(0) + '\0' + (*stmt)->get_text(1)];
            // Reads the remaining two columns as well, so the floor pays for fetching every column
            // it selects.
            benchmark::DoNotOptimize((*stmt)->get_text(3).size() + (*stmt)->get_i64(2));
            ++rows;
        }
        // A short or empty result would make the floor look fast and spoil the ratio, so the pass
        // must have seen exactly 30,000 rows.
        if (rows != kCues * kTokensPerCue) die("rows missing");
        benchmark::DoNotOptimize(counts.size());
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (st.iterations() > 0) floor_seconds = total / static_cast<double>(st.iterations());
}
// Registered ahead of BM_Coverage because benchmarks run in registration order by default, and the
// ratio needs floor_seconds already set.
BENCHMARK(BM_CoverageFloor)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_Coverage(benchmark::State& st) {
    auto& f = fixture();
    // The dictionary is loaded at its first use; the first report pays for it.
    lexicon::Dictionary dictionary(f.dir);
    if (auto warm = lexicon::video_coverage(dictionary, f.pool, 1); !warm) die(warm.error().text());
    double total = 0;
    for (auto _ : st) {
        const auto start = std::chrono::steady_clock::now();
        auto report = lexicon::video_coverage(dictionary, f.pool, 1);
        if (!report) die(report.error().text());
        benchmark::DoNotOptimize(report->total_tokens);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (floor_seconds > 0 && st.iterations() > 0) {
        // Mean report time over mean floor time: 30 ms over 10 iterations against a floor of 2 ms
        // gives 3 / 2 = 1.5.
        st.counters["x_floor"] = total / static_cast<double>(st.iterations()) / floor_seconds;
    }
}
BENCHMARK(BM_Coverage)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// About 3 MB of cue texts; one cue in ten holds characters past ASCII.
const std::vector<std::string>& cue_texts() {
    static const std::vector<std::string> cues = [] {
        static const char* words[] = {
            "well",   "I",    "don't",     "know",   "what",      "you",   "mean", "it's",
            "twenty", "one",  "self-made", "really", "\"right\"", "okay,", "go!",  "(laughs)",
            "--",     "1999", "maybe?",    "the",    "and",       "of"};
        // A \x escape swallows every hex digit that follows it, so a new word must not have a
        // digit or a letter from a to f directly after an escape unless the literal is split
        // there.
        static const char* wider[] = {"caf\xC3\xA9",  "don\xE2\x80\x99t",
                                      "\xE2\x80\x94", "\xE2\x80\x9CHi\xE2\x80\x9D",
                                      "na\xC3\xAFve", "\xEF\xBC\xA1\xEF\xBC\xA2"};
        // The fixed seed gives the same texts on every run with the same standard library, so
        // timings can be compared between runs.
        std::mt19937 rng(3);
        // The distribution includes both of its ends, hence the size minus one.
        std::uniform_int_distribution<int> pick(0, std::size(words) - 1);
        std::uniform_int_distribution<int> pick_wide(0, std::size(wider) - 1);
        std::vector<std::string> out;
        std::size_t bytes = 0;
        for (int i = 0; bytes < 3'000'000; ++i) {
            std::string cue;
            for (int w = 0; w < 10; ++w) {
                if (w) cue += ' ';
                cue += words[pick(rng)];
            }
            // Cues 3, 13, 23 and so on get an eleventh word from the wider list; the others stay
            // pure ASCII.
            if (i % 10 == 3) cue += std::string(" ") + wider[pick_wide(rng)];
            // The size has to be added before the move on the next line, which leaves cue without
            // a dependable content.
            bytes += cue.size();
            out.push_back(std::move(cue));
        }
        return out;
    }();
    return cues;
}

double split_floor_seconds = 0;

// The floor: each cue cut into words at ASCII spaces and punctuation in one pass, each word a
// string of its own, as the tokeniser answers.
void BM_SplitCueWordsFloor(benchmark::State& st) {
    const auto& cues = cue_texts();
    // Letters, apostrophes, hyphens and bytes with the high bit set belong to a word, so a
    // multi-byte UTF-8 character is never cut. Digits do not: "1999" yields no word, while "--"
    // yields one.
    auto word_byte = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '\'' || c == '-' ||
               (static_cast<unsigned char>(c) & 0x80) != 0;
    };
    split_floor_seconds = bench::mean_seconds(st, [&] {
        std::size_t n = 0;
        for (const auto& cue : cues) {
            std::vector<std::string> out;
            std::size_t i = 0;
            while (i < cue.size()) {
                while (i < cue.size() && !word_byte(cue[i])) ++i;
                const std::size_t b = i;
                while (i < cue.size() && word_byte(cue[i])) ++i;
                // When a cue ends in punctuation, as in "go!", the last round skips to the end and
                // finds nothing; the test keeps that empty word out.
                if (i > b) out.emplace_back(cue.data() + b, i - b);
            }
            n += out.size();
            benchmark::DoNotOptimize(out.data());
        }
        benchmark::DoNotOptimize(n);
    });
}
BENCHMARK(BM_SplitCueWordsFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SplitCueWords(benchmark::State& st) {
    // The texts are built here, ahead of the measured function, so generating them is not timed.
    const auto& cues = cue_texts();
    const double seconds = bench::mean_seconds(st, [&] {
        std::size_t n = 0;
        for (const auto& cue : cues) {
            auto words = lexicon::cue_words(cue);
            n += words.size();
            benchmark::DoNotOptimize(words.data());
        }
        benchmark::DoNotOptimize(n);
    });
    bench::report_floor(st, seconds, split_floor_seconds);
}
BENCHMARK(BM_SplitCueWords)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
