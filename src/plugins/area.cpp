#include "plugins/area.hpp"

#include <system_error>

#include "core/files.hpp"
#include "mcp/state.hpp"
#include "plugins/install.hpp"
#include "plugins/plugins_state.hpp"
#include "plugins/registry.hpp"

namespace vellumora::plugins {

Result<void> install(AreaContext& ctx) {
    auto state = std::make_shared<PluginsState>(ctx.data / "plugins", ctx.data / "connectors",
                                                ctx.data / "skills");
    // A folder that cannot be made now shows up as the first install's "create dir" error.
    std::error_code ec;
    std::filesystem::create_directories(state->plugins, ec);
    // The registry's and the journals' temporary files of a write killed before its rename.
    remove_abandoned_temporaries(state->plugins, [](std::string_view name) {
        return name == kRegistryFile || is_journal_file_name(name);
    });
    // A change a killed process left half done is finished or undone before anyone looks.
    if (recover_plugin_changes(*state)) {
        if (auto connectors = ctx.app.states().try_get<mcp::McpState>()) {
            mcp::reload_connector_store(*connectors);
        }
    }
    ctx.app.states().manage(std::move(state));
    return {};
}

}  // namespace vellumora::plugins
