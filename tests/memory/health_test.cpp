// The memory index's health report and counts: ledger rows beside the vector rows really stored.

#include "memory/health.hpp"

#include <gtest/gtest.h>

#include "core/json_writer.hpp"
#include "search/fixture.hpp"

namespace vellumora::memory {
namespace {

using search::testing_support::SearchDb;

// Checks the health report, which sets the ledger rows of a video beside the vector rows found for
// them. ledger and vector_row fill the two sides separately, so a test can leave one short, and
// report turns the entries into JSON so that content and order are compared at once.
class MemoryHealth : public SearchDb {
  protected:
    void ledger(const std::string& id, std::int64_t video, const std::string& title) {
        ASSERT_TRUE(search::upsert_subtitle_memory(pool, id, video, title, 0, 1, "t"));
    }
    void vector_row(const std::string& id, const std::string& type = "subtitle_memory") {
        // Each vector row claims video 1 and title x. The right counts for videos 2 to 4 therefore
        // show that rows are matched by id, not by the vector row's own video.
        const std::vector<search::MediaSearchRow> rows = {
            {id, type, 0, 1, "x", 0, 1, "t", std::vector<float>(search::kEmbeddingDim, 0.1f)}};
        ASSERT_TRUE(search::write_records(store(), rows));
    }
    std::string report() {
        auto entries = memory_health(pool, store());
        EXPECT_TRUE(entries) << entries.error().text();
        JsonWriter w;
        w.value(entries ? *entries : std::vector<MemoryHealthEntry>{});
        return *std::move(w).finish();
    }
};

TEST_F(MemoryHealth, AnEmptyLedgerReportsNothing) {
    EXPECT_EQ(report(), "[]");
    JsonWriter w;
    w.value(memory_stats(pool));
    EXPECT_EQ(*std::move(w).finish(), R"({"total":0,"videoCount":0})");
}

TEST_F(MemoryHealth, VideosMissingVectorRowsComeFirstThenTitlesByBytes) {
    ledger("v1a", 1, "b");
    ledger("v2a", 2, "ab");
    ledger("v3a", 3, "a");
    ledger("v4a", 4, "zz");
    ledger("v4b", 4, "later title");
    ledger("v4c", 4, "zz");
    // Before the vector table exists, every video lacks its rows.
    EXPECT_EQ(report().find(R"({"videoId":3,"title":"a","metaCount":1,"actualCount":0})"), 1u);
    // v4c is left out, so video 4 has 3 ledger rows but 2 vectors and moves to the front despite
    // its title zz; the complete ones follow as a, ab, b.
    for (const char* id : {"v1a", "v2a", "v3a", "v4a", "v4b"}) vector_row(id);
    vector_row("note_9_c0", "study_note");  // not in the ledger: not reported
    EXPECT_EQ(report(), R"([{"videoId":4,"title":"zz","metaCount":3,"actualCount":2},)"
                        R"({"videoId":3,"title":"a","metaCount":1,"actualCount":1},)"
                        R"({"videoId":2,"title":"ab","metaCount":1,"actualCount":1},)"
                        R"({"videoId":1,"title":"b","metaCount":1,"actualCount":1}])");
    const auto stats = memory_stats(pool);
    EXPECT_EQ(stats.total, 6);
    EXPECT_EQ(stats.video_count, 4);
}

}  // namespace
}  // namespace vellumora::memory
