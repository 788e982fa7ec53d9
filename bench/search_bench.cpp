// The library's search box and the vector tables' nearest-neighbour scan at library sizes:
// - global search over 50,000 study notes and 100,000 cues for a five-letter term, beside a bare
//   FTS5 MATCH of the same term over the same cue and note texts (x_floor: the search over it);
// - nearest over 100,000 rows of 384 floats (vectors cached, as after the first search), beside
//   a plain loop of dot products over the same vectors.

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench_support.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"
#include "floor.hpp"
#include "schema/schema.hpp"
#include "search/search.hpp"
#include "search/search_index.hpp"
#include "search/vector_db.hpp"

namespace {

using namespace vellumora;

// The counts have to fit together: 100,000 cues at 500 per item make 200 items, and kCues must
// stay a multiple of kCuesPerItem because the division in SearchLibrary drops a remainder.
constexpr int kNotes = 50'000;
constexpr int kCues = 100'000;
constexpr int kCuesPerItem = 500;
constexpr int kRows = 100'000;
constexpr int kDim = 384;
// The term is in one text of every 2,000, so each kind of hit is found but not capped at once.
constexpr const char* kTerm = "quill";

using bench::die;
using bench::must;
using bench::temp_dir;

// A sentence of ordinary words; every 2,000th one holds the term.
std::string sentence(std::mt19937& rng, int i) { return bench::sentence(rng, i, kTerm, 2000); }

// A database in a temporary folder that holds the same texts twice: in the program's own tables
// for the global search and in bare_fts for the yardstick. Both are filled side by side, or the
// two times would no longer speak of the same data.
struct SearchLibrary {
    std::filesystem::path dir = temp_dir();
    db::DbPool pool;

    SearchLibrary() {
        pool = must(db::DbPool::create(dir / "vellumora.db"), "pool");
        auto c = must(db::db_conn(pool), "connection");
        must(schema::create_final_schema(*c), "schema");
        must(c->exec("CREATE VIRTUAL TABLE bare_fts USING fts5(text)"), "fts");
        std::mt19937 rng(7);
        // One transaction spans the roughly 300,000 inserts; without it SQLite would commit after
        // each statement and the set-up would take far longer.
        auto tx = must(db::Transaction::begin(*c), "begin");
        for (int v = 0; v < kCues / kCuesPerItem; ++v) {
            must(c->execute("INSERT INTO videos (path, title) VALUES (?1, ?2)",
                            fmt::format("/library/item{}.mp4", v), fmt::format("Item {}", v)),
                 "item");
            // Read before the cues go in, since their inserts move the connection's last row id
            // on.
            const auto video = c->last_insert_rowid();
            for (int k = 0; k < kCuesPerItem; ++k) {
                // The number runs on across items (item 3, cue 7 is 1,507), so the spacing of the
                // term counts over all cues; k alone would end at 499 and never cover a span of
                // 2,000.
                const int i = v * kCuesPerItem + k;
                const std::string text = sentence(rng, i);
                must(c->execute("INSERT INTO subtitles (video_id, start_time, end_time, text) "
                                "VALUES (?1, ?2, ?3, ?4)",
                                video, k * 2.0, k * 2.0 + 1.5, text),
                     "cue");
                must(c->execute("INSERT INTO bare_fts (text) VALUES (?1)", text), "fts row");
            }
        }
        for (int i = 0; i < kNotes; ++i) {
            // The tags go into bare_fts too. FTS5's default tokenizer splits at the angle
            // brackets, so a word that touches a tag is still found.
            const std::string body = "<p>" + sentence(rng, i + 1) + "</p>";
            must(c->execute("INSERT INTO notes (title, body, created_at, updated_at) VALUES "
                            "(?1, ?2, ?3, ?3)",
                            fmt::format("Note {}", i), body, i),
                 "note");
            must(c->execute("INSERT INTO bare_fts (text) VALUES (?1)", body), "fts row");
        }
        must(tx.commit(), "commit");
        // As opening the database does: the search's trigram indexes over what is there.
        must(search::ensure_search_index(*c), "search index");
    }
    // The pool is let go first, so that it does not hold the database files while the folder is
    // removed. The error code keeps a failed removal from throwing out of the destructor.
    ~SearchLibrary() {
        pool = db::DbPool{};
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// Built on the first call and kept until the program ends. The benchmarks call it ahead of their
// timed part, so the filling is not measured.
SearchLibrary& library() {
    static SearchLibrary lib;
    return lib;
}

// Written by BM_BareFtsMatch and read by BM_GlobalSearch, so the bare match must be registered
// first; it stays 0 when a filter leaves that one out.
double fts_seconds = 0;

void BM_BareFtsMatch(benchmark::State& state) {
    auto& lib = library();
    auto c = must(db::db_conn(lib.pool), "connection");
    std::int64_t rows = 0;
    fts_seconds = bench::mean_seconds(state, [&] {
        auto st =
            must(c->prepare_cached("SELECT rowid, text FROM bare_fts WHERE bare_fts MATCH ?1"),
                 "prepare");
        must(st->bind_all(std::string(kTerm)), "bind");
        // Counted anew in each run, so the counter shows the hits of one match and not a sum: by
        // the spacing of the term, 50 cues and 25 notes.
        rows = 0;
        while (must(st->step(), "step")) {
            benchmark::DoNotOptimize(st->get<std::string>(1));
            ++rows;
        }
    });
    state.counters["hits"] = static_cast<double>(rows);
}
BENCHMARK(BM_BareFtsMatch)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GlobalSearch(benchmark::State& state) {
    auto& lib = library();
    auto c = must(db::db_conn(lib.pool), "connection");
    std::size_t hits = 0;
    const double seconds = bench::mean_seconds(state, [&] {
        auto r = must(search::run_global_search(*c, kTerm, search::kSearchDefaultLimit), "search");
        hits = r.size();
        benchmark::DoNotOptimize(r);
    });
    state.counters["hits"] = static_cast<double>(hits);
    bench::report_floor(state, seconds, fts_seconds);
}
BENCHMARK(BM_GlobalSearch)->Unit(benchmark::kMillisecond)->UseRealTime();

// Rows of kDim floats laid end to end, so row i starts at i * kDim. Rows and query take different
// seeds, or the query would equal row 0.
std::vector<float> random_vectors(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> normal;
    std::vector<float> out(n * kDim);
    for (auto& x : out) x = normal(rng);
    return out;
}

// The same rows in two forms: a table in the store for BM_Nearest and `data` in memory, about 154
// MB, for the plain loop. Members are initialised in the order of declaration, so dir has to stand
// before folder, which is built from it.
struct VectorTable {
    std::filesystem::path dir = temp_dir();
    search::vector_db::StoreFolder folder{(dir / "memory_index").string(),
                                          std::make_shared<search::vector_db::VectorStores>()};
    std::vector<float> data = random_vectors(kRows, 11);
    std::vector<float> query = random_vectors(1, 12);

    VectorTable() {
        auto store =
            must(search::vector_db::Store::open(folder, search::vector_db::Access::Write), "store");
        search::vector_db::TableSchema schema;
        schema.columns = {{"id", search::vector_db::ColumnType::Text}};
        schema.dim = kDim;
        auto table = must(store.create_table("bench", schema), "table");
        std::vector<search::vector_db::Record> batch;
        for (int i = 0; i < kRows; ++i) {
            batch.push_back(
                {{std::string("row") + std::to_string(i)},
                 std::vector<float>(data.begin() + i * kDim, data.begin() + (i + 1) * kDim)});
            // Rows reach the store only in full batches, here 20 of them. kRows must stay a
            // multiple of 5,000, or the last rows would be missing from the table.
            if (batch.size() == 5000) {
                must(store.append(table, batch), "append");
                batch.clear();
            }
        }
    }
    ~VectorTable() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

VectorTable& vectors() {
    static VectorTable t;
    return t;
}

void BM_Nearest(benchmark::State& state) {
    auto& t = vectors();
    auto store =
        must(search::vector_db::Store::open(t.folder, search::vector_db::Access::Read), "store");
    auto table = must(store.open_table("bench"), "open");
    if (!table) die("no table");
    for (auto _ : state) {
        auto r = must(store.nearest(*table, t.query, 10), "nearest");
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_Nearest)->Unit(benchmark::kMillisecond);

// Scores all rows but picks no best 10, so it shows the cost of the arithmetic and the memory
// reads alone.
void BM_DotProductLoop(benchmark::State& state) {
    auto& t = vectors();
    std::vector<float> scores(kRows);
    for (auto _ : state) {
        for (int i = 0; i < kRows; ++i) {
            const float* row = t.data.data() + static_cast<std::size_t>(i) * kDim;
            float s = 0;
            for (int k = 0; k < kDim; ++k) s += row[k] * t.query[k];
            scores[i] = s;
        }
        benchmark::DoNotOptimize(scores.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DotProductLoop)->Unit(benchmark::kMillisecond);

}  // namespace
