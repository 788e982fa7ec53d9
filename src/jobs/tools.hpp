#pragma once
// The agent's tools that belong to scheduled jobs: the four schedule tools of an ordinary
// conversation (list_schedules, create_schedule, pause_schedule, delete_schedule) and the five
// tools of a scheduled run (learner_stats, due_review_counts, save_artifact, create_vocab_cards,
// create_study_note), with the tool list a run is offered. JobsLoopTools hands them to the turn
// loop through agent/loop_tools.hpp.
//
// Every answer, a failure included, is a text for the model; a database failure ends nothing.
// Safe from any thread.

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agent/capabilities.hpp"
#include "agent/loop_tools.hpp"
#include "core/json.hpp"
#include "jobs/job.hpp"

namespace vellumora {
class App;
}

namespace vellumora::jobs {

inline constexpr std::size_t kMaxCardsPerCall = 50;

// The five definitions of a scheduled run's own tools, in the order above.
[[nodiscard]] Json scheduled_run_tool_definitions();
// The four schedule tools' definitions.
[[nodiscard]] Json schedule_tool_definitions();
// What a run's model is offered: the agent's tools without play_at and the schedule tools, then
// the five above, kept where the capabilities grant them, and read_tool_result last.
[[nodiscard]] Json granted_tool_definitions(std::span<const agent::Capability> capabilities);

// list_schedules' answer.
[[nodiscard]] std::string format_schedule_list(const std::vector<ScheduledJob>& jobs);

// The clamped day count of learner_stats: an integer clamped to 1..90, anything else 7.
[[nodiscard]] std::int64_t learner_stats_days(const Json& arguments);

class JobsLoopTools final : public agent::LoopTools {
  public:
    // `app` outlives the tools (they are registered as its state).
    explicit JobsLoopTools(App& app) : app(&app) {}

    [[nodiscard]] Json schedule_tool_schemas() const override;
    [[nodiscard]] std::vector<agent::Capability> requested_capabilities(
        std::string_view tool, const Json& arguments) const override;
    [[nodiscard]] Result<std::string> run_schedule_tool(std::string_view tool,
                                                        const Json& arguments) override;
    [[nodiscard]] Result<std::string> run_scheduled_run_tool(
        std::string_view tool, const Json& arguments,
        const agent::ScheduledRunContext& run) override;

  private:
    App* app;
};

}  // namespace vellumora::jobs
