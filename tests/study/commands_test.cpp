// Sentence cards, limits, dictation and instant-shadowing attempts through the command
// interface, on a real database file.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "srs/draws.hpp"
#include "study/card_speech.hpp"
#include "study/commands_fixture.hpp"

namespace vellumora::testing {
namespace {

using nlohmann::json;

class SentenceCardCommands : public StudyCommandsTest {};

// The stored text loses its outer white space, including the no-break space at the end. The start
// of 1.2345 s is 1234.5 ms and is kept as 1234, so the fraction is dropped, not rounded up.
TEST_F(SentenceCardCommands, AddAManualCardOncePerLine) {
    const auto video = add_video("/m/lesson.mp4", "Lesson 1");
    const auto line = add_line(video, 1.2345, 2.5, "  Hello there.\u00a0");
    const auto id = ok("sentence_srs_add", {{"subtitleId", line}});
    ASSERT_TRUE(id.is_string());
    EXPECT_TRUE(is_card_id(id.get<std::string>())) << id;
    EXPECT_EQ(ok("sentence_srs_add", {{"subtitleId", line}}), "exists");

    const auto cards = call("sentence_srs_list");
    ASSERT_TRUE(cards.ok);
    // Parsed into the ordered type so that begin() is the first key as written in the reply; plain
    // json would sort the keys.
    const auto listed = nlohmann::ordered_json::parse(cards.body);
    ASSERT_EQ(listed.size(), 1u);
    const auto& card = listed[0];
    EXPECT_EQ(card["text"], "Hello there.");
    EXPECT_EQ(card["startMs"], 1234);
    EXPECT_EQ(card["endMs"], 2500);
    EXPECT_EQ(card["mediaTitle"], "Lesson 1");
    EXPECT_EQ(card["source"], "manual");
    EXPECT_EQ(card["cardKind"], "shadowing");
    // Pins the number of keys in a listed card, so a field added to or taken from the reply has to
    // be reflected here.
    EXPECT_EQ(card.size(), 27u);
    EXPECT_EQ(card.begin().key(), "cardId");

    // Spaces and a tab trim down to nothing, which is refused, while an unknown line surfaces as
    // the database's own message. The count below shows that neither call, nor the repeated add
    // above, left a second card.
    EXPECT_EQ(error("sentence_srs_add", {{"subtitleId", add_line(video, 3, 4, " \t ")}}),
              "subtitle is empty");
    EXPECT_EQ(error("sentence_srs_add", {{"subtitleId", 9999}}), "Query returned no rows");
    EXPECT_EQ(count("SELECT COUNT(*) FROM sentence_cards"), 1);
}

// Whether a line already has a card depends on more than a matching subtitle_id: a row with source
// 'drill' or status 'pending' is passed over. Both rows are inserted directly because the test
// needs exactly those column values.
TEST_F(SentenceCardCommands, DrillCardsAndLeftoverDraftsDoNotBlockALine) {
    const auto video = add_video("/m/lesson.mp4");
    const auto drilled = add_line(video, 0, 1, "Drilled");
    const auto drafted = add_line(video, 1, 2, "Drafted");
    exec(
        "INSERT INTO sentence_cards (card_id, subtitle_id, text, start_ms, end_ms, created_at, "
        "source) VALUES ('old-drill', ?1, 'x', 0, 1, 0, 'drill')",
        drilled);
    exec(
        "INSERT INTO sentence_cards (card_id, subtitle_id, text, start_ms, end_ms, created_at, "
        "source, status) VALUES ('draft', ?1, 'x', 0, 1, 0, 'mined', 'pending')",
        drafted);
    EXPECT_NE(ok("sentence_srs_add", {{"subtitleId", drilled}}), "exists");
    EXPECT_NE(ok("sentence_srs_add", {{"subtitleId", drafted}}), "exists");
    // The add just before made a real card for this line, so now the answer changes to "exists"
    // even though the draft alone did not cause it.
    EXPECT_EQ(ok("sentence_srs_add", {{"subtitleId", drafted}}), "exists");
}

TEST_F(SentenceCardCommands, RatingWritesStateAndLogTogether) {
    add_card("c", "New");
    // Rating names are case-sensitive, and a refused name leaves no log row.
    EXPECT_EQ(error("sentence_srs_rate", {{"cardId", "c"}, {"rating", "good"}}),
              "Unknown rating: good");
    EXPECT_EQ(count("SELECT COUNT(*) FROM sentence_review_logs"), 0);
    EXPECT_EQ(error("sentence_srs_rate", {{"cardId", "nope"}, {"rating", "Good"}}),
              "Query returned no rows");

    const auto rated = call("sentence_srs_rate", {{"cardId", "c"}, {"rating", "Good"}});
    ASSERT_TRUE(rated.ok) << rated.body;
    // Good moves a new card to step index 1, due 600'000 ms (ten minutes) later, at 1735819800000.
    // The doubled braces are fmt's escape for literal ones.
    EXPECT_EQ(rated.body,
              fmt::format(R"({{"learningState":"Learning","currentStepIndex":1,"dueAtMs":{}}})",
                          kNow + 600'000));
    // The log keeps the state the card had before the rating: 'New', although the card itself is
    // now in Learning. The daily limits rely on this to tell new cards from reviews.
    EXPECT_EQ(count("SELECT COUNT(*) FROM sentence_review_logs WHERE card_id = 'c' AND rating = "
                    "'Good' AND learning_state = 'New' AND day = '2025-01-02' AND created_at = "
                    "1735819200000"),
              1);

    // Moves the clock to the exact moment the learning step falls due.
    clock_at += 600'000;
    const auto graduated = ok("sentence_srs_rate", {{"cardId", "c"}, {"rating", "Good"}});
    EXPECT_EQ(graduated["learningState"], "Review");
    // 259'200'000 ms is 3 × 86'400'000, three days. It agrees with the interval_days of 3 checked
    // below, to which the stability of about 3.126 rounds.
    EXPECT_EQ(graduated["dueAtMs"], clock_at + 259'200'000);
    EXPECT_NEAR(*scalar<double>("SELECT stability FROM sentence_cards WHERE card_id = 'c'"), 3.1262,
                0.0005);
    EXPECT_EQ(count("SELECT interval_days FROM sentence_cards WHERE card_id = 'c'"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sentence_review_logs WHERE learning_state = "
                    "'Learning'"),
              1);
}

TEST_F(SentenceCardCommands, ARefusedLogLeavesTheCardUnchanged) {
    add_card("c", "New");
    // The trigger makes the log insert fail inside SQLite, and its message is returned unchanged
    // as the command's error. The card must then still be New with no due time or stability, so
    // the card update and the log have to share one transaction.
    exec(
        "CREATE TRIGGER refuse_logs BEFORE INSERT ON sentence_review_logs BEGIN SELECT "
        "RAISE(ABORT, 'disk says no'); END");
    EXPECT_EQ(error("sentence_srs_rate", {{"cardId", "c"}, {"rating", "Easy"}}), "disk says no");
    EXPECT_EQ(count("SELECT COUNT(*) FROM sentence_cards WHERE card_id = 'c' AND learning_state "
                    "= 'New' AND due_at_ms IS NULL AND stability IS NULL"),
              1);

    // A lucky bonus the ledger refuses undoes the rating the same way.
    exec("DROP TRIGGER refuse_logs");
    // The earlier trigger has to be dropped first, or the log insert would go on failing and the
    // rating could not get past it.
    exec(
        "CREATE TRIGGER refuse_rewards BEFORE INSERT ON reward_events BEGIN SELECT "
        "RAISE(ABORT, 'ledger refused'); END");
    // Scripts the random draws at 0.0, the lowest unit value, so that the rating earns the bonus
    // and tries to write to reward_events. Without a win the trigger would not fire and the rating
    // would succeed. The object must stay alive during the call below.
    srs::ScriptedDraws lucky({srs::u64_for_unit(0.0), srs::u64_for_unit(0.0)});
    EXPECT_EQ(error("sentence_srs_rate", {{"cardId", "c"}, {"rating", "Easy"}}), "ledger refused");
    // Here the log insert itself is not blocked, so an empty table shows that it was rolled back
    // along with the card.
    EXPECT_EQ(count("SELECT COUNT(*) FROM sentence_review_logs"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sentence_cards WHERE learning_state = 'New'"), 1);
}

TEST_F(SentenceCardCommands, DueListWithinTheDailyLimits) {
    // Today's logs use 195 + 3 = 198 of the default 200 reviews, because first ratings of new
    // cards count too; the log from the day before does not. Two places are left, and they go to
    // the reviews that have been due longest. If the New logs were not counted, five places would
    // remain and review-3 would be listed as well.
    for (int i = 0; i < 195; ++i) add_log("Review", "2025-01-02");
    for (int i = 0; i < 3; ++i) add_log("New", "2025-01-02");
    add_log("Review", "2025-01-01");
    add_card("review-1", "Review", kNow - 3000);
    add_card("review-2", "Review", kNow - 2000);
    add_card("review-3", "Review", kNow - 1000);
    add_card("new-1", "New");
    add_card("new-2", "New");
    add_card("learning-due", "Learning", kNow - 1);
    // Due exactly now counts as due. Cards in Learning or Relearning come first and take none of
    // the two remaining places.
    add_card("relearning-due", "Relearning", kNow);
    add_card("learning-soon", "Learning", kNow + 5 * 60'000);

    // The new cards are absent although only 3 of 20 were used today: with newIgnoresReviewLimit
    // false they also need room in the review limit, and the reviews have filled it.
    EXPECT_EQ(card_ids(ok("sentence_srs_get_all_due", {{"deckId", nullptr}})),
              (std::vector<std::string>{"learning-due", "relearning-due", "review-1", "review-2"}));
    // The count ignores the limits and the running learning step.
    EXPECT_EQ(ok("sentence_srs_count"), json::array({8, 8}));
}

TEST_F(SentenceCardCommands, MixedOrderSpreadsNewCardsAmongReviews) {
    // Only the order is sent; the absent fields take their defaults, which leave room for all six
    // cards.
    ASSERT_TRUE(call("study_limits_set", {{"limits", {{"newOrder", "mixed"}}}}).ok);
    // Due times rise by one millisecond from A to D, which fixes the order of the reviews. Four
    // reviews and two new cards then give one new card after every second review.
    for (int i = 0; i < 4; ++i) add_card(std::string(1, 'A' + i), "Review", kNow - 10 + i);
    add_card("X", "New");
    add_card("Y", "New");
    EXPECT_EQ(card_ids(ok("sentence_srs_get_all_due", {{"defaultOnly", true}})),
              (std::vector<std::string>{"A", "B", "X", "C", "D", "Y"}));
}

TEST_F(SentenceCardCommands, PreviewCountAndDelete) {
    add_card("c", "New");
    // The waits are one minute, one minute, ten minutes and seven days. The third is the same
    // 600'000 ms that a Good rating gives a new card.
    EXPECT_EQ(ok("sentence_srs_preview_intervals", {{"cardId", "c"}}),
              json::array({60'000, 60'000, 600'000, 604'800'000}));
    EXPECT_EQ(error("sentence_srs_preview_intervals", {{"cardId", "x"}}), "Query returned no rows");
    EXPECT_EQ(ok("sentence_srs_count"), json::array({1, 1}));
    EXPECT_TRUE(call("sentence_srs_delete", {{"cardId", "c"}}).ok);
    // Deleting a card that is already gone succeeds, so a caller may repeat the call. Leaving out
    // cardId is still an error.
    EXPECT_TRUE(call("sentence_srs_delete", {{"cardId", "c"}}).ok);
    EXPECT_EQ(ok("sentence_srs_count"), json::array({0, 0}));
    EXPECT_EQ(error("sentence_srs_delete", json::object()),
              "invalid args `cardId` for command `sentence_srs_delete`: command "
              "sentence_srs_delete missing required key cardId");
}

class LimitCommands : public StudyCommandsTest {};

TEST_F(LimitCommands, GetSetBoundAndRefuse) {
    EXPECT_EQ(
        call("study_limits_get").body,
        R"({"newPerDay":20,"reviewsPerDay":200,"newOrder":"afterReviews","newIgnoresReviewLimit":false})");
    // Counts above the bounds are lowered to 9999 and 99999 instead of being refused, unlike
    // values that do not fit a u32.
    ASSERT_TRUE(
        call("study_limits_set", {{"limits", {{"newPerDay", 100000}, {"reviewsPerDay", 1000000}}}})
            .ok);
    const std::string bounded =
        R"({"newPerDay":9999,"reviewsPerDay":99999,"newOrder":"afterReviews","newIgnoresReviewLimit":false})";
    EXPECT_EQ(call("study_limits_get").body, bounded);

    const std::pair<json, const char*> refused[] = {
        {{{"newOrder", "Mixed"}},
         "unknown variant `Mixed`, expected one of `afterReviews`, `mixed`, `beforeReviews`"},
        {{{"newPerDay", nullptr}}, "invalid type: null, expected u32"},
        {{{"newPerDay", 1.5}}, "invalid type: floating point `1.5`, expected u32"},
        {{{"newPerDay", 4294967296}}, "invalid value: integer `4294967296`, expected u32"},
    };
    for (const auto& [limits, detail] : refused) {
        // The command puts its own prefix before the reader's message, so a change to the reader's
        // wording also shows here.
        EXPECT_EQ(error("study_limits_set", {{"limits", limits}}),
                  std::string("invalid args `limits` for command `study_limits_set`: ") + detail);
    }
    // None of the refused calls may have touched the stored limits.
    EXPECT_EQ(call("study_limits_get").body, bounded);

    // The UPDATE finds a row only because an earlier study_limits_set stored one. The unreadable
    // value then reads as the default 20, neither as an error nor as the previous 9999.
    exec(
        "UPDATE app_settings SET value = '{\"newPerDay\":\"5\"}' WHERE key = "
        "'study_daily_limits_v1'");
    EXPECT_EQ(ok("study_limits_get")["newPerDay"], 20);
}

class DictationCommands : public StudyCommandsTest {};

TEST_F(DictationCommands, SubmitStoresTheWordDiff) {
    const auto video = add_video("/m/lesson.mp4");
    const auto line = add_line(video, 0, 1, "I don't know.");
    const auto r = call("dictation_submit", {{"videoId", video},
                                             {"subtitleId", line},
                                             {"referenceText", "I don't know."},
                                             {"typedText", "I do not know"}});
    ASSERT_TRUE(r.ok) << r.body;
    // The typed "do not" is matched as one token with the reference's "don't", and the token shows
    // the contracted form on both sides. All three reference words are correct, hence 100.0.
    EXPECT_EQ(
        r.body,
        R"({"id":1,"accuracy_score":100.0,"tokens":[{"ref":"i","typed":"i","status":"correct"},)"
        R"({"ref":"don't","typed":"don't","status":"correct"},)"
        R"({"ref":"know","typed":"know","status":"correct"}]})");
    // The stored document orders its keys ref, status, typed, while the reply has ref, typed,
    // status. Both are compared as text, so the two orders must be kept apart.
    EXPECT_EQ(*scalar<std::string>("SELECT word_diff_json FROM dictation_attempts"),
              R"({"tokens":[{"ref":"i","status":"correct","typed":"i"},)"
              R"({"ref":"don't","status":"correct","typed":"don't"},)"
              R"({"ref":"know","status":"correct","typed":"know"}]})");
    // The raw typing is stored as entered, not in its normalised form.
    EXPECT_EQ(*scalar<std::string>("SELECT typed_text FROM dictation_attempts"), "I do not know");

    const auto listed = ok("dictation_list_attempts", {{"subtitleId", line}});
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["accuracy_score"], 100.0);
    // A limit of 0 is valid and returns an empty list; only a negative one fails, when it is read
    // as a u32.
    EXPECT_EQ(ok("dictation_list_attempts", {{"subtitleId", line}, {"limit", 0}}), json::array());
    EXPECT_EQ(error("dictation_list_attempts", {{"subtitleId", line}, {"limit", -1}}),
              "invalid args `limit` for command `dictation_list_attempts`: invalid value: integer "
              "`-1`, expected u32");

    // No video has this id, and the insert fails on the foreign key, which SQLite checks only when
    // enforcement is switched on.
    EXPECT_EQ(error("dictation_submit", {{"videoId", video + 50},
                                         {"subtitleId", line},
                                         {"referenceText", "a"},
                                         {"typedText", "a"}}),
              "db insert: FOREIGN KEY constraint failed");
    std::string book;
    // With 2100 words on each side the alignment table would need 2101 × 2101 = 4'414'201 cells,
    // above the 2000 × 2000 that are allowed.
    for (int i = 0; i < 2100; ++i) book += "word ";
    EXPECT_EQ(error("dictation_submit", {{"videoId", video},
                                         {"subtitleId", line},
                                         {"referenceText", book},
                                         {"typedText", book}}),
              "dictation text too long (2100 \u00d7 2100 words)");
    // Only the first submission was stored; the foreign key failure and the refusal for length
    // left no row.
    EXPECT_EQ(count("SELECT COUNT(*) FROM dictation_attempts"), 1);
}

TEST_F(DictationCommands, CardCheckSuggestsARating) {
    add_card("c", "New", std::nullopt, 1, "one two three");
    const auto r =
        call("sentence_srs_dictation_check", {{"cardId", "c"}, {"typedText", "one three two"}});
    ASSERT_TRUE(r.ok) << r.body;
    // Swapped words are not recognised as moved: each is compared in place and is wrong. One of
    // three correct gives 33.333336 as a float, which suggests Again.
    EXPECT_EQ(
        r.body,
        R"({"accuracyScore":33.333336,"tokens":[{"ref":"one","typed":"one","status":"correct"},)"
        R"({"ref":"two","typed":"three","status":"wrong"},)"
        R"({"ref":"three","typed":"two","status":"wrong"}],"suggestedRating":"Again"})");
    EXPECT_EQ(error("sentence_srs_dictation_check", {{"cardId", "x"}, {"typedText", "a"}}),
              "Query returned no rows");
    // Checking a card only reports; unlike dictation_submit it records no attempt.
    EXPECT_EQ(count("SELECT COUNT(*) FROM dictation_attempts"), 0);
}

TEST_F(DictationCommands, InstantShadowingEarnsOncePerLineAndDay) {
    const auto video = add_video("/m/lesson.mp4");
    const auto line = add_line(video, 0, 1, "a");
    const json args = {
        {"videoId", video}, {"subtitleId", line}, {"accuracy", 0.8}, {"transcript", "a"}};
    EXPECT_EQ(call("instant_shadow_record_attempt", args).body,
              R"({"id":1,"xpGranted":true,"xpDelta":2})");
    // The repeat is still recorded, with the next id, but earns nothing.
    EXPECT_EQ(call("instant_shadow_record_attempt", args).body,
              R"({"id":2,"xpGranted":false,"xpDelta":0})");
    // One full day of milliseconds moves the clock to noon on the next date, where the same line
    // earns again.
    clock_at += 86'400'000;
    EXPECT_EQ(call("instant_shadow_record_attempt", args).body,
              R"({"id":3,"xpGranted":true,"xpDelta":2})");
    // These grants leave no row in reward_events.
    EXPECT_EQ(count("SELECT COUNT(*) FROM reward_events"), 0);
}

// Card speech that records what it was asked and answers as scripted.
class RecordingCardSpeech final : public study::CardSpeech {
  public:
    Result<std::filesystem::path> synthesize_card_speech(const std::string& text,
                                                         const std::string& card_id) override {
        // Each method records its call before it can fail or throw, so the list shows failed
        // attempts too.
        calls.push_back("synthesize " + text + " " + card_id);
        if (!engine_ok)
            return fail("card clips for the os engine are not written by the local synthesizer");
        return std::filesystem::path("/tmp/card.wav");
    }
    Result<void> play_wav_file(const std::filesystem::path& wav) override {
        calls.push_back("play " + wav.string());
        if (throw_on_play) throw std::runtime_error("device vanished");
        return {};
    }
    Result<void> speak_text(const std::string& text) override {
        calls.push_back("speak " + text);
        // Fails with a text of its own, so a test can tell whether an error came from the fallback
        // or from the synthesizer.
        return fail("no voice");
    }
    bool engine_ok = true;
    bool throw_on_play = false;
    std::vector<std::string> calls;
};

TEST_F(SentenceCardCommands, SpeakingACard) {
    // Held through a shared pointer so that the test can still change the flags and read the calls
    // after handing it to the host.
    auto speech = std::make_shared<RecordingCardSpeech>();
    // Speech synthesis registers the real card speech at setup: the stand-in goes in first.
    host.reset();
    host::HostOptions opts;
    opts.opener = opener;
    opts.dialogs = dialogs;
    host = std::make_unique<host::Host>(opts);
    host->app().states().manage<study::CardSpeech>(speech);
    ASSERT_TRUE(host->setup());
    add_card("c", "New", std::nullopt, 1, "Hello there.");
    EXPECT_EQ(error("sentence_srs_play_tts", {{"cardId", "x"}}), "Query returned no rows");
    EXPECT_EQ(call("sentence_srs_play_tts", {{"cardId", "c"}}).body, "null");
    // Nothing precedes these two entries, so the unknown card above was refused before any speech
    // was attempted.
    EXPECT_EQ(speech->calls,
              (std::vector<std::string>{"synthesize Hello there. c", "play /tmp/card.wav"}));

    speech->calls.clear();
    speech->engine_ok = false;
    // When synthesis fails the command speaks the text directly, and the error returned is the one
    // from that fallback, not the synthesizer's.
    EXPECT_EQ(error("sentence_srs_play_tts", {{"cardId", "c"}}), "no voice");
    EXPECT_EQ(speech->calls,
              (std::vector<std::string>{"synthesize Hello there. c", "speak Hello there."}));

    speech->engine_ok = true;
    speech->throw_on_play = true;
    // An exception thrown during playback must end as an ordinary command error with this prefix
    // and not escape to the caller.
    EXPECT_EQ(error("sentence_srs_play_tts", {{"cardId", "c"}}),
              "Playback thread: device vanished");
}

}  // namespace
}  // namespace vellumora::testing
