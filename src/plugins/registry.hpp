#pragma once
// The registry of installed plug-ins, "registry.json" in the plug-ins folder: read afresh by
// every operation, written whole (core/files) by install, update and uninstall only, under
// PluginsState's registry lock and the file's own lock (core/store_lock). A record whose folder is
// gone is not listed and leaves the file at the next save. Blocking (file system); safe from any
// thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "plugins/records.hpp"

namespace vellumora::plugins {

struct PluginsState;

inline constexpr std::string_view kRegistryFile = "registry.json";
// A registry file larger than this does not read.
inline constexpr std::uintmax_t kMaxRegistryBytes = 4u << 20;

struct LoadedRegistry {
    std::vector<InstalledPlugin> plugins;
    // The file is there but does not read (not a registry, unreadable, too large).
    bool damaged = false;
};

// The records whose folders exist, in file order; a missing or damaged file reads as empty.
[[nodiscard]] LoadedRegistry read_plugin_registry(const std::filesystem::path& plugins_dir);
[[nodiscard]] std::vector<InstalledPlugin> load_plugin_registry(
    const std::filesystem::path& plugins_dir);
// For an operation that will save: a damaged file is first kept as
// "registry.json.damaged-{ms}" with a warning, so the save cannot destroy what it held.
[[nodiscard]] std::vector<InstalledPlugin> load_registry_for_change(
    const std::filesystem::path& plugins_dir);

// The first record of `id`.
[[nodiscard]] const InstalledPlugin* find_installed_plugin(const std::vector<InstalledPlugin>& list,
                                                           std::string_view id);

// Creates the folder, then replaces the file. Errors: "create dir: ...", "write {file}: ...".
[[nodiscard]] Result<void> save_plugin_registry(const std::filesystem::path& plugins_dir,
                                                const std::vector<InstalledPlugin>& list);

// The ids of the connectors in "servers.json" that the plug-in owns, in the store's order.
[[nodiscard]] std::vector<std::string> plugin_connector_ids(const PluginsState& state,
                                                            std::string_view id);

// The rows of plugins_list, in registry order. Never fails.
[[nodiscard]] std::vector<PluginListEntry> plugin_list_rows(const PluginsState& state);

}  // namespace vellumora::plugins
