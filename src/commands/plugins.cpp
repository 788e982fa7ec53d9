/*
 * Lists, previews, installs, updates and removes plug-ins, and keeps the MCP connectors they bring
 * in step. Archives are downloaded before the connector writer lock is taken; the lock is then
 * held while plug-in files change and until the connector store has been reloaded. Update and
 * uninstall first close the plug-in's live connections. Results go to the page as ordered JSON.
 */
#include "commands/plugins.hpp"

#include <mutex>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "mcp/lifecycle.hpp"
#include "mcp/state.hpp"
#include "plugins/archive.hpp"
#include "plugins/install.hpp"
#include "plugins/plugins_state.hpp"
#include "plugins/registry.hpp"
#include "skills/skills.hpp"

namespace vellumora::commands {
namespace {

using mcp::McpState;
using plugins::PluginsState;

// Converts through the type's own JSON conversion into the ordered variant, which keeps the fields
// in the order in which they were added.
template <class T>
OrderedJson to_ordered(const T& value) {
    OrderedJson j = value;
    return j;
}

// Live connections of the plug-in's connectors end before their files change.
void close_plugin_connections(PluginsState& state, McpState& mcp, const std::string& id) {
    for (const auto& connector : plugins::plugin_connector_ids(state, id)) {
        mcp::close_connection(mcp, connector);
        mcp::clear_connector_error(mcp, connector);
    }
}

Result<OrderedJson> plugins_list(PluginsState& state) {
    // Starts as an explicit array, so having no plug-ins gives [] and not null.
    OrderedJson rows = OrderedJson::array();
    for (const auto& row : plugins::plugin_list_rows(state)) rows.push_back(row);
    return rows;
}

// Downloads and inspects without taking any state, so nothing is installed by a preview.
Result<OrderedJson> plugins_preview(std::string url) {
    const std::string bytes = TRY(plugins::download_plugin_archive(url));
    return to_ordered(TRY(plugins::inspect_plugin_archive(bytes)));
}

Result<OrderedJson> plugins_install(PluginsState& state, McpState& mcp, std::string url,
                                    std::string sha256) {
    const std::string bytes = TRY(plugins::download_plugin_archive(url));
    // Taken after the download, so a slow network does not hold up other connector writers, and
    // held until the function returns.
    auto writer = mcp::connector_writer_lock(mcp);
    // Receives the freshly downloaded bytes together with the caller's sha256; if it fails, the
    // store is not reloaded.
    auto record = TRY(plugins::install_plugin(state, bytes, sha256, url));
    mcp::reload_connector_store(mcp);
    return to_ordered(record);
}

Result<OrderedJson> plugins_update(PluginsState& state, McpState& mcp, std::string id) {
    const auto registry = plugins::load_plugin_registry(state.plugins);
    // The pointer comes from a search in registry, so registry must stay alive as long as
    // installed is used.
    const plugins::InstalledPlugin* installed = plugins::find_installed_plugin(registry, id);
    if (installed == nullptr) return fail("\"" + id + "\" is not installed.");
    const std::string bytes = TRY(plugins::download_plugin_archive(installed->source_url));
    // Comes after the download, so a failed download leaves the running connections open.
    close_plugin_connections(state, mcp, id);
    auto writer = mcp::connector_writer_lock(mcp);
    auto result = TRY(plugins::update_plugin(state, bytes, id));
    mcp::reload_connector_store(mcp);
    return to_ordered(result);
}

Result<void> plugins_uninstall(PluginsState& state, McpState& mcp, skills::SkillsState& skills,
                               std::string id) {
    close_plugin_connections(state, mcp, id);
    auto writer = mcp::connector_writer_lock(mcp);
    const auto removed = TRY(plugins::uninstall_plugin(state, skills, id));
    for (const auto& c : removed) {
        // The keys to delete are worked out from the transport of each removed connector, which is
        // why uninstall_plugin hands back the records.
        mcp::delete_connector_secrets(mcp, c.id, mcp::secret_keys(c.transport));
    }
    mcp::reload_connector_store(mcp);
    return {};
}

}  // namespace

// "state" is repeated on purpose: each position has its own type, so in plugins_uninstall the
// three are the plug-in, MCP and skills states, in that order.
void register_plugins_commands(CommandRegistry& r) {
    r.add_sync("plugins_list", {"state"}, plugins_list);
    r.add_async("plugins_preview", {"url"}, plugins_preview);
    r.add_async("plugins_install", {"state", "state", "url", "sha256"}, plugins_install);
    r.add_async("plugins_update", {"state", "state", "id"}, plugins_update);
    r.add_async("plugins_uninstall", {"state", "state", "state", "id"}, plugins_uninstall);
}

}  // namespace vellumora::commands
