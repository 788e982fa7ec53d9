/*
 * Ties the connectors to the program's life through the shared states: install registers what
 * start looks up, and stop ends both.
 */
#include "mcp/area.hpp"

#include "mcp/lifecycle.hpp"
#include "mcp/state.hpp"
#include "platform/credential_store.hpp"

namespace vellumora::mcp {

Result<void> install(AreaContext& ctx) {
    // A test's host may have registered its own.
    auto& states = ctx.app.states();
    if (!states.holds(typeid(McpState))) {
        McpOptions options;
        // The credential store is looked up here, so it must be registered before this runs.
        options.secrets = states.shared<platform::CredentialStore>();
        states.manage(load_mcp_state(ctx.data / "connectors", std::move(options)));
    }
    states.manage(std::make_shared<ConnectorUpkeep>());
    return {};
}

Result<void> start(AreaContext& ctx) {
    auto& states = ctx.app.states();
    states.state<ConnectorUpkeep>().start(states.shared<McpState>());
    return {};
}

void stop(App& app) {
    auto& states = app.states();
    // Upkeep is stopped before the connections it looks after; a state that was not registered is
    // skipped.
    if (auto upkeep = states.try_get<ConnectorUpkeep>()) upkeep->stop();
    if (auto state = states.try_get<McpState>()) shutdown_connections(*state);
}

}  // namespace vellumora::mcp
