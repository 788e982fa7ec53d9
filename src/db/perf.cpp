/*
 * Turns SQLite's profile events into latency histograms per normalised statement text and into
 * transaction figures. The trace hook hands each finished statement to profile_callback, which
 * first files its run time under its key and then follows BEGIN, COMMIT, END and ROLLBACK through
 * a record kept by the thread. That record reaches the shared figures only when the transaction
 * ends. Statement and transaction data have a mutex each, and the two are never held together, so
 * snapshots of one do not block the other.
 */
#include "db/perf.hpp"

#include "core/text.hpp"
#include "db/sqlite.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace vellumora::db {
namespace {

using Clock = std::chrono::steady_clock;

// Relaxed order is enough because the flag publishes no other data; the tables are guarded by
// their own mutexes.
std::atomic<bool> enabled_flag{false};

struct TxnRecord {
    std::uint64_t commits = 0;
    std::uint64_t rollbacks = 0;
    std::uint64_t immediate_begins = 0;
    std::uint64_t max_statements_in_txn = 0;
    // Time from the end of BEGIN to the end of COMMIT, whereas commit_time holds the run time of
    // the COMMIT statement alone.
    LatencyHistogram txn_duration;
    LatencyHistogram commit_time;
};

// Never destroyed: statements finishing on other threads during exit still find them.
struct Tables {
    std::mutex statements_mutex;
    std::unordered_map<std::string, LatencyHistogram> statements;
    std::mutex txn_mutex;
    TxnRecord txn;
};

Tables& tables() {
    static Tables* t = new Tables;
    return *t;
}

struct OpenTxn {
    Clock::time_point start;
    std::uint64_t statements = 0;
};

// Kept per thread, not per connection: a COMMIT is paired with the latest BEGIN profiled on the
// same thread.
thread_local std::optional<OpenTxn> open_txn;

// Rounds down, so 1999 ns gives 1. Negative durations must stop at 0 here, since the unsigned cast
// would turn them into huge values.
std::uint64_t whole_us(std::chrono::nanoseconds d) {
    auto ns = d.count();
    if (ns <= 0) return 0;
    return static_cast<std::uint64_t>(ns) / 1000;
}

// Keeps a statement faster than a microsecond from adding nothing to its key's total.
std::uint64_t at_least_one(std::uint64_t us) { return us == 0 ? 1 : us; }

bool ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool ascii_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// One decoded character: its code point and its length in bytes. A byte that does not start a
// well-formed sequence counts as a character of its own (never white space).
struct Char {
    char32_t cp;
    std::size_t len;
};

// Needs i < s.size(). A malformed or cut-off sequence reports length 1, so a caller that advances
// by len always moves on and looks at the following byte afresh.
Char decode(std::string_view s, std::size_t i) {
    auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return {b0, 1};
    std::size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
    if (len == 0 || i + len > s.size()) return {0xFFFD, 1};
    // The shift leaves the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four. C2 A0 gives 2, then (2 << 6) | 0x20 = 0xA0, the no-break space.
    char32_t cp = b0 & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
        auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return {0xFFFD, 1};
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, len};
}

// When `text` starts (after white space) with `word` as a whole word, ignoring ASCII case, the
// text after the word.
std::optional<std::string_view> first_word(std::string_view text, std::string_view word) {
    text = trim_unicode_start(text);
    if (text.size() < word.size()) return std::nullopt;
    for (std::size_t k = 0; k < word.size(); ++k) {
        if (ascii_lower(text[k]) != ascii_lower(word[k])) {
            return std::nullopt;
        }
    }
    // A letter or digit right after the word means a longer word: "COMMIT;" matches COMMIT,
    // "BEGINNING" does not match BEGIN.
    if (text.size() > word.size()) {
        auto next = static_cast<unsigned char>(text[word.size()]);
        if (ascii_alpha(next) || ascii_digit(next)) return std::nullopt;
    }
    return text.substr(word.size());
}

// `s` with each maximal ill-formed subpart replaced by U+FFFD; `s` itself when it is valid, so
// the usual statement costs no copy.
std::string_view lossy_utf8(std::string_view s, std::string& scratch) {
    // The result points into either `s` or `scratch`, so both must outlive it.
    if (is_valid_utf8(s)) return s;
    scratch = to_valid_utf8(s);
    return scratch;
}

int trace_hook(unsigned mask, void*, void* p, void* x) {
    // Checking the flag here as well spares the UTF-8 validation while collection is off.
    if (mask != SQLITE_TRACE_PROFILE || !perf_enabled()) return 0;
    // This text keeps its placeholders, so bound values do not end up in the statement keys.
    const char* text = sqlite3_sql(static_cast<sqlite3_stmt*>(p));
    auto ns = *static_cast<const sqlite3_int64*>(x);
    std::string scratch;
    profile_callback(lossy_utf8(text != nullptr ? text : "", scratch),
                     std::chrono::nanoseconds(ns));
    return 0;
}

void record_statement(std::string key, std::uint64_t us) {
    auto& t = tables();
    std::scoped_lock lock(t.statements_mutex);
    t.statements[std::move(key)].add(us);
}

// A bucket's upper bound can exceed every value seen: a single 5 us sample sits in bucket 2, whose
// bound is 7, and the cap brings the answer back to 5.
std::uint64_t capped_percentile(const LatencyHistogram& h, double q) {
    return std::min(histogram_percentile(h, q), h.max_us);
}

}  // namespace

void LatencyHistogram::add(std::uint64_t us) {
    count += 1;
    total_us += us;
    max_us = std::max(max_us, us);
    // The index is the base-2 logarithm rounded down: 5 is 101 in binary, width 3, bucket 2. The
    // `| 1` puts 0 into bucket 0 instead of producing an index below zero.
    auto k = static_cast<std::size_t>(std::bit_width(us | 1) - 1);
    buckets[std::min(k, kBuckets - 1)] += 1;
}

// With samples 1, 5, 5 and 100, q = 0.5 gives target 2; the running count is 1 after buckets 0 and
// 1 and 3 after bucket 2, so the result is 7.
std::uint64_t histogram_percentile(const LatencyHistogram& h, double q) {
    if (h.count == 0) return 0;
    double wanted = std::ceil(q * static_cast<double>(h.count));
    std::uint64_t target = 0;
    // NaN and values outside the integer's range are settled before the cast, which would be
    // undefined for them. Target 0 is met by the first bucket and yields 1.
    if (std::isnan(wanted) || wanted <= 0) {
        target = 0;
    } else if (wanted >= 18446744073709551616.0) {
        target = std::numeric_limits<std::uint64_t>::max();
    } else {
        target = static_cast<std::uint64_t>(wanted);
    }
    std::uint64_t sum = 0;
    for (std::size_t k = 0; k < LatencyHistogram::kBuckets; ++k) {
        sum += h.buckets[k];
        if (sum >= target) return (std::uint64_t{2} << k) - 1;
    }
    // Reached when the target exceeds the counted samples, as with q above 1.
    return h.max_us;
}

bool perf_enabled() { return enabled_flag.load(std::memory_order_relaxed); }

void set_perf_enabled(bool enabled) { enabled_flag.store(enabled, std::memory_order_relaxed); }

// The locks are taken one after the other, so a statement finishing in between can survive in one
// set of figures and not in the other.
void reset_perf_stats() {
    auto& t = tables();
    {
        std::scoped_lock lock(t.statements_mutex);
        t.statements.clear();
    }
    std::scoped_lock lock(t.txn_mutex);
    t.txn = TxnRecord{};
}

void profile_callback(std::string_view sql, std::chrono::nanoseconds elapsed) {
    if (!perf_enabled()) return;
    std::uint64_t us = at_least_one(whole_us(elapsed));
    // Transaction statements are counted here too, before they are interpreted below. The key is
    // built before the lock is taken, which keeps the locked section short.
    record_statement(normalize_sql(sql), us);

    auto& t = tables();
    if (auto rest = first_word(sql, "BEGIN")) {
        if (first_word(*rest, "IMMEDIATE") || first_word(*rest, "EXCLUSIVE")) {
            std::scoped_lock lock(t.txn_mutex);
            t.txn.immediate_begins += 1;
        }
        // The clock starts once BEGIN has finished, so time BEGIN IMMEDIATE spent waiting for the
        // write lock shows in its own histogram, not in the transaction's duration.
        open_txn = OpenTxn{Clock::now(), 0};
        return;
    }
    if (first_word(sql, "COMMIT") || first_word(sql, "END")) {
        auto record = std::exchange(open_txn, std::nullopt);
        // No record means the BEGIN was not profiled on this thread, for instance because
        // collection was off then; the transaction figures stay untouched.
        if (!record) return;
        // Read before locking, so waiting for the mutex does not lengthen the transaction.
        std::uint64_t open_us = at_least_one(whole_us(Clock::now() - record->start));
        std::scoped_lock lock(t.txn_mutex);
        t.txn.commits += 1;
        t.txn.max_statements_in_txn = std::max(t.txn.max_statements_in_txn, record->statements);
        t.txn.txn_duration.add(open_us);
        t.txn.commit_time.add(us);
        return;
    }
    if (first_word(sql, "ROLLBACK")) {
        auto record = std::exchange(open_txn, std::nullopt);
        if (!record) return;
        std::scoped_lock lock(t.txn_mutex);
        // Neither histogram is fed here, so the duration percentiles describe committed
        // transactions only.
        t.txn.rollbacks += 1;
        t.txn.max_statements_in_txn = std::max(t.txn.max_statements_in_txn, record->statements);
        return;
    }
    // BEGIN and the ending statement have returned above, so only the statements between them
    // count.
    if (open_txn) open_txn->statements += 1;
}

std::vector<StatementStatsRow> statement_stats_snapshot() {
    auto& t = tables();
    std::scoped_lock lock(t.statements_mutex);
    std::vector<StatementStatsRow> rows;
    rows.reserve(t.statements.size());
    for (const auto& [key, h] : t.statements) {
        rows.push_back(StatementStatsRow{key, h.count, h.total_us, capped_percentile(h, 0.5),
                                         capped_percentile(h, 0.95)});
    }
    // Keys with equal totals keep the hash map's iteration order, which is unspecified.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.total_us > b.total_us; });
    return rows;
}

TxnStatsSnapshot txn_stats_snapshot() {
    auto& t = tables();
    std::scoped_lock lock(t.txn_mutex);
    const auto& r = t.txn;
    TxnStatsSnapshot s;
    s.commits = r.commits;
    s.rollbacks = r.rollbacks;
    s.immediate_begins = r.immediate_begins;
    s.max_statements_in_txn = r.max_statements_in_txn;
    s.txn_p50_us = capped_percentile(r.txn_duration, 0.5);
    s.txn_p95_us = capped_percentile(r.txn_duration, 0.95);
    s.txn_max_us = r.txn_duration.max_us;
    s.commit_p50_us = capped_percentile(r.commit_time, 0.5);
    s.commit_max_us = r.commit_time.max_us;
    return s;
}

// For example, "SELECT  * FROM t1 WHERE a = 5 AND b IN (?1, ?2)" becomes "SELECT * FROM t1 WHERE a
// = N AND b IN (?+)".
std::string normalize_sql(std::string_view sql) {
    // First pass: white space, string literals and numbers.
    std::string out;
    out.reserve(sql.size());
    bool pending_space = false;
    std::size_t i = 0;
    const std::size_t n = sql.size();
    while (i < n) {
        Char c = decode(sql, i);
        if (is_unicode_space(c.cp)) {
            // The space is written only when another character follows, which drops it at the end;
            // the check for an empty `out` drops it at the start.
            pending_space = true;
            i += c.len;
            continue;
        }
        if (pending_space) {
            if (!out.empty()) out.push_back(' ');
            pending_space = false;
        }
        auto byte = static_cast<unsigned char>(sql[i]);
        if (byte == '\'') {
            std::size_t from = i + 1;
            for (;;) {
                auto close = sql.find('\'', from);
                if (close == std::string_view::npos) {
                    // An unterminated literal swallows the rest of the text.
                    i = n;
                    break;
                }
                // A doubled quote is an escaped quote inside the literal, so 'it''s' is skipped as
                // one.
                if (close + 1 < n && sql[close + 1] == '\'') {
                    from = close + 2;
                    continue;
                }
                i = close + 1;
                break;
            }
            // The closing quote after the ? keeps the second pass from joining these: a list of
            // two literals stays '?','?'.
            out.append("'?'");
            continue;
        }
        if (ascii_digit(byte)) {
            auto last = out.empty() ? static_cast<unsigned char>(0)
                                    : static_cast<unsigned char>(out.back());
            // Digits that continue a name or a numbered placeholder, as in t1 or ?2, are kept. In
            // 1.5 both parts stand free, giving N.N.
            bool part_of_name =
                ascii_alpha(last) || ascii_digit(last) || last == '?' || last == '_';
            std::size_t end = i;
            while (end < n && ascii_digit(static_cast<unsigned char>(sql[end]))) ++end;
            if (part_of_name) {
                out.append(sql.substr(i, end - i));
            } else {
                out.push_back('N');
            }
            i = end;
            continue;
        }
        out.append(sql.substr(i, c.len));
        i += c.len;
    }

    // Second pass: runs of placeholders.
    std::string key;
    key.reserve(out.size());
    const std::size_t m = out.size();
    auto digit_at = [&](std::size_t k) {
        return k < m && ascii_digit(static_cast<unsigned char>(out[k]));
    };
    auto skip_spaces = [&](std::size_t k) {
        while (k < m && out[k] == ' ') ++k;
        return k;
    };
    i = 0;
    while (i < m) {
        if (out[i] != '?') {
            key.push_back(out[i]);
            ++i;
            continue;
        }
        std::size_t placeholders = 0;
        std::size_t run_end = i;
        std::size_t at = i;
        for (;;) {
            std::size_t end = at + 1;
            while (digit_at(end)) ++end;
            ++placeholders;
            // Marks the end of the last placeholder before looking past a comma, so in "?1, name"
            // the comma and space are still copied.
            run_end = end;
            std::size_t next = skip_spaces(end);
            if (next < m && out[next] == ',') {
                next = skip_spaces(next + 1);
                if (next < m && out[next] == '?') {
                    at = next;
                    continue;
                }
            }
            break;
        }
        if (placeholders >= 2) {
            key.append("?+");
        } else {
            // A lone placeholder keeps its number, so ?3 stays ?3.
            key.append(out, i, run_end - i);
        }
        i = run_end;
    }
    return key;
}

// The hook stays installed while collection is off, so switching on also covers connections
// already open. SQLite keeps one trace callback per connection; another sqlite3_trace_v2 call
// would replace this one.
void install_profile_hook(Connection& c) {
    sqlite3_trace_v2(c.handle(), SQLITE_TRACE_PROFILE, trace_hook, nullptr);
}

void sqlite_perf_enable(bool enabled) {
    // Clearing comes before the switch, since clearing afterwards would discard statements already
    // counted in the new run.
    if (enabled) reset_perf_stats();
    set_perf_enabled(enabled);
}

}  // namespace vellumora::db
