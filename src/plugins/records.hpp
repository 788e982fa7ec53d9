#pragma once
// The plug-ins' records: the manifest "plugin.json" at an archive's root, the registry
// "registry.json" of installed plug-ins, and the results of the plug-in commands. Results are
// written as compact JSON with their keys in the order of the fields below.
//
// The manifest is read strictly (core/record_reader) and, unlike the other records, refuses keys
// it does not name: a misspelt key in a file that decides which programs run is an error, not a
// silent default. Pure; safe from any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "mcp/state.hpp"

namespace vellumora::plugins {

struct ManifestConnector {
    std::string name;
    mcp::Transport transport;
};

struct PluginManifest {
    std::string id;
    std::string name;
    std::string description;  // "" when absent
    std::string version;      // "" when absent
    std::vector<ManifestConnector> connectors;
};

struct InstalledPlugin {
    std::string id;  // the slug of the manifest's id; also its folder's name
    std::string name;
    std::string version;
    std::string source_url;    // as the user gave it at install
    std::string sha256;        // of the installed archive, 64 lower-case hex digits
    std::string installed_at;  // RFC 3339, UTC, "+00:00"
    bool operator==(const InstalledPlugin&) const = default;
};

struct PluginSkillPreview {
    std::string name;  // the normalised folder name
    std::string description;
};

struct PluginPreview {
    PluginManifest manifest;
    std::vector<PluginSkillPreview> skills;  // by name in byte order
    std::string sha256;
};

struct PluginUpdateResult {
    InstalledPlugin plugin;
    std::vector<std::string> reauthorize;  // names of connectors left off for a new review
};

struct PluginListEntry {
    InstalledPlugin plugin;
    std::uint64_t skill_count = 0;
    std::uint64_t connector_count = 0;
};

// The whole text as a manifest, not yet normalised. Errors are the reader's ("unknown field
// `x`, expected one of `id`, ... at line 1 column 9").
[[nodiscard]] Result<PluginManifest> read_manifest(std::string_view text);

// The registry's text as its list; an error when the file is not one (a record missing a key
// included).
[[nodiscard]] Result<std::vector<InstalledPlugin>> read_registry(std::string_view text);
// The registry's file text: pretty JSON, two spaces, no final line feed. Fails only for a text
// that is not UTF-8.
[[nodiscard]] Result<std::string> render_registry(const std::vector<InstalledPlugin>& plugins);

void to_json(nlohmann::ordered_json& j, const ManifestConnector& c);
void to_json(nlohmann::ordered_json& j, const PluginManifest& m);
void to_json(nlohmann::ordered_json& j, const InstalledPlugin& p);
void to_json(nlohmann::ordered_json& j, const PluginSkillPreview& s);
void to_json(nlohmann::ordered_json& j, const PluginPreview& p);
void to_json(nlohmann::ordered_json& j, const PluginUpdateResult& r);
void to_json(nlohmann::ordered_json& j, const PluginListEntry& e);

}  // namespace vellumora::plugins
