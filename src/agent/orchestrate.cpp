/*
 * Gathers what a turn needs from the app's registered states and hands it to run_orchestrate_turn,
 * for a learner's chat and for a scheduled job. Both paths resolve the provider before building
 * anything else and share one base environment. The learner's path then adds approvals, request
 * ids and a spawn function, and works on a blocking thread, reporting through its callback. The
 * scheduled path leaves those three unset, stays on the calling thread and turns the callback's
 * value into a return value.
 */
#include "agent/orchestrate.hpp"

#include <cstdio>
#include <memory>

#include "agent/chats.hpp"
#include "agent/tool_context.hpp"
#include "agent/tool_defs.hpp"
#include "agent/tool_permissions.hpp"
#include "app/app.hpp"
#include "llm/config.hpp"
#include "llm/llm_provider.hpp"
#include "llm/llm_state.hpp"
#include "mcp/state.hpp"
#include "mcp/tool_calls.hpp"
#include "platform/credential_store.hpp"
#include "skills/skill_tools.hpp"
#include "skills/skills.hpp"

namespace vellumora::agent {
namespace {

Result<llm::ActiveProvider> active_provider(App& app) {
    return llm::resolve_active_provider(app.state<platform::CredentialStore>(),
                                        app.state<llm::ModelsFolder>());
}

// What every turn the program runs reaches; `spawn` and the interactive parts are the caller's.
TurnEnvironment program_environment(App& app, CancelToken cancel) {
    TurnEnvironment env(tool_context(app));
    env.app = &app;
    // The stores are taken as shared pointers, so the environment keeps them alive for as long as
    // the turn holds it.
    env.permissions = app.states().shared<PermissionStore>();
    env.loop_tools = app.states().shared<LoopTools>();
    env.cancel = std::move(cancel);
    return env;
}

}  // namespace

std::string skills_section(const skills::SkillsState& skills) {
    return skills::skills_prompt_section(skills::list_skills(skills)).value_or("");
}

void start_learner_turn(App& app, LearnerTurn turn, TurnDone done) {
    // Read on the calling thread and captured by value; the other preparation waits for the
    // worker.
    const float temperature =
        chat_temperature(app.state<llm::LlmState>(), app.state<llm::ModelsFolder>());
    // The lambda is mutable because turn and done are moved out of it. The app is captured by
    // reference and must outlive the work.
    app.runtime().spawn_blocking(
        [&app, temperature, turn = std::move(turn), done = std::move(done)]() mutable {
            auto provider = active_provider(app);
            // Each early exit returns right after calling done, so the callback is not run a
            // second time by the turn below.
            if (!provider) return done(std::unexpected(provider.error()));
            const auto services = app.states().shared<ChatServices>();
            if (auto up = check_local_server(*provider, *services, kServerUnreachable); !up) {
                return done(std::unexpected(up.error()));
            }
            auto& skills = app.state<skills::SkillsState>();
            auto& connectors = app.state<mcp::McpState>();
            auto& messages = turn.messages;
            // Walks from the newest message back and stops at the first user message. In user,
            // assistant, user, the last one is expanded and the first stays as sent; with no user
            // message nothing changes.
            for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
                if (it->role != "user") continue;
                it->content = skills::expand_skill_invocation(skills, it->content);
                break;
            }
            const std::string system_text =
                std::string(orchestrate_guidance()) + skills_section(skills);
            // Must come before the tool list, which reads env.loop_tools. Moving turn.cancel
            // leaves turn.messages intact for the line that builds the request.
            TurnEnvironment env = program_environment(app, std::move(turn.cancel));
            TurnRequest request;
            request.messages = build_orchestrate_messages(std::move(messages), system_text);
            auto listed = connector_tool_definitions(agent_tool_definitions(env.loop_tools.get()),
                                                     mcp::exposed_tools(connectors));
            std::vector<std::string> notices;
            if (listed.limit_notice) notices.push_back(*listed.limit_notice);
            // A connector that is down does not stop the turn; its error becomes a notice in the
            // request's messages.
            for (const auto& [id, error] : mcp::connector_statuses(connectors)) {
                notices.push_back("Connector \"" + id + "\" is unavailable: " + error);
            }
            append_connector_notices(request.messages, notices);
            request.tools = std::move(listed.tools);
            // Moved this late because the local server check above still needs the provider.
            request.provider = std::move(*provider);
            request.temperature = temperature;
            request.max_tokens = turn.max_tokens.value_or(8192);

            env.approvals = services->approvals;
            env.ids = app.states().shared<AgentRequestIds>();
            env.spawn = [&app](std::move_only_function<void()> work) {
                app.runtime().spawn_blocking(std::move(work));
            };
            run_orchestrate_turn(std::move(request), std::move(env), std::move(done));
        });
}

Result<AgentChatReply> run_scheduled_turn(App& app, ScheduledTurn turn,
                                          std::string_view no_provider) {
    auto provider = active_provider(app);
    // The provider's own error is replaced by the caller's wording.
    if (!provider) return fail(std::string(no_provider));

    TurnRequest request;
    request.messages.push_back({"system", std::move(turn.system_text), std::nullopt, std::nullopt});
    request.messages.push_back({"user", std::move(turn.prompt), std::nullopt, std::nullopt});
    request.run = std::move(turn.run);
    request.tools = std::move(turn.tools);
    request.provider = std::move(*provider);
    request.temperature = 0.6f;
    request.max_tokens = turn.max_tokens;

    TurnEnvironment env = program_environment(app, std::move(turn.cancel));
    // No spawn: every piece runs here, one after another, before run_orchestrate_turn returns.
    env.scheduler_line = [](std::string_view line) {
        // A string_view need not end in a null byte, so the length is passed to printf explicitly.
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    };
    std::optional<Result<AgentChatReply>> answer;
    // Capturing answer by reference relies on the callback running before this call returns;
    // giving this environment a spawn function would break that.
    run_orchestrate_turn(std::move(request), std::move(env),
                         [&answer](Result<AgentChatReply> out) { answer = std::move(out); });
    // Reading an empty optional would be undefined, so a turn that never called back becomes an
    // ordinary failure.
    if (!answer) return fail(std::string("scheduler: the turn ended without an answer"));
    return std::move(*answer);
}

}  // namespace vellumora::agent
