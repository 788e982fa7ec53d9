// The assistant's memory at a heavy learner's sizes:
// - 10,000 stored conversations with 200,000 messages: a search for a three-letter text (in about
//   one message of a hundred) and a page of 50 summaries from the middle of the list;
// - the memory search of an English query over 50,000 subtitle windows (hashed embedder, vectors
//   cached as after the first search), beside the bare nearest-row scan of the same store that
//   it is built on (the same scan as BM_Nearest of the search benchmarks). Each window holds one
//   of 40 less common words besides the ordinary ones; the query's words are of that kind.
//   A query made of words that stand in half the windows is measured too: its full-text side
//   ranks every window holding one of them.

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/runtime.hpp"
#include "bench_support.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"
#include "llm/config.hpp"
#include "llm/conversations.hpp"
#include "memory/search.hpp"
#include "platform/headless/services.hpp"
#include "schema/schema.hpp"
#include "search/media_search.hpp"
#include "search/vector_db.hpp"
#include "support/embedding_files.hpp"

namespace {

using namespace vellumora;

constexpr int kConversations = 10'000;
constexpr int kMessagesEach = 20;
constexpr int kWindows = 50'000;
constexpr const char* kThreeLetters = "zeb";

using bench::die;
using bench::must;
using bench::temp_dir;

// Ordinary sentences; one of every hundred holds "zebra".
std::string sentence(std::mt19937& rng, int i) { return bench::sentence(rng, i, "zebra", 100); }

struct ChatHistory {
    std::filesystem::path dir = temp_dir();
    db::DbPool pool;

    ChatHistory() {
        pool = must(db::DbPool::create(dir / "vellumora.db"), "pool");
        auto c = must(db::db_conn(pool), "connection");
        must(schema::create_final_schema(*c), "schema");
        std::mt19937 rng(5);
        auto tx = must(db::Transaction::begin(*c), "begin");
        int n = 0;
        for (int k = 0; k < kConversations; ++k) {
            const std::string id = fmt::format("conv-{:05}", k);
            must(c->execute("INSERT INTO conversations (id, title, created_at, updated_at, "
                            "pinned) VALUES (?1, ?2, ?3, ?3, ?4)",
                            id, fmt::format("Chat {}", k), std::int64_t{1'700'000'000'000} + k,
                            std::int64_t{k % 97 == 0 ? 1 : 0}),
                 "conversation");
            for (int m = 0; m < kMessagesEach; ++m, ++n) {
                must(c->execute("INSERT INTO chat_messages (id, conv_id, role, content, ts) "
                                "VALUES (?1, ?2, ?3, ?4, ?5)",
                                fmt::format("{}-{}", id, m), id, m % 2 ? "assistant" : "user",
                                sentence(rng, n), std::int64_t{m}),
                     "message");
            }
        }
        must(tx.commit(), "commit");
    }
    ~ChatHistory() {
        pool = db::DbPool{};
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

ChatHistory& history() {
    static ChatHistory h;
    return h;
}

void BM_ConvoSearchThreeLetters(benchmark::State& state) {
    auto& h = history();
    std::size_t hits = 0;
    for (auto _ : state) {
        auto r = must(llm::search_conversations(h.pool, kThreeLetters, 200), "search");
        hits = r.size();
        benchmark::DoNotOptimize(r);
    }
    state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_ConvoSearchThreeLetters)->Unit(benchmark::kMillisecond);

void BM_ConvoListPage(benchmark::State& state) {
    auto& h = history();
    // The page after the middle of the list, as after scrolling a while.
    const llm::ConversationCursor cursor{false,
                                         std::int64_t{1'700'000'000'000} + kConversations / 2,
                                         fmt::format("conv-{:05}", kConversations / 2)};
    std::size_t rows = 0;
    for (auto _ : state) {
        auto r = must(llm::list_conversations_page(h.pool, cursor, 50), "page");
        rows = r.size();
        benchmark::DoNotOptimize(r);
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_ConvoListPage)->Unit(benchmark::kMillisecond);

struct MemoryStore {
    std::filesystem::path dir = temp_dir();
    search::vector_db::StoreFolder folder{(dir / "memory_index").string(),
                                          std::make_shared<search::vector_db::VectorStores>()};
    Runtime runtime{2, 2};
    // A gate every row passes: the full-text side and the fusion always have 20 rows to rank.
    const search::EmbeddingModelSpec spec{"bench-hashed", "", "", 4.0f};
    std::shared_ptr<testing::HashedEmbedder> embedder =
        std::make_shared<testing::HashedEmbedder>(spec);
    platform::MemoryCredentialStore secrets;
    llm::ModelsFolder models{dir / "models"};
    const std::string query = "a lantern by the harbour";
    const std::string common_query = "silver river in the morning";

    MemoryStore() {
        std::mt19937 rng(9);
        std::vector<search::MediaSearchRow> batch;
        static const char* places[] = {
            "lantern",    "harbour",  "meadow",   "orchard", "cellar",  "bridge",  "chapel",
            "lighthouse", "quarry",   "vineyard", "glacier", "canyon",  "harvest", "parade",
            "violin",     "compass",  "anchor",   "feather", "blanket", "kettle",  "ladder",
            "mirror",     "pillow",   "saddle",   "tunnel",  "wagon",   "basket",  "candle",
            "cottage",    "fountain", "island",   "jungle",  "kitchen", "library", "mountain",
            "needle",     "ocean",    "pocket",   "ribbon",  "statue"};
        for (int i = 0; i < kWindows; ++i) {
            std::string text = sentence(rng, i) + " " + places[i % std::size(places)];
            auto vec = testing::HashedEmbedder::vector_of(text);
            batch.push_back({fmt::format("smem_{}_c{}", i / 500, i), "subtitle_memory", i, i / 500,
                             fmt::format("Item {}", i / 500), i * 2.0, i * 2.0 + 5.5,
                             std::move(text), std::move(vec)});
            if (batch.size() == 5000) {
                must(search::write_records(folder, batch), "write");
                batch.clear();
            }
        }
    }
    ~MemoryStore() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

MemoryStore& memory_store() {
    static MemoryStore m;
    return m;
}

void search_memory_with(benchmark::State& state, const std::string& query) {
    auto& m = memory_store();
    const memory::SearchInputs in{m.folder, m.runtime, m.embedder, m.secrets, m.models};
    std::size_t hits = 0;
    for (auto _ : state) {
        auto r = must(memory::search_memory(in, query, 8, std::nullopt), "search");
        hits = r.size();
        benchmark::DoNotOptimize(r);
    }
    state.counters["hits"] = static_cast<double>(hits);
}

void BM_SearchMemory(benchmark::State& state) { search_memory_with(state, memory_store().query); }
BENCHMARK(BM_SearchMemory)->Unit(benchmark::kMillisecond);

void BM_SearchMemoryCommonWords(benchmark::State& state) {
    search_memory_with(state, memory_store().common_query);
}
BENCHMARK(BM_SearchMemoryCommonWords)->Unit(benchmark::kMillisecond);

void BM_MemoryNearest(benchmark::State& state) {
    auto& m = memory_store();
    auto open = must(search::media_search_open_table(m.folder), "open");
    if (!open) die("no table");
    const auto query = m.embedder->embed_batch(std::vector<std::string>{m.query}, true);
    if (!query) die("embed");
    for (auto _ : state) {
        auto r = must(open->store.nearest(open->table, query->front(), 20), "nearest");
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_MemoryNearest)->Unit(benchmark::kMillisecond);

}  // namespace
