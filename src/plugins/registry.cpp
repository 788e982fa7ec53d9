/*
 * Loads and saves the list of installed plug-ins and matches it with the connector store by owner.
 * Loading goes through read_plugin_registry, which reports an unreadable file as a flag instead of
 * an error: plain listing ignores the flag, while a change acts on it before the file is
 * overwritten. No list is kept between calls, so a change must hold its locks from the load to the
 * save, or another writer's records could be lost.
 */
#include "plugins/registry.hpp"

#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/logging.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "mcp/state.hpp"
#include "plugins/plugins_state.hpp"
#include "skills/skills.hpp"

namespace vellumora::plugins {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLog = "plugins";

}  // namespace

LoadedRegistry read_plugin_registry(const fs::path& plugins_dir) {
    LoadedRegistry out;
    const fs::path file = plugins_dir / kRegistryFile;
    // A missing file is an empty registry, not a damaged one, so a first install has nothing to
    // set aside.
    if (!exists_no_follow(file)) return out;
    auto text = read_regular_file(file, kMaxRegistryBytes);
    auto list =
        text ? read_registry(*text) : Result<std::vector<InstalledPlugin>>(fail(text.error()));
    if (!list) {
        out.damaged = true;
        return out;
    }
    std::error_code ec;
    // Without the id test, "" would name the plug-ins folder itself and ".." its parent, and both
    // would pass the directory test below.
    for (auto& p : *list) {
        // An id that could leave the folder is never a folder of ours.
        if (p.id.empty() || p.id == "." || p.id == ".." ||
            p.id.find_first_of("/\\") != std::string::npos) {
            continue;
        }
        // The link itself is examined, so a symbolic link to a folder does not count. With `ec`
        // passed, a failed lookup does not throw; it yields a status that is no directory, and the
        // record is skipped.
        if (fs::is_directory(fs::symlink_status(plugins_dir / p.id, ec))) {
            out.plugins.push_back(std::move(p));
        }
    }
    return out;
}

std::vector<InstalledPlugin> load_plugin_registry(const fs::path& plugins_dir) {
    return read_plugin_registry(plugins_dir).plugins;
}

std::vector<InstalledPlugin> load_registry_for_change(const fs::path& plugins_dir) {
    LoadedRegistry loaded = read_plugin_registry(plugins_dir);
    if (loaded.damaged) {
        const fs::path file = plugins_dir / kRegistryFile;
        // Either outcome is only logged, and the caller goes on with an empty list.
        if (auto moved = set_aside_damaged_file(file, now_ms())) {
            logging::warn(kLog, fmt::format("{} does not read; kept it as {}", kRegistryFile,
                                            to_valid_utf8(moved->filename().native())));
        } else {
            logging::warn(kLog, fmt::format("{} does not read and could not be kept aside: {}",
                                            kRegistryFile, moved.error().text()));
        }
    }
    return std::move(loaded.plugins);
}

// The pointer refers into `list`, so it is valid only until that vector is changed or destroyed;
// null when no record matches.
const InstalledPlugin* find_installed_plugin(const std::vector<InstalledPlugin>& list,
                                             std::string_view id) {
    for (const auto& p : list) {
        if (p.id == id) return &p;
    }
    return nullptr;
}

Result<void> save_plugin_registry(const fs::path& plugins_dir,
                                  const std::vector<InstalledPlugin>& list) {
    std::error_code ec;
    fs::create_directories(plugins_dir, ec);
    // A folder that already exists sets no error, so only a real failure stops the save.
    if (ec) return fail("create dir: " + ec.message());
    // Rendered before the file is touched, so text that cannot be rendered leaves the old registry
    // in place.
    auto text = render_registry(list);
    if (!text) return fail("write: " + text.error().text());
    const auto file = plugins_dir / kRegistryFile;
    if (auto w = write_file_atomically(file, *text, Durability::Synced); !w) {
        return fail(write_error(file, w.error()));
    }
    return {};
}

std::vector<std::string> plugin_connector_ids(const PluginsState& state, std::string_view id) {
    std::vector<std::string> out;
    for (const auto& c : mcp::load_connector_store(state.connectors).servers) {
        if (c.owner && *c.owner == id) out.push_back(c.id);
    }
    return out;
}

std::vector<PluginListEntry> plugin_list_rows(const PluginsState& state) {
    const mcp::ConnectorStore store = mcp::load_connector_store(state.connectors);
    std::vector<std::optional<std::string>> owners;
    for (const auto& c : store.servers) owners.push_back(c.owner);
    std::vector<PluginListEntry> rows;
    for (auto& p : load_plugin_registry(state.plugins)) {
        // Counted before the push below, which moves `p` and its id away.
        const auto counts = skills::count_plugin_contents(state.plugins, p.id, owners);
        rows.push_back(PluginListEntry{std::move(p), counts.skills, counts.connectors});
    }
    return rows;
}

}  // namespace vellumora::plugins
