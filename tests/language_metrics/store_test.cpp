// The learner's own tracked speaker and its reliable MTLD values, on the final schema.

#include "language_metrics/store.hpp"

#include <gtest/gtest.h>

#include "support/schema_db.hpp"

namespace vellumora::language_metrics {
namespace {

// Rows are written with plain SQL and not through the store's own functions. That lets a test set
// flags and times freely, even two active speakers marked as self at once.
class SpeakerMetrics : public testing::FinalSchemaDb {
  protected:
    void SetUp() override {
        FinalSchemaDb::SetUp();
        sql("INSERT INTO speakers (id, name) VALUES ('s1', 'One'), ('s2', 'Two'), ('s3', 'Three')");
        // day() attaches its source to the newest video, so one has to exist before the first
        // call.
        sql("INSERT INTO videos (path, title) VALUES ('/v.mp4', 'V')");
    }
    void track(const std::string& id, int self, int active, int created) {
        sql("INSERT INTO language_tracked_speakers (speaker_id, is_self, is_active, created_at, "
            "updated_at) VALUES ('" +
            id + "', " + std::to_string(self) + ", " + std::to_string(active) + ", " +
            std::to_string(created) + ", 0)");
    }
    // Writes a source for s1 and its daily row, found as the highest source id. A missing mtld is
    // stored as NULL.
    void day(const std::string& date, std::optional<double> mtld, int reliable) {
        sql("INSERT INTO language_sources (speaker_id, video_id, speech_date, added_at) "
            "VALUES ('s1', (SELECT MAX(id) FROM videos), '" +
            date + "', 0)");
        // Leaves a fresh video for the next call, so no two sources share the same speaker and
        // video.
        sql("INSERT INTO videos (path, title) SELECT '/v' || (MAX(id) + 1), 'V' FROM videos");
        sql("INSERT INTO language_metrics_daily (source_id, speaker_id, speech_date, tokens, "
            "types, ttr, mtld, is_reliable, computed_at) VALUES ((SELECT MAX(id) FROM "
            "language_sources), 's1', '" +
            date + "', 1, 1, 1, " + (mtld ? std::to_string(*mtld) : "NULL") + ", " +
            std::to_string(reliable) + ", 0)");
    }
};

// Both flags must be set, and then the lowest created_at wins: s3 with 5 beats s1 with 9, but
// loses once s1 has 3.
TEST_F(SpeakerMetrics, SelfSpeakerIsTheOldestActiveOne) {
    auto none = self_speaker_id(pool);
    ASSERT_TRUE(none) << none.error().text();
    EXPECT_FALSE(*none);
    track("s1", 1, 0, 1);  // self, but inactive
    track("s2", 0, 1, 2);
    EXPECT_EQ(*self_speaker_id(pool), std::nullopt);
    track("s3", 1, 1, 5);
    EXPECT_EQ(*self_speaker_id(pool), "s3");
    sql("UPDATE language_tracked_speakers SET is_active = 1, created_at = 9 WHERE speaker_id = "
        "'s1'");
    EXPECT_EQ(*self_speaker_id(pool), "s3");
    sql("UPDATE language_tracked_speakers SET created_at = 3 WHERE speaker_id = 's1'");
    EXPECT_EQ(*self_speaker_id(pool), "s1");
}

TEST_F(SpeakerMetrics, ReliableMtldNewestDayFirst) {
    day("2026-01-01", 10, 1);
    day("2026-01-03", 30, 1);
    day("2026-01-02", 99, 0);  // unreliable
    day("2026-01-04", std::nullopt, 1);
    day("2026-01-03", 31, 1);  // same day, newer row first
    auto values = recent_reliable_mtld(pool, "s1", 50);
    ASSERT_TRUE(values) << values.error().text();
    EXPECT_EQ(*values, (std::vector<double>{31, 30, 10}));
    // The limit counts only values that qualify. Cut to two rows first, the list would hold the
    // NULL of the 4th and 31, and give a single value.
    EXPECT_EQ(*recent_reliable_mtld(pool, "s1", 2), (std::vector<double>{31, 30}));
    // A speaker without rows gives an empty list, not an error.
    EXPECT_TRUE(recent_reliable_mtld(pool, "s2", 50)->empty());
}

}  // namespace
}  // namespace vellumora::language_metrics
