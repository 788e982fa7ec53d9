// The count of due study cards, on a real database file.

#include "progress/due_counts.hpp"

#include <gtest/gtest.h>

#include "support/schema_db.hpp"

namespace vellumora::progress {
namespace {

// Fills both card tables with cards that differ in state, due time, status and suspension, then
// asks for one total over the two at a fixed time. Suspended cards are left out of both. The time
// decides for a Review card that has one, while a Relearning card counts even before its time; a
// sentence card must also be ready.
class DueCountsDb : public testing::FinalSchemaDb {};

TEST_F(DueCountsDb, DueCountsBoundariesAndExclusions) {
    const std::int64_t now = 1'700'000'000'000;
    sql("INSERT INTO videos (id, path) VALUES (1, '/v.mp4')");
    // The due and suspended arguments are pasted in as SQL text without quotes, so "NULL" becomes
    // a null column and not a string.
    auto card = [&](const std::string& id, const std::string& state, const std::string& due,
                    const std::string& suspended) {
        sql("INSERT INTO vocab_cards (card_id, media_id, subtitle_id, sentence, target_word, "
            "surface_form, "
            "target_start, target_end, start_ms, end_ms, created_at, learning_state, due_at_ms, "
            "suspended_at) "
            "VALUES ('" +
            id + "', 1, 1, 's', '" + id + "', 'w', 0, 1, 0, 1, 0, '" + state + "', " + due + ", " +
            suspended + ")");
    };
    card("new", "New", "NULL", "NULL");                              // due
    card("relearn", "Relearning", std::to_string(now + 1), "NULL");  // due whatever its time
    card("review_now", "Review", std::to_string(now), "NULL");       // due at exactly now
    card("review_later", "Review", std::to_string(now + 1), "NULL");
    card("review_untimed", "Review", "NULL", "NULL");  // due
    card("suspended", "New", "NULL", "5");
    auto sentence = [&](const std::string& id, const std::string& state, const std::string& status,
                        const std::string& suspended) {
        sql("INSERT INTO sentence_cards (card_id, video_id, subtitle_id, text, start_ms, end_ms, "
            "created_at, "
            "learning_state, status, suspended_at) VALUES ('" +
            id + "', 1, 1, 't', 0, 1, 0, '" + state + "', '" + status + "', " + suspended + ")");
    };
    sentence("s_ready", "Learning", "ready", "NULL");  // due
    sentence("s_pending", "New", "pending", "NULL");
    sentence("s_suspended", "New", "ready", "9");

    auto due = due_counts_at(pool, now);
    ASSERT_TRUE(due) << due.error().text();
    // Four vocabulary cards count, namely new, relearn, review_now and review_untimed, and s_ready
    // is the fifth.
    EXPECT_EQ(*due, 5u);
    EXPECT_EQ(*due_counts_at(pool, now - 1), 4u);  // review_now is not due yet
}

}  // namespace
}  // namespace vellumora::progress
