#include "plugins/install.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "mcp/catalogue.hpp"
#include "plugins/archive.hpp"
#include "plugins/plugins_state.hpp"
#include "plugins/registry.hpp"
#include "skills/skills.hpp"

namespace vellumora::plugins {
namespace {

namespace fs = std::filesystem;

std::string not_installed(std::string_view id) {
    return fmt::format("\"{}\" is not installed.", id);
}

void remove_folder(const fs::path& p) {
    std::error_code ec;
    fs::remove_all(p, ec);
}

InstalledPlugin make_record(const PluginsState& state, const PluginManifest& m,
                            std::string source_url, std::string sha256) {
    return InstalledPlugin{m.id,
                           m.name,
                           m.version,
                           std::move(source_url),
                           std::move(sha256),
                           mcp::rfc3339_utc(state.clock())};
}

bool owned_by(const mcp::ConnectorConfig& c, std::string_view id) {
    return c.owner && *c.owner == id;
}

}  // namespace

Result<void> add_plugin_connectors(const fs::path& connectors_dir, std::string_view plugin_id,
                                   const std::vector<ManifestConnector>& connectors) {
    mcp::ConnectorStore store = mcp::load_connector_store(connectors_dir);
    for (const auto& c : connectors) {
        const std::string id = mcp::plugin_slug(fmt::format("{}-{}", plugin_id, c.name));
        const bool taken = std::any_of(store.servers.begin(), store.servers.end(),
                                       [&](const mcp::ConnectorConfig& s) { return s.id == id; });
        if (id.empty() || taken) {
            return fail(fmt::format(
                "This plugin's connector \"{}\" would collide with one already installed.",
                c.name));
        }
        store.servers.push_back(
            mcp::ConnectorConfig{id, c.name, c.transport, std::string(plugin_id)});
        // A state left behind under this id carries someone else's grants: start afresh.
        store.states[id] = mcp::ServerState{};
    }
    TRY(mcp::save_servers(store, connectors_dir));
    TRY(mcp::save_server_states(store, connectors_dir));
    return {};
}

Result<std::vector<RemovedConnector>> remove_plugin_connectors(mcp::ConnectorStore& store,
                                                               const fs::path& connectors_dir,
                                                               std::string_view plugin_id) {
    std::vector<RemovedConnector> removed;
    for (const auto& c : store.servers) {
        if (owned_by(c, plugin_id)) removed.push_back(RemovedConnector{c.id, c.transport});
    }
    for (const auto& r : removed) {
        std::erase_if(store.servers, [&](const mcp::ConnectorConfig& c) { return c.id == r.id; });
        store.states.erase(r.id);
        store.catalogs.erase(r.id);
        std::error_code ec;
        fs::remove(mcp::catalog_path(connectors_dir, r.id), ec);
    }
    TRY(mcp::save_servers(store, connectors_dir));
    TRY(mcp::save_server_states(store, connectors_dir));
    return removed;
}

Result<InstalledPlugin> install_plugin(PluginsState& state, std::string_view bytes,
                                       std::string_view expected, std::string_view address) {
    const PluginPreview preview = TRY(inspect_plugin_archive(bytes));
    if (preview.sha256 != expected) {
        return fail(
            "This archive changed between the preview and the install, so nothing was installed. "
            "Fetch it again and review what it contains before installing.");
    }
    const PluginManifest& m = preview.manifest;
    std::scoped_lock guard(state.registry_lock);
    auto registry = load_registry_for_change(state.plugins);
    if (find_installed_plugin(registry, m.id) != nullptr) {
        return fail(fmt::format("A plugin named \"{}\" is already installed.", m.id));
    }
    const fs::path folder = state.plugins / m.id;
    // A folder without a record is what a failed install left: it is replaced.
    remove_folder(folder);
    TRY(extract_plugin_archive(bytes, folder));
    if (auto added = add_plugin_connectors(state.connectors, m.id, m.connectors); !added) {
        remove_folder(folder);
        return fail(std::move(added.error()));
    }
    InstalledPlugin record = make_record(state, m, std::string(address), preview.sha256);
    registry.push_back(record);
    if (auto saved = save_plugin_registry(state.plugins, registry); !saved) {
        remove_folder(folder);
        return fail(std::move(saved.error()));
    }
    return record;
}

Result<PluginUpdateResult> update_plugin(PluginsState& state, std::string_view bytes,
                                         std::string_view id) {
    const PluginPreview preview = TRY(inspect_plugin_archive(bytes));
    const PluginManifest& m = preview.manifest;
    if (m.id != id) {
        return fail(fmt::format("That archive is plugin \"{}\", not \"{}\".", m.id, id));
    }
    std::scoped_lock guard(state.registry_lock);
    auto registry = load_registry_for_change(state.plugins);
    const InstalledPlugin* installed = find_installed_plugin(registry, id);
    if (installed == nullptr) return fail(not_installed(id));
    if (installed->sha256 == preview.sha256) return PluginUpdateResult{*installed, {}};
    const std::string source_url = installed->source_url;

    struct Before {
        bool enabled = false;
        std::string fingerprint;
    };
    std::map<std::string, Before> before;
    {
        const mcp::ConnectorStore store = mcp::load_connector_store(state.connectors);
        for (const auto& c : store.servers) {
            if (!owned_by(c, id)) continue;
            before[c.name] = Before{mcp::server_state(store.states, c.id).enabled,
                                    mcp::transport_fingerprint(c.transport)};
        }
    }
    mcp::ConnectorStore store = mcp::load_connector_store(state.connectors);
    TRY(remove_plugin_connectors(store, state.connectors, id));
    const fs::path folder = state.plugins / std::string(id);
    remove_folder(folder);
    TRY(extract_plugin_archive(bytes, folder));
    TRY(add_plugin_connectors(state.connectors, id, m.connectors));

    std::vector<std::string> reauthorize;
    store = mcp::load_connector_store(state.connectors);
    for (const auto& c : store.servers) {
        if (!owned_by(c, id)) continue;
        const auto old = before.find(c.name);
        if (old == before.end() || !old->second.enabled) continue;
        if (mcp::transport_fingerprint(c.transport) != old->second.fingerprint) {
            reauthorize.push_back(c.name);
        } else {
            store.states[c.id].enabled = true;
        }
    }
    TRY(mcp::save_server_states(store, state.connectors));

    InstalledPlugin record = make_record(state, m, source_url, preview.sha256);
    std::erase_if(registry, [&](const InstalledPlugin& p) { return p.id == id; });
    registry.push_back(record);
    TRY(save_plugin_registry(state.plugins, registry));
    return PluginUpdateResult{std::move(record), std::move(reauthorize)};
}

Result<std::vector<RemovedConnector>> uninstall_plugin(PluginsState& state,
                                                       const skills::SkillsState& skills,
                                                       std::string_view id) {
    if (id.empty() || id == "." || id == ".." || id.find_first_of("/\\:") != std::string::npos) {
        return fail(not_installed(id));
    }
    std::scoped_lock guard(state.registry_lock);
    mcp::ConnectorStore store = mcp::load_connector_store(state.connectors);
    auto removed = TRY(remove_plugin_connectors(store, state.connectors, id));
    remove_folder(state.plugins / std::string(id));
    auto registry = load_registry_for_change(state.plugins);
    std::erase_if(registry, [&](const InstalledPlugin& p) { return p.id == id; });
    TRY(save_plugin_registry(state.plugins, registry));
    TRY(skills::forget_skill_states(skills, fmt::format("{}:", id)));
    return removed;
}

}  // namespace vellumora::plugins
