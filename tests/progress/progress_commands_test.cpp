// The organisation, queue, statistics, streak, dashboard and progression commands through the
// command interface on a real database file, and the streak nudge of the reminders loop fed by
// the stored streak.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "db/settings.hpp"
#include "platform/headless/services.hpp"
#include "progress/area.hpp"
#include "shell/reminders.hpp"
#include "srs/local_day.hpp"
#include "study/commands_fixture.hpp"

namespace vellumora::testing {
namespace {

using nlohmann::json;

// Sends commands by name with JSON arguments and checks both the reply and the rows left in the
// database. The helpers tags_of and set_tags go past the commands to the tags column itself, so a
// test can store text that is not a list and see what a command makes of it. Card and review times
// are set relative to kNow, which falls on 2025-01-02. The last test sends no command: it connects
// the stored streak to the reminders loop, runs one pass by hand and reads what the notifier
// recorded.
class OrganisationCommands : public StudyCommandsTest {
  protected:
    json tags_of(const std::string& id) {
        return json::parse(
            *scalar<std::string>("SELECT tags FROM sentence_cards WHERE card_id = ?1", id));
    }
    void set_tags(const std::string& id, const std::string& tags) {
        exec("UPDATE sentence_cards SET tags = ?1 WHERE card_id = ?2", tags, id);
    }
};

TEST_F(OrganisationCommands, EditingACard) {
    add_card("c", "New");
    const struct {
        json note;
        std::optional<std::string> stored;
    } notes[] = {
        {"   ", std::nullopt}, {" hi ", " hi "}, {nullptr, std::nullopt}, {"", std::nullopt}};
    for (const auto& n : notes) {
        json args = {{"cardId", "c"}, {"text", "  Hello  "}, {"tags", {"b", "a", "a", " "}}};
        // A null in the table means that the note is left out of the arguments. That case follows
        // the one that stored " hi ", so it shows that an absent note clears the old one.
        if (!n.note.is_null()) args["note"] = n.note;
        EXPECT_TRUE(ok("sentence_card_update", args).is_null());
        // The outer optional tells whether a row was found, the inner one whether its note is
        // null.
        const auto note = scalar<std::optional<std::string>>(
            "SELECT note FROM sentence_cards WHERE card_id = 'c'");
        ASSERT_TRUE(note);
        EXPECT_EQ(*note, n.stored) << n.note;
    }
    EXPECT_EQ(scalar<std::string>("SELECT text FROM sentence_cards"), "Hello");
    EXPECT_EQ(scalar<std::string>("SELECT tags FROM sentence_cards"), R"(["b","a","a"," "])");
    EXPECT_EQ(count("SELECT COUNT(*) FROM sentence_cards WHERE deck_id IS NULL"), 1);

    // An empty deckId is stored as an empty text, unlike the absent one above, which left NULL.
    ok("sentence_card_update",
       {{"cardId", "c"}, {"text", "x"}, {"deckId", ""}, {"tags", json::array()}});
    EXPECT_EQ(scalar<std::string>("SELECT deck_id FROM sentence_cards"), "");
    // Editing an unknown card succeeds without a reply value and adds no row.
    EXPECT_TRUE(
        ok("sentence_card_update", {{"cardId", "nope"}, {"text", "x"}, {"tags", json::array()}})
            .is_null());
    EXPECT_EQ(count("SELECT COUNT(*) FROM sentence_cards"), 1);
}

TEST_F(OrganisationCommands, RenamingAndDeletingTags) {
    add_card("a", "New");
    add_card("b", "New");
    add_card("bad", "New");
    set_tags("a", R"(["y","x","z"])");
    set_tags("b", R"(["x","x","w"])");
    set_tags("bad", "not a list");
    EXPECT_EQ(error("sentence_tag_rename", {{"old", "x"}, {"new", "  "}}), "empty tag name");
    // The new name is trimmed first, so this renames x to itself, and the list of card a must keep
    // its order.
    ok("sentence_tag_rename", {{"old", "x"}, {"new", " x "}});
    EXPECT_EQ(tags_of("a"), json({"y", "x", "z"}));
    // Card a already has y, so its x merges into it and y, z remain. In card b both x tags end as
    // a single y, still ahead of w.
    ok("sentence_tag_rename", {{"old", "x"}, {"new", " y "}});
    EXPECT_EQ(tags_of("a"), json({"y", "z"}));
    EXPECT_EQ(tags_of("b"), json({"y", "w"}));
    EXPECT_EQ(*scalar<std::string>("SELECT tags FROM sentence_cards WHERE card_id = 'bad'"),
              "not a list");

    ok("sentence_tag_delete", {{"tag", "y"}});
    EXPECT_EQ(tags_of("a"), json({"z"}));
    EXPECT_EQ(tags_of("b"), json({"w"}));
    set_tags("a", R"(["","z"])");
    // Renaming refuses an empty new name, but deleting accepts the empty tag, so one that is
    // already in a list can be removed.
    ok("sentence_tag_delete", {{"tag", ""}});
    EXPECT_EQ(tags_of("a"), json({"z"}));
}

TEST_F(OrganisationCommands, TaggingASelection) {
    add_card("empty", "New");
    add_card("tagged", "New");
    add_card("broken", "New");
    set_tags("tagged", R"(["urgent"])");
    set_tags("broken", "{}");
    const json ids = {"empty", "tagged", "missing"};
    // The reply counts the cards that changed. The card "empty" gains the tag, "tagged" has it
    // already once the spaces are trimmed, and "missing" has no row, which makes 1. Removing the
    // tag below changes two cards.
    EXPECT_EQ(ok("sentence_set_cards_tag", {{"cardIds", ids}, {"tag", " urgent "}, {"add", true}}),
              1);
    EXPECT_EQ(tags_of("empty"), json({"urgent"}));
    EXPECT_EQ(tags_of("tagged"), json({"urgent"}));
    EXPECT_EQ(ok("sentence_set_cards_tag", {{"cardIds", ids}, {"tag", "urgent"}, {"add", false}}),
              2);
    EXPECT_EQ(tags_of("empty"), json::array());
    EXPECT_EQ(tags_of("tagged"), json::array());
    EXPECT_EQ(ok("sentence_set_cards_tag", {{"cardIds", ids}, {"tag", "  "}, {"add", true}}), 0);
    EXPECT_EQ(
        ok("sentence_set_cards_tag", {{"cardIds", json::array()}, {"tag", "t"}, {"add", true}}), 0);
    // A list that does not read counts as empty: adding replaces it.
    EXPECT_EQ(ok("sentence_set_cards_tag",
                 {{"cardIds", json::array({"broken"})}, {"tag", "t"}, {"add", true}}),
              1);
    EXPECT_EQ(tags_of("broken"), json({"t"}));
}

TEST_F(OrganisationCommands, DecksAndSuspension) {
    EXPECT_EQ(ok("sentence_deck_list"),
              json::parse(R"([{"id":null,"name":"","total":0,"due":0}])"));
    // Sentence cards take their decks from the vocab_decks table, so the deck is created there.
    exec("INSERT INTO vocab_decks (id, name, position, created_at) VALUES ('d', 'Deck', 0, 0)");
    add_card("a", "New");
    add_card("b", "Review", kNow + 1);
    ok("sentence_set_cards_deck", {{"cardIds", {"a", "b"}}, {"deckId", "d"}});
    // Both cards count in the total, but b is in Review and due one millisecond after kNow, so
    // only a is due. The entry with the null id stands for cards without a deck and is listed even
    // when it has none.
    EXPECT_EQ(
        ok("sentence_deck_list"),
        json::parse(
            R"([{"id":null,"name":"","total":0,"due":0},{"id":"d","name":"Deck","total":2,"due":1}])"));
    ok("sentence_set_cards_suspended", {{"cardIds", json::array({"a"})}, {"suspended", true}});
    EXPECT_EQ(count("SELECT COUNT(*) FROM sentence_cards WHERE suspended_at = 1735819200000"), 1);
    // Suspending a takes it out of the due count but not out of the total.
    EXPECT_EQ(ok("sentence_deck_list")[1]["due"], 0);
    EXPECT_EQ(ok("sentence_deck_list")[1]["total"], 2);
    ok("sentence_set_cards_suspended", {{"cardIds", json::array({"a"})}, {"suspended", false}});
    EXPECT_EQ(count("SELECT COUNT(*) FROM sentence_cards WHERE suspended_at IS NULL"), 2);
    ok("sentence_set_cards_deck", {{"cardIds", json::array({"a"})}, {"deckId", nullptr}});
    EXPECT_EQ(count("SELECT COUNT(*) FROM sentence_cards WHERE deck_id IS NULL"), 1);
    EXPECT_TRUE(ok("sentence_set_cards_deck", {{"cardIds", json::array()}}).is_null());
}

class ProgressCommands : public StudyCommandsTest {};

TEST_F(ProgressCommands, EmptyDatabase) {
    EXPECT_EQ(call("study_queue_counts").body, "[0,0]");
    EXPECT_EQ(
        call("study_queue_deck_list").body,
        R"([{"id":null,"name":"","total":0,"due":0,"today":{"new":0,"learning":0,"review":0}}])");
    EXPECT_EQ(call("study_queue_today").body, R"({"new":0,"learning":0,"review":0})");
    EXPECT_EQ(call("study_queue_due").body, "[]");
    EXPECT_EQ(
        call("streak_status").body,
        R"({"streakDays":0,"bestStreak":0,"todayCount":0,"dailyGoal":10,"goalMetToday":false,"frozenInStreak":0})");
    // Asking for the streak also writes: the day from which its rule holds is stored even in an
    // empty database.
    EXPECT_EQ(scalar<std::string>("SELECT value FROM app_settings WHERE key = 'streak_rule_since'"),
              "2025-01-02");
    const auto dashboard = ok("dashboard_get_data");
    EXPECT_EQ(dashboard["totalEvents"], 0);
    EXPECT_TRUE(dashboard["avgPronScore"].is_null());
    EXPECT_EQ(dashboard["activityHeatmap"], json::array());
    const auto progression = ok("progression_status");
    EXPECT_EQ(progression["xp"], 0);
    EXPECT_EQ(progression["introPending"], false);
    // With no practice recorded, the intro is marked as done straight away. In CelebratingBadges
    // attempts exist before the first status, and there the intro is pending.
    EXPECT_EQ(scalar<std::string>("SELECT value FROM app_settings WHERE key = 'badges_intro_done'"),
              "true");
}

TEST_F(ProgressCommands, ArgumentBounds) {
    EXPECT_EQ(error("streak_set_goal", {{"goal", 0}}),
              "daily goal must be between 1 and 999, got 0");
    EXPECT_EQ(error("streak_set_goal", {{"goal", 1000}}),
              "daily goal must be between 1 and 999, got 1000");
    // A refused goal must leave no setting behind; the range is 1 to 999, both ends included.
    EXPECT_EQ(count("SELECT COUNT(*) FROM app_settings WHERE key = 'daily_goal'"), 0);
    EXPECT_EQ(ok("streak_set_goal", {{"goal", 999}})["dailyGoal"], 999);
    EXPECT_EQ(scalar<std::string>("SELECT value FROM app_settings WHERE key = 'daily_goal'"),
              "999");

    EXPECT_EQ(error("watch_accrue", {{"videoId", 1}, {"activeMs", 600001}}),
              "active_ms must be between 1 and 600000, got 600001");
    EXPECT_EQ(error("watch_accrue", {{"videoId", 1}, {"activeMs", 0}}),
              "active_ms must be between 1 and 600000, got 0");
    EXPECT_EQ(count("SELECT COUNT(*) FROM watch_chunks"), 0);
    ok("streak_set_goal", {{"goal", 2}});
    // Watching counts towards the day: the longest chunk allowed, 600000 ms or ten minutes, adds 2
    // to todayCount.
    EXPECT_EQ(ok("watch_accrue", {{"videoId", 9}, {"activeMs", 600000}})["todayCount"], 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM watch_chunks WHERE video_id = 9 AND day = '2025-01-02'"),
              1);

    EXPECT_EQ(error("sentence_get_stats", {{"kind", "Shadowing"}}), "unknown card kind: Shadowing");
    EXPECT_EQ(ok("sentence_get_stats", {{"kind", nullptr}})["total"], 0);
    EXPECT_EQ(ok("sentence_get_stats", {{"kind", "dictation"}, {"rangeDays", -5}})["total"], 0);
}

TEST_F(ProgressCommands, WindowsOfTheDashboardAndStatistics) {
    add_card("c", "Review", kNow - 1);
    const std::int64_t day = 86'400'000;
    // The default window takes in the reviews from 1 and 29 days ago but not the one from 31,
    // which gives 2 days. A range of zero or less means the whole history, 4 days. The heat map
    // keeps its own longer window whatever the range, so it loses only the review from 400 days
    // ago and has 3.
    for (std::int64_t ago : {1, 29, 31, 400}) {
        exec(
            "INSERT INTO sentence_review_logs (card_id, rating, learning_state, created_at, day) "
            "VALUES ('c', 'Good', 'Review', ?1, ?2)",
            kNow - ago * day, srs::local_day_string(kNow - ago * day));
    }
    EXPECT_EQ(ok("dashboard_get_data")["dailyActivity"].size(), 2u);
    EXPECT_EQ(ok("dashboard_get_data", {{"rangeDays", nullptr}})["dailyActivity"].size(), 2u);
    EXPECT_EQ(ok("dashboard_get_data", {{"rangeDays", 0}})["dailyActivity"].size(), 4u);
    EXPECT_EQ(ok("dashboard_get_data", {{"rangeDays", -5}})["dailyActivity"].size(), 4u);
    EXPECT_EQ(ok("dashboard_get_data", {{"rangeDays", -5}})["activityHeatmap"].size(), 3u);
    EXPECT_EQ(ok("sentence_get_stats")["dailyReviews"].size(), 2u);
    EXPECT_EQ(ok("sentence_get_stats", {{"rangeDays", -5}})["dailyReviews"].size(), 4u);
    EXPECT_EQ(ok("sentence_get_stats", {{"rangeDays", -5}})["heatmap"].size(), 3u);
}

TEST_F(ProgressCommands, CelebratingBadges) {
    const auto video = add_video("/m/v.mp4");
    for (int i = 0; i < 10; ++i) {
        exec(
            "INSERT INTO pronunciation_attempts (subtitle_id, video_id, created_at, language, "
            "reference_text, raw_json, day) VALUES (1, ?1, ?2, 'en', 'r', '{}', '2025-01-02')",
            video, kNow);
    }
    EXPECT_EQ(ok("progression_status")["introPending"], true);
    // An empty list of ids ends the intro without celebrating a badge, so celebratedAt is still
    // null below. Naming pron_10 then stamps it with kNow.
    const auto after = ok("badges_mark_celebrated", {{"ids", json::array()}});
    EXPECT_EQ(after["introPending"], false);
    // Reading index 10 relies on the order of the badge list, so the id is checked before the
    // other fields of that entry.
    EXPECT_EQ(after["badges"][10]["id"], "pron_10");
    EXPECT_TRUE(after["badges"][10]["celebratedAt"].is_null());
    EXPECT_EQ(ok("badges_mark_celebrated",
                 {{"ids", json::array({"pron_10"})}})["badges"][10]["celebratedAt"],
              kNow);
}

class StreakNudge : public StudyCommandsTest {};

TEST_F(StreakNudge, TheStoredStreakFeedsTheReminder) {
    auto& app = host->app();
    // The notifier is registered under its interface. The cast gives null for another
    // implementation, and the assertion below then stops the test before shown is called.
    auto notifier = std::dynamic_pointer_cast<platform::RecordingNotifier>(
        app.states().try_get<platform::Notifier>());
    ASSERT_TRUE(notifier);
    auto loop = app.states().try_get<shell::RemindersState>();
    ASSERT_TRUE(loop);
    // This gives the loop its streak source, and it has to come before the pass, which gets the
    // streak from there.
    progress::connect_streak_reminder(app);
    ASSERT_TRUE(loop->streak_source());
    // The three values describe one moment: minute 1260 of the day is 21:00, and the last number
    // is 21:00 UTC on that date in seconds since 1970.
    loop->set_clock([] { return shell::LocalNow{21 * 60, "2025-01-02", 1'735'851'600}; });
    ASSERT_TRUE(db::app_setting_set(pool(), "streak_nudge_enabled", "true"));
    ASSERT_TRUE(db::app_setting_set(pool(), "streak_rule_since", "2025-01-01"));
    ASSERT_TRUE(db::app_setting_set(pool(), "streak_completed_days", R"(["2025-01-01"])"));
    // The one completed day, yesterday, makes a streak of 1. With a goal of 3 and the single
    // review logged for today, 3 - 1 = 2 are still needed, the two numbers in the expected
    // message.
    ASSERT_TRUE(db::app_setting_set(pool(), "daily_goal", "3"));
    add_log("Review", "2025-01-02");

    shell::reminders_pass(app, *loop);
    EXPECT_EQ(notifier->shown(),
              (std::vector<std::pair<std::string, std::string>>{
                  {"Streak at risk",
                   "Your 1-day streak ends today \xE2\x80\x94 2 more to reach your goal."}}));
}

}  // namespace
}  // namespace vellumora::testing
