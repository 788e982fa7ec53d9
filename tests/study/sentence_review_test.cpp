// Adding and rating sentence cards from many threads at once: the check and the write of each
// run under one write lock, so a line gets one card and ratings never overwrite each other.

#include <atomic>
#include <cmath>
#include <limits>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "study/sentence_review.hpp"
#include "support/study_db.hpp"

namespace vellumora::testing {
namespace {

using namespace vellumora::study;
using namespace vellumora::srs;

class SentenceReview : public StudyDb {};

TEST_F(SentenceReview, ConcurrentAddsMakeOneCard) {
    const auto video = add_video("/m/a.mp4");
    const auto line = add_line(video, 0, 1, "Once only.");
    conn.reset();  // give every connection to the threads
    std::vector<std::string> answers(6);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        threads.emplace_back([&, i] {
            auto r = add_sentence_card(pool, line);
            answers[i] = r ? *r : "error: " + r.error().text();
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(std::count(answers.begin(), answers.end(), kCardExists), 5);
    EXPECT_EQ(std::count_if(answers.begin(), answers.end(),
                            [](const std::string& a) { return a.starts_with("sc_"); }),
              1);
}

TEST_F(SentenceReview, ConcurrentRatingsAreSerialised) {
    add_card("c", "New");
    conn.reset();
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int i = 0; i < 6; ++i) {
        threads.emplace_back([&] {
            if (!rate_sentence_card(pool, "c", "Good")) ++failures;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    auto c = db::db_conn(pool);
    ASSERT_TRUE(c);
    // Each rating saw the state the one before it wrote: New, Learning, then Review.
    auto states = (*c)->query_rows("SELECT learning_state FROM sentence_review_logs ORDER BY id",
                                   [](const db::Statement& st) { return st.get_text(0); });
    ASSERT_TRUE(states);
    EXPECT_EQ(*states, (std::vector<std::string>{"New", "Learning", "Review", "Review", "Review",
                                                 "Review"}));
}

TEST(SentenceCardIds, ManyInARowAreUnique) {
    std::set<std::string> ids;
    for (int i = 0; i < 1000; ++i) ids.insert(new_card_id());
    EXPECT_EQ(ids.size(), 1000u);
}

TEST(SentenceCardTimes, SecondsBecomeTruncatedMilliseconds) {
    EXPECT_EQ(secs_to_ms(1.2345), 1234);
    EXPECT_EQ(secs_to_ms(0.9999), 999);
    EXPECT_EQ(secs_to_ms(-1.5), -1500);
    EXPECT_EQ(secs_to_ms(std::nan("")), 0);
    EXPECT_EQ(secs_to_ms(1e300), std::numeric_limits<std::int64_t>::max());
}

}  // namespace
}  // namespace vellumora::testing
