// The language commands through the headless host: tracking a speaker, adding sources, the
// batch on the blocking pool, the reads, and the bounds on what a call may ask.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "media/fixture.hpp"
#include "support/pool_sql.hpp"

namespace vellumora::testing {
namespace {

using nlohmann::json;

// Runs the language commands against a database seeded with one speaker, one dated video and two
// spoken subtitles, and checks answers, stored rows and refusal texts. The seed reaches the
// metrics in steps: a source is added for a speaker and video, the batch measures it, and the
// daily, aggregated and trend reads report what was measured. Calls in a test share one database,
// so their order matters. The trend test skips the batch and writes measured rows itself, to have
// exact token counts.
class LanguageCommands : public MediaTest {
  protected:
    void SetUp() override {
        MediaTest::SetUp();
        pool_exec(pool(), "INSERT INTO speakers (id, name) VALUES ('ann', 'Ann')");
        // The creation time is fixed because the first test expects its date back as the speech
        // date, and its week as the period key.
        pool_exec(pool(),
                  "INSERT INTO videos (path, title, created_at) VALUES ('/m/a.mp4', 'A', "
                  "'2024-03-11 08:00:00')");
        // The later rows refer to the video by this id. Reading MAX(id) is enough because the row
        // was inserted just above, and the dereference needs that row to exist.
        video = *pool_scalar<std::int64_t>(pool(), "SELECT MAX(id) FROM videos");
        pool_exec(pool(),
                  "INSERT INTO media_entities (id, speaker_id, video_id, name) VALUES ('e', "
                  "'ann', ?1, 'Ann')",
                  video);
        // The two texts hold two and three words, which gives the 5 tokens that the reads expect.
        // Changing either text changes those numbers.
        for (const auto* text : {"Hello there.", "How are you?"}) {
            pool_exec(pool(),
                      "INSERT INTO subtitles (video_id, start_time, end_time, text, entity_id) "
                      "VALUES (?1, 1, 2, ?2, 'e')",
                      video, std::string(text));
        }
    }
    std::int64_t video = 0;
};

TEST_F(LanguageCommands, TrackAddMeasureAndRead) {
    const auto tracked = ok("lang_add_tracked_speaker", {{"speakerId", "ann"}, {"isSelf", true}});
    EXPECT_EQ(tracked["isSelf"], true);
    EXPECT_EQ(tracked["displayLabel"], nullptr);
    EXPECT_EQ(ok("lang_list_tracked_speakers")[0]["speakerName"], "Ann");
    // The whole object is compared, so an extra key fails too. One is added because the speaker
    // has one video, although two subtitles belong to it.
    EXPECT_EQ(ok("lang_add_all_videos_for_speaker", {{"speakerId", "ann"}}),
              (json{{"added", 1}, {"speakerId", "ann"}}));

    const auto result = ok("lang_run_batch");
    EXPECT_EQ(result["processedCount"], 1);
    EXPECT_EQ(result["errorCount"], 0);
    EXPECT_EQ(result["affectedPeriods"], 3);
    // The time taken differs from run to run, so its type is all that can be checked.
    EXPECT_TRUE(result["durationMs"].is_number_integer());

    const auto daily =
        ok("lang_get_daily_metrics",
           {{"speakerId", "ann"}, {"startDate", "2024-01-01"}, {"endDate", "2024-12-31"}});
    ASSERT_EQ(daily.size(), 1u);
    EXPECT_EQ(daily[0]["tokens"], 5);
    EXPECT_EQ(daily[0]["speechDate"], "2024-03-11");
    const auto weeks = ok("lang_get_aggregated_metrics", {{"speakerId", "ann"},
                                                          {"periodType", "week"},
                                                          {"start", "2024-01-01"},
                                                          {"end", "2024-12-31"}});
    ASSERT_EQ(weeks.size(), 1u);
    // 2024 began on a Monday, so week 1 starts on 1 January. 11 March is 70 days later, ten full
    // weeks, and so opens week 11.
    EXPECT_EQ(weeks[0]["periodKey"], "2024-W11");
    EXPECT_EQ(weeks[0]["totalTokens"], 5);
    // With a null window the point still has a movingAvg key, holding null.
    const auto trend = ok("lang_get_trend", {{"speakerId", "ann"},
                                             {"metric", "tokens"},
                                             {"periodType", "day"},
                                             {"movingAvgWindow", nullptr}});
    EXPECT_EQ(trend,
              (json::array({{{"date", "2024-03-11"}, {"value", 5.0}, {"movingAvg", nullptr}}})));

    const auto sources = ok("lang_list_video_sources", {{"videoId", video}});
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0]["snapshotTokenCount"], 5);
    EXPECT_EQ(ok("lang_remove_speaker_from_analysis", {{"speakerId", "ann"}, {"videoId", video}}),
              nullptr);
    // No batch runs between the removal and this read, so the year's total has to disappear
    // without one.
    EXPECT_TRUE(ok("lang_get_aggregated_metrics", {{"speakerId", "ann"},
                                                   {"periodType", "year"},
                                                   {"start", "2024-01-01"},
                                                   {"end", "2024-12-31"}})
                    .empty());
    // Removing a speaker that is not tracked answers null like a normal removal.
    EXPECT_EQ(ok("lang_remove_tracked_speaker", {{"speakerId", "nobody"}}), nullptr);
}

TEST_F(LanguageCommands, BoundsAndRefusals) {
    EXPECT_EQ(
        ok("lang_add_multiple_to_analysis", {{"speakerIds", json::array()}, {"videoId", video}}),
        json::array());
    // One over the limit is refused as a whole: the count below stays 0 although the id repeated
    // here is a valid speaker.
    EXPECT_EQ(error("lang_add_multiple_to_analysis",
                    {{"speakerIds", std::vector<std::string>(1001, "ann")}, {"videoId", video}}),
              "too many speakers at once: 1001 (at most 1000)");
    EXPECT_EQ(pool_scalar<std::int64_t>(pool(), "SELECT COUNT(*) FROM language_sources"), 0);
    // The same speaker twice is added and answered twice.
    EXPECT_EQ(
        ok("lang_add_multiple_to_analysis", {{"speakerIds", {"ann", "ann"}}, {"videoId", video}})
            .size(),
        2u);

    const json range = {
        {"speakerId", "ann"}, {"startDate", "2024-01-01"}, {"endDate", "2024-13-01"}};
    EXPECT_EQ(error("lang_get_daily_metrics", range), "invalid date: 2024-13-01");
    // Dates in the wrong order give an empty list, while a date that does not exist is an error.
    EXPECT_EQ(ok("lang_get_daily_metrics",
                 {{"speakerId", "ann"}, {"startDate", "2024-12-31"}, {"endDate", "2024-01-01"}}),
              json::array());
    // Sources exist by now, but no batch has run in this test, so nothing has been measured.
    EXPECT_EQ(ok("lang_get_aggregated_metrics", {{"speakerId", "ann"},
                                                 {"periodType", "day"},
                                                 {"start", "2024-01-01"},
                                                 {"end", "2024-12-31"}}),
              json::array());
    // Period names are matched with their case.
    EXPECT_EQ(error("lang_get_aggregated_metrics", {{"speakerId", "ann"},
                                                    {"periodType", "WEEK"},
                                                    {"start", "2024-01-01"},
                                                    {"end", "2024-12-31"}}),
              "unknown period_type: WEEK");
    // The daily table has a types column, yet the trend does not accept it as a metric.
    EXPECT_EQ(
        error("lang_get_trend", {{"speakerId", "ann"}, {"metric", "types"}, {"periodType", "day"}}),
        "unknown metric: types");
    EXPECT_EQ(error("lang_add_tracked_speaker", {{"speakerId", "nobody"}, {"isSelf", false}}),
              "FOREIGN KEY constraint failed");
    EXPECT_EQ(error("lang_add_speaker_to_analysis", {{"speakerId", "ann"}, {"videoId", 1.5}}),
              "invalid args `videoId` for command `lang_add_speaker_to_analysis`: invalid type: "
              "floating point `1.5`, expected i64");
}

TEST_F(LanguageCommands, TrendWindowIsHeldToAYear) {
    // Three sources on three days measuring 1, 2 and 3 tokens.
    for (int i = 1; i <= 3; ++i) {
        // The single zero in the text limits the loop to days 1 to 9.
        const std::string day = "2024-01-0" + std::to_string(i);
        pool_exec(pool(), "INSERT INTO videos (path, title) VALUES (?1, 'B')", "/m/" + day);
        // MAX(id) picks the video inserted just before, and the next statement picks this source
        // the same way, so the three inserts must keep their order.
        pool_exec(pool(),
                  "INSERT INTO language_sources (speaker_id, video_id, speech_date, added_at) "
                  "VALUES ('ann', (SELECT MAX(id) FROM videos), ?1, 0)",
                  day);
        pool_exec(pool(),
                  "INSERT INTO language_metrics_daily (source_id, speaker_id, speech_date, tokens, "
                  "types, ttr, computed_at) VALUES ((SELECT MAX(id) FROM language_sources), 'ann', "
                  "?1, ?2, 1, 1, 0)",
                  day, i);
    }
    const auto trend = [&](json window) {
        return ok("lang_get_trend", {{"speakerId", "ann"},
                                     {"metric", "tokens"},
                                     {"periodType", "day"},
                                     {"movingAvgWindow", window}});
    };
    // The third day averages itself and the day before: (2 + 3) / 2 = 2.5.
    EXPECT_EQ(trend(2)[2]["movingAvg"], 2.5);
    // Three points cannot fill so large a window, so the average is null and the call still
    // succeeds.
    EXPECT_EQ(trend(100000)[2]["movingAvg"], nullptr);
    // A negative window is answered like one that is never filled, not refused.
    EXPECT_EQ(trend(-4)[2]["movingAvg"], nullptr);
    EXPECT_EQ(trend(0)[1]["value"], 2.0);
}

// The dispatcher lists commands that have no implementation; a name with the language prefix in
// that list fails here and is printed.
TEST_F(LanguageCommands, EveryLanguageCommandIsBuilt) {
    for (const auto& name : host->dispatcher().not_built()) {
        EXPECT_FALSE(name.starts_with("lang_")) << name;
    }
}

}  // namespace
}  // namespace vellumora::testing
