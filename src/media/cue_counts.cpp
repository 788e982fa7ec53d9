#include "media/cue_counts.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "db/pool.hpp"
#include "db/sqlite.hpp"

namespace vellumora::media {

namespace {

using db::Connection;
using db::Statement;
using db::Transaction;

constexpr std::string_view kTableExistsSql =
    "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'video_cue_counts'";

constexpr std::string_view kRecountSql = R"sql(
CREATE TABLE IF NOT EXISTS video_cue_counts (
    video_id INTEGER PRIMARY KEY REFERENCES videos(id) ON DELETE CASCADE,
    cues INTEGER NOT NULL
);
DELETE FROM video_cue_counts;
INSERT INTO video_cue_counts (video_id, cues)
    SELECT video_id, COUNT(*) FROM subtitles GROUP BY video_id;
)sql";

// The pools whose counts this process has made or recounted; a pool that is gone never matches.
// Never destroyed, so that a listing on another thread at exit finds it intact.
struct CountedPools {
    std::mutex lock;
    std::vector<std::weak_ptr<db::PoolImpl>> pools;
};
CountedPools& counted_pools() {
    static auto* pools = new CountedPools;
    return *pools;
}

bool counted(const std::shared_ptr<db::PoolImpl>& pool) {
    auto& c = counted_pools();
    std::scoped_lock guard(c.lock);
    std::erase_if(c.pools, [](const auto& w) { return w.expired(); });
    return std::any_of(c.pools.begin(), c.pools.end(),
                       [&](const auto& w) { return w.lock() == pool; });
}

void mark_counted(const std::shared_ptr<db::PoolImpl>& pool) {
    auto& c = counted_pools();
    std::scoped_lock guard(c.lock);
    c.pools.push_back(pool);
}

Result<void> recount(Connection& conn) {
    auto tx = TRY(Transaction::begin(conn, Transaction::Mode::Immediate));
    TRY(conn.exec(kRecountSql));
    return tx.commit();
}

}  // namespace

Result<void> store_cue_count(Connection& conn, std::int64_t video_id) {
    auto tables = TRY(conn.query_scalar<std::int64_t>(kTableExistsSql));
    if (!tables || *tables == 0) return {};
    TRY(conn.execute("DELETE FROM video_cue_counts WHERE video_id = ?1", video_id));
    TRY(conn.execute(
        "INSERT INTO video_cue_counts (video_id, cues) SELECT video_id, COUNT(*) FROM subtitles "
        "WHERE video_id = ?1 GROUP BY video_id",
        video_id));
    return {};
}

Result<std::vector<std::pair<std::int64_t, std::int64_t>>> read_cue_counts(const db::DbPool& pool,
                                                                           Connection& conn) {
    auto read_pair = [](const Statement& s) {
        return std::pair{s.get<std::int64_t>(0), s.get<std::int64_t>(1)};
    };
    const auto identity = pool.shared();
    if (!counted(identity)) {
        // Two first listings at once both count; the write lock puts one after the other.
        if (recount(conn)) {
            mark_counted(identity);
        } else {
            // No write now (another writer held the lock too long, a read-only file): this
            // listing counts the cues itself, as a read, and the next one tries again.
            return conn.query_rows("SELECT video_id, COUNT(*) FROM subtitles GROUP BY video_id",
                                   read_pair);
        }
    }
    return conn.query_rows("SELECT video_id, cues FROM video_cue_counts", read_pair);
}

}  // namespace vellumora::media
