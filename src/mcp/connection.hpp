#pragma once
// Opening a connector's connection: the child started over its standard streams or the HTTP
// endpoint reached, the handshake done, and the connection kept in McpState's live-connection
// map so that later calls reuse it. Also the rules shared with the connector commands and the
// plug-ins: the command looked up on the cached search path, the environment variables a
// connector may set, and the one header that carries an HTTP connector's token.
//
// A child gets exactly this environment: PATH (the cached search path), HOME, USER, LOGNAME,
// LANG, LC_*, TZ and TMPDIR when the program has them, and its env keys from its secrets; no
// other variable of the program (its ".env" keys, the session bus that serves every secret). It
// leads a process group of its own, its standard error goes to the program's own, and closing the
// connection ends the group.
//
// An HTTP token goes only over https or to this computer's loopback addresses; redirects are
// never followed; header values are never logged.
//
// ensure_connection and connect_server block (a child starts, a handshake runs: at most the
// handshake limit); call them from runtime workers. Safe from any thread.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "mcp/state.hpp"

namespace vellumora::mcp {

// The connector's live connection, reused when one is registered and its server has not gone
// (its use stamped), else opened and registered. Errors: "unknown connector: {id}" (not recorded),
// connect_server's texts (recorded as the connector's last error; a success clears it),
// "connectors are shut down" once the exit has ended them.
[[nodiscard]] Result<std::shared_ptr<McpClient>> ensure_connection(McpState& state,
                                                                   std::string_view id);

struct Connected {
    std::shared_ptr<McpClient> client;
    std::optional<std::uint32_t> pid;  // the child's, none over HTTP
};

// Opens a connection to the connector's server without touching the map. Errors: "env key
// refused: {validate_env_key's text}" (a connector saved before the rule refused one of its
// names), "command not found: {command}", "spawn failed: {system text}", "handshake failed:
// {client text}" (stdio);
// build_header_map's texts, "connect failed: the token is sent only over https or to this
// computer", "connect failed: {client text}" (HTTP).
[[nodiscard]] Result<Connected> connect_server(const McpState& state, const ConnectorConfig& config,
                                               const std::map<std::string, std::string>& secrets);

// The program a connector's command names, on the cached search path (core/programs'
// find_in_path).
[[nodiscard]] std::optional<std::filesystem::path> resolve_on_path(const McpState& state,
                                                                   std::string_view command);

// The first name that may not be a connector's environment variable, as its error text: a name
// that is not letters, digits and "_" starting with a letter or "_" ("\"1ABC\" is not a valid
// environment variable name. ..."), one that decides which servers a program trusts over TLS
// (SSL_CERT_FILE, NODE_EXTRA_CA_CERTS, ...: "SSL_CERT_FILE decides which servers a program
// trusts over TLS, ... Credentials only."), or one that changes what code a program loads or
// which commands it runs (PATH, LD_*, NODE_OPTIONS, DOTNET_STARTUP_HOOKS, PROMPT_COMMAND, ...:
// "Path controls what code a program loads, ... Credentials only."). Names are compared in
// upper case.
[[nodiscard]] Result<void> validate_env_key(std::span<const std::string> names);

// The header that carries a token: its name trimmed and lower-cased. Errors: "invalid header
// name \"{name}\": invalid HTTP header name", "invalid header value for \"{name}\": failed to
// parse header value" (a control character or DEL; the value is not trimmed).
struct HeaderEntry {
    std::string name;
    std::string value;
};
[[nodiscard]] Result<HeaderEntry> build_header_map(std::string_view name, std::string_view value);

// The environment of a connector's child (see the top); env keys that fail validate_env_key are
// dropped with the warning "connector {id}: dropping env key — {text}" (connect_server refuses
// such a connector before its child is made).
[[nodiscard]] std::vector<std::string> child_environment(
    const McpState& state, const ConnectorConfig& config,
    const std::map<std::string, std::string>& secrets);

// True for an https URL, or an http one to "localhost" or a loopback address.
[[nodiscard]] bool token_may_travel(std::string_view url);

}  // namespace vellumora::mcp
