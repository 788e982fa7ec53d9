#pragma once
// Installing, updating and uninstalling plug-ins: the plug-in's folder, its connectors in the
// connector store's files, its registry record, and on removal its skills' "state.json"
// entries. Each operation holds PluginsState's registry lock throughout; the commands also hold
// the connectors' writer lock around it, so nothing else rewrites the connector files meanwhile.
//
// A plug-in's connectors always arrive switched off, each with fresh lists. An update switches
// back on only a connector that was on and whose transport did not change.
// Blocking (file system); safe from any thread.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "mcp/state.hpp"
#include "plugins/records.hpp"

namespace vellumora::skills {
struct SkillsState;
}

namespace vellumora::plugins {

struct PluginsState;

struct RemovedConnector {
    std::string id;
    mcp::Transport transport;
};

// Appends the manifest's connectors (id: the slug of "{plugin id}-{name}") switched off, then
// writes "servers.json" and "state.json". Error: "This plugin's connector \"{name}\" would
// collide with one already installed." (nothing written), or the store's write errors.
[[nodiscard]] Result<void> add_plugin_connectors(const std::filesystem::path& connectors_dir,
                                                 std::string_view plugin_id,
                                                 const std::vector<ManifestConnector>& connectors);

// Drops the plug-in's connectors with their states and catalogues from `store` and its files.
[[nodiscard]] Result<std::vector<RemovedConnector>> remove_plugin_connectors(
    mcp::ConnectorStore& store, const std::filesystem::path& connectors_dir,
    std::string_view plugin_id);

// Installs a previewed archive; `expected` is the preview's sha256, `address` what the user
// typed.
[[nodiscard]] Result<InstalledPlugin> install_plugin(PluginsState& state, std::string_view bytes,
                                                     std::string_view expected,
                                                     std::string_view address);

[[nodiscard]] Result<PluginUpdateResult> update_plugin(PluginsState& state, std::string_view bytes,
                                                       std::string_view id);

// The removed connectors, whose secrets the caller deletes.
[[nodiscard]] Result<std::vector<RemovedConnector>> uninstall_plugin(
    PluginsState& state, const skills::SkillsState& skills, std::string_view id);

}  // namespace vellumora::plugins
