#include "mcp/area.hpp"

#include "mcp/lifecycle.hpp"
#include "mcp/state.hpp"
#include "platform/credential_store.hpp"

namespace vellumora::mcp {

Result<void> install(AreaContext& ctx) {
    auto& states = ctx.app.states();
    if (!states.try_get<McpState>()) {
        McpOptions options;
        options.secrets = states.try_get<platform::CredentialStore>();
        states.manage(load_mcp_state(ctx.data / "connectors", std::move(options)));
    }
    states.manage(std::make_shared<ConnectorUpkeep>());
    return {};
}

Result<void> start(AreaContext& ctx) {
    auto& states = ctx.app.states();
    auto upkeep = states.try_get<ConnectorUpkeep>();
    auto state = states.try_get<McpState>();
    if (upkeep && state) upkeep->start(std::move(state));
    return {};
}

void stop(App& app) {
    auto& states = app.states();
    if (auto upkeep = states.try_get<ConnectorUpkeep>()) upkeep->stop();
    if (auto state = states.try_get<McpState>()) shutdown_connections(*state);
}

}  // namespace vellumora::mcp
