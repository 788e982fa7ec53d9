// Cue editing, highlights and word timings through the headless host, with the JSON the page
// receives.

#include "commands/subtitle_fixture.hpp"

namespace vellumora::testing {
namespace {

// Runs the cue, highlight and word commands by name through the host, then checks the answered
// JSON, the error text or the rows left in the database. The fixture gives each test one item,
// whose id is in `video`. `cue()` creates cues on that item through `create_subtitle`, so cues of
// a second item are inserted with SQL. Steps within a test share the database, so later
// expectations depend on the rows and ids that earlier steps left.
TEST_F(SubtitleCommands, CueEditingAnswersTheRecordsThePageShows) {
    const auto id = cue(0, 3, "one two three");
    // With no `leftText`, the command picks the word boundary itself: 1.5 is halfway through 0 to
    // 3, which gives "one two" and "three".
    const auto split = call("split_subtitle", {{"subtitleId", id}, {"splitTime", 1.5}});
    ASSERT_TRUE(split.ok) << split.body;
    const auto pair = json::parse(split.body);
    const auto cues = ok("get_subtitles", {{"videoId", video}});
    ASSERT_EQ(cues.size(), 2u);
    // The left half keeps the original id and only the right half gets a new one, so references to
    // the cue now point at its first part.
    EXPECT_EQ(pair, json::array({id, cues[1]["id"]}));
    EXPECT_EQ(cues[0]["text"], "one two");
    EXPECT_EQ(cues[0]["end_time"], 1.5);
    EXPECT_EQ(cues[1]["text"], "three");
    EXPECT_EQ(cues[1]["start_time"], 1.5);
    // Pins the order of the fields as well as their names. It needs the raw body, because a plain
    // `json` object sorts its keys.
    EXPECT_EQ(keys(call("get_subtitles", {{"videoId", video}}).body),
              (std::vector<std::string>{"id", "video_id", "start_time", "end_time", "text",
                                        "speaker", "is_edited", "note", "marker_color", "entity_id",
                                        "text_secondary", "highlights"}));

    // The split time 9 lies before the cue's start at 10 and is pulled to 0.05 s inside it, so the
    // left half ends at 10.05. Index 2 is that half, after the two pieces of the first cue.
    const auto far = cue(10, 12, "x y");
    const auto at =
        ok("split_subtitle", {{"subtitleId", far}, {"splitTime", 9}, {"leftText", nullptr}});
    EXPECT_NEAR(ok("get_subtitles", {{"videoId", video}})[2]["end_time"].get<double>(), 10.05,
                1e-9);
    (void)at;

    const auto a = cue(20, 22, "a"), b = cue(22, 24, ""), c = cue(24, 25, " b ");
    // The ids are passed out of time order, yet the earliest cue's id survives.
    EXPECT_EQ(ok("merge_subtitles", {{"subtitleIds", {c, a, b}}}), a);
    EXPECT_EQ(error("merge_subtitles", {{"subtitleIds", {a}}}),
              "merge requires at least 2 subtitles");
    const auto other = add_video("/talks/other.mp4");
    exec("INSERT INTO subtitles (video_id, start_time, end_time, text) VALUES (?1, 0, 1, 'o')",
         other);
    const auto foreign = *scalar<std::int64_t>("SELECT MAX(id) FROM subtitles");
    EXPECT_EQ(error("merge_subtitles", {{"subtitleIds", {a, foreign}}}),
              "merge requires subtitles of one video");
    // Read after both refused merges, so it also shows that they left the cue unchanged.
    const auto merged = ok("get_subtitles", {{"videoId", video}}).back();
    // Texts join in time order: " b " is trimmed and the empty cue adds no extra space.
    EXPECT_EQ(merged["text"], "a b");
    EXPECT_EQ(merged["start_time"], 20.0);
    EXPECT_EQ(merged["end_time"], 25.0);

    EXPECT_EQ(error("split_subtitle", {{"subtitleId", id}, {"splitTime", "1"}}),
              "invalid args `splitTime` for command `split_subtitle`: invalid type: string \"1\", "
              "expected f64");
    EXPECT_EQ(ok("count_vocab_cards_for_subtitles", {{"subtitleIds", json::array()}}), 0);
    exec(
        "INSERT INTO vocab_cards (card_id, media_id, subtitle_id, sentence, target_word, "
        "surface_form, target_start, target_end, start_ms, end_ms, created_at) VALUES ('c', ?1, "
        "?2, 's', 'w', 'w', 0, 1, 0, 1, 0)",
        video, id);
    ASSERT_TRUE(call("delete_subtitles_batch", {{"subtitleIds", {id}}}).ok);
    // The card outlives its deleted cue and is still counted under the old id, while 999, which
    // has no card, adds nothing.
    EXPECT_EQ(ok("count_vocab_cards_for_subtitles", {{"subtitleIds", {id, 999}}}), 1);
}

TEST_F(SubtitleCommands, HighlightsAreCheckedThenStoredByteForByte) {
    const auto id = cue(0, 1, "word");
    const std::string one = R"({"exact":"w","prefix":"","suffix":"","color":"#000000"})";
    std::string many = "[";
    // Builds 21 strokes, one over the cap. Each is valid alone, so only the count can cause the
    // refusal.
    for (int i = 0; i < 21; ++i) many += (i ? "," : "") + one;
    many += "]";
    const struct {
        std::string text;
        const char* error;
    } refused[] = {
        {many, "highlights: 21 strokes exceeds the cap of 20"},
        {R"([{"exact":"w","prefix":"","suffix":"","color":"#fff"}])",
         "highlights: `#fff` is not a #rrggbb color"},
        {R"([{"exact":"w","prefix":"","suffix":""}])",
         "highlights: a stroke needs `color`, `textColor`, or both"},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(error("update_subtitle_highlights", {{"subtitleId", id}, {"highlights", r.text}}),
                  r.error);
    }
    // Refused calls store nothing: the cue still has the empty list it was created with.
    EXPECT_EQ(ok("get_subtitles", {{"videoId", video}})[0]["highlights"], "[]");
    // The odd spacing, key order, mixed-case color and extra `mine` key would not all survive
    // parsing and rewriting, so equality shows that the text is stored as sent.
    const std::string kept =
        R"([ {"suffix":"", "exact":"w","prefix":"", "textColor":"#AbCdEf", "mine": {"x":1}} ])";
    ASSERT_TRUE(call("update_subtitle_highlights", {{"subtitleId", id}, {"highlights", kept}}).ok);
    EXPECT_EQ(ok("get_subtitles", {{"videoId", video}})[0]["highlights"], kept);
}

// The word tokens are derived from the cues: every command that changes a cue's text or times
// drops the tokens of the cue's item, the other items' tokens and a note's edit leave them.
TEST_F(SubtitleCommands, CueEditsDropTheItemsWordTokens) {
    const auto other = add_video("/talks/other.mp4");
    const auto a = cue(0, 2, "one two");
    const auto b = cue(2, 3, "three");
    exec("INSERT INTO subtitles (video_id, start_time, end_time, text) VALUES (?1, 0, 1, 'o')",
         other);
    const auto foreign = *scalar<std::int64_t>("SELECT MAX(id) FROM subtitles");
    const auto add_tokens = [&] {
        // One token for each item, so a count of 1 means kept and 0 means dropped.
        for (const auto& [item, at] : {std::pair{video, a}, std::pair{other, foreign}}) {
            exec(
                "INSERT INTO lemma_tokens (video_id, subtitle_id, lemma, surface, start_ms) VALUES "
                "(?1, ?2, 'one', 'one', 0)",
                item, at);
        }
    };
    const auto tokens = [&](std::int64_t item) {
        return *scalar<std::int64_t>("SELECT COUNT(*) FROM lemma_tokens WHERE video_id = ?1", item);
    };
    // The cases run in order on the same cues. The `update_subtitle` case repeats the text and
    // moves only the end from 2 to 2.5, so a time change alone must drop tokens. The merge comes
    // last because it folds `b` into `a`.
    const struct {
        const char* name;
        json args;
        bool drops;
    } cases[] = {
        {"update_subtitle_note", {{"subtitleId", a}, {"note", "n"}}, false},
        {"update_subtitle",
         {{"subtitleId", a},
          {"text", "one two"},
          {"startTime", 0},
          {"endTime", 2.5},
          {"speaker", nullptr}},
         true},
        {"create_subtitle",
         {{"videoId", video}, {"startTime", 5}, {"endTime", 6}, {"text", "four"}, {"entityId", ""}},
         true},
        {"duplicate_subtitle", {{"subtitleId", b}, {"gapMs", 100}}, true},
        {"split_subtitle", {{"subtitleId", a}, {"splitTime", 1}}, true},
        {"merge_subtitles", {{"subtitleIds", {a, b}}}, true},
    };
    for (const auto& c : cases) {
        add_tokens();
        const auto r = call(c.name, c.args);
        ASSERT_TRUE(r.ok) << c.name << ": " << r.body;
        EXPECT_EQ(tokens(video), c.drops ? 0 : 1) << c.name;
        EXPECT_GE(tokens(other), 1) << c.name;
        // Clears the tokens that survived, such as the other item's, so that they don't add to the
        // next case's counts.
        exec("DELETE FROM lemma_tokens");
    }
}

TEST_F(SubtitleCommands, WordTimingsOfAnItem) {
    // 0.1f widened to double is about 0.10000000149. The answer must still print 0.1, so the
    // confidence has to be written with float precision.
    exec(
        "INSERT INTO words (video_id, start_time, end_time, text, confidence) VALUES (?1, 1063, "
        "1500, 'w', ?2)",
        video, static_cast<double>(0.1f));
    const auto body = call("list_words", {{"videoId", video}});
    ASSERT_TRUE(body.ok);
    // Compares the raw text to fix key order, nulls and number format; doubled braces are literal
    // braces to `fmt`.
    EXPECT_EQ(body.body,
              fmt::format(R"([{{"id":1,"video_id":{},"start_time":1063,"end_time":1500,)"
                          R"("text":"w","speaker":null,"confidence":0.1,"prosody_json":null}}])",
                          video));
    // An end before the start is accepted, and the start is stored as given.
    ASSERT_TRUE(call("update_word_timing", {{"wordId", 1}, {"startMs", 2000}, {"endMs", 100}}).ok);
    EXPECT_EQ(ok("list_words", {{"videoId", video}})[0]["start_time"], 2000);
    ASSERT_TRUE(call("delete_word", {{"wordId", 1}}).ok);
    // Deleting the same word twice is an error, not a silent success.
    EXPECT_EQ(error("delete_word", {{"wordId", 1}}), "Query returned no rows");
}

}  // namespace
}  // namespace vellumora::testing
