// The study queue and the progress dashboard through the headless host, as the page calls them,
// on a learner with 20,000 sentence cards in three decks (2,000 new, 2,000 in learning, 16,000
// in review due from 60 days ago to 300 days ahead, about 6,700 due now) and 200,000 review logs
// over the last 365 days. Each is also printed as a ratio to its floor: a plain COUNT(*) of the
// tables it reads, on one pooled connection.

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "core/allocator.hpp"
#include "db/pool.hpp"
#include "host/setup.hpp"
#include "progress/study_queue.hpp"
#include "srs/local_day.hpp"
#include "srs/study_limits.hpp"

namespace {

using namespace vellumora;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kDayMs = 86'400'000;
// Cards are told apart by index: 0 to 1,999 are new, 2,000 to 3,999 in learning and 4,000 to
// 19,999 in review. fill() relies on this order.
constexpr int kNewCards = 2'000;
constexpr int kLearningCards = 2'000;
constexpr int kReviewCards = 16'000;
constexpr int kReviewLogs = 200'000;

std::int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// A host with a home folder of its own and a filled database. The constructor's order matters: the
// environment is set before the host exists, so that its folders are looked up under the temporary
// home, and fill() comes last because it needs the pool and tables that are there after setup().
struct Learner {
    std::filesystem::path dir;
    std::unique_ptr<host::Host> host;
    // Cards due at the moment of filling, not updated as time passes. The nearest later review
    // falls due 667 seconds after that, so the count holds for about 11 minutes.
    std::int64_t due_now = 0;

    Learner() {
        tune_allocator();  // as the programs do at their start
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "vellumora-study-bench-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) std::abort();
        dir = tmpl;
        // Where these are set they take precedence over HOME and would lead out of the temporary
        // folder.
        for (const char* var :
             {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"}) {
            ::unsetenv(var);
        }
        ::setenv("HOME", dir.c_str(), 1);
        host = std::make_unique<host::Host>();
        if (!host->setup()) std::abort();
        fill();
    }
    ~Learner() {
        // The host goes first, so that it is not using the database while the folder is removed.
        host.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    const db::DbPool& pool() { return host->app().states().state<AppState>().db; }

    void fill() {
        // Limits high enough that the queue holds every due card.
        srs::StudyLimits limits;
        limits.new_per_day = srs::kMaxNewPerDay;
        limits.reviews_per_day = srs::kMaxReviewsPerDay;
        if (!srs::save_study_limits(pool(), limits)) std::abort();

        auto conn = db::db_conn(pool());
        if (!conn) std::abort();
        // A single transaction holds about 220,000 inserts, in place of a commit after each. It
        // begins after the limits are saved through the pool, as SQLite lets only one connection
        // write at a time.
        auto tx = db::Transaction::begin(**conn);
        if (!tx) std::abort();
        const std::int64_t now = now_ms();
        for (int d = 0; d < 3; ++d) {
            if (!(*conn)->execute("INSERT INTO vocab_decks (id, name, position, created_at) "
                                  "VALUES (?1, ?2, ?3, 0)",
                                  fmt::format("deck-{}", d), fmt::format("Deck {}", d), d)) {
                std::abort();
            }
        }
        const int cards = kNewCards + kLearningCards + kReviewCards;
        for (int i = 0; i < cards; ++i) {
            std::string state = "Review";
            std::optional<std::int64_t> due;
            std::int64_t interval = 0;
            if (i < kNewCards) {
                state = "New";
            } else if (i < kNewCards + kLearningCards) {
                state = "Learning";
                due = now - (i % 600) * 1000;
            } else {
                // Spread evenly over -60 .. +300 days.
                const int k = i - kNewCards - kLearningCards;
                // The whole-number division gives the day: k = 0 lands on -60, k = 8,000 on 180 -
                // 60 = 120 days ahead. About 44 cards share a day, and the added seconds keep them
                // from sharing a moment.
                due = now + (static_cast<std::int64_t>(k) * 360 / kReviewCards - 60) * kDayMs +
                      (k % 1000) * 1000;
                interval = 1 + k % 120;
            }
            // New and learning cards count at once, which also keeps *due from being read on a new
            // card, where it is empty. With the 2,667 reviews whose day is below 0 the total is
            // 6,667.
            if (state != "Review" || *due <= now) ++due_now;
            // A new card has no stability, difficulty or last review yet, so these go in as NULL;
            // the other cards get 3 to 92, 1.0 to 9.9 and 0 to 29 days ago.
            if (!(*conn)->execute(
                    "INSERT INTO sentence_cards (card_id, subtitle_id, text, start_ms, end_ms, "
                    "learning_state, due_at_ms, interval_days, stability, difficulty, "
                    "last_review_ms, created_at, deck_id, status) VALUES (?1, ?2, ?3, 0, 1000, "
                    "?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, 'ready')",
                    fmt::format("card-{}", i), i, fmt::format("Sentence number {} to say.", i),
                    state, due, interval, state == "New" ? std::optional<double>{} : 3.0 + i % 90,
                    state == "New" ? std::optional<double>{} : 1.0 + (i % 90) / 10.0,
                    state == "New" ? std::optional<std::int64_t>{} : now - (i % 30) * kDayMs,
                    now - (i % 365) * kDayMs, fmt::format("deck-{}", i % 3))) {
                std::abort();
            }
        }
        static constexpr const char* kRatings[] = {"Again", "Hard", "Good", "Easy"};
        for (int i = 0; i < kReviewLogs; ++i) {
            // Logs run back from now, one every 157.68 seconds: i = 100,000 lies 182.5 days ago.
            // Multiplying before dividing keeps the parts of a day, and the product stays below
            // 6.4e15, well within 64 bits.
            const std::int64_t at = now - static_cast<std::int64_t>(i) * 365 * kDayMs / kReviewLogs;
            // Card numbers wrap at 20,000, which gives each card 10 logs. As 20,000 is a multiple
            // of 4, a card has the same rating in all of them: card-5 always gets Hard.
            if (!(*conn)->execute("INSERT INTO sentence_review_logs (card_id, rating, "
                                  "learning_state, created_at, day) VALUES (?1, ?2, 'Review', ?3, "
                                  "?4)",
                                  fmt::format("card-{}", i % cards), kRatings[i % 4], at,
                                  srs::local_day_string(at))) {
                std::abort();
            }
        }
        if (!tx->commit()) std::abort();
    }

    // Mean seconds of `sql`, a COUNT(*) of what the measured call reads, over a few runs.
    double floor_seconds(const std::string& sql) {
        auto conn = db::db_conn(pool());
        if (!conn) std::abort();
        constexpr int kRuns = 20;
        const auto start = Clock::now();
        for (int r = 0; r < kRuns; ++r) {
            auto n = (*conn)->query_scalar<std::int64_t>(sql);
            if (!n) std::abort();
            benchmark::DoNotOptimize(n);
        }
        return std::chrono::duration<double>(Clock::now() - start).count() / kRuns;
    }
};

// Filled once, at the first call, and shared by the benchmarks below, which ask for it before
// their loops so that the filling is not timed.
Learner& learner() {
    static Learner l;
    return l;
}

// Times `name` called with `args`, and reports the mean as a ratio to `floor`.
void run_command(benchmark::State& st, const char* name, const nlohmann::json& args,
                 const std::string& floor_sql) {
    auto& l = learner();
    const double floor = l.floor_seconds(floor_sql);
    double total = 0;
    std::size_t body = 0;
    for (auto _ : st) {
        const auto start = Clock::now();
        auto o = l.host->call(name, args);
        total += std::chrono::duration<double>(Clock::now() - start).count();
        if (!o.ok) {
            st.SkipWithError(o.body.c_str());
            break;
        }
        body = o.body.size();
        benchmark::DoNotOptimize(o.body);
    }
    // The total becomes a mean per call before it is set against the floor: a mean of 6 ms over a
    // floor of 2 ms gives 3. The checks keep both divisors above zero.
    if (st.iterations() > 0 && floor > 0) {
        st.counters["x_count_floor"] = total / static_cast<double>(st.iterations()) / floor;
    }
    st.counters["answer_KiB"] = static_cast<double>(body) / 1024.0;
}

void BM_StudyQueueDue(benchmark::State& st) {
    auto& l = learner();
    run_command(
        st, "study_queue_due", nlohmann::json::object(),
        "SELECT (SELECT COUNT(*) FROM sentence_cards) + (SELECT COUNT(*) FROM vocab_cards)");
    st.counters["due_cards"] = static_cast<double>(l.due_now);
}
BENCHMARK(BM_StudyQueueDue)->Unit(benchmark::kMillisecond);

// The store's part of the queue alone: the due lists read, merged and limited, without the JSON.
void BM_StudyQueueDueStore(benchmark::State& st) {
    auto& l = learner();
    std::size_t n = 0;
    for (auto _ : st) {
        auto items = progress::study_queue_due(l.pool(), std::nullopt, false);
        if (!items) {
            st.SkipWithError(items.error().text().c_str());
            break;
        }
        n = items->size();
        benchmark::DoNotOptimize(items);
    }
    st.counters["queued"] = static_cast<double>(n);
}
BENCHMARK(BM_StudyQueueDueStore)->Unit(benchmark::kMillisecond);

// The floor counts whole tables, and of these fill() writes only sentence_review_logs. The call
// asks for 30 days, into which about 16,400 of the 200,000 logs fall.
void BM_DashboardThirtyDays(benchmark::State& st) {
    run_command(st, "dashboard_get_data", nlohmann::json{{"rangeDays", 30}},
                "SELECT (SELECT COUNT(*) FROM pronunciation_attempts) + (SELECT COUNT(*) FROM "
                "dictation_attempts) + (SELECT COUNT(*) FROM review_logs) + (SELECT COUNT(*) FROM "
                "sentence_review_logs) + (SELECT COUNT(*) FROM watch_chunks) + (SELECT COUNT(*) "
                "FROM reward_events)");
}
BENCHMARK(BM_DashboardThirtyDays)->Unit(benchmark::kMillisecond);

}  // namespace
