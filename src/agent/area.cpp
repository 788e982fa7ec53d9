#include "agent/area.hpp"

#include "agent/records.hpp"
#include "agent/tool_permissions.hpp"

namespace vellumora::agent {

Result<void> install(AreaContext& ctx) {
    auto& states = ctx.app.states();
    states.manage(load_permission_store(ctx.data));
    states.manage(std::make_shared<AgentRequestIds>());
    return {};
}

}  // namespace vellumora::agent
