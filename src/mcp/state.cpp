/*
 * Turns the connector files into an in-memory ConnectorStore and back, and gives other code access
 * to the McpState that holds it. Reading goes from file text through JsonIn and one read function
 * per record into a local copy, taken over once the whole file has read; writing goes through the
 * matching json function into write_store_file. The two directions must therefore agree on every
 * key. A change to the shared store runs through change_connector_store, which takes the writer
 * lock, the file lock and then the state lock. The remaining functions handle secrets, connection
 * errors and the texts derived from a transport or a name.
 */
#include "mcp/state.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "core/digest.hpp"
#include "core/files.hpp"
#include "core/json_fields.hpp"
#include "core/logging.hpp"
#include "core/programs.hpp"
#include "core/record_reader.hpp"
#include "core/slug.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "platform/credential_store.hpp"

namespace vellumora::mcp {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLog = "mcp::state";
// The order matters: read_transport takes entry 0 as stdio and entry 1 as HTTP, and transport_json
// writes the same two words.
constexpr std::string_view kTransportTags[] = {"stdio", "http"};

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// The list is required, so even an empty one has to stand in the file as []; text_list writes it
// that way. One element that is not text fails the whole field.
RecordField text_list_field(std::string_view key, std::vector<std::string>& out) {
    return list_field(
        key, out,
        [](const JsonIn& e, std::string& s) -> Result<void> {
            s = TRY(e.text());
            return {};
        },
        FieldRule::Required);
}

// The returned field keeps a reference to `out`, so it must be used while the target lives; here
// the field tables are local to the function that reads the record. Optional means that a record
// without the key leaves `out` empty.
RecordField optional_bool_field(std::string_view key, std::optional<bool>& out) {
    return RecordField{key, FieldRule::Optional, [&out](const JsonIn& v) -> Result<void> {
                           out = TRY(v.boolean());
                           return {};
                       }};
}

// The fields write straight into `out`, so a failed read can leave it partly filled. The caller
// passes a fresh record and uses it only after success.
Result<void> read_config(const JsonIn& in, ConnectorConfig& out) {
    const RecordField fields[] = {
        text_field("id", out.id),
        text_field("name", out.name),
        RecordField{"transport", FieldRule::Required,
                    [&out](const JsonIn& v) -> Result<void> {
                        out.transport = TRY(read_transport(v));
                        return {};
                    }},
        optional_text_field("owner", out.owner),
    };
    return in.record("struct ConnectorConfig", fields);
}

Result<void> read_state(const JsonIn& in, ServerState& out) {
    const RecordField fields[] = {
        RecordField{"enabled", FieldRule::Required,
                    [&out](const JsonIn& v) -> Result<void> {
                        out.enabled = TRY(v.boolean());
                        return {};
                    }},
        text_list_field("disabledTools", out.disabled_tools),
        text_list_field("alwaysAllow", out.always_allow),
    };
    return in.record("struct ServerState", fields);
}

Result<void> read_snapshot(const JsonIn& in, ToolSnapshot& out) {
    const RecordField fields[] = {
        text_field("exposedName", out.exposed_name),
        text_field("toolName", out.tool_name),
        text_field("description", out.description),
        RecordField{"inputSchema", FieldRule::Required,
                    [&out](const JsonIn& v) -> Result<void> {
                        out.input_schema = v.json();
                        return {};
                    }},
        optional_bool_field("readOnlyHint", out.read_only_hint),
        optional_bool_field("destructiveHint", out.destructive_hint),
    };
    return in.record("struct ToolSnapshot", fields);
}

Result<void> read_catalog(const JsonIn& in, Catalog& out) {
    const RecordField fields[] = {
        text_field("serverId", out.server_id),
        text_field("fetchedAt", out.fetched_at),
        list_field("tools", out.tools, read_snapshot, FieldRule::Required),
    };
    return in.record("struct Catalog", fields);
}

// Each element is read into its own record and appended once complete; the first bad one ends the
// read with its error. Repeated ids are kept here, and connector_config then answers with the
// first.
Result<void> read_servers(const JsonIn& in, std::vector<ConnectorConfig>& out) {
    return in.list([&](const JsonIn& element) -> Result<void> {
        ConnectorConfig c;
        TRY(read_config(element, c));
        out.push_back(std::move(c));
        return {};
    });
}

// The state is assigned by id, so if the same id is handed over twice the later state replaces the
// earlier one.
Result<void> read_states(const JsonIn& in, std::map<std::string, ServerState>& out) {
    return in.map([&](const std::string& id, const JsonIn& value) -> Result<void> {
        ServerState s;
        TRY(read_state(value, s));
        out[id] = std::move(s);
        return {};
    });
}

// A store file's text: none when it is missing; an error when it is there but cannot be taken.
Result<std::optional<std::string>> read_store_text(const fs::path& path) {
    std::error_code ec;
    // This follows symbolic links: a link to a regular file is accepted, and a link to nothing
    // counts as missing.
    const auto status = fs::status(path, ec);
    if (ec || status.type() == fs::file_type::not_found) {
        // A missing file may be reported with or without an error code, so both forms count as
        // missing. Other errors, such as a folder that may not be searched, are passed on as
        // failures.
        if (!ec || ec == std::errc::no_such_file_or_directory) return std::optional<std::string>();
        return fail(ec.message());
    }
    // Checked before the open, because opening a named pipe would wait for a writer and a folder
    // has no text to read.
    if (status.type() != fs::file_type::regular) return fail("not a regular file");
    const auto size = fs::file_size(path, ec);
    if (ec) return fail(ec.message());
    // Checked before the buffer is allocated. The limit is inclusive: a file of exactly 4194304
    // bytes is read, one of 4194305 is refused.
    if (size > kMaxStoreFileBytes) return fail(fmt::format("over {} bytes", kMaxStoreFileBytes));
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(errno_text(errno));
    std::string text(static_cast<std::size_t>(size), '\0');
    in.read(text.data(), static_cast<std::streamsize>(size));
    // The file can shrink between the size query and the read. Cutting the buffer to the bytes
    // that arrived keeps the unused zero bytes out of the text.
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (!is_valid_utf8(text)) return fail("not UTF-8 text");
    return std::optional<std::string>(std::move(text));
}

// Moves a file that did not read out of the way of the next write, which would replace it with
// what is in memory and so lose the user's entries.
void keep_damaged(const fs::path& path, const std::string& why) {
    // The copy stays in the same folder, so the rename never crosses a file system, and the
    // millisecond stamp keeps copies of different times apart: at 1234 ms, "state.json" becomes
    // "state.json.damaged-1234".
    const std::string kept = path.filename().string() + ".damaged-" + std::to_string(now_ms());
    std::error_code ec;
    fs::rename(path, path.parent_path() / kept, ec);
    // A failed rename is only logged; the file then stays where it is and loading goes on as if it
    // were empty.
    if (ec) {
        logging::warn(kLog, "connectors: {} could not be read ({}) nor kept aside ({})",
                      path.filename().string(), why, ec.message());
    } else {
        logging::warn(kLog, "connectors: {} could not be read ({}); kept as {}",
                      path.filename().string(), why, kept);
    }
}

// Reads one store file with `read`; false when it is missing or does not read (a damaged one is
// kept aside when `keep` is set).
bool load_file(const fs::path& path, bool keep,
               const std::function<Result<void>(const JsonIn&)>& read) {
    auto text = read_store_text(path);
    // Two levels are tested: the look at the file succeeded, yet there is no text. That is a
    // missing file, which is normal on first use and so gives no warning.
    if (text && !*text) return false;
    // A file that could not be taken and one that did not parse end in the same outcome, so both
    // are handled as damaged below.
    Result<void> outcome = text ? read_json_text(**text, read) : Result<void>(fail(text.error()));
    if (outcome) return true;
    if (keep) keep_damaged(path, outcome.error().text());
    return false;
}

// Rebuilds a value in the order-keeping JSON type, level by level, so that a tool's schema can sit
// inside a record whose keys have a fixed order. Keys go in as the source iterates them. The
// recursion is as deep as the value is nested.
OrderedJson ordered(const Json& value) {
    if (value.is_object()) {
        OrderedJson out = OrderedJson::object();
        for (const auto& [k, v] : value.items()) out[k] = ordered(v);
        return out;
    }
    if (value.is_array()) {
        OrderedJson out = OrderedJson::array();
        for (const auto& v : value) out.push_back(ordered(v));
        return out;
    }
    // Each number keeps its own kind: an unsigned value above the signed 64-bit range survives,
    // and a float such as 1.0 does not turn into an integer.
    switch (value.type()) {
        case Json::value_t::boolean:
            return value.get<bool>();
        case Json::value_t::number_integer:
            return value.get<std::int64_t>();
        case Json::value_t::number_unsigned:
            return value.get<std::uint64_t>();
        case Json::value_t::number_float:
            return value.get<double>();
        case Json::value_t::string:
            return value.get_ref<const std::string&>();
        default:
            return nullptr;
    }
}

// Starting from an explicit array makes an empty list come out as [] and not as null, which the
// required list fields need when the file is read back.
OrderedJson text_list(const std::vector<std::string>& items) {
    OrderedJson out = OrderedJson::array();
    for (const auto& s : items) out.push_back(s);
    return out;
}

// One write call may take only part of the data, so the loop drops what was accepted and goes on:
// of 10 bytes with 4 taken, the next call offers the other 6. A call interrupted by a signal is
// repeated.
Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 sets no errno, so EIO stands in for it; treating it as a failure also
        // keeps the loop from spinning without progress.
        if (n <= 0) return fail(errno_text(n < 0 ? errno : EIO));
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

constexpr std::string_view kServersFile = "servers.json";
constexpr std::string_view kStatesFile = "state.json";

// A connector's catalogue file in the catalogue folder: "{id}.json".
bool is_catalog_file_name(std::string_view name) {
    // ".json" itself has 5 characters, so the size test demands at least one character of id
    // before it.
    return name.size() > 5 && name.ends_with(".json");
}

// Replaces `target` with the pretty text of `value` through a temporary file beside it.
Result<void> write_store_file(const fs::path& target, const OrderedJson& value) {
    std::error_code ec;
    // A folder that already exists is no error. This also gives the catalogue folder a second
    // chance when load_mcp_state could not create it.
    fs::create_directories(target.parent_path(), ec);
    if (ec) return fail("create dir: " + ec.message());
    // The text is complete and measured before a temporary file exists, so a value that cannot be
    // written never gets as far as the disk.
    auto text = dump_pretty(value);
    if (!text) return fail("write: " + text.error().text());
    // The same limit as in read_store_text; a larger file would be taken for damaged at the next
    // load.
    if (text->size() > kMaxStoreFileBytes) {
        return fail(fmt::format("write: {} would be over {} bytes", target.filename().string(),
                                kMaxStoreFileBytes));
    }
    auto pending = PendingFile::create(target);
    if (!pending) return fail(write_error(target, pending.error()));
    {
        // Without O_CREAT the open relies on the temporary file already being there. O_CLOEXEC
        // keeps the descriptor from leaking into programs started by other threads meanwhile.
        const int fd = ::open(pending->path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0) return fail(write_error(target, system_error(errno)));
        auto written = write_all(fd, *text);
        // The close comes first in the condition so that it runs even after a failed write. Its
        // own error counts only if the write worked, so the earlier cause is the one reported.
        if (::close(fd) != 0 && written) written = fail(system_error(errno));
        if (!written) return fail(write_error(target, written.error()));
    }
    // Reached only when all bytes were written and the close succeeded; until this step the target
    // still has its previous content.
    if (auto published = pending->publish(Durability::Synced); !published) {
        return fail("rename: " + published.error().text());
    }
    return {};
}

OrderedJson config_json(const ConnectorConfig& c) {
    OrderedJson j = OrderedJson::object();
    j["id"] = c.id;
    j["name"] = c.name;
    j["transport"] = transport_json(c.transport);
    // A connector without an owner gets an explicit null, so the key is present in every entry.
    // Both branches are spelled as OrderedJson because the conditional needs one common type.
    j["owner"] = c.owner ? OrderedJson(*c.owner) : OrderedJson(nullptr);
    return j;
}

OrderedJson state_json(const ServerState& s) {
    OrderedJson j = OrderedJson::object();
    j["enabled"] = s.enabled;
    j["disabledTools"] = text_list(s.disabled_tools);
    j["alwaysAllow"] = text_list(s.always_allow);
    return j;
}

OrderedJson servers_json(const std::vector<ConnectorConfig>& servers) {
    OrderedJson list = OrderedJson::array();
    for (const auto& c : servers) list.push_back(config_json(c));
    return list;
}

// The map iterates by id in byte order, so equal states give equal text whatever order they were
// added in.
OrderedJson states_json(const std::map<std::string, ServerState>& states) {
    OrderedJson map = OrderedJson::object();
    for (const auto& [id, s] : states) map[id] = state_json(s);
    return map;
}

OrderedJson catalog_json(const Catalog& c) {
    OrderedJson tools = OrderedJson::array();
    for (const auto& t : c.tools) {
        OrderedJson j = OrderedJson::object();
        j["exposedName"] = t.exposed_name;
        j["toolName"] = t.tool_name;
        j["description"] = t.description;
        j["inputSchema"] = ordered(t.input_schema);
        j["readOnlyHint"] = or_null(t.read_only_hint);
        j["destructiveHint"] = or_null(t.destructive_hint);
        tools.push_back(std::move(j));
    }
    OrderedJson j = OrderedJson::object();
    j["serverId"] = c.server_id;
    j["fetchedAt"] = c.fetched_at;
    j["tools"] = std::move(tools);
    return j;
}

// An unset PATH and one that is not valid UTF-8 are treated alike: merge_path_entries gets an
// empty text, never a part of the bad one.
std::string cleaned_program_path() {
    const char* path = std::getenv("PATH");
    const std::string text = path ? std::string(path) : std::string();
    return merge_path_entries(is_valid_utf8(text) ? text : std::string());
}

}  // namespace

// Each member moves from a different part of `options`, so the moves do not disturb each other.
// PATH is consulted only when no path was given, and just this once; a later change of the
// environment does not reach this state. The store starts empty and is filled by load_mcp_state.
McpState::McpState(fs::path folder, McpOptions options)
    : dir(std::move(folder)),
      secrets(std::move(options.secrets)),
      path(options.path ? std::move(*options.path) : cleaned_program_path()),
      limits(std::move(options.limits)) {}

std::chrono::steady_clock::time_point McpState::now() const {
    return limits.clock ? limits.clock() : std::chrono::steady_clock::now();
}

std::shared_ptr<McpState> load_mcp_state(const fs::path& dir, McpOptions options) {
    std::error_code ignored;
    fs::create_directories(dir / "catalog", ignored);
    // What a write killed before its rename left behind.
    remove_abandoned_temporaries(dir, store_files({kServersFile, kStatesFile}));
    // Catalogue files are named by id, so they are recognised by pattern, unlike the two fixed
    // names above.
    remove_abandoned_temporaries(dir / "catalog", is_catalog_file_name);
    auto state = std::make_shared<McpState>(dir, std::move(options));
    // No lock is needed yet, as no other thread has this state before it is returned.
    state->store = load_connector_store(dir);
    return state;
}

ConnectorStore load_connector_store(const fs::path& dir) {
    ConnectorStore store;
    std::vector<ConnectorConfig> servers;
    // Read into a local list first: a read that fails halfway leaves the leading elements behind,
    // and those must not pass for the user's whole list.
    const bool servers_read = load_file(
        dir / kServersFile, true, [&](const JsonIn& in) { return read_servers(in, servers); });
    if (servers_read) store.servers = std::move(servers);

    std::map<std::string, ServerState> states;
    // Read independently of the servers, so damage here costs only the switches: the connectors
    // stay and count as disabled.
    const bool states_read = load_file(dir / kStatesFile, true,
                                       [&](const JsonIn& in) { return read_states(in, states); });
    if (states_read) store.states = std::move(states);

    // Goes by the configured connectors, not by the folder's content, so the catalogue file of an
    // unknown id is never opened.
    for (const auto& config : store.servers) {
        Catalog catalog;
        // A catalogue that does not read is left in place without a warning; unlike the user's own
        // entries it can be fetched again, and the next save_catalog replaces it.
        if (load_file(catalog_path(dir, config.id), false,
                      [&](const JsonIn& in) { return read_catalog(in, catalog); })) {
            // Filed under the id from the configuration, not under the "serverId" inside the file.
            store.catalogs[config.id] = std::move(catalog);
        }
    }
    return store;
}

Result<void> save_servers(const ConnectorStore& store, const fs::path& dir) {
    return write_store_file(dir / kServersFile, servers_json(store.servers));
}

Result<void> save_server_states(const ConnectorStore& store, const fs::path& dir) {
    return write_store_file(dir / kStatesFile, states_json(store.states));
}

// The lock is named after "servers.json" but stands for "state.json" as well, so both files are
// always guarded together.
Result<StoreLock> lock_connector_files(const fs::path& dir) {
    return StoreLock::acquire(dir / kServersFile);
}

Result<void> change_connector_store(McpState& state,
                                    const std::function<Result<void>(ConnectorStore&)>& change) {
    auto writer = connector_writer_lock(state);
    // Another process may have changed the files since this one last read them: the change is
    // made to what they hold now, never to the copy in memory.
    return update_store(state.dir / kServersFile, [&]() -> Result<void> {
        // The files are read before the state lock is taken, so threads that only look at the
        // store in memory do not wait for this read.
        ConnectorStore fresh = load_connector_store(state.dir);
        std::scoped_lock guard(state.lock);
        state.store = std::move(fresh);
        // The state lock is held here and until both files are written, and std::mutex is not
        // recursive. `change` must therefore edit only the store it is given; calling
        // connector_config, reload_connector_store or change_connector_store from it would lock
        // up.
        TRY(change(state.store));
        TRY(save_servers(state.store, state.dir));
        return save_server_states(state.store, state.dir);
    });
}

Result<std::string> render_servers(const std::vector<ConnectorConfig>& servers) {
    return dump_pretty(servers_json(servers));
}

Result<std::string> render_server_states(const std::map<std::string, ServerState>& states) {
    return dump_pretty(states_json(states));
}

// An error drops the local list, so the caller gets all connectors or none.
Result<std::vector<ConnectorConfig>> parse_servers(std::string_view text) {
    std::vector<ConnectorConfig> out;
    TRY(read_json_text(text, [&](const JsonIn& in) { return read_servers(in, out); }));
    return out;
}

Result<std::map<std::string, ServerState>> parse_server_states(std::string_view text) {
    std::map<std::string, ServerState> out;
    TRY(read_json_text(text, [&](const JsonIn& in) { return read_states(in, out); }));
    return out;
}

// File name and map key both come from the catalogue's server_id, while the next load looks under
// the configuration's id; the two must be equal for the catalogue to be found again.
Result<void> save_catalog(ConnectorStore& store, const fs::path& dir, const Catalog& catalog) {
    TRY(write_store_file(catalog_path(dir, catalog.server_id), catalog_json(catalog)));
    store.catalogs[catalog.server_id] = catalog;
    return {};
}

fs::path catalog_path(const fs::path& dir, std::string_view id) {
    return dir / "catalog" / (std::string(id) + ".json");
}

Result<void> drop_connector(ConnectorStore& store, const fs::path& dir, std::string_view id) {
    std::erase_if(store.servers, [&](const ConnectorConfig& c) { return c.id == id; });
    const std::string key(id);
    store.states.erase(key);
    store.catalogs.erase(key);
    std::error_code ignored;
    // A connector whose catalogue was never fetched has no file, so the outcome of the removal is
    // ignored and the function reports success either way.
    fs::remove(catalog_path(dir, id), ignored);
    return {};
}

Result<void> remove_connector(ConnectorStore& store, const fs::path& dir, std::string_view id) {
    TRY(drop_connector(store, dir, id));
    TRY(save_servers(store, dir));
    return save_server_states(store, dir);
}

ServerState server_state(const std::map<std::string, ServerState>& states, std::string_view id) {
    // Looks the id up with find, so that asking about an unknown connector adds no entry.
    auto it = states.find(std::string(id));
    return it == states.end() ? ServerState{} : it->second;
}

std::optional<ConnectorConfig> connector_config(McpState& state, std::string_view id) {
    std::scoped_lock guard(state.lock);
    for (const auto& c : state.store.servers) {
        // The copy is made while the lock is held; a reference would dangle as soon as another
        // thread swaps the store.
        if (c.id == id) return c;
    }
    return std::nullopt;
}

std::vector<std::string> secret_keys(const Transport& transport) {
    if (const auto* stdio = std::get_if<StdioTransport>(&transport)) return stdio->env_keys;
    return {"token"};
}

// Reading and deleting secrets both build their key here, so a change of this format would leave
// the secrets already stored out of reach.
std::string connector_secret_key(std::string_view id, std::string_view key) {
    return fmt::format("connector:{}:{}", id, key);
}

std::map<std::string, std::string> connector_secrets(const McpState& state,
                                                     const ConnectorConfig& config) {
    std::map<std::string, std::string> out;
    if (!state.secrets) return out;
    for (const auto& key : secret_keys(config.transport)) {
        auto value = platform::keyring_get(*state.secrets, connector_secret_key(config.id, key));
        // The first test covers a failed lookup, the second a key that is not stored. Both are
        // skipped silently, so a caller that needs every secret has to compare the result with
        // secret_keys.
        if (value && *value) out[key] = std::move(**value);
    }
    return out;
}

void delete_connector_secrets(const McpState& state, std::string_view id,
                              const std::vector<std::string>& keys) {
    if (!state.secrets) return;
    for (const auto& key : keys) {
        (void)platform::keyring_delete(*state.secrets, connector_secret_key(id, key));
    }
}

void record_connector_error(McpState& state, std::string_view id, std::string text) {
    std::scoped_lock guard(state.errors_lock);
    state.errors[std::string(id)] = std::move(text);
}

void clear_connector_error(McpState& state, std::string_view id) {
    std::scoped_lock guard(state.errors_lock);
    state.errors.erase(std::string(id));
}

std::vector<std::pair<std::string, std::string>> connector_statuses(McpState& state) {
    std::scoped_lock guard(state.errors_lock);
    // The copy is built before the guard is released, and the map's order supplies the sorting.
    return {state.errors.begin(), state.errors.end()};
}

void reload_connector_store(McpState& state) {
    // Read first and locked afterwards, so slow file access does not hold up users of the store.
    // The swap replaces everything in memory, including anything not yet saved.
    ConnectorStore fresh = load_connector_store(state.dir);
    std::scoped_lock guard(state.lock);
    state.store = std::move(fresh);
}

// Ownership of the lock passes to the caller and ends with the returned object, so it has to be
// kept in a variable. A thread that holds it must not call change_connector_store, which takes the
// same non-recursive mutex.
std::unique_lock<std::mutex> connector_writer_lock(McpState& state) {
    return std::unique_lock(state.writer);
}

std::string transport_fingerprint(const Transport& transport) {
    std::string joined;
    // The length prefix marks where each text ends: the arguments "ab", "c" join as "2:ab1:c" but
    // "a", "bc" as "1:a2:bc", although the bare letters are the same.
    auto part = [&](std::string_view s) {
        joined += std::to_string(s.size());
        joined += ':';
        joined += s;
    };
    auto list = [&](const std::vector<std::string>& items) {
        // The count separates neighbouring lists. Without it, "x" as the only argument and "x" as
        // the only env key would both join as "1:x".
        part(std::to_string(items.size()));
        for (const auto& s : items) part(s);
    };
    if (const auto* stdio = std::get_if<StdioTransport>(&transport)) {
        part("stdio");
        part(stdio->command);
        list(stdio->args);
        // Only the names of the secret variables go in, so a new secret value leaves the
        // fingerprint unchanged.
        list(stdio->env_keys);
    } else {
        const auto& http = std::get<HttpTransport>(transport);
        part("http");
        part(http.url);
        part(http.header_name);
    }
    return sha256_hex(joined);
}

std::string plugin_slug(std::string_view text) {
    std::string slug = normalize_slug(text);
    // Cut before trimming, because the cut can expose a separator: 23 letters, a "-" and more text
    // shrink to 24 characters ending in "-", and the loop below leaves the 23 letters. Longer
    // texts that share their beginning can end up with the same slug.
    if (slug.size() > 24) slug.resize(24);
    while (!slug.empty() && (slug.back() == '-' || slug.back() == '_')) slug.pop_back();
    return slug;
}

// The outer object has exactly one key, the tag, which is the shape read_transport insists on.
OrderedJson transport_json(const Transport& transport) {
    OrderedJson inner = OrderedJson::object();
    OrderedJson out = OrderedJson::object();
    if (const auto* stdio = std::get_if<StdioTransport>(&transport)) {
        inner["command"] = stdio->command;
        inner["args"] = text_list(stdio->args);
        inner["envKeys"] = text_list(stdio->env_keys);
        out["stdio"] = std::move(inner);
    } else {
        const auto& http = std::get<HttpTransport>(transport);
        inner["url"] = http.url;
        inner["headerName"] = http.header_name;
        out["http"] = std::move(inner);
    }
    return out;
}

Result<Transport> read_transport(const JsonIn& in) {
    const JsonNode& node = in.node();
    // A bare string is never a transport. A known tag such as "stdio" still lacks its fields, so
    // this branch only picks the fitting error.
    if (node.value.is_string()) {
        TRY(in.variant(kTransportTags));  // an unknown tag fails here
        return fail(in.error_after("invalid type: unit variant, expected struct variant"));
    }
    if (!node.is_object()) return fail(in.invalid_type("enum Transport"));
    // Refuses both an empty object and one with two tags, so there is no question of which
    // transport wins.
    if (node.items.size() != 1) {
        const std::string message = "invalid value: map, expected map with a single key";
        return fail(in.positioned() ? in.error_after(message) : Error(message));
    }
    std::optional<Transport> out;
    TRY(in.map([&](const std::string& tag, const JsonIn& value) -> Result<void> {
        const bool stdio = tag == kTransportTags[0];
        if (!stdio && tag != kTransportTags[1]) {
            const std::string unknown = fmt::format("unknown variant `{}`, expected {}", tag,
                                                    expected_variants(kTransportTags));
            return fail(in.positioned() ? value.error_after(unknown) : Error(unknown));
        }
        if (!value.node().is_object()) return fail(value.invalid_type("struct variant"));
        // Each branch fills a fresh transport and hands it over only after the whole record has
        // read, so `out` never holds a partial one.
        if (stdio) {
            StdioTransport t;
            const RecordField fields[] = {text_field("command", t.command),
                                          text_list_field("args", t.args),
                                          text_list_field("envKeys", t.env_keys)};
            TRY(value.record("struct variant Transport::Stdio", fields));
            out = std::move(t);
        } else {
            HttpTransport t;
            const RecordField fields[] = {text_field("url", t.url),
                                          text_field("headerName", t.header_name)};
            TRY(value.record("struct variant Transport::Http", fields));
            out = std::move(t);
        }
        return {};
    }));
    // There was exactly one entry, and the callback either filled `out` or failed, so it has a
    // value here.
    return std::move(*out);
}

// "name" and "transport" are required, while a missing "secrets" leaves the list empty. The secret
// keys are taken as given; they are not compared with secret_keys of the transport here.
Result<ConnectorInput> read_connector_input(const Json& value) {
    ConnectorInput out;
    TRY(read_json_value(value, [&](const JsonIn& in) -> Result<void> {
        const RecordField fields[] = {
            text_field("name", out.name),
            RecordField{"transport", FieldRule::Required,
                        [&](const JsonIn& v) -> Result<void> {
                            out.transport = TRY(read_transport(v));
                            return {};
                        }},
            RecordField{"secrets", FieldRule::Defaulted,
                        [&](const JsonIn& v) {
                            return v.map(
                                [&](const std::string& key, const JsonIn& secret) -> Result<void> {
                                    out.secrets.emplace_back(key, TRY(secret.text()));
                                    return {};
                                });
                        }},
        };
        return in.record("struct ConnectorInput", fields);
    }));
    return out;
}

}  // namespace vellumora::mcp
