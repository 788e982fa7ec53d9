// The built-in actions: their reports, and the backup and subtitle actions with the outside work
// in the test's hands.

#include "jobs/actions.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "jobs_fixture.hpp"
#include "subtitles/generation.hpp"
#include "support/wait.hpp"

namespace vellumora::testing {
namespace {

using namespace std::chrono_literals;

// Zero has a title and body of its own instead of "0 cards due", and one card takes the singular.
TEST(ActionReports, ReviewQueue) {
    EXPECT_EQ(jobs::review_queue_report(0).title, "Nothing due");
    EXPECT_EQ(jobs::review_queue_report(0).body, "# Review queue\n\nNothing is due right now.");
    EXPECT_EQ(jobs::review_queue_report(1).title, "1 card due");
    EXPECT_EQ(jobs::review_queue_report(1).body, "# Review queue\n\n1 card waiting for review.");
    EXPECT_EQ(jobs::review_queue_report(2).title, "2 cards due");
}

TEST(ActionReports, StudySummary) {
    progress::DashboardData stats;
    stats.streak_days = 3;
    stats.best_streak = 9;
    stats.vocab_review_count = 12;
    stats.shadow_review_count = 4;
    stats.dictation_count = 2;
    // One millisecond short of a minute: minutes are whole and rounded down, so the report shows
    // 0.
    stats.watch_total_ms = 59'999;
    // avg_pron_score is not set yet, so this body ends at the watch time with no pronunciation
    // line.
    const auto report = jobs::study_summary_report(stats, 30);
    EXPECT_EQ(report.title, "Study summary \xE2\x80\x94 3 day streak");
    EXPECT_EQ(report.body,
              "# Study summary \xE2\x80\x94 last 30 days\n\n- Current streak: 3 days\n- Best "
              "streak: 9 days\n- Vocabulary reviews: 12\n- Shadowing reviews: 4\n- Dictation "
              "attempts: 2\n- Active watch time: 0 minutes\n");
    stats.watch_total_ms = 120'000;
    // Halves go to the even neighbour, so 82.5 gives 82 but 83.5 gives 84, while 82.51 goes up to
    // 83. A score that rounds to 0 still gets its line.
    for (const auto& [score, text] : std::vector<std::pair<double, std::string>>{
             {82.5, "82"}, {83.5, "84"}, {82.51, "83"}, {0.4, "0"}}) {
        stats.avg_pron_score = score;
        const auto body = jobs::study_summary_report(stats, 7).body;
        EXPECT_TRUE(
            body.ends_with("- Active watch time: 2 minutes\n- Average pronunciation "
                           "score: " +
                           text + "\n"))
            << body;
    }
}

TEST(ActionReports, Subtitles) {
    EXPECT_EQ(jobs::subtitles_report({}).title, "No videos needed subtitles");
    const auto r = jobs::subtitles_report({{1, "One"}, {3, "Three"}});
    EXPECT_EQ(r.title, "Generated subtitles for 2 video(s)");
    EXPECT_EQ(r.body, "# Subtitles\n\nGenerated for:\n- One (video 1)\n- Three (video 3)\n");
}

// Runs single actions straight through run_action, with no job or run row around them. Each test
// replaces hooks in its own copy, so the set held by the jobs state stays as the fixture built it.
class Actions : public JobsTest {
  protected:
    void SetUp() override {
        JobsTest::SetUp();
        // The base SetUp must come first, since the hooks are copied out of the jobs state.
        hooks = jobs_state().hooks().actions;
    }
    Result<jobs::Report> run(const jobs::AppAction& action) {
        return jobs::run_action(app(), action, hooks, run_token);
    }
    std::int64_t add_video(const std::string& title) {
        // The id is read back as the highest in the table, which is the row just inserted.
        exec("INSERT INTO videos (path, title) VALUES (?1, ?2)", "/media/" + title + ".mp4", title);
        return *scalar<std::int64_t>("SELECT MAX(id) FROM videos");
    }

    jobs::ActionHooks hooks;
    CancelToken run_token;
    std::vector<std::int64_t> tried;
};

TEST_F(Actions, BackupOutcomes) {
    backup::AutoBackupOutcome written;
    written.kind = backup::AutoBackupOutcome::Kind::Written;
    written.path = "/data/auto_backups/vellumora-auto-12.zip";
    hooks.backup = [&](App&) { return written; };
    const auto ok = run(jobs::DbBackup{});
    ASSERT_TRUE(ok) << ok.error().text();
    EXPECT_EQ(ok->title, "Backup created");
    // Only the file name of the path reaches the report, not its folder.
    EXPECT_EQ(ok->body, "# Backup\n\nWrote `vellumora-auto-12.zip`.");

    // A failed integrity check comes back from the hook as a normal outcome, and the action turns
    // it into an error that carries the answer. A failure of the hook itself passes through
    // unchanged, as "disk full" does below.
    backup::AutoBackupOutcome broken;
    broken.kind = backup::AutoBackupOutcome::Kind::IntegrityFailed;
    broken.answer = "row 3 missing from index";
    hooks.backup = [&](App&) { return broken; };
    EXPECT_EQ(run(jobs::DbBackup{}).error().text(),
              "backup skipped: database failed its integrity check: row 3 missing from index");
    hooks.backup = [](App&) -> Result<backup::AutoBackupOutcome> { return fail("disk full"); };
    EXPECT_EQ(run(jobs::DbBackup{}).error().text(), "disk full");
}

TEST_F(Actions, ReviewQueueCountsDueCards) {
    // The insert sets no due time, yet a new card counts as due.
    exec(
        "INSERT INTO sentence_cards (card_id, subtitle_id, text, start_ms, end_ms, "
        "learning_state, created_at, status) VALUES ('c', 1, 't', 0, 1, 'New', 0, 'ready')");
    const auto r = run(jobs::ReviewDueReport{});
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->title, "1 card due");
}

TEST_F(Actions, SubtitlesForAtMostThreeVideos) {
    for (const char* t : {"a", "b", "c", "d"}) add_video(t);
    // The hook stores no subtitles, so the video tried in the first run still lacks them and is
    // tried again in the second.
    hooks.generate = [&](App&, const CancelToken&, const media::VideoRef& v) -> Result<void> {
        tried.push_back(v.id);
        if (v.title == "b") return fail("no model installed");
        return {};
    };
    // The count is held between 1 and 3: 0 still tries one video, and 10 tries three of the four.
    auto one = run(jobs::GenerateMissingSubtitles{0});
    ASSERT_TRUE(one);
    EXPECT_EQ(tried.size(), 1u);
    tried.clear();
    auto three = run(jobs::GenerateMissingSubtitles{10});
    ASSERT_TRUE(three);
    EXPECT_EQ(tried.size(), 3u);
    // One failure among three leaves the action successful; the reason for "b" goes to the log
    // under the second id tried.
    EXPECT_EQ(three->title, "Generated subtitles for 2 video(s)");
    EXPECT_NE(three->body.find("- a (video "), std::string::npos);
    EXPECT_NE(three->body.find("- c (video "), std::string::npos);
    EXPECT_EQ(lines().back(), "[scheduler] subtitles for video " + std::to_string(tried[1]) +
                                  ": no model installed");

    hooks.generate = [&](App&, const CancelToken&, const media::VideoRef&) -> Result<void> {
        return fail("ffmpeg missing");
    };
    // When no video succeeds the action itself fails, giving the number of videos and the reason.
    EXPECT_EQ(run(jobs::GenerateMissingSubtitles{2}).error().text(),
              "subtitles failed for 2 video(s): ffmpeg missing");
    exec("DELETE FROM videos");
    EXPECT_EQ(run(jobs::GenerateMissingSubtitles{2})->title, "No videos needed subtitles");
}

// An interactive generation holds the shared key; a Stop for it must still reach it, and the
// scheduled video starts only after it ended. A Stop during the scheduled video fails that one.
TEST_F(Actions, StopReachesTheGenerationItWasMeantFor) {
    add_video("first");
    add_video("second");
    std::atomic<bool> interactive_ended{false};
    // Plays the interactive generation: it holds the key until the Stop arrives, or for 10 s, so
    // that a lost Stop fails the test instead of hanging it.
    std::thread interactive([&] {
        const CancelToken token = app().cancels().begin(subtitles::kGenerationWork);
        wait_until([&] { return token.cancelled(); }, 10s);
        // Set while the token is still in scope, so a generation that waits for this one to end
        // must read true.
        interactive_ended = true;
    });
    // The key must be taken before the scheduled action starts, or the action could get it first.
    ASSERT_TRUE(wait_until([&] { return app().cancels().running(subtitles::kGenerationWork); }));
    std::vector<bool> saw_interactive_ended;
    std::atomic<bool> in_first{false};
    hooks.generate = [&](App&, const CancelToken& cancel,
                         const media::VideoRef& v) -> Result<void> {
        saw_interactive_ended.push_back(interactive_ended.load());
        if (v.title != "first") return {};
        // From here on the second Stop has a scheduled generation to reach.
        in_first = true;
        wait_until([&] { return cancel.cancelled(); }, 10s);
        return fail(std::string(subtitles::kGenerationCancelled));
    };
    Result<jobs::Report> outcome = fail("not run");
    std::thread scheduled([&] { outcome = run(jobs::GenerateMissingSubtitles{3}); });
    std::this_thread::sleep_for(50ms);  // the action is waiting for the key
    // This Stop ends the interactive generation only; the scheduled action goes on and takes the
    // key next.
    EXPECT_TRUE(app().cancels().cancel(subtitles::kGenerationWork));
    interactive.join();
    EXPECT_TRUE(interactive_ended.load());
    ASSERT_TRUE(wait_until([&] { return in_first.load(); }));
    EXPECT_TRUE(app().cancels().cancel(subtitles::kGenerationWork));
    scheduled.join();
    // The second Stop cancelled one generation and not the run, so "first" counts as failed,
    // "second" is still made, and the report names one video.
    ASSERT_TRUE(outcome) << outcome.error().text();
    EXPECT_EQ(outcome->title, "Generated subtitles for 1 video(s)");
    EXPECT_NE(outcome->body.find("- second (video "), std::string::npos);
    EXPECT_EQ(saw_interactive_ended, (std::vector<bool>{true, true}));
}

}  // namespace
}  // namespace vellumora::testing
