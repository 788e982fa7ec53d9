#include "jobs/agent_run.hpp"

#include <algorithm>
#include <cstdio>
#include <future>

#include "agent/chats.hpp"
#include "agent/loop_tools.hpp"
#include "agent/tool_permissions.hpp"
#include "agent/turn_loop.hpp"
#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/runtime.hpp"
#include "jobs/tools.hpp"
#include "llm/llm_provider.hpp"
#include "mcp/state.hpp"
#include "platform/credential_store.hpp"
#include "search/memory.hpp"
#include "shell/media_session.hpp"
#include "skills/skills.hpp"

namespace vellumora::jobs {

std::string scheduled_run_system_text() {
    return std::string(agent::orchestrate_guidance()) +
           "\n\nYou are running unattended on a schedule. Nobody is watching, so never ask a "
           "question \xE2\x80\x94 finish the task with the tools you have and call save_artifact "
           "with your result.";
}

Result<std::string> run_agent_job(App& app, const ScheduledJob& job, std::int64_t run_id,
                                  const CancelToken& cancel) {
    const auto spec = parse_strict(job.spec);
    std::string prompt;
    if (spec && spec->is_object() && spec->contains("prompt") && (*spec)["prompt"].is_string())
        prompt = (*spec)["prompt"].get<std::string>();
    const auto capabilities = agent::parse_capabilities(job.capabilities);

    auto& states = app.states();
    auto secrets = states.try_get<platform::CredentialStore>();
    auto models = states.try_get<llm::ModelsFolder>();
    if (!secrets || !models) return fail(std::string("scheduler: no LLM provider configured"));
    auto provider = llm::resolve_active_provider(*secrets, *models);
    if (!provider) return fail(std::string("scheduler: no LLM provider configured"));

    agent::TurnRequest request;
    request.messages.push_back({"system", scheduled_run_system_text(), std::nullopt, std::nullopt});
    request.messages.push_back({"user", prompt, std::nullopt, std::nullopt});
    request.run = agent::ScheduledRunContext{job.id, capabilities, run_id};
    request.tools = granted_tool_definitions(capabilities);
    request.provider = std::move(*provider);
    request.temperature = 0.6f;
    request.max_tokens =
        static_cast<std::uint32_t>(std::clamp<std::int64_t>(job.max_tokens, 1, kMaxJobTokens));

    auto app_state = states.try_get<AppState>();
    auto memory = states.try_get<search::MemoryState>();
    auto skills = states.try_get<skills::SkillsState>();
    auto mcp = states.try_get<mcp::McpState>();
    auto media = states.try_get<shell::MediaSessionState>();
    agent::TurnEnvironment env;
    env.app = &app;
    env.tools.app = &app;
    env.tools.app_state = app_state.get();
    env.tools.memory = memory.get();
    env.tools.skills = skills.get();
    env.tools.mcp = mcp.get();
    env.tools.media = media.get();
    env.permissions = states.try_get<agent::PermissionStore>();
    env.loop_tools = states.try_get<agent::LoopTools>();
    env.cancel = cancel;
    env.spawn = [&app](std::move_only_function<void()> work) {
        app.runtime().spawn_blocking(std::move(work));
    };
    env.scheduler_line = [](std::string_view line) {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    };

    auto answer = std::make_shared<std::promise<Result<std::string>>>();
    auto done = answer->get_future();
    // The states stay alive with the turn: the executor borrows them by pointer.
    agent::run_orchestrate_turn(
        std::move(request), std::move(env),
        [answer, app_state, memory, skills, mcp, media](Result<agent::AgentChatReply> reply) {
            if (!reply) {
                answer->set_value(std::unexpected(reply.error()));
            } else {
                answer->set_value(std::move(reply->answer));
            }
        });
    return done.get();
}

}  // namespace vellumora::jobs
