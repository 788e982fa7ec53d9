#include "mcp/area.hpp"

#include "mcp/mcp_state.hpp"

namespace vellumora::mcp {

Result<void> install(AreaContext& ctx) {
    ctx.app.states().manage(load_mcp_state(ctx.data / "connectors"));
    return {};
}

}  // namespace vellumora::mcp
