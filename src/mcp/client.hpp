#pragma once
// Our client of the tool-server protocol: JSON-RPC 2.0 over a server's standard streams (one
// message per line) or over streamable HTTP (one POST per message, answered with JSON or with an
// event stream).
//
// Replies are matched to requests by id, so several callers can share one connection. Of the
// server's own requests `ping` is answered and every other one is refused with -32601 (this
// client offers no capabilities); notifications are ignored. When a server's output ends, every
// request still waiting fails at once with "the server closed its output", and so does every
// later one. A message (a line, an event, a reply body) over the limit closes the connection; a
// line of a server's output that is not JSON is skipped with a warning.
//
// Every wait has a limit, read on the limits' clock, so a silent server ends a request with
// "timed out after N s"; a request whose caller gives up is cancelled ("cancelled"): the server
// is told with "notifications/cancelled" and its reply, should it come, is dropped.
//
// All members may be called from any thread, also at once. Destroying the client of a child
// closes the child's input, gives it `stop_grace` to end, then kills its process group and waits
// for it; never destroy the last reference with a lock held that other work needs.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"

namespace vellumora::mcp {

// The protocol revision offered in the handshake.
inline constexpr std::string_view kProtocolRevision = "2025-11-25";

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

// Polled while a request waits; true gives the request up.
using Cancelled = std::function<bool()>;

struct ClientLimits {
    std::chrono::milliseconds handshake{30'000};
    std::chrono::milliseconds list_page{30'000};  // each "tools/list" request
    std::size_t max_pages = 100;
    std::size_t max_tools = 1000;
    std::chrono::milliseconds call{300'000};  // "tools/call"
    std::size_t max_message_bytes = 16u << 20;
    // How long a child may take to end once its input is closed, before its group is killed.
    std::chrono::milliseconds stop_grace{2'000};
    SteadyClock clock;  // empty: std::chrono::steady_clock::now
};

// "timed out after 30 s" ("after 1500 ms" for a limit that is not whole seconds).
[[nodiscard]] std::string timed_out_text(std::chrono::milliseconds limit);

class McpClient {
  public:
    virtual ~McpClient() = default;

    // Sends a request (`params` an object, or null for none) and waits at most `limit` for its
    // reply. The reply's `result`, or the failure: the transport's text, "server error {code}:
    // {message}" for an error reply, "timed out after N s", "cancelled".
    [[nodiscard]] virtual Result<nlohmann::json> request(std::string_view method,
                                                         const nlohmann::json& params,
                                                         std::chrono::milliseconds limit,
                                                         const Cancelled& cancelled = {}) = 0;
    // Sends a notification; fails only when it could not be sent.
    [[nodiscard]] virtual Result<void> notify(std::string_view method,
                                              const nlohmann::json& params) = 0;
    // True once the connection has ended for good (the server's output closed, a message over
    // the limit): every request fails from then on.
    [[nodiscard]] virtual bool is_closed() const = 0;
    // The child's process id; none over HTTP.
    [[nodiscard]] virtual std::optional<std::uint32_t> pid() const = 0;
    [[nodiscard]] virtual const ClientLimits& limits() const = 0;
    // The revision the server chose in the handshake (an HTTP client names it on later
    // requests).
    virtual void set_negotiated_revision(const std::string& revision) = 0;
};

// A child started with exactly `env` as its environment, its standard error on the program's
// own. Fails with the system's text when it cannot be started. `label` names the connection in
// warnings.
struct StdioServer {
    std::string program;  // a full path
    std::vector<std::string> args;
    std::vector<std::string> env;  // "NAME=value"
};
[[nodiscard]] Result<std::shared_ptr<McpClient>> start_stdio_client(const StdioServer& server,
                                                                    const ClientLimits& limits,
                                                                    std::string label);

// A streamable-HTTP endpoint; `headers` ("Name: value") go with every request. Redirects are not
// followed: a 3xx reply fails the request with "HTTP 302 Found". Nothing is sent until the first
// request.
struct HttpServer {
    std::string url;
    std::vector<std::string> headers;
};
[[nodiscard]] std::shared_ptr<McpClient> open_http_client(const HttpServer& server,
                                                          const ClientLimits& limits);

// The handshake: "initialize" offering kProtocolRevision and no capabilities, within the
// handshake limit, then "notifications/initialized".
[[nodiscard]] Result<void> initialize(McpClient& client);

// Every tool the server lists, following `nextCursor` page by page (each page within the page
// limit). Fails on the first failed page, or with "the server sent more than N pages" / "the
// server listed more than N tools", or "a page of tools/list has no `tools` list".
[[nodiscard]] Result<std::vector<nlohmann::json>> list_all_tools(McpClient& client);

// "tools/call" of `name`, with `arguments` when given, within the call limit. The reply's result.
[[nodiscard]] Result<nlohmann::json> call_tool(McpClient& client, const std::string& name,
                                               const nlohmann::json* arguments,
                                               const Cancelled& cancelled = {});

}  // namespace vellumora::mcp
