#pragma once
// Opt-in, process-wide statement profiling: a latency histogram per normalised statement text
// and figures of the transactions seen on each thread. Off when the process starts; nothing is
// stored on disk.
//
// Everything here may be called from any thread. The profile hook runs on the thread that
// executes the statement; with collection off it costs one atomic load.

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vellumora::db {

class Connection;

// Latencies in microseconds. Bucket k (0..38) counts values in [2^k, 2^(k+1)) (bucket 0 also
// counts 0); bucket 39 counts 2^39 and above.
struct LatencyHistogram {
    static constexpr std::size_t kBuckets = 40;
    std::array<std::uint32_t, kBuckets> buckets{};
    std::uint64_t count = 0;
    std::uint64_t total_us = 0;
    std::uint64_t max_us = 0;

    void add(std::uint64_t us);
};

// The upper bound (2^(k+1) - 1) of the first bucket where the running count reaches
// ceil(q * count); max_us when none does; 0 for an empty histogram. Callers cap it at max_us.
[[nodiscard]] std::uint64_t histogram_percentile(const LatencyHistogram& h, double q);

struct StatementStatsRow {
    std::string key;
    std::uint64_t count = 0;
    std::uint64_t total_us = 0;
    std::uint64_t p50_us = 0;
    std::uint64_t p95_us = 0;
};

struct TxnStatsSnapshot {
    std::uint64_t commits = 0;
    std::uint64_t rollbacks = 0;
    std::uint64_t immediate_begins = 0;
    std::uint64_t max_statements_in_txn = 0;
    std::uint64_t txn_p50_us = 0;
    std::uint64_t txn_p95_us = 0;
    std::uint64_t txn_max_us = 0;
    std::uint64_t commit_p50_us = 0;
    std::uint64_t commit_max_us = 0;
};

[[nodiscard]] bool perf_enabled();
void set_perf_enabled(bool enabled);

// Empties the statement table and zeroes the transaction figures. Transactions open on threads
// stay open.
void reset_perf_stats();

// Records one finished statement: `sql` as the engine ran it (valid UTF-8, parameters not
// expanded) and its run time. Does nothing while collection is off.
void profile_callback(std::string_view sql, std::chrono::nanoseconds elapsed);

// One row per statement key, largest total first (stable), percentiles capped at each key's max.
[[nodiscard]] std::vector<StatementStatsRow> statement_stats_snapshot();
[[nodiscard]] TxnStatsSnapshot txn_stats_snapshot();

// The key under which a statement text is counted: white space runs become one space (none at
// the ends), string literals become '?', free-standing numbers become N, and runs of two or more
// comma-separated placeholders become ?+.
[[nodiscard]] std::string normalize_sql(std::string_view sql);

// Installs profile_callback as the connection's profile hook (invalid UTF-8 in the text is
// replaced before it is recorded).
void install_profile_hook(Connection& c);

// The body of the command sqlite_perf_enable: switching on always starts from empty statistics;
// switching off keeps what was collected.
void sqlite_perf_enable(bool enabled);

}  // namespace vellumora::db
