// Tracking speakers: the single self mark, re-adding, switching off and removal, on real
// library speakers.

#include "language_metrics/tracked_speaker.hpp"

#include <gtest/gtest.h>

#include "db/sqlite.hpp"
#include "language_metrics/fixture.hpp"
#include "language_metrics/store.hpp"

namespace vellumora::language_metrics {
namespace {

class TrackedSpeakers : public testing::LanguageDb {
  protected:
    void SetUp() override {
        LanguageDb::SetUp();
        speaker("a", "Ann");
        speaker("b", "Ben");
    }
    // Keeps the order of the query, which the tests check by index.
    std::vector<TrackedSpeakerListItem> list() {
        auto r = list_tracked_speakers(db());
        EXPECT_TRUE(r) << r.error().text();
        return r ? *r : std::vector<TrackedSpeakerListItem>{};
    }
};

// Marking b takes the mark from a. Then b comes first although a was created earlier and sorts
// first by name, so it is the self mark that decides the order.
TEST_F(TrackedSpeakers, OnlyTheLastSelfStaysMarkedAndComesFirst) {
    ASSERT_TRUE(add_tracked_speaker(pool, "a", std::string("Me"), true, 10));
    const auto b = add_tracked_speaker(pool, "b", std::nullopt, true, 20);
    ASSERT_TRUE(b) << b.error().text();
    EXPECT_TRUE(b->is_self);
    const auto rows = list();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].tracked.speaker_id, "b");
    EXPECT_EQ(rows[1].tracked.speaker_id, "a");
    EXPECT_FALSE(rows[1].tracked.is_self);
    // Losing the mark counts as a change of a's row, stamped with the time at which b was added.
    EXPECT_EQ(rows[1].tracked.updated_at, 20);
    EXPECT_EQ(rows[1].speaker_name, "Ann");
    EXPECT_EQ(*self_speaker_id(pool), "b");
}

// Setting a new self speaker clears the old mark. When the new row then fails on its foreign key,
// that clearing must not remain, or no self speaker would be left.
TEST_F(TrackedSpeakers, UnknownSpeakerFailsAndKeepsTheSelfMark) {
    ASSERT_TRUE(add_tracked_speaker(pool, "a", std::nullopt, true, 10));
    const auto r = add_tracked_speaker(pool, "nobody", std::nullopt, true, 20);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "FOREIGN KEY constraint failed");
    EXPECT_EQ(*self_speaker_id(pool), "a");
    EXPECT_EQ(list().size(), 1u);
}

// A label that is left out keeps the stored one, but the self flag is taken from each call: adding
// with false drops the mark. The id and the creation time survive, and the speaker is active
// again.
TEST_F(TrackedSpeakers, ReAddingKeepsLabelAndCreationAndReactivates) {
    const auto first = add_tracked_speaker(pool, "a", std::string("Me"), true, 10);
    ASSERT_TRUE(first);
    ASSERT_TRUE(set_tracked_active(db(), "a", false, 15));
    // Deactivated, the self speaker is no longer the learner's.
    EXPECT_EQ(*self_speaker_id(pool), std::nullopt);
    const auto again = add_tracked_speaker(pool, "a", std::nullopt, false, 30);
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_EQ(again->id, first->id);
    EXPECT_EQ(again->display_label, "Me");
    EXPECT_EQ(again->created_at, 10);
    EXPECT_EQ(again->updated_at, 30);
    EXPECT_FALSE(again->is_self);
    EXPECT_TRUE(again->is_active);
    // An empty label is a label.
    EXPECT_EQ(add_tracked_speaker(pool, "a", std::string(), false, 40)->display_label, "");
}

// Only the tracking row goes. The speaker's sources do not hang on it and stay.
TEST_F(TrackedSpeakers, RemovingKeepsTheHistory) {
    ASSERT_TRUE(add_tracked_speaker(pool, "a", std::nullopt, false, 10));
    const auto v = video();
    // Written straight to the store with a given date, so the item needs no cues.
    ASSERT_TRUE(
        upsert_source(db(), "a", v, "2024-01-01", std::nullopt, std::nullopt, std::nullopt, 10));
    ASSERT_TRUE(delete_tracked_speaker(db(), "a"));
    EXPECT_TRUE(list().empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM language_sources WHERE speaker_id = 'a'"), 1);
    // Switching or removing an untracked speaker changes nothing and is no error.
    EXPECT_TRUE(set_tracked_active(db(), "a", true, 20));
    EXPECT_TRUE(delete_tracked_speaker(db(), "a"));
}

}  // namespace
}  // namespace vellumora::language_metrics
