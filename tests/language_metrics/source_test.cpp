// Sources: their speech dates, the preview of an item, adding and removing them, and the batch
// that measures them and recomputes their periods, on real speakers, entities and cues.

#include "language_metrics/source.hpp"

#include <gtest/gtest.h>

#include "language_metrics/aggregator.hpp"
#include "language_metrics/fixture.hpp"
#include "language_metrics/store.hpp"
#include "language_metrics/tracked_speaker.hpp"
#include "subtitles/speakers.hpp"
#include "support/temp_home.hpp"

namespace vellumora::language_metrics {
namespace {

// The language metrics' part of a merge, as that area registers it.
class MetricsMerge final : public subtitles::SpeakerMetricsMerge {
  public:
    // Works on the connection it is handed and takes none from the pool. The result is passed on
    // unchanged, so a failure here reaches the merge that called it.
    Result<void> merge_speaker_metrics(db::Connection& conn, const std::string& source_id,
                                       const std::string& target_id) override {
        return merge_speaker_rows(conn, source_id, target_id);
    }
};

using vellumora::testing::ScopedTz;

// 2025-06-01 12:00 UTC.
constexpr std::int64_t kNow = 1748779200000;

// Adds the offset to created_at, read as UTC, and takes the day in the local zone. 23:30:00 plus
// 3600 s is 00:30 the next day, while 1799.9999 s ends just short of midnight and must not be
// rounded up to it. Berlin is an hour ahead in December and two in July, so 21:59:59 there is
// 23:59:59 and a full second, not half of one, reaches the next day.
TEST(SpeechDate, LocalDayOfTheFirstCue) {
    const struct {
        const char* tz;
        std::string created_at;
        // Seconds into the item, with fractions. NaN counts as no offset, so the day of created_at
        // stands.
        double offset;
        std::string date;
    } cases[] = {
        {"UTC", "2024-12-30 23:30:00", 3600, "2024-12-31"},
        {"UTC", "2024-12-30 23:30:00", 1799.9999, "2024-12-30"},
        {"Europe/Berlin", "2024-12-30 23:30:00", 0, "2024-12-31"},
        {"Europe/Berlin", "2024-07-01 21:59:59", 0.5, "2024-07-01"},
        {"Europe/Berlin", "2024-07-01 21:59:59", 1.0, "2024-07-02"},
        // A missing value counts from 1970, one that does not read from now.
        {"UTC", "1970-01-01 00:00:00", 86400.0 * 2, "1970-01-03"},
        {"UTC", "", 0, "2025-06-01"},
        {"UTC", "yesterday", 86400, "2025-06-02"},
        {"UTC", "2024-01-01 00:00:00", std::nan(""), "2024-01-01"},
    };
    for (const auto& c : cases) {
        // Lives for one turn of the loop, so the zone of one case ends before the next case sets
        // its own.
        ScopedTz tz(c.tz);
        EXPECT_EQ(speech_date_of(c.created_at, c.offset, kNow), c.date)
            << c.tz << " " << c.created_at << " + " << c.offset;
    }
}

// Every test starts with two speakers, ann and ben, and no items. The helpers report an error
// through EXPECT and then return an empty value, so a failed call marks the test as failed without
// a failed result being read.
class Sources : public testing::LanguageDb {
  protected:
    void SetUp() override {
        // The base comes first: speaker() writes to the database that it prepares.
        LanguageDb::SetUp();
        speaker("ann", "Ann");
        speaker("ben", "Ben");
    }
    // Context and mood are left out by default, which matters on a second add: what is left out
    // keeps its stored value. The time is kNow for each add.
    LanguageSource add(const std::string& speaker_id, std::int64_t v,
                       std::optional<std::string> context = std::nullopt,
                       std::optional<std::int64_t> mood = std::nullopt) {
        auto r = add_speaker_to_analysis(pool, speaker_id, v, context, mood, std::nullopt, kNow);
        EXPECT_TRUE(r) << r.error().text();
        return r ? *r : LanguageSource{};
    }
    // Fails only when the run as a whole fails. A source that can't be measured is counted in
    // error_count of a run that still succeeds.
    BatchRunResult batch() {
        auto r = process_dirty_sources(pool);
        EXPECT_TRUE(r) << r.error().text();
        return r ? *r : BatchRunResult{};
    }
    // Reads the row again from the database, since the copy that add() returned does not show what
    // a batch wrote later.
    LanguageSource stored(const std::string& speaker_id, std::int64_t v) {
        auto r = get_source(db(), speaker_id, v);
        EXPECT_TRUE(r) << r.error().text();
        return r ? *r : LanguageSource{};
    }
    // The range is wide enough for every date used here. Several tests expect an empty list, and
    // the EXPECT_TRUE keeps a failed query from passing as one.
    std::vector<AggregatedMetrics> periods(const std::string& speaker_id, const std::string& type) {
        auto r = query_aggregated_metrics(pool, speaker_id, type, "0000-01-01", "9999-12-31");
        EXPECT_TRUE(r) << r.error().text();
        return r ? *r : std::vector<AggregatedMetrics>{};
    }
    // A member, so it is in force before SetUp() runs and until the test is over; the dates
    // expected below are therefore UTC days.
    ScopedTz utc{"UTC"};
};

// Three tracked speakers have cues in the item, and the inactive one is left out. A speaker that
// is already a source stays in the list and is only flagged.
TEST_F(Sources, PreviewListsActiveTrackedSpeakersWithCues) {
    speaker("cid", "Cid");
    ASSERT_TRUE(add_tracked_speaker(pool, "ann", std::string("Me"), true, 1));
    // Tracked without a label, so the preview falls back to the speaker's name, "Ben".
    ASSERT_TRUE(add_tracked_speaker(pool, "ben", std::nullopt, false, 2));
    ASSERT_TRUE(add_tracked_speaker(pool, "cid", std::nullopt, false, 3));
    const auto v = video("2024-12-30 23:30:00");
    // The first cue starts 3600 s in, so 23:30 becomes 00:30 and the suggested date is the 31st.
    cues(v, "ann", {"a  b", ""}, 3600);
    cues(v, "ben", {"hello there"}, 10);
    cues(v, "cid", {"quiet"});
    // Cid has a cue and is tracked, so nothing but this switch can keep him out of the preview.
    ASSERT_TRUE(set_tracked_active(db(), "cid", false, 4));
    // Makes ben a source beforehand. This is also the one row that the count at the end must find.
    add("ben", v);

    const auto preview = preview_video_speakers(pool, v, kNow);
    ASSERT_TRUE(preview) << preview.error().text();
    ASSERT_EQ(preview->size(), 2u);
    const auto& ann = (*preview)[0];
    EXPECT_EQ(ann.speaker_id, "ann");
    EXPECT_EQ(ann.display_label, "Me");
    EXPECT_EQ(ann.auto_speech_date, "2024-12-31");
    EXPECT_EQ(ann.first_utterance_offset_secs, 3600);
    // Only an estimate, as if the text were cut at each single space: "a", "" and "b" are three
    // pieces, and an empty cue is one. The batch counts differently and finds no token in an empty
    // cue.
    EXPECT_EQ(ann.estimated_token_count, 4);  // "a  b" counts 3, the empty cue 1
    EXPECT_EQ(ann.subtitle_count, 2);
    EXPECT_FALSE(ann.is_already_added);
    EXPECT_EQ((*preview)[1].display_label, "Ben");
    EXPECT_TRUE((*preview)[1].is_already_added);
    // Nothing was added by looking.
    EXPECT_EQ(count("SELECT COUNT(*) FROM language_sources"), 1);
}

TEST_F(Sources, ReAddingRefreshesOnlyWhatIsGiven) {
    const auto v = video("2024-03-10 08:00:00");
    cues(v, "ann", {"hello"});
    const auto first = add("ann", v, std::string("talk"), 2);
    EXPECT_EQ(first.speech_date, "2024-03-10");
    EXPECT_TRUE(first.is_dirty);
    EXPECT_FALSE(first.is_processed);
    // The snapshot is filled by the batch, so a source that has only been added has none.
    EXPECT_FALSE(first.snapshot_token_count);
    // No context is given, so "talk" stays; the given mood 3 replaces 2. The row is updated in
    // place and keeps its id.
    const auto again = add("ann", v, std::nullopt, 3);
    EXPECT_EQ(again.id, first.id);
    EXPECT_EQ(again.context, "talk");
    EXPECT_EQ(again.mood, 3);
    EXPECT_EQ(again.added_at, first.added_at);
}

// Of three items, one is already a source and one has cues of ben alone, which leaves one to add.
// A second call finds nothing left and returns 0.
TEST_F(Sources, AddingEveryItemOfASpeakerOnce) {
    const auto v1 = video(), v2 = video(), silent = video();
    cues(v1, "ann", {"one"});
    cues(v2, "ann", {"two"});
    cues(silent, "ben", {"not ann"});
    // The context is there to show that adding in bulk leaves an existing source as it was.
    add("ann", v1, std::string("kept"));
    const auto added = add_all_videos_for_speaker(pool, "ann", kNow);
    ASSERT_TRUE(added) << added.error().text();
    EXPECT_EQ(*added, 1);
    EXPECT_EQ(stored("ann", v1).context, "kept");
    EXPECT_EQ(*add_all_videos_for_speaker(pool, "ann", kNow), 0);
}

TEST_F(Sources, BatchMeasuresSourcesAndTheirPeriods) {
    // With nothing waiting, a batch is a success that counts nothing.
    EXPECT_EQ(batch().processed_count, 0u);
    const auto v = video("2024-03-10 08:00:00");
    cues(v, "ann", {"Hello.", "World."});
    const auto quiet = video();
    add("ann", v);
    add("ann", quiet);  // Ann says nothing there
    const auto r = batch();
    EXPECT_EQ(r.processed_count, 1u);
    EXPECT_EQ(r.error_count, 1u);
    // The week, the month and the year of the measured source. The failed one adds no period.
    EXPECT_EQ(r.affected_periods, 3u);

    const auto daily = query_daily_metrics(pool, "ann", "2024-01-01", "2024-12-31");
    ASSERT_TRUE(daily);
    ASSERT_EQ(daily->size(), 1u);
    EXPECT_EQ((*daily)[0].measures.tokens, 2u);
    // Two sentences of one word each: 2 / 2 = 1.0.
    EXPECT_EQ((*daily)[0].measures.avg_sentence_length, 1.0);
    const auto done = stored("ann", v);
    EXPECT_TRUE(done.is_processed);
    EXPECT_FALSE(done.is_dirty);
    EXPECT_EQ(done.snapshot_token_count, 2);
    EXPECT_EQ(done.snapshot_subtitle_count, 2);
    EXPECT_EQ(periods("ann", "week").size(), 1u);

    const auto failed = stored("ann", quiet);
    EXPECT_EQ(failed.last_error,
              "no subtitles found for speaker ann in video " + std::to_string(quiet));
    // A failure clears the dirty mark as well, or every batch would try this source again. A
    // failed source is told from a measured one by is_processed and last_error.
    EXPECT_FALSE(failed.is_dirty);
    EXPECT_FALSE(failed.is_processed);
    // Neither is taken up again.
    const auto next = batch();
    // None of the counts can be negative, so the sum is zero only if each of them is.
    EXPECT_EQ(next.processed_count + next.error_count + next.affected_periods, 0u);
}

TEST_F(Sources, EmptyCuesAreMeasuredAndLongCuesCut) {
    const auto v = video();
    cues(v, "ann", {"", ""});
    const auto w = video();
    // In the first text " tail" starts at 70 KiB, past the limit. In the second the "é" takes two
    // bytes in UTF-8, so its first byte is the last one within the limit and its second lies
    // outside.
    cues(w, "ben",
         {std::string(70 * 1024, 'x') + " tail", std::string(kCueTextLimit - 1, 'a') + "é"});
    add("ann", v);
    add("ben", w);
    EXPECT_EQ(batch().processed_count, 2u);
    // Empty cues are still cues: the source is processed with 0 tokens, whereas a speaker with no
    // cue at all in the item is an error.
    EXPECT_EQ(stored("ann", v).snapshot_token_count, 0);
    const auto daily = query_daily_metrics(pool, "ann", "0000-01-01", "9999-12-31");
    ASSERT_EQ(daily->size(), 1u);
    // With no tokens the ratio is given as 0.0 and not as 0 / 0, while an average over no words is
    // left without a value.
    EXPECT_EQ((*daily)[0].measures.ttr, 0.0);
    EXPECT_FALSE((*daily)[0].measures.avg_word_length);
    // Only the first 64 KiB of a cue count: "tail" lies past them, and an "é" across the limit
    // goes whole.
    auto lines = speaker_video_lines(db(), w, "ben");
    ASSERT_TRUE(lines);
    EXPECT_EQ((*lines)[0].text, std::string(kCueTextLimit, 'x'));
    EXPECT_EQ((*lines)[1].text, std::string(kCueTextLimit - 1, 'a'));
    // One unbroken run of letters from each cue. With "tail" it would be 3.
    EXPECT_EQ(stored("ben", w).snapshot_token_count, 2);
}

// Both items fall in the same week, a Monday and a Tuesday, so removing one must leave a week row
// rebuilt from the other, without waiting for a batch.
TEST_F(Sources, RemovingOrMovingASourceRecomputesItsOldPeriods) {
    const auto a = video("2024-03-11 08:00:00"), b = video("2024-03-12 08:00:00");
    cues(a, "ann", {"first source"});
    cues(b, "ann", {"second one here"});
    add("ann", a);
    add("ann", b);
    batch();
    ASSERT_EQ(periods("ann", "week")[0].source_count, 2);

    ASSERT_TRUE(remove_speaker_from_analysis(pool, "ann", a));
    const auto week = periods("ann", "week");
    ASSERT_EQ(week.size(), 1u);
    EXPECT_EQ(week[0].source_count, 1);
    EXPECT_EQ(week[0].measures.tokens, 3u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM language_metrics_daily"), 1);

    // Re-added after its item's first cue moved to another month, the last source takes its
    // March periods with it at once.
    exec("UPDATE subtitles SET start_time = start_time + 86400 * 30 WHERE video_id = ?1", b);
    // Thirty days after 12 March is 11 April. Adding again reads the cue's new time, so the source
    // changes its date and must leave the periods of the old one.
    const auto moved = add("ann", b);
    EXPECT_EQ(moved.speech_date, "2024-04-11");
    EXPECT_TRUE(periods("ann", "month").empty());
    EXPECT_TRUE(periods("ann", "week").empty());
    // The year still counts the source at its new date until the batch measures it again.
    EXPECT_EQ(periods("ann", "year")[0].source_count, 1);
    // Measures the source at its new date, which creates the April rows that adding it again did
    // not.
    batch();
    EXPECT_EQ(periods("ann", "month")[0].period_key, "2024-04");

    ASSERT_TRUE(remove_speaker_from_analysis(pool, "ann", b));
    EXPECT_TRUE(periods("ann", "year").empty());
    // Removing a source that is already gone is no error.
    EXPECT_TRUE(remove_speaker_from_analysis(pool, "ann", b));
}

TEST_F(Sources, AMergedSpeakersWordsCountOnceForTheKeptOne) {
    ASSERT_TRUE(add_tracked_speaker(pool, "ann", std::nullopt, true, 1));
    const auto a = video("2024-03-11 08:00:00"), b = video("2024-03-12 08:00:00");
    cues(a, "ann", {"ann speaks here"});
    cues(b, "ben", {"ben says two things"});
    add("ann", a);
    add("ben", b);
    batch();
    ASSERT_EQ(periods("ann", "week")[0].measures.tokens, 3u);
    MetricsMerge metrics;
    // The first id is merged away and the second is kept. The metrics object is passed in so that
    // ben's sources go over to ann as well.
    ASSERT_TRUE(subtitles::merge_speakers_tx(pool, "ben", "ann", metrics));
    batch();
    const auto week = periods("ann", "week");
    ASSERT_EQ(week.size(), 1u);
    EXPECT_EQ(week[0].source_count, 2);
    // 3 words of ann and 4 of ben, each counted once.
    EXPECT_EQ(week[0].measures.tokens, 7u);
}

TEST_F(Sources, ABatchStopsBetweenSourcesAndItsSourcesWaitAgain) {
    const auto a = video(), b = video();
    cues(a, "ann", {"one"});
    cues(b, "ann", {"two"});
    add("ann", a);
    add("ann", b);
    // Set before the batch starts, so it stops ahead of the first source and both are still dirty
    // afterwards.
    std::atomic<bool> stop{true};
    const auto stopped = process_dirty_sources(pool, &stop);
    ASSERT_FALSE(stopped);
    // A stop comes back as an error with a fixed text, not as a result with partial counts.
    EXPECT_EQ(stopped.error().text(), kStopped);
    EXPECT_EQ(count("SELECT COUNT(*) FROM language_sources WHERE is_dirty = 1"), 2);
    // A batch takes at most its limit; the rest wait for the next.
    const auto one = process_dirty_sources(pool, nullptr, 1);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->processed_count, 1u);
    EXPECT_EQ(batch().processed_count, 1u);
}

}  // namespace
}  // namespace vellumora::language_metrics
