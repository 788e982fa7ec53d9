/*
 * Builds the agent's shared state at installation and registers it with the app, wiring the two
 * request stores to timers on the app's runtime.
 */
#include "agent/area.hpp"

#include "agent/approvals.hpp"
#include "agent/chats.hpp"
#include "agent/player_tools.hpp"
#include "agent/records.hpp"
#include "agent/shell_tool.hpp"
#include "agent/tool_permissions.hpp"
#include "llm/local_server.hpp"

namespace vellumora::agent {

Result<void> install(AreaContext& ctx) {
    auto& states = ctx.app.states();
    states.manage(load_permission_store(ctx.data));
    states.manage(std::make_shared<AgentRequestIds>());
    states.manage(std::make_shared<ShellSandbox>(
        [] { return probe_shell_sandbox(default_shell_options()); }));
    // A test's host may have registered its own (a timer it fires, a server check it answers).
    auto services = std::make_shared<ChatServices>();
    // The timer lambdas can run after install has returned, so they hold the App pointer and not a
    // reference to ctx; the app has to outlive them.
    App* app = &ctx.app;
    // No limit is passed, so kApprovalWait applies and an unanswered call resumes without a
    // decision after 300 seconds.
    services->approvals = std::make_shared<PendingApprovals>(
        [app](std::chrono::milliseconds delay, std::function<void()> task) {
            app->runtime().spawn_after(delay, [task = std::move(task)] { task(); });
        });
    services->local_server_reachable = [](std::chrono::milliseconds wait) {
        return llm::health_probe(wait);
    };
    states.manage(std::move(services));
    states.manage(std::make_shared<PendingPlayRequests>(
        [app](std::chrono::milliseconds delay, std::function<void()> task) {
            app->runtime().spawn_after(delay, [task = std::move(task)] { task(); });
        }));
    return {};
}

}  // namespace vellumora::agent
