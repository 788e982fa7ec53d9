/*
 * Carries out one action and turns its outcome into a titled Markdown report or an error.
 * run_action picks the branch from the variant: the two study reports read the database and format
 * what they find, while backup and subtitle generation work through ActionHooks, so their effects
 * can be replaced. The report builders touch neither the database nor the hooks, only their
 * arguments. Cancellation is cooperative and matters only to subtitle generation, which shares its
 * work key with the interactive one.
 */
#include "jobs/actions.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "core/text.hpp"
#include "progress/due_counts.hpp"
#include "speech/subtitle_gen.hpp"
#include "subtitles/generation.hpp"

namespace vellumora::jobs {
namespace {

namespace fs = std::filesystem;

constexpr auto kGenerationPoll = std::chrono::seconds(1);

std::string cards(std::uint32_t n) { return n == 1 ? "card" : "cards"; }

// Works through the videos one after another. A failed video does not end the run: it is logged
// and the next one is tried, whereas cancellation ends the run with an error even if some videos
// are already done.
Result<Report> generate_missing(App& app, std::int64_t max_items, const ActionHooks& hooks,
                                const CancelToken& cancel) {
    // Bounds the work of one run whatever the action asks for: 0 or a negative number becomes 1,
    // and 10 becomes 3.
    const std::int64_t n = std::clamp<std::int64_t>(max_items, 1, 3);
    const auto videos = TRY(media::videos_without_subtitles(app.state<AppState>().db, n));
    std::vector<std::pair<std::int64_t, std::string>> done;
    std::optional<std::string> first_error;
    for (const auto& video : videos) {
        // The generation key's cancel flag is shared with the interactive generation; taking it
        // while that one runs would clear a Stop meant for it.
        while (app.cancels().running(subtitles::kGenerationWork)) {
            // The sleep answers false when it was cut short by cancellation, so both halves of the
            // test mean the same thing.
            if (cancel.cancelled() || !hooks.sleep(kGenerationPoll, cancel))
                return fail("The run was cancelled.");
        }
        // Needed even after the wait, whose body does not run at all when the key is free. It
        // keeps a cancelled run from starting another video.
        if (cancel.cancelled()) return fail("The run was cancelled.");
        // The generation gets the token of the shared key, not `cancel`, so a Stop on that key
        // reaches it; `cancel` is looked at between videos.
        const CancelToken generation = app.cancels().begin(subtitles::kGenerationWork);
        auto made = hooks.generate(app, generation, video);
        if (made) {
            done.emplace_back(video.id, video.title);
        } else {
            hooks.log("[scheduler] subtitles for video " + std::to_string(video.id) + ": " +
                      made.error().text());
            if (!first_error) first_error = made.error().text();
        }
    }
    // Fails only when nothing succeeded. With three videos and one failure, the report lists the
    // other two and the failure is found only in the log. With no videos there is no error either,
    // and the empty report follows.
    if (done.empty() && first_error) {
        return fail("subtitles failed for " + std::to_string(videos.size()) +
                    " video(s): " + *first_error);
    }
    return subtitles_report(done);
}

// Only a written backup counts as success; each other outcome becomes an error that names its
// reason.
Result<Report> db_backup(App& app, const ActionHooks& hooks) {
    const auto outcome = TRY(hooks.backup(app));
    using Kind = backup::AutoBackupOutcome::Kind;
    switch (outcome.kind) {
        case Kind::Written: {
            std::string name = outcome.path.filename().string();
            // File names need not be UTF-8, but the report is text, so a name that cannot be shown
            // is replaced by a neutral word.
            if (name.empty() || !is_valid_utf8(name)) name = "backup";
            return Report{"Backup created", "# Backup\n\nWrote `" + name + "`."};
        }
        case Kind::IntegrityFailed:
            return fail("backup skipped: database failed its integrity check: " + outcome.answer);
        case Kind::EmptyLibrary:
            return fail("backup skipped: the library holds no data yet");
        case Kind::NotDue:
            break;
    }
    return fail("backup skipped: not due");
}

}  // namespace

ActionHooks default_action_hooks() {
    ActionHooks h;
    h.generate = [](App& app, const CancelToken& cancel,
                    const media::VideoRef& video) -> Result<void> {
        std::error_code ec;
        // With the error_code, a missing or unreadable path gives false instead of throwing, so it
        // fails like a directory does.
        if (!fs::is_regular_file(video.path, ec)) return fail("not a regular file: " + video.path);
        TRY(speech::run_local_generation(app, cancel, video.id, video.path, std::nullopt));
        return {};
    };
    h.backup = [](App& app) { return backup::auto_backup_now(app.state<AppState>().db); };
    h.sleep = [](std::chrono::milliseconds period, const CancelToken& cancel) {
        // Sleeps in slices of 50 ms so that a cancellation is noticed soon: a one-second wait
        // checks about twenty times. The steady clock keeps changes to the system time from
        // stretching or shortening the wait.
        const auto until = std::chrono::steady_clock::now() + period;
        while (std::chrono::steady_clock::now() < until) {
            if (cancel.cancelled()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return !cancel.cancelled();
    };
    h.log = [](std::string_view line) {
        // A string_view need not end in a zero byte, so the length is passed along with the
        // pointer.
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    };
    return h;
}

Report review_queue_report(std::uint32_t count) {
    if (count == 0) return {"Nothing due", "# Review queue\n\nNothing is due right now."};
    const std::string n = std::to_string(count);
    return {n + " " + cards(count) + " due",
            "# Review queue\n\n" + n + " " + cards(count) + " waiting for review."};
}

Report study_summary_report(const progress::DashboardData& s, std::int64_t range_days) {
    const std::string streak = std::to_string(s.streak_days);
    std::string body =
        "# Study summary \xE2\x80\x94 last " + std::to_string(range_days) + " days\n\n";
    body += "- Current streak: " + streak + " days\n";
    body += "- Best streak: " + std::to_string(s.best_streak) + " days\n";
    body += "- Vocabulary reviews: " + std::to_string(s.vocab_review_count) + "\n";
    body += "- Shadowing reviews: " + std::to_string(s.shadow_review_count) + "\n";
    body += "- Dictation attempts: " + std::to_string(s.dictation_count) + "\n";
    // Whole minutes, rounded down: 119,999 ms shows as 1.
    body += "- Active watch time: " + std::to_string(s.watch_total_ms / 60'000) + " minutes\n";
    if (s.avg_pron_score) {
        // nearbyint rounds a tie to the even neighbour in the default rounding mode.
        const double rounded = std::nearbyint(*s.avg_pron_score);
        char buf[64];
        // A score such as -0.3 rounds to negative zero, which would print as "-0"; it compares
        // equal to 0 and is replaced by plain 0.0. As for ties, 82.5 prints as 82 and 83.5 as 84.
        std::snprintf(buf, sizeof buf, "%.0f", rounded == 0 ? 0.0 : rounded);
        body += std::string("- Average pronunciation score: ") + buf + "\n";
    }
    return {"Study summary \xE2\x80\x94 " + streak + " day streak", std::move(body)};
}

Report subtitles_report(const std::vector<std::pair<std::int64_t, std::string>>& videos) {
    if (videos.empty()) {
        return {"No videos needed subtitles",
                "# Subtitles\n\nEvery video in the library already has subtitles."};
    }
    std::string body = "# Subtitles\n\nGenerated for:\n";
    for (const auto& [id, title] : videos) {
        body += "- " + title + " (video " + std::to_string(id) + ")\n";
    }
    return {"Generated subtitles for " + std::to_string(videos.size()) + " video(s)",
            std::move(body)};
}

Result<Report> run_action(App& app, const AppAction& action, const ActionHooks& hooks,
                          const CancelToken& cancel) {
    const auto& pool = app.state<AppState>().db;
    if (std::holds_alternative<ReviewDueReport>(action)) {
        return review_queue_report(TRY(progress::due_counts(pool)));
    }
    if (const auto* summary = std::get_if<WeeklySummary>(&action)) {
        const auto stats = TRY(progress::daily_activity_series(pool, summary->range_days));
        return study_summary_report(stats, summary->range_days);
    }
    if (std::holds_alternative<DbBackup>(action)) return db_backup(app, hooks);
    // Reached for the one alternative left. If AppAction gains another without a branch above,
    // std::get throws here.
    return generate_missing(app, std::get<GenerateMissingSubtitles>(action).max_items, hooks,
                            cancel);
}

}  // namespace vellumora::jobs
