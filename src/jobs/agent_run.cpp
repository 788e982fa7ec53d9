/*
 * Builds one scheduled agent turn from a stored job, runs it through the agent module and passes
 * back its answer or its error.
 */
#include "jobs/agent_run.hpp"

#include <algorithm>

#include "agent/chats.hpp"
#include "agent/orchestrate.hpp"
#include "jobs/tools.hpp"

namespace vellumora::jobs {

std::string scheduled_run_system_text() {
    return std::string(agent::orchestrate_guidance()) +
           "\n\nYou are running unattended on a schedule. Nobody is watching, so never ask a "
           "question \xE2\x80\x94 finish the task with the tools you have and call save_artifact "
           "with your result.";
}

Result<std::string> run_agent_job(App& app, const ScheduledJob& job, std::int64_t run_id,
                                  const CancelToken& cancel) {
    // A spec that does not parse or lacks a string prompt leaves the prompt empty instead of
    // failing here; agent_work in run.cpp turns such jobs away before it calls its agent hook.
    const auto spec = parse_strict(job.spec);
    std::string prompt;
    if (spec && spec->is_object() && spec->contains("prompt") && (*spec)["prompt"].is_string())
        prompt = (*spec)["prompt"].get<std::string>();
    const auto capabilities = agent::parse_capabilities(job.capabilities);

    agent::ScheduledTurn turn;
    turn.system_text = scheduled_run_system_text();
    turn.prompt = std::move(prompt);
    turn.run = agent::ScheduledRunContext{job.id, capabilities, run_id};
    turn.tools = granted_tool_definitions(capabilities);
    // Clamped while still signed: a stored -1 becomes 1 here, where a bare cast would make it
    // 4294967295.
    turn.max_tokens =
        static_cast<std::uint32_t>(std::clamp<std::int64_t>(job.max_tokens, 1, kMaxJobTokens));
    turn.cancel = cancel;
    auto reply =
        agent::run_scheduled_turn(app, std::move(turn), "scheduler: no LLM provider configured");
    if (!reply) return std::unexpected(reply.error());
    return std::move(reply->answer);
}

}  // namespace vellumora::jobs
