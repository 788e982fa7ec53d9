#include "plugins/area.hpp"

#include "plugins/plugins_state.hpp"

namespace vellumora::plugins {

Result<void> install(AreaContext& ctx) {
    ctx.app.states().manage(std::make_shared<PluginsState>(
        PluginsState{ctx.data / "plugins", ctx.data / "connectors", ctx.data / "skills"}));
    return {};
}

}  // namespace vellumora::plugins
