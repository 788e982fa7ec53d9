// The cue counts the library listing reads: kept in step with the cues by whoever writes them,
// in the same transaction, and made afresh in a database that lacks them.

#include "media/cue_counts.hpp"

#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/pool.hpp"
#include "media/fixture.hpp"
#include "media/videos.hpp"
#include "subtitles/subtitles.hpp"

namespace vellumora::media {
namespace {

using subtitles::GeneratedCue;
using subtitles::ImportedCueRow;
using subtitles::PlainCue;

// Two independent views of one database are compared here: listed() reads subtitle_count through
// list_videos, while counted() counts the cue rows directly, so a stored count that drifts shows
// up as a difference between the two maps. Cues are written through the subtitles functions or by
// raw SQL, and the library is listed afterwards. Listing is more than a read: it also creates the
// video_cue_counts table and its triggers when they are absent, so where the first listing stands
// in a test decides whether upkeep or a fresh count is exercised.
class CueCounts : public testing::MediaTest {
  protected:
    std::int64_t add(const std::string& path) {
        auto r = upsert_video_by_path(pool(), path, "t");
        EXPECT_TRUE(r) << r.error().text();
        return r ? r->id : 0;
    }
    // ASSERT_ macros return only from this function, so a failed statement is recorded but the
    // calling test goes on.
    void exec(const std::string& sql) {
        auto conn = db_conn(pool());
        ASSERT_TRUE(conn);
        auto r = (*conn)->exec(sql);
        ASSERT_TRUE(r) << r.error().text();
    }
    std::int64_t count(const std::string& sql) {
        auto conn = db_conn(pool());
        EXPECT_TRUE(conn);
        auto r = (*conn)->query_scalar<std::int64_t>(sql);
        EXPECT_TRUE(r) << r.error().text();
        // COUNT(*) cannot yield -1, so a failed query does not pass for an expected 0.
        return r && *r ? **r : -1;
    }
    // subtitle_count of each listed item, by id.
    static std::map<std::int64_t, std::int64_t> listed(const db::DbPool& p) {
        std::map<std::int64_t, std::int64_t> out;
        auto videos = list_videos(p);
        EXPECT_TRUE(videos) << videos.error().text();
        if (videos) {
            for (const auto& v : *videos) out[v.id] = v.subtitle_count;
        }
        return out;
    }
    // The same, counted from the cue rows themselves.
    std::map<std::int64_t, std::int64_t> counted() {
        std::map<std::int64_t, std::int64_t> out;
        auto conn = db_conn(pool());
        EXPECT_TRUE(conn);
        // The LEFT JOIN keeps items without cues, and COUNT(s.id) skips the NULL in their joined
        // row, so they come out as 0 and not 1. The listing has an entry for such items too, and
        // the maps must match key by key.
        auto rows = (*conn)->query_rows(
            "SELECT v.id, COUNT(s.id) FROM videos v LEFT JOIN subtitles s ON s.video_id = v.id "
            "WHERE v.kind = 'media' GROUP BY v.id",
            [](const db::Statement& s) {
                return std::pair{s.get<std::int64_t>(0), s.get<std::int64_t>(1)};
            });
        EXPECT_TRUE(rows);
        if (rows) out.insert(rows->begin(), rows->end());
        return out;
    }
};

// Cue i runs from 2i to 2i + 1 seconds, so plain(3) gives 0-1, 2-3 and 4-5, without overlaps.
std::vector<PlainCue> plain(int n) {
    std::vector<PlainCue> cues;
    for (int i = 0; i < n; ++i) cues.push_back({i * 2.0, i * 2.0 + 1.0, "cue"});
    return cues;
}

ImportedCueRow imported(const std::string& text, double start, double end) {
    ImportedCueRow row;
    row.text = text;
    row.start_time = start;
    row.end_time = end;
    return row;
}

TEST_F(CueCounts, ListingFollowsEveryWriterOfCues) {
    const auto a = add("/m/a.mp4");
    const auto b = add("/m/b.mp4");
    // This first listing also creates the counts, so the steps below test how they are kept up,
    // not how they are first made.
    ASSERT_EQ(listed(pool()), (std::map<std::int64_t, std::int64_t>{{a, 0}, {b, 0}}));

    struct Step {
        const char* what;
        std::function<Result<void>()> run;
        // Totals after the step, not changes. They build on the steps before, so the order of the
        // list matters.
        std::int64_t a_cues, b_cues;
    };
    const std::vector<Step> steps{
        {"plain", [&] { return subtitles::replace_cues_plain(pool(), a, plain(3)); }, 3, 0},
        {"imported",
         [&] {
             return subtitles::replace_cues_imported(pool(), b,
                                                     {imported("x", 0, 1), imported("y", 1, 2)});
         },
         3, 2},
        {"plain again, fewer", [&] { return subtitles::replace_cues_plain(pool(), a, plain(1)); },
         1, 2},
        {"generated around an edited cue",
         [&] {
             // The step before left item a with one cue. Once marked as edited it survives the
             // replacement, so 1 kept and 2 generated make 3.
             exec("UPDATE subtitles SET is_edited = 1 WHERE video_id = " + std::to_string(a));
             return subtitles::replace_generated_cues(
                 pool(), a,
                 {GeneratedCue{"g1", std::nullopt, 5, 6}, GeneratedCue{"g2", std::nullopt, 7, 8}});
         },
         3, 2},
        {"deleted", [&] { return subtitles::delete_cues_of_video(pool(), b); }, 3, 0},
        {"written by SQL of another writer",
         [&] {
             // No subtitles function is called here, so the count can follow only through the
             // triggers on the tables.
             exec("INSERT INTO subtitles (video_id, start_time, end_time, text) VALUES (" +
                  std::to_string(b) + ", 0, 1, 'x'), (" + std::to_string(b) + ", 1, 2, 'y')");
             return Result<void>{};
         },
         3, 2},
        {"moved to another item",
         [&] {
             // Moving a cue inserts and deletes no row, yet both items' counts must change: 3 and
             // 2 become 2 and 3.
             exec("UPDATE subtitles SET video_id = " + std::to_string(b) +
                  " WHERE id = (SELECT MIN(id) FROM subtitles WHERE video_id = " +
                  std::to_string(a) + ")");
             return Result<void>{};
         },
         2, 3},
    };
    for (const auto& s : steps) {
        auto r = s.run();
        ASSERT_TRUE(r) << s.what << ": " << r.error().text();
        EXPECT_EQ(listed(pool()),
                  (std::map<std::int64_t, std::int64_t>{{a, s.a_cues}, {b, s.b_cues}}))
            << s.what;
        EXPECT_EQ(listed(pool()), counted()) << s.what;
    }

    // Deleting the item takes its cues and its count with it.
    ASSERT_TRUE(delete_video_rows(pool(), a, deletion_hooks()));
    EXPECT_EQ(listed(pool()), (std::map<std::int64_t, std::int64_t>{{b, 3}}));
    // The listing no longer shows item a, so a count row left behind could be seen only in the
    // table itself.
    EXPECT_EQ(count("SELECT COUNT(*) FROM video_cue_counts WHERE video_id = " + std::to_string(a)),
              0);
}

TEST_F(CueCounts, AFailedWriteChangesNeitherTheCuesNorTheCount) {
    const auto a = add("/m/a.mp4");
    ASSERT_TRUE(subtitles::replace_cues_plain(pool(), a, plain(2)));
    ASSERT_EQ(listed(pool())[a], 2);
    // A start time that is not a number is stored as NULL, which the cue table refuses.
    auto bad = plain(5);
    // Only the last of five cues is bad, so a write that stopped there without rolling back could
    // leave something other than the two old cues.
    bad[4].start_time = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(subtitles::replace_cues_plain(pool(), a, bad));
    EXPECT_EQ(listed(pool())[a], 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM subtitles"), 2);
}

TEST_F(CueCounts, ADatabaseWithoutThemGetsThemCountedFromItsCues) {
    const auto a = add("/m/a.mp4");
    const auto b = add("/m/b.mp4");
    // Written before anything made the counts, as in a new, migrated or restored file.
    ASSERT_TRUE(subtitles::replace_cues_plain(pool(), a, plain(4)));
    EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'video_cue_counts%'"), 0);
    EXPECT_EQ(listed(pool()), (std::map<std::int64_t, std::int64_t>{{a, 4}, {b, 0}}));
    // The five are the table and its four triggers: insert, delete, move and item_delete.
    EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'video_cue_counts%'"), 5);

    // A part of them lost (a trigger dropped, here by hand) while cues kept changing: the next
    // listing makes them again from the cues.
    const std::vector<std::string> losses{
        "DROP TRIGGER video_cue_counts_insert",
        "DROP TRIGGER video_cue_counts_item_delete",
        "DROP TRIGGER video_cue_counts_delete; DROP TRIGGER video_cue_counts_insert; "
        "DROP TRIGGER video_cue_counts_move; DROP TABLE video_cue_counts",
    };
    // Cues added in earlier rounds stay, so the expected count of item b goes 1, 2, 3.
    std::int64_t cues_of_b = 0;
    for (const auto& loss : losses) {
        // The loss comes before the insert, so in the first and third rounds no insert trigger
        // sees the new cue, and only a recount can give the right number.
        exec(loss);
        exec("INSERT INTO subtitles (video_id, start_time, end_time, text) VALUES (" +
             std::to_string(b) + ", 0, 1, 'x')");
        ++cues_of_b;
        EXPECT_EQ(listed(pool()), (std::map<std::int64_t, std::int64_t>{{a, 4}, {b, cues_of_b}}))
            << loss;
        EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'video_cue_counts%'"),
                  5)
            << loss;
    }
}

}  // namespace
}  // namespace vellumora::media
