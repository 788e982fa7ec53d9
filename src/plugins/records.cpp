/*
 * Converts plug-in records between JSON text and structs. Reading parses the text and hands the
 * root to a table of fields that write straight into the output struct; a manifest and its
 * connectors first pass a check for unknown keys, which registry records do not get. Writing goes
 * through the to_json overloads, which the JSON library picks by argument type, so assigning or
 * appending a nested record converts it too. Keys come out in the order they are assigned.
 */
#include "plugins/records.hpp"

#include <algorithm>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "core/json.hpp"
#include "core/record_reader.hpp"

namespace vellumora::plugins {
namespace {

// These names must stay in step with the field tables below: a field added only to its table is
// refused as unknown before the table is consulted, and a name added only here is let through
// without being read.
constexpr std::string_view kManifestKeys[] = {"id", "name", "description", "version", "connectors"};
constexpr std::string_view kConnectorKeys[] = {"name", "transport"};

// The first key of the object that is none of `keys`, as the reader words its errors: placed
// just after the key, listing the keys the record knows. `src` is the document's text.
Result<void> refuse_unknown_keys(const JsonIn& in, std::span<const std::string_view> keys,
                                 const std::string_view* src) {
    const JsonNode& n = in.node();
    // Success here only means there are no keys to judge; the record call that follows in both
    // callers deals with a value that is not an object.
    if (!n.is_object()) return {};
    for (const JsonKey& key : n.keys) {
        if (std::find(keys.begin(), keys.end(), key.name) != keys.end()) continue;
        // A key has no node of its own, so an empty one is made at the key's end to place the
        // error there rather than by the whole object.
        JsonNode place;
        place.begin = place.end = key.end;
        return fail(JsonIn(place, src)
                        .error_after(fmt::format("unknown field `{}`, expected {}", key.name,
                                                 expected_variants(keys))));
    }
    return {};
}

Result<void> read_connector(const JsonIn& in, ManifestConnector& out, const std::string_view* src) {
    // The manifest's own check sees only top-level keys, so the check runs again per connector: in
    // {"connectors":[{"nmae":"x"}]} the outer keys pass and `nmae` is refused here.
    TRY(refuse_unknown_keys(in, kConnectorKeys, src));
    const RecordField fields[] = {
        text_field("name", out.name),
        RecordField{"transport", FieldRule::Required,
                    [&out](const JsonIn& v) -> Result<void> {
                        out.transport = TRY(mcp::read_transport(v));
                        return {};
                    }},
    };
    return in.record("struct ManifestConnector", fields);
}

Result<void> read_installed(const JsonIn& in, InstalledPlugin& out) {
    const RecordField fields[] = {
        text_field("id", out.id),           text_field("name", out.name),
        text_field("version", out.version), text_field("sourceUrl", out.source_url),
        text_field("sha256", out.sha256),   text_field("installedAt", out.installed_at),
    };
    return in.record("struct InstalledPlugin", fields);
}

// Adds to the object it is given and never resets it, so a list row can put its counts beside
// these keys. The names must match those in read_installed, or a saved registry would not read
// back.
void put_installed(OrderedJson& j, const InstalledPlugin& p) {
    j["id"] = p.id;
    j["name"] = p.name;
    j["version"] = p.version;
    j["sourceUrl"] = p.source_url;
    j["sha256"] = p.sha256;
    j["installedAt"] = p.installed_at;
}

}  // namespace

Result<PluginManifest> read_manifest(std::string_view text) {
    PluginManifest out;
    const JsonNode root = TRY(parse_strict_node(text));
    const JsonIn in(root, &text);
    // Comes before the fields are read so that a misspelt required key is named as such:
    // {"id":"a","nmae":"b"} reports the unknown `nmae`, not a missing `name`.
    TRY(refuse_unknown_keys(in, kManifestKeys, &text));
    auto connector = [&text](const JsonIn& v, ManifestConnector& c) {
        return read_connector(v, c, &text);
    };
    const RecordField fields[] = {
        text_field("id", out.id),
        text_field("name", out.name),
        text_field("description", out.description, FieldRule::Defaulted),
        text_field("version", out.version, FieldRule::Defaulted),
        list_field("connectors", out.connectors, connector),
    };
    TRY(in.record("struct PluginManifest", fields));
    return out;
}

Result<std::vector<InstalledPlugin>> read_registry(std::string_view text) {
    std::vector<InstalledPlugin> out;
    TRY(read_json_text(text, [&](const JsonIn& in) {
        // The list is required, so {"plugins":[]} is an empty registry while {} is an error, which
        // registry.cpp treats as a damaged file.
        const RecordField fields[] = {
            list_field("plugins", out, read_installed, FieldRule::Required),
        };
        return in.record("struct Registry", fields);
    }));
    return out;
}

Result<std::string> render_registry(const std::vector<InstalledPlugin>& plugins) {
    // Made an array explicitly because a default JSON value is null: with no plug-ins the file
    // must still hold a list for read_registry.
    OrderedJson list = OrderedJson::array();
    for (const auto& p : plugins) list.push_back(p);
    OrderedJson root = OrderedJson::object();
    root["plugins"] = std::move(list);
    return dump_pretty(root);
}

void to_json(OrderedJson& j, const ManifestConnector& c) {
    j = OrderedJson::object();
    j["name"] = c.name;
    j["transport"] = mcp::transport_json(c.transport);
}

void to_json(OrderedJson& j, const PluginManifest& m) {
    j = OrderedJson::object();
    j["id"] = m.id;
    j["name"] = m.name;
    j["description"] = m.description;
    j["version"] = m.version;
    OrderedJson connectors = OrderedJson::array();
    for (const auto& c : m.connectors) connectors.push_back(c);
    j["connectors"] = std::move(connectors);
}

void to_json(OrderedJson& j, const InstalledPlugin& p) {
    j = OrderedJson::object();
    put_installed(j, p);
}

void to_json(OrderedJson& j, const PluginSkillPreview& s) {
    j = OrderedJson::object();
    j["name"] = s.name;
    j["description"] = s.description;
}

void to_json(OrderedJson& j, const PluginPreview& p) {
    j = OrderedJson::object();
    j["manifest"] = p.manifest;
    OrderedJson skills = OrderedJson::array();
    for (const auto& s : p.skills) skills.push_back(s);
    j["skills"] = std::move(skills);
    j["sha256"] = p.sha256;
}

void to_json(OrderedJson& j, const PluginUpdateResult& r) {
    j = OrderedJson::object();
    j["plugin"] = r.plugin;
    j["reauthorize"] = r.reauthorize;
}

void to_json(OrderedJson& j, const PluginListEntry& e) {
    j = OrderedJson::object();
    put_installed(j, e.plugin);
    j["skillCount"] = e.skill_count;
    j["connectorCount"] = e.connector_count;
}

}  // namespace vellumora::plugins
