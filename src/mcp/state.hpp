#pragma once
// The connector store and McpState, the one shared state object of all connectors.
//
// A connector is the user's configuration of one outside tool server, reached as a child process
// over its standard streams or over streamable HTTP. The data folder's "connectors" folder keeps
// the configurations ("servers.json", a list in the user's order), the switches of each connector
// ("state.json", keyed by id) and one tool catalogue per connector ("catalog/{id}.json"). The
// files are pretty JSON without a final line feed, replaced whole through a temporary file; their
// write errors read "create dir: ", "write {file}: " or "rename: " with the system's text. Secrets
// never go into these files: they live in the credential store as "connector:{id}:{key}".
//
// Reading never fails: a missing file reads as empty. A file that is there but does not read
// (not JSON, one bad element, over kMaxStoreFileBytes) also reads as empty; "servers.json" and
// "state.json" are first moved aside as "{name}.damaged-{ms}" with a warning, so the next write
// cannot overwrite the user's entries.
//
// Other processes (a second program, command-line calls) change the same files. Every change of
// "servers.json" and "state.json" reads them afresh and writes them back under the connectors'
// file lock (core/store_lock, ".servers.json.lock"), so no process's change is lost; McpState's
// copy in memory is replaced by what the files hold before it is changed (change_connector_store).
//
// Locks of McpState, always taken in this order and never across a network wait: the writer
// lock (connector_writer_lock: every change of the stored files, also the plug-ins' own), the
// connectors' file lock, the state lock (`lock`: the store in memory), the error lock
// (`errors_lock`). The live-connection lock (`connections_lock`) is held only to look up, insert
// or remove entries (and by the exit's shutdown), never together with the others.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "core/store_lock.hpp"
#include "mcp/client.hpp"

namespace vellumora {
class JsonIn;
}
namespace vellumora::platform {
class CredentialStore;
}

namespace vellumora::mcp {

// A store file larger than this counts as unreadable, and none larger is written.
inline constexpr std::uintmax_t kMaxStoreFileBytes = 4u << 20;

struct StdioTransport {
    std::string command;
    std::vector<std::string> args;
    std::vector<std::string> env_keys;  // names of variables whose values are secrets
};

struct HttpTransport {
    std::string url;
    std::string header_name;  // the header that carries the secret "token"
};

using Transport = std::variant<StdioTransport, HttpTransport>;

struct ConnectorConfig {
    std::string id;
    std::string name;
    Transport transport;
    std::optional<std::string> owner;  // the plug-in that installed it
};

// A connector without an entry counts as disabled with both lists empty.
struct ServerState {
    bool enabled = false;
    std::vector<std::string> disabled_tools;  // tool names at the server
    std::vector<std::string> always_allow;    // tool names at the server
};

struct ToolSnapshot {
    std::string exposed_name;
    std::string tool_name;
    std::string description;
    Json input_schema = Json::object();  // keys in byte order at every level
    std::optional<bool> read_only_hint;
    std::optional<bool> destructive_hint;
};

struct Catalog {
    std::string server_id;
    std::string fetched_at;  // RFC 3339, UTC, "+00:00"
    std::vector<ToolSnapshot> tools;
};

struct ConnectorStore {
    std::vector<ConnectorConfig> servers;  // the order of "servers.json"
    std::map<std::string, ServerState> states;
    std::map<std::string, Catalog> catalogs;
};

// The argument `input` of connectors_save.
struct ConnectorInput {
    std::string name;
    Transport transport;
    std::vector<std::pair<std::string, std::string>> secrets;  // in the order given
};

// One open connection (see mcp/connection.hpp).
struct LiveConnection {
    std::optional<std::uint32_t> pid;
    std::chrono::steady_clock::time_point last_used;
    std::shared_ptr<McpClient> protocol_client;
};

struct McpOptions {
    // Where connector secrets are read and written; null: none are found.
    std::shared_ptr<platform::CredentialStore> secrets;
    // The search path for connector commands; none: the program's PATH, cleaned up once.
    std::optional<std::string> path;
    // The protocol client's limits; their clock also stamps each connection's use.
    ClientLimits limits;
};

struct McpState {
    McpState(std::filesystem::path dir, McpOptions options);
    McpState(const McpState&) = delete;
    McpState& operator=(const McpState&) = delete;

    const std::filesystem::path dir;
    const std::shared_ptr<platform::CredentialStore> secrets;
    const std::string path;  // the cached search path
    const ClientLimits limits;

    std::mutex writer;  // see connector_writer_lock
    std::mutex lock;    // the state lock
    ConnectorStore store;
    std::mutex errors_lock;
    std::map<std::string, std::string> errors;  // the last failed connection attempt's text
    std::mutex connections_lock;
    std::map<std::string, LiveConnection> connections;
    bool shut_down = false;  // set by shutdown_connections: nothing opens afterwards

    [[nodiscard]] std::chrono::steady_clock::time_point now() const;
};

// A new McpState for the connectors folder `dir`: its "catalog" folder created (a failure is
// ignored), the store loaded.
[[nodiscard]] std::shared_ptr<McpState> load_mcp_state(const std::filesystem::path& dir,
                                                       McpOptions options = {});

// The store in `dir`, as described at the top. Blocking file reads; takes no lock.
[[nodiscard]] ConnectorStore load_connector_store(const std::filesystem::path& dir);

// Write "servers.json", "state.json", or the catalogue's file (then, on success only, its copy in
// `store.catalogs`). A caller that read the store to change it holds the connectors' file lock
// from the read on (change_connector_store does); with McpState's store, also the writer lock
// and the state lock.
[[nodiscard]] Result<void> save_servers(const ConnectorStore& store,
                                        const std::filesystem::path& dir);
[[nodiscard]] Result<void> save_server_states(const ConnectorStore& store,
                                              const std::filesystem::path& dir);
[[nodiscard]] Result<void> save_catalog(ConnectorStore& store, const std::filesystem::path& dir,
                                        const Catalog& catalog);

// The connectors' file lock, held by whoever reads "servers.json" and "state.json" to change
// them (the plug-ins' installer too). Taken after the writer lock, before the state lock.
[[nodiscard]] Result<StoreLock> lock_connector_files(const std::filesystem::path& dir);

// The one read-change-write of McpState's store: under the writer lock and the file lock, the
// files are read afresh into McpState's memory, `change` edits that store (under the state lock),
// then "servers.json" and "state.json" are written. `change`'s error writes nothing.
[[nodiscard]] Result<void> change_connector_store(
    McpState& state, const std::function<Result<void>(ConnectorStore&)>& change);

// The texts of "servers.json" and "state.json" for these records, and those texts read back
// (the readers of the files, without their damage handling).
[[nodiscard]] Result<std::string> render_servers(const std::vector<ConnectorConfig>& servers);
[[nodiscard]] Result<std::string> render_server_states(
    const std::map<std::string, ServerState>& states);
[[nodiscard]] Result<std::vector<ConnectorConfig>> parse_servers(std::string_view text);
[[nodiscard]] Result<std::map<std::string, ServerState>> parse_server_states(std::string_view text);

// dir / "catalog" / (id + ".json").
[[nodiscard]] std::filesystem::path catalog_path(const std::filesystem::path& dir,
                                                 std::string_view id);

// Drops every configuration of `id`, its state and its catalogue from `store` and deletes the
// catalogue's file; the store's files are left to the caller (change_connector_store).
[[nodiscard]] Result<void> drop_connector(ConnectorStore& store, const std::filesystem::path& dir,
                                          std::string_view id);

// drop_connector, then writes "servers.json" and, when that worked, "state.json". Secrets and
// connections are not touched. Without a lock: for a store of the caller's own.
[[nodiscard]] Result<void> remove_connector(ConnectorStore& store, const std::filesystem::path& dir,
                                            std::string_view id);

// A copy of the connector's state, or the default one.
[[nodiscard]] ServerState server_state(const std::map<std::string, ServerState>& states,
                                       std::string_view id);

// A copy of the first configuration of `id`; takes the state lock.
[[nodiscard]] std::optional<ConnectorConfig> connector_config(McpState& state, std::string_view id);

// "token" for HTTP, the env keys in order for stdio.
[[nodiscard]] std::vector<std::string> secret_keys(const Transport& transport);
// "connector:" + id + ":" + key, nothing escaped.
[[nodiscard]] std::string connector_secret_key(std::string_view id, std::string_view key);
// The stored secrets of the connector by key; a key not stored or not readable is left out.
[[nodiscard]] std::map<std::string, std::string> connector_secrets(const McpState& state,
                                                                   const ConnectorConfig& config);

// Deletes the connector's secrets of these keys; failures (a missing entry too) are ignored.
void delete_connector_secrets(const McpState& state, std::string_view id,
                              const std::vector<std::string>& keys);

// The last failed connection attempt of each connector; each takes the error lock.
void record_connector_error(McpState& state, std::string_view id, std::string text);
void clear_connector_error(McpState& state, std::string_view id);
// (id, text) pairs sorted by id.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> connector_statuses(McpState& state);

// Loads the store from `dir` (no lock held) and swaps it in under the state lock. The plug-ins
// call it, holding the writer lock, after changing the files with their own copy.
void reload_connector_store(McpState& state);

// The one lock of everyone who changes the connector files: McpState's commands and operations,
// and the plug-ins for their load, change, save and reload. Take it before the state lock.
[[nodiscard]] std::unique_lock<std::mutex> connector_writer_lock(McpState& state);

// SHA-256 (64 lower-case hex digits) of the transport's parts, each prefixed with its length,
// so that different transports never join into the same text. Compared, never stored.
[[nodiscard]] std::string transport_fingerprint(const Transport& transport);

// The id rule of connectors and plug-ins: normalize_slug, its first 24 characters, no "-"
// or "_" at the end. Possibly empty.
[[nodiscard]] std::string plugin_slug(std::string_view text);

// The JSON form of a transport, {"stdio": {...}} or {"http": {...}}, keys in file order.
[[nodiscard]] OrderedJson transport_json(const Transport& transport);
// Reads a transport where it stands in a record (a file or an argument).
[[nodiscard]] Result<Transport> read_transport(const JsonIn& in);
// Reads connectors_save's `input`; the error names the offending key or tag.
[[nodiscard]] Result<ConnectorInput> read_connector_input(const Json& value);

}  // namespace vellumora::mcp
