// Word timings: the seconds-to-milliseconds rule, whole and ranged replacement, retiming,
// deletion and the prosody test.

#include "subtitles/words.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "subtitles/fixture.hpp"

namespace vellumora::subtitles {
namespace {

// Halves go away from zero: 1.0625 s is 1062.5 ms and becomes 1063, its negative -1063. NaN gives
// 0. 9.3e15 s would be 9.3e18 ms, above the 64-bit limit of about 9.22e18, so it stops at the
// maximum.
TEST(WordTimes, SecondsRoundHalfAwayFromZeroAndSaturate) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    const struct {
        double seconds;
        std::int64_t ms;
    } cases[] = {
        {1.0625, 1063},    {1.5, 1500},   {-1.0625, -1063}, {0.0004, 0},      {0.0005, 1},
        {std::nan(""), 0}, {1e300, kMax}, {-1e300, kMin},   {INFINITY, kMax}, {9.3e15, kMax},
    };
    for (const auto& c : cases) EXPECT_EQ(seconds_to_ms(c.seconds), c.ms) << c.seconds;
}

class WordsStore : public testing::SubtitleStoreTest {
  protected:
    void SetUp() override {
        SubtitleStoreTest::SetUp();
        video = add_video("/m/a.mp4");
    }
    // Start and end in milliseconds, in the order the query lists them, so comparing spans also
    // checks the sorting.
    std::vector<std::pair<std::int64_t, std::int64_t>> spans() {
        std::vector<std::pair<std::int64_t, std::int64_t>> out;
        const auto rows = select_words_for_video(pool, video).value();
        for (const auto& w : rows) out.emplace_back(w.start_time, w.end_time);
        return out;
    }
    // Takes seconds, while the stored rows hold milliseconds. Prosody is unset unless given.
    static WordInput word(double start, double end, std::optional<std::string> prosody = {}) {
        return WordInput{"w", start, end, 0.1f, std::move(prosody)};
    }
    std::int64_t video = 0;
};

TEST_F(WordsStore, ReplaceListsInStartOrderWithMilliseconds) {
    // Passed in with the later word first; the listing must turn them round.
    ASSERT_TRUE(replace_words(pool, video, {word(2, 3), word(1.0625, 1.5)}));
    const auto words = select_words_for_video(pool, video).value();
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0].start_time, 1063);
    EXPECT_EQ(words[0].end_time, 1500);
    EXPECT_EQ(words[0].confidence, 0.1f);
    EXPECT_EQ(words[0].speaker, std::nullopt);
    EXPECT_FALSE(has_prosody_words_query(pool, video).value());

    // Replaces both earlier words. An empty prosody string counts as prosody: what matters is that
    // a value is present, not what it holds.
    ASSERT_TRUE(replace_words(pool, video, {word(5, 6, std::string(""))}));
    EXPECT_EQ(spans(), (decltype(spans()){{5000, 6000}}));
    EXPECT_TRUE(has_prosody_words_query(pool, video).value());
    ASSERT_TRUE(replace_words(pool, video, {}));
    EXPECT_TRUE(spans().empty());
    EXPECT_FALSE(has_prosody_words_query(pool, video).value());

    // A missing item fails at the first insert and keeps nothing.
    EXPECT_FALSE(replace_words(pool, 999, {word(0, 1)}));
    // With no words there is no insert that could fail, so even an unknown item succeeds.
    EXPECT_TRUE(replace_words(pool, 999, {}));
}

TEST_F(WordsStore, RangeReplacementRemovesEveryOverlappingWordOnly) {
    // The range is 10000 to 20000 ms. A word that ends at 10000 or starts at 20000 only touches it
    // and stays; 9.5-10.5 and 19.9-20.5 reach into it and go.
    ASSERT_TRUE(replace_words(
        pool, video, {word(9, 10), word(9.5, 10.5), word(12, 13), word(19.9, 20.5), word(20, 21)}));
    // The new word runs to 25 s, past the range, and is neither cut nor does it push out the word
    // at 20 s.
    ASSERT_TRUE(replace_words_in_range(pool, video, 10000, 20000, {word(15, 25)}));
    EXPECT_EQ(spans(), (decltype(spans()){{9000, 10000}, {15000, 25000}, {20000, 21000}}));

    // A failure inside the transaction keeps the old words.
    sql("CREATE TRIGGER no_words BEFORE INSERT ON words BEGIN SELECT RAISE(ABORT, 'no'); END");
    // This range covers all three words, so they survive only if their removal is rolled back.
    EXPECT_FALSE(replace_words_in_range(pool, video, 0, 100000, {word(1, 2)}));
    EXPECT_EQ(spans().size(), 3u);
}

TEST_F(WordsStore, RetimeAndDeleteSingleWords) {
    ASSERT_TRUE(replace_words(pool, video, {word(1, 2)}));
    const auto id = select_words_for_video(pool, video).value().front().id;
    // Times are given in milliseconds and stored as they are, here even with the end before the
    // start.
    ASSERT_TRUE(update_word_timing_row(pool, id, 900, 100));
    EXPECT_EQ(spans(), (decltype(spans()){{900, 100}}));
    // Retiming an unknown word is no error, unlike deleting one.
    EXPECT_TRUE(update_word_timing_row(pool, 999, 1, 2));

    // The deleted row is returned, so its item and text are still known afterwards.
    const auto gone = delete_word_row(pool, id);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->video_id, video);
    EXPECT_EQ(gone->text, "w");
    const auto again = delete_word_row(pool, id);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().text(), "Query returned no rows");
}

}  // namespace
}  // namespace vellumora::subtitles
