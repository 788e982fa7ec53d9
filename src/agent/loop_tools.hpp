#pragma once
// The seam through which the scheduled-jobs area lends the turn loop its nine tools: the four
// that manage schedules in an interactive turn and the five of a scheduled run. The agent area
// sits below that area and cannot call it; the scheduled-jobs area registers an implementation
// as state, which the areas table requires, and the program's turns take it from there.
//
// Implementations are called from the turn's task and must be safe from any thread.

#include <string>
#include <string_view>
#include <vector>

#include "agent/capabilities.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace vellumora::agent {

struct ScheduledRunContext {
    std::string job;                       // the running job's id
    std::vector<Capability> capabilities;  // granted, in order
    std::int64_t run_id = 0;               // this run's record
};

// "list_schedules", "create_schedule", "pause_schedule", "delete_schedule".
[[nodiscard]] bool is_schedule_tool(std::string_view name);
// "learner_stats", "due_review_counts", "save_artifact", "create_vocab_cards",
// "create_study_note".
[[nodiscard]] bool is_scheduled_run_tool(std::string_view name);

class LoopTools {
  public:
    virtual ~LoopTools() = default;
    // The four schedule tool definitions, in the order above.
    [[nodiscard]] virtual Json schedule_tool_schemas() const = 0;
    // The capabilities a create_schedule call asks for (shown in its approval request).
    [[nodiscard]] virtual std::vector<Capability> requested_capabilities(
        std::string_view tool, const Json& arguments) const = 0;
    // One schedule tool of an interactive turn.
    [[nodiscard]] virtual Result<std::string> run_schedule_tool(std::string_view tool,
                                                                const Json& arguments) = 0;
    // One granted scheduled-run tool of the run `run`.
    [[nodiscard]] virtual Result<std::string> run_scheduled_run_tool(
        std::string_view tool, const Json& arguments, const ScheduledRunContext& run) = 0;
};

}  // namespace vellumora::agent
