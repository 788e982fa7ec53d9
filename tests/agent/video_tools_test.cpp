/*
 * Runs the agent's video tools against a small database and compares the exact text they hand
 * back. Each tool takes JSON arguments, the pool and the video that is open, if there is one; a
 * video_id in the arguments decides before the open video does. Listing, searching, transcripts
 * and sections return their Result at once. Playing is in two steps: the tool sends an event and
 * leaves a request waiting, which either the player's answer or a timer settles, so those tests
 * hold the timer themselves.
 */
#include "agent/video_tools.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/player_tools.hpp"
#include "support/schema_db.hpp"

namespace vellumora::agent {
namespace {

using nlohmann::json;

// A library of the final schema: video 1 "Talk" (120 s, a real file) with cues; video 2
// "Gone" whose media was deleted; video 3 "Empty" without cues.
class VideoTools : public testing::FinalSchemaDb {
  protected:
    // Rows that others point to go in first: videos and speakers, then the entities naming both,
    // then the cues naming a video and an entity. Another order would fail wherever foreign keys
    // are enforced.
    void SetUp() override {
        FinalSchemaDb::SetUp();
        media_file = (dir.path() / "talk.mp4").string();
        // The content can be plain text because the 120 seconds the tests rely on come from the
        // row, not from the file.
        testing::write_file(media_file, "not really media");
        // A deleted_at value is all that marks video 2 as deleted: its row stays, and a cue is
        // added to it below. Video 3 has a path where no file is written, and no duration.
        sql(fmt::format(
            "INSERT INTO videos (id, path, title, duration_secs) VALUES (1, '{}', 'Talk', 120);"
            "INSERT INTO videos (id, path, title, deleted_at) VALUES (2, '/m/gone.mp4', 'Gone', 5);"
            "INSERT INTO videos (id, path, title) VALUES (3, '{}.2', 'Empty');"
            "INSERT INTO speakers (id, name) VALUES ('s1', 'Ann'), ('s2', 'Bob');"
            "INSERT INTO media_entities (id, speaker_id, video_id, name) VALUES ('e1', 's1', 1, "
            "'Ann'), ('e2', 's2', 3, 'Bob');",
            media_file, media_file));
        // The line break and the double space are stored as given, so the "Hello World" expected
        // later shows that the tools collapse white space.
        cue(1, 5, 12, "Hello\n  World", "e1");
        cue(1, 19, 30, "the world turns", "e2");  // another video's speaker
        // 92.46 tells two roundings apart: to one decimal it is 92.5, but its clock is 01:32,
        // while a clock made from 92.5 would read 01:33.
        cue(1, 92.46, 95, "café at the end", "");
        cue(2, 1, 2, "still readable", "");
    }
    // An empty entity is stored as NULL, a cue without a speaker. The text is pasted between
    // single quotes, so it must not contain one itself.
    void cue(std::int64_t video, double start, double end, const std::string& text,
             const std::string& entity) {
        sql(fmt::format(
            "INSERT INTO subtitles (video_id, start_time, end_time, text, entity_id) VALUES "
            "({}, {}, {}, '{}', {})",
            video, start, end, text, entity.empty() ? "NULL" : "'" + entity + "'"));
    }
    // On failure this records the error text and returns an empty string, so the test goes on and
    // the caller's comparison fails as well. The streamed r.error() is evaluated only when the
    // check fails, that is, when there is an error to read.
    std::string ok(const Result<std::string>& r) {
        EXPECT_TRUE(r) << r.error().text();
        return r.value_or("");
    }
    std::string error(const Result<std::string>& r) {
        EXPECT_FALSE(r) << *r;
        return r ? "" : r.error().text();
    }
    std::string media_file;
};

TEST(VideoHelpers, ClockAndVideoIds) {
    // Seconds are rounded to the nearest whole one before being split, so 59.5 carries over into
    // 01:00 and 3599.4 stays below the hour, where a third field appears. Negative values and NaN
    // become zero. 1e300 is held at the largest signed 64-bit count, 9223372036854775807 seconds,
    // instead of overflowing.
    struct Clock {
        double seconds;
        const char* text;
    } clocks[] = {
        {92.5, "01:33"}, {3725, "1:02:05"}, {-4, "00:00"},  {59.5, "01:00"},
        {0.49, "00:00"}, {3599.4, "59:59"}, {NAN, "00:00"}, {1e300, "2562047788015215:30:07"}};
    for (const auto& c : clocks) EXPECT_EQ(format_clock(c.seconds), c.text) << c.seconds;

    // Parsing checks only the type. Null is a success holding no id, and -3 passes here to be
    // refused later, when no such video is found.
    EXPECT_EQ(parse_video_id(json(12)).value(), 12);
    EXPECT_EQ(parse_video_id(json(-3)).value(), -3);
    EXPECT_EQ(parse_video_id(json(nullptr)).value(), std::nullopt);
    // 12.0 is refused although it is whole, since the JSON library keeps it as a float. The last
    // value is the largest unsigned 64-bit number, which does not fit a signed id.
    for (const json& bad :
         {json("12"), json(12.0), json(true), json::array({1}), json(18446744073709551615ull)}) {
        auto r = parse_video_id(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().text(),
                  "video_id must be an integer, not " + bad.dump() +
                      ". Pass the number from list_videos unquoted and without a decimal point, "
                      "or omit it to use the video that is open.");
    }
    // The first 38 characters are exactly this sentence. The quotes around 12 come from dump() and
    // show the caller that a string was passed.
    EXPECT_EQ(parse_video_id(json("12")).error().text().substr(0, 38),
              "video_id must be an integer, not \"12\".");
}

TEST_F(VideoTools, ListLeavesOutDeletedMedia) {
    const std::string text = ok(list_videos_tool(pool));
    // The count covers videos 1 and 3 and leaves out the deleted one, in agreement with the lines
    // that follow.
    EXPECT_TRUE(text.starts_with("2 videos in library. These are TITLES ONLY")) << text;
    EXPECT_NE(text.find("\n\xE2\x80\xA2 [id 1] Talk (3 subtitles)"), std::string::npos) << text;
    EXPECT_NE(text.find("\xE2\x80\xA2 [id 3] Empty (0 subtitles)"), std::string::npos);
    EXPECT_EQ(text.find("Gone"), std::string::npos);
    EXPECT_FALSE(text.ends_with("\n"));
}

TEST_F(VideoTools, FindMatchesNormalisedTextOfOneVideo) {
    const std::optional<OpenVideo> open = OpenVideo{"Talk", 1};
    // Case and runs of spaces are ignored in matching, yet the heading repeats the query as typed.
    // The phrase must match as a whole: "the world turns" shares a word with it and is not listed.
    EXPECT_EQ(ok(find_in_video_tool(json{{"query", "HELLO   world"}}, pool, open)),
              "1 match(es) for \"HELLO   world\" in \"Talk\".\n[00:05] (5.0s) Hello World\n");
    EXPECT_EQ(ok(find_in_video_tool(json{{"query", "end"}, {"video_id", 1}}, pool, std::nullopt)),
              "1 match(es) for \"end\" in \"Talk\".\n[01:32] (92.5s) café at the end\n");
    // Accents and punctuation do count. A query of spaces finds nothing, though an empty text
    // would be contained in every cue. A miss is a success with a message, not an error.
    for (const char* miss : {"cafe", "world.", "   "}) {
        EXPECT_TRUE(ok(find_in_video_tool(json{{"query", miss}}, pool, open))
                        .starts_with(std::string("No cue in \"Talk\" contains \"") + miss + "\"."));
    }
    // A deleted video's cues can still be read by id.
    EXPECT_TRUE(ok(find_in_video_tool(json{{"query", "still"}, {"video_id", 2}}, pool, open))
                    .starts_with("1 match(es)"));
    // A video without cues gets its own message, so it cannot be mistaken for a query that missed.
    EXPECT_EQ(ok(find_in_video_tool(json{{"query", "x"}, {"video_id", 3}}, pool, open)),
              "\"Empty\" has no subtitles yet, so there is nothing to search.");
    EXPECT_EQ(error(find_in_video_tool(json{{"query", "x"}, {"video_id", -3}}, pool, open)),
              "No video with id -3 is in the library.");
    EXPECT_TRUE(error(find_in_video_tool(json{{"query", "x"}}, pool, std::nullopt))
                    .starts_with("No video is open, so there is nothing to read."));
    EXPECT_TRUE(
        error(find_in_video_tool(json{{"query", 12}}, pool, open)).starts_with("missing query ("));
}

TEST_F(VideoTools, FindListsTwentyMatches) {
    // 25 is over the limit of twenty listed matches and 20 is exactly on it, where no closing line
    // may appear.
    for (int n : {25, 20}) {
        // Without this the second round would search 45 cues instead of 20.
        sql("DELETE FROM subtitles WHERE video_id = 3");
        for (int i = 0; i < n; ++i) cue(3, i, i + 1, "same line", "");
        const std::string text =
            ok(find_in_video_tool(json{{"query", "same"}, {"video_id", 3}}, pool, std::nullopt));
        // A heading and twenty matches make 21 line ends; the "not shown" line adds one more for n
        // = 25, where 25 - 20 leaves 5.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 21 + (n > 20)) << text;
        EXPECT_EQ(text.ends_with("\xE2\x80\xA6 5 more not shown. Narrow the query to see them.\n"),
                  n == 25);
    }
}

TEST_F(VideoTools, TranscriptKeepsOverlappingCuesWithSpeakers) {
    const std::optional<OpenVideo> open = OpenVideo{"Talk", 1};
    // The cue from 5 to 12 began before the range and the one from 19 to 30 ends after it, and
    // both are kept whole. The second has no name in front because its entity belongs to video 3.
    EXPECT_EQ(
        ok(get_transcript_tool(json{{"from_seconds", 10}, {"to_seconds", 20}}, pool, open)),
        "\"Talk\" \xE2\x80\x94 2 cue(s).\n[00:05] Ann: Hello World\n[00:19] the world turns\n");
    // Touching is not overlapping: one cue ends exactly at 12 and the next starts exactly at 19,
    // so nothing lies between. A reversed range, as in the next check, is empty too and not an
    // error.
    EXPECT_EQ(ok(get_transcript_tool(json{{"from_seconds", 12}, {"to_seconds", 19}}, pool, open)),
              "No cues in that range of \"Talk\".");
    EXPECT_EQ(ok(get_transcript_tool(json{{"from_seconds", 50}, {"to_seconds", 1}}, pool, open)),
              "No cues in that range of \"Talk\".");
    EXPECT_TRUE(ok(get_transcript_tool(json::object(), pool, open))
                    .starts_with("\"Talk\" \xE2\x80\x94 3 cue(s).\n"));
    EXPECT_EQ(ok(get_transcript_tool(json{{"video_id", 3}}, pool, open)),
              "\"Empty\" has no subtitles yet.");
    EXPECT_TRUE(error(get_transcript_tool(json{{"from_seconds", "a"}}, pool, open))
                    .starts_with("invalid get_transcript arguments ("));
}

// play_at against a recording page, the timer fired by the test.
class PlayerTools : public VideoTools {
  protected:
    // The scheduler given here only stores the task, so no test really waits ten seconds; a test
    // lets the time run out by calling the stored function.
    PlayerTools()
        : requests(std::make_shared<PendingPlayRequests>(
              [this](std::chrono::milliseconds delay, std::function<void()> task) {
                  EXPECT_EQ(delay, std::chrono::seconds(10));
                  timers.push_back(std::move(task));
              })) {}
    // Starts play_at; the outcome lands in `outcome` (at once for a refusal).
    void play(const json& args) {
        // Clears the result of an earlier play, which would otherwise make a request that is still
        // waiting look settled.
        outcome.reset();
        // A returned value is a refusal decided at once. An empty return means the request is
        // waiting and the callback will deliver the result later.
        auto at_once = play_at_tool(
            args, pool, OpenVideo{"Talk", 1},
            [this](std::string_view event, const OrderedJson& payload) {
                // The payload is kept as text, so the expected event also fixes the order of its
                // keys.
                events.push_back(std::string(event) + " " + payload.dump());
            },
            *requests, [this](Result<std::string> r) { outcome = std::move(r); });
        if (at_once) outcome = std::move(*at_once);
    }
    std::shared_ptr<PendingPlayRequests> requests;
    std::vector<std::function<void()>> timers;
    std::vector<std::string> events;
    // Two layers: an empty optional means no result yet, and the Result inside tells success from
    // failure. Hence the checks of both `outcome` and `*outcome`.
    std::optional<Result<std::string>> outcome;
};

TEST_F(PlayerTools, PlayAtWaitsForThePlayersAnswer) {
    play(json{{"seconds", 45}});
    ASSERT_FALSE(outcome);
    ASSERT_EQ(events, std::vector<std::string>{
                          R"(agent:play-at {"requestId":"play-at-0","videoId":1,"seconds":45})"});
    // An unknown id is turned down and leaves the real request waiting, as the next answer shows.
    EXPECT_FALSE(requests->answer("play-at-7", {true, 30.0, std::nullopt}));
    EXPECT_TRUE(requests->answer("play-at-0", {true, 30.0, std::nullopt}));
    ASSERT_TRUE(outcome && *outcome);
    EXPECT_EQ(**outcome,
              "Playing \"Talk\" from 00:30 \xE2\x80\x94 the player clamped there from the "
              "requested 00:45.");
    EXPECT_FALSE(requests->answer("play-at-0", {true, 30.0, std::nullopt})) << "answered once";
    timers.at(0)();  // the limit of an answered request does nothing
    EXPECT_EQ(requests->waiting(), 0u);

    play(json{{"seconds", 45}, {"video_id", 1}});
    // 45.6 is close enough to the requested 45 to count as reached, unlike 30 above, so the text
    // does not speak of clamping. The clock rounds it to 00:46.
    ASSERT_TRUE(requests->answer("play-at-1", {true, 45.6, std::nullopt}));
    EXPECT_EQ(outcome->value(), "Playing \"Talk\" from 00:46.");

    play(json{{"seconds", 0}});
    ASSERT_TRUE(requests->answer("play-at-2", {false, std::nullopt, std::nullopt}));
    EXPECT_EQ(outcome->error().text(),
              "Could not confirm the player reached that point: no reason given.");
}

TEST_F(PlayerTools, NoAnswerGivesUpAfterTheWait) {
    play(json{{"seconds", 45}});
    ASSERT_FALSE(outcome);
    ASSERT_EQ(timers.size(), 1u);
    // Firing the timer settles the request with an error and removes it, which is why the answer
    // that comes afterwards finds nothing.
    timers[0]();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->error().text(),
              "Could not confirm the player reached that point: the player did not respond "
              "within 10 seconds.");
    EXPECT_EQ(requests->waiting(), 0u);
    EXPECT_FALSE(requests->answer("play-at-0", {true, 45.0, std::nullopt})) << "a late answer";
}

TEST_F(PlayerTools, RefusalsSendNothing) {
    // The second case has two bad arguments and shows that seconds are checked before video_id.
    // 120.4 is compared unrounded with 120, so it is refused although both print as 02:00. The
    // deleted video's cues can be read, but playing needs its file.
    struct Case {
        json args;
        std::string error;
    } cases[] = {
        {json{{"seconds", -2.5}}, "seconds must be 0 or greater, got -2.5."},
        {json{{"seconds", -1}, {"video_id", "x"}}, "seconds must be 0 or greater, got -1."},
        {json{{"seconds", 120.4}}, "\"Talk\" is 02:00 long, so 02:00 is past the end."},
        {json{{"seconds", 1}, {"video_id", 2}},
         "\"Gone\" was deleted from the library (media-only delete) \xE2\x80\x94 there is no file "
         "left to play. The user needs to re-import it."},
        {json{{"seconds", 1}, {"video_id", 9}}, "No video with id 9 is in the library."},
    };
    for (const auto& c : cases) {
        play(c.args);
        ASSERT_TRUE(outcome) << c.args;
        EXPECT_EQ(outcome->error().text(), c.error);
    }
    play(json{{"video_id", 1}});
    EXPECT_TRUE(outcome->error().text().starts_with("missing seconds ("));
    // Checked after all the refusals, so not one of them may have sent an event or started a
    // timer.
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(timers.empty());

    play(json{{"seconds", 120}});  // the very end is still inside
    EXPECT_FALSE(outcome);
}

TEST_F(PlayerTools, SetSectionsReplacesWhenAllowed) {
    const std::optional<OpenVideo> open = OpenVideo{"Talk", 1};
    auto set = [&](const json& args) { return set_sections_tool(args, pool, open); };
    // The sections are given out of order and with a padded title; they come back trimmed and
    // sorted by start.
    EXPECT_EQ(ok(set(json{{"sections",
                           {{{"seconds", 92.5}, {"title", " Later "}},
                            {{"seconds", 0}, {"title", "Intro"}}}}})),
              "Set 2 sections on \"Talk\":\n\xE2\x80\xA2 00:00 Intro\n\xE2\x80\xA2 01:33 Later\n");
    // The start is stored in milliseconds, so the half second that the printed 01:33 rounds away
    // is kept.
    EXPECT_EQ(count("SELECT start_ms FROM video_sections WHERE title = 'Later'"), 92500);
    EXPECT_EQ(error(set(json{{"sections", {{{"seconds", 1}, {"title", "x"}}}}})),
              "\"Talk\" already has 2 sections, and writing replaces all of them. Show the user "
              "what you would replace them with and call this again with replace=true once they "
              "agree.");
    EXPECT_EQ(ok(set(json{{"sections", {{{"seconds", 1}, {"title", "Only"}}}}, {"replace", true}})),
              "Set 1 sections on \"Talk\":\n\xE2\x80\xA2 00:01 Only\n");

    // Sections are numbered from one in the messages. 10 and 10.0004 seconds differ as numbers but
    // both become 10000 ms, so they clash.
    struct Case {
        json sections;
        std::string error;
    } cases[] = {
        {json{{"a", 1}},
         "sections must be an array of objects with a numeric `seconds` and a "
         "string `title`, e.g. [{\"seconds\": 0, \"title\": \"Intro\"}]."},
        {json::array(),
         "sections must contain at least one section. To remove a media's "
         "chapters, the user does that from the Sections panel."},
        {json::array({{{"seconds", 3}}}), "section 1 is missing a string `title`."},
        {json::array({{{"seconds", "0:00"}, {"title", "A"}}}),
         "section \"A\" needs `seconds` as a number, not \"0:00\". Pass the raw seconds value from "
         "get_transcript \xE2\x80\x94 92.5, not \"1:32\"."},
        {json::array({{{"seconds", 10}, {"title", "A"}}, {{"seconds", 10.0004}, {"title", "B"}}}),
         "two sections may not share a start time"},
        {json::array({{{"seconds", 1}, {"title", "   "}}}),
         "section title must not be blank (start 1000ms)"},
        {json::array({{{"seconds", 121}, {"title", "A"}}}),
         "\"Talk\" is 02:00 long, so 02:01 is past the end."},
    };
    for (const auto& c : cases) {
        // replace is true in every case; otherwise the section already stored would bring the
        // "already has" refusal instead of the error being tested.
        EXPECT_EQ(error(set(json{{"sections", c.sections}, {"replace", true}})), c.error)
            << c.sections;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM video_sections"), 1) << "a refusal changes nothing";
}

}  // namespace
}  // namespace vellumora::agent
