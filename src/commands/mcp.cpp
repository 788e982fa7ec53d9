/*
 * Lists, adds, removes and switches the connectors in McpState, whose store is backed by files
 * that other processes may change too. Saving is the long path: the input is checked, its secrets
 * are stored, the connector is entered in memory so that its tools can be fetched, and only one
 * that offers a tool is written through change_connector_store. Later failures in that path also
 * remove the secrets it stored. Direct access to state.store happens under state.lock, held for
 * short blocks so that a connector is not contacted while it is locked.
 */
#include "commands/mcp.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/text.hpp"
#include "mcp/catalogue.hpp"
#include "mcp/connection.hpp"
#include "mcp/lifecycle.hpp"
#include "mcp/state.hpp"
#include "platform/credential_store.hpp"

namespace vellumora {

template <>
struct ArgReader<mcp::ConnectorInput> {
    // An input that cannot be read is refused here, before connectors_save runs and so before any
    // secret is stored.
    static std::expected<mcp::ConnectorInput, std::string> read(const Json& v) {
        auto input = mcp::read_connector_input(v);
        if (!input) return std::unexpected(input.error().text());
        return std::move(*input);
    }
};

namespace commands {
namespace {

using mcp::McpState;

// The answer to a save whose connection worked but brought 0 tools; a failed connection answers
// with its own error.
constexpr std::string_view kNoTools =
    "This server connected but exposes no tools, so it would do nothing.";

// Compares whole strings exactly, so "Search" is not found in a list that holds "search".
bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// The rows of connectors_list, in the order of "servers.json".
OrderedJson connector_rows(McpState& state) {
    std::map<std::string, std::string> errors;
    // The errors are copied before state.lock is taken, which keeps the status call outside it. An
    // error recorded after this point shows in the next listing.
    for (auto& [id, text] : mcp::connector_statuses(state)) errors.emplace(id, std::move(text));
    OrderedJson rows = OrderedJson::array();
    // Held until the rows are complete, so configurations, switches and tools all belong to the
    // same moment.
    std::scoped_lock guard(state.lock);
    for (const auto& config : state.store.servers) {
        const mcp::ServerState s = mcp::server_state(state.store.states, config.id);
        const auto error = errors.find(config.id);
        // Stays an empty array when the connector has no catalogue, so the page finds a list in
        // every row.
        OrderedJson tools = OrderedJson::array();
        if (auto catalog = state.store.catalogs.find(config.id);
            catalog != state.store.catalogs.end()) {
            for (const auto& tool : catalog->second.tools) {
                OrderedJson t = OrderedJson::object();
                t["toolName"] = tool.tool_name;
                t["exposedName"] = tool.exposed_name;
                t["description"] = tool.description;
                // A tool is on unless it is listed, but is always allowed only if it is listed.
                // With disabled_tools ["search"] and always_allow empty, "search" is off, and a
                // tool that newly appears is on without being always allowed. Both lists hold the
                // tool name, not the exposed name.
                t["enabled"] = !contains(s.disabled_tools, tool.tool_name);
                t["alwaysAllow"] = contains(s.always_allow, tool.tool_name);
                tools.push_back(std::move(t));
            }
        }
        OrderedJson row = OrderedJson::object();
        row["id"] = config.id;
        row["name"] = config.name;
        row["transport"] = mcp::transport_json(config.transport);
        row["owner"] = config.owner ? OrderedJson(*config.owner) : OrderedJson(nullptr);
        row["enabled"] = s.enabled;
        // Health depends on a recorded error alone: a connector that is switched off and has no
        // error is still "ready".
        row["health"] = error == errors.end() ? "ready" : "failed";
        row["reason"] = error == errors.end() ? OrderedJson(nullptr) : OrderedJson(error->second);
        row["tools"] = std::move(tools);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string duplicate_text(const std::string& id) {
    return "A connector named \"" + id + "\" already exists.";
}

// The new connector's id, or why the input cannot become one.
Result<std::string> validate_connector_input(const McpState& state, std::string_view name,
                                             const mcp::Transport& transport,
                                             const std::vector<std::string>& ids) {
    // The id is derived from the name, so two names that give the same slug clash even when they
    // are spelled differently.
    const std::string id = mcp::plugin_slug(name);
    if (id.empty()) return fail("Name must contain at least one letter or number.");
    if (contains(ids, id)) return fail(duplicate_text(id));
    const auto* stdio = std::get_if<mcp::StdioTransport>(&transport);
    // Other transports start no command, so the checks of environment keys and of the PATH do not
    // concern them.
    if (!stdio) return id;
    TRY(mcp::validate_env_key(stdio->env_keys));
    if (!mcp::resolve_on_path(state, stdio->command)) {
        return fail("Command not found: " + stdio->command +
                    ". Install it and make sure it is on your PATH, then try again.");
    }
    return id;
}

// Stores the input's secrets of the transport's own keys (any other key is not kept); on a
// failure those stored so far are deleted again. The keys stored.
Result<std::vector<std::string>> store_secrets(McpState& state, const std::string& id,
                                               const mcp::ConnectorInput& input) {
    const auto wanted = mcp::secret_keys(input.transport);
    std::vector<std::string> stored;
    for (const auto& [key, value] : input.secrets) {
        // Should a key come twice, the first value wins. If A is wanted and the input holds A=1,
        // B=2, A=3, only A=1 is stored and the result is [A].
        if (!contains(wanted, key) || contains(stored, key)) continue;
        Result<void> set =
            state.secrets
                ? platform::keyring_set(*state.secrets, mcp::connector_secret_key(id, key), value)
                : Result<void>(fail("keyring set: no credential store"));
        if (!set) {
            mcp::delete_connector_secrets(state, id, stored);
            return fail(set.error());
        }
        // Added only after the write succeeded, so the list names exactly what an undo has to
        // delete.
        stored.push_back(key);
    }
    return stored;
}

Result<OrderedJson> connectors_list(McpState& state) { return connector_rows(state); }

Result<OrderedJson> connectors_save(McpState& state, mcp::ConnectorInput input) {
    std::vector<std::string> ids;
    {
        // The ids are copied so that the validation, which searches the PATH, runs without the
        // lock.
        std::scoped_lock guard(state.lock);
        for (const auto& c : state.store.servers) ids.push_back(c.id);
    }
    const std::string id = TRY(validate_connector_input(state, input.name, input.transport, ids));
    // The secrets go in before the connector is entered, so they are in place when the refresh
    // connects.
    const auto stored = TRY(store_secrets(state, id, input));
    {
        // The writer lock comes first, then state.lock. Code that takes both must keep this order,
        // or two threads could wait for each other. The block ends before the refresh, which must
        // not run with them held.
        auto writer = mcp::connector_writer_lock(state);
        std::scoped_lock guard(state.lock);
        // Another save of the same id may have come in since the check.
        for (const auto& c : state.store.servers) {
            if (c.id != id) continue;
            mcp::delete_connector_secrets(state, id, stored);
            return fail(duplicate_text(id));
        }
        // This entry is in memory only. The refresh is given just an id and needs a configuration
        // to find under it, so a listing made meanwhile can already show the connector.
        state.store.servers.push_back(
            mcp::ConnectorConfig{id, trim_unicode(input.name), input.transport, std::nullopt});
        // No configuration had this id, so whatever state it has is a leftover: a new connector
        // starts with nothing allowed or switched off.
        state.store.states[id] = mcp::ServerState{true, {}, {}};
    }

    // Three outcomes follow: a count above 0 is saved to the files, while a count of 0 and an
    // error both go to the undo at the end.
    auto refreshed = mcp::refresh_connector_tools(state, id);
    if (refreshed && *refreshed > 0) {
        // The catalogue is copied out because the store handed to the callback below may come from
        // the files, which need not hold what the refresh just fetched.
        std::optional<mcp::Catalog> catalog;
        {
            std::scoped_lock guard(state.lock);
            if (auto it = state.store.catalogs.find(id); it != state.store.catalogs.end()) {
                catalog = it->second;
            }
        }
        const auto config =
            mcp::ConnectorConfig{id, trim_unicode(input.name), input.transport, std::nullopt};
        auto saved =
            mcp::change_connector_store(state, [&](mcp::ConnectorStore& store) -> Result<void> {
                // The files may hold what other processes saved meanwhile, this id included.
                for (const auto& c : store.servers) {
                    if (c.id == id) return fail(duplicate_text(id));
                }
                store.servers.push_back(config);
                store.states[id] = mcp::ServerState{true, {}, {}};
                if (catalog) store.catalogs[id] = *catalog;
                return {};
            });
        if (!saved) {
            // The refresh may have left a connection open and an error recorded, so both go along
            // with the secrets. The page gets the reason the store change failed.
            mcp::close_connection(state, id);
            mcp::clear_connector_error(state, id);
            mcp::delete_connector_secrets(state, id, stored);
            return fail(saved.error());
        }
        // Picking the row out of the full listing gives the answer the same form as
        // connectors_list. The id can be missing if the connector was deleted after the write.
        for (auto& row : connector_rows(state)) {
            if (row["id"] == id) return std::move(row);
        }
        return fail("saved connector vanished");
    }

    // At this point the refresh either failed or found 0 tools. The reason is fixed before the
    // cleanup, whose own result is ignored so that it cannot replace it.
    const Error outcome = refreshed ? Error(std::string(kNoTools)) : refreshed.error();
    mcp::close_connection(state, id);
    mcp::clear_connector_error(state, id);
    // Nothing of this save reached "servers.json"; what the files hold now is kept, and a
    // catalogue written for the id is dropped unless another process saved that id meanwhile.
    (void)mcp::change_connector_store(state, [&](mcp::ConnectorStore& store) -> Result<void> {
        for (const auto& c : store.servers) {
            if (c.id == id) return {};
        }
        store.states.erase(id);
        store.catalogs.erase(id);
        std::error_code ignored;
        // With an error code given, remove reports a failure there instead of throwing, and a file
        // that does not exist is no error.
        std::filesystem::remove(mcp::catalog_path(state.dir, id), ignored);
        return {};
    });
    mcp::delete_connector_secrets(state, id, stored);
    return fail(outcome);
}

Result<void> connectors_delete(McpState& state, std::string id) {
    mcp::close_connection(state, id);
    mcp::clear_connector_error(state, id);
    // Read before the connector is dropped, because the names of its secrets come from its
    // transport. An unknown id gives an empty list of keys.
    const auto config = mcp::connector_config(state, id);
    const auto keys = config ? mcp::secret_keys(config->transport) : std::vector<std::string>{};
    Result<void> removed = mcp::change_connector_store(state, [&](mcp::ConnectorStore& store) {
        return mcp::drop_connector(store, state.dir, id);
    });
    mcp::delete_connector_secrets(state, id, keys);
    return removed;
}

Result<std::uint64_t> connectors_refresh(McpState& state, std::string id) {
    // Unlike in connectors_save, 0 tools is a valid answer here and the connector stays.
    return TRY(mcp::refresh_connector_tools(state, id));
}

Result<void> connectors_set_enabled(McpState& state, std::string id, bool enabled) {
    return mcp::change_connector_store(state, [&](mcp::ConnectorStore& store) -> Result<void> {
        // Indexing creates a default state when the id has none yet. Only the switch changes; the
        // tool lists stay as they are.
        store.states[id].enabled = enabled;
        return {};
    });
}

Result<void> connectors_set_tool_enabled(McpState& state, std::string id, std::string tool_name,
                                         bool enabled) {
    return mcp::change_connector_store(state, [&](mcp::ConnectorStore& store) -> Result<void> {
        // Enabling removes the name and disabling adds it only if it is absent, so repeating a
        // call changes nothing: disabling "a" twice leaves ["a"], and enabling it once gives an
        // empty list.
        auto& disabled = store.states[id].disabled_tools;
        if (enabled) {
            std::erase(disabled, tool_name);
        } else if (!contains(disabled, tool_name)) {
            disabled.push_back(tool_name);
        }
        return {};
    });
}

}  // namespace

// Saving, deleting and refreshing, which open or close connections, are registered async; the
// listing and the two switches are sync. The names follow the parameters in order.
void register_mcp_commands(CommandRegistry& r) {
    r.add_sync("connectors_list", {"state"}, connectors_list);
    r.add_async("connectors_save", {"state", "input"}, connectors_save);
    r.add_async("connectors_delete", {"state", "id"}, connectors_delete);
    r.add_async("connectors_refresh", {"state", "id"}, connectors_refresh);
    r.add_sync("connectors_set_enabled", {"state", "id", "enabled"}, connectors_set_enabled);
    r.add_sync("connectors_set_tool_enabled", {"state", "id", "toolName", "enabled"},
               connectors_set_tool_enabled);
}

}  // namespace commands
}  // namespace vellumora
