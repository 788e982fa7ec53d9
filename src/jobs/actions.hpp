#pragma once
// The four built-in actions of a scheduled job: the review-queue report, the study summary, a
// database backup and subtitles for library videos that have none. Each ends in a report (title
// and Markdown body) or an error text. The outside work they call (the backup, the subtitle
// pipeline, the wait between polls) comes through ActionHooks so tests can stand in for it.
//
// run_action blocks; call it from blocking work (the run of a job).

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/cancel.hpp"
#include "backup/auto_backup.hpp"
#include "core/result.hpp"
#include "jobs/schedule.hpp"
#include "media/videos.hpp"
#include "progress/dashboard.hpp"

namespace vellumora {
class App;
}

namespace vellumora::jobs {

struct Report {
    std::string title;
    std::string body;  // Markdown
};

struct ActionHooks {
    // The local subtitle pipeline for one video, under `cancel`.
    std::function<Result<void>(App& app, const CancelToken& cancel, const media::VideoRef& video)>
        generate;
    std::function<Result<backup::AutoBackupOutcome>(App& app)> backup;
    // Waits `period`; false when `cancel` was set meanwhile.
    std::function<bool(std::chrono::milliseconds period, const CancelToken& cancel)> sleep;
    // One standard-error line, without its line feed.
    std::function<void(std::string_view line)> log;
};
// The program's: run_local_generation, auto_backup_now, a polling sleep, standard error.
[[nodiscard]] ActionHooks default_action_hooks();

// "Nothing due" / "{n} card(s) due" with "# Review queue\n\n..." bodies.
[[nodiscard]] Report review_queue_report(std::uint32_t count);
// "Study summary — {streak} day streak" and its list; the average rounded half to even.
[[nodiscard]] Report study_summary_report(const progress::DashboardData& stats,
                                          std::int64_t range_days);
// The videos that got subtitles, in the order processed.
[[nodiscard]] Report subtitles_report(
    const std::vector<std::pair<std::int64_t, std::string>>& videos);

// Runs the action; `cancel` is the run's token. Subtitle generation waits, before each video,
// while an interactive generation runs (its cancel flag is shared), then takes its own token
// under the generation key, so a Stop reaches the scheduled video and fails only it. When videos
// were tried and none got subtitles the action fails with "subtitles failed for {n} video(s):
// {first error}".
[[nodiscard]] Result<Report> run_action(App& app, const AppAction& action, const ActionHooks& hooks,
                                        const CancelToken& cancel);

}  // namespace vellumora::jobs
