#pragma once
// Installing, updating and uninstalling plug-ins: the plug-in's folder, its connectors in the
// connector store's files, its registry record, and on removal its skills' "state.json"
// entries. Each operation holds the change locks throughout: PluginsState's in-process lock,
// then the connectors' file lock, then the registry's (core/store_lock), so no other process or
// thread reads and rewrites those files meanwhile; the commands also hold the connectors'
// writer lock around it.
//
// Install and update are all or nothing, also when the process is killed: the archive is
// unpacked into a staging folder inside the plug-ins folder and checked there, a journal of the
// change is written, the staged folder takes the installed one's place in one rename (the one
// commit point), and only then are the connector files and the registry changed. A failure
// before the commit leaves everything as it was; after it, the journal lets the next start (or
// the next plug-in change) finish the change, so the folder, the registry and the connectors
// always agree on one version once things have settled. Uninstall is journaled the same way: its
// commit moves the folder away in one rename, after which the connectors, the record and the
// skill states go; a connector store that cannot be written puts the folder back.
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

// Whether a file of the plug-ins folder is a change's journal (".change-{id}.json").
[[nodiscard]] bool is_journal_file_name(std::string_view name);

// Drops the plug-in's connectors with their states and catalogues from `store` and its files;
// the caller read `store` under the connectors' file lock and still holds it.
[[nodiscard]] Result<std::vector<RemovedConnector>> remove_plugin_connectors(
    mcp::ConnectorStore& store, const std::filesystem::path& connectors_dir,
    std::string_view plugin_id);

// Finishes the plug-in changes a killed process committed and undoes those it did not, and
// removes staging folders left behind; done at start. Skipped (false) while another process or
// thread holds the change locks. Whether the connector files changed.
bool recover_plugin_changes(PluginsState& state);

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
