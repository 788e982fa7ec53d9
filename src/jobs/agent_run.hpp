#pragma once
// The unattended agent turn of a scheduled agent job: the orchestrate guidance with the
// scheduled-run paragraph as its system text, the job's prompt, the tools its capabilities grant,
// temperature 0.6 and the job's max_tokens (1..32000) per reply. No approval can be asked for.
//
// run_agent_job runs the whole turn on the calling thread and blocks until it ends; call it from
// blocking work (it spawns nothing, so the blocking pool's own threads may call it).

#include <cstdint>
#include <string>
#include <string_view>

#include "app/cancel.hpp"
#include "core/result.hpp"
#include "jobs/job.hpp"

namespace vellumora {
class App;
}

namespace vellumora::jobs {

// The system text of every scheduled agent run (1,493 bytes).
[[nodiscard]] std::string scheduled_run_system_text();

// The final answer, or the turn's error; "scheduler: no LLM provider configured" when no
// provider resolves. Needs the states the areas table gives the agent and jobs areas.
[[nodiscard]] Result<std::string> run_agent_job(App& app, const ScheduledJob& job,
                                                std::int64_t run_id, const CancelToken& cancel);

}  // namespace vellumora::jobs
