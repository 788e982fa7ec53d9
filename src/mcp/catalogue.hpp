#pragma once
// A connector's tool catalogue: its server's tools as listed with "tools/list", each under a
// unique exposed name, stamped with the time of the listing, stored in the connectors folder and
// in McpState by save_catalog.
//
// Exposed names are made here only: "mcp__" + the connector's id + "__" + the tool's name with
// every character but ASCII letters, digits, "-" and "_" turned into "_", cut to kMaxExposedName
// characters, and made unique within the listing with "_1", "_2", ... (the name cut again to make
// room). The first of a clash keeps the plain name.
//
// refresh_connector_tools and list_connector_tools wait on the server (each page at most the
// page limit, at most max_pages pages and max_tools tools); the rest is pure.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "mcp/state.hpp"

namespace vellumora::mcp {

inline constexpr std::size_t kMaxExposedName = 64;

// One tool as the server listed it.
struct ListedTool {
    std::string name;
    std::optional<std::string> description;
    Json input_schema = Json::object();
    std::optional<bool> read_only_hint;
    std::optional<bool> destructive_hint;
};

// Closes the connector's connection, opens a new one, lists the tools and saves the catalogue
// (under the writer and state locks). The number of tools, or: ensure_connection's text,
// "tools/list failed: {text}", save_catalog's text. A failure leaves the old catalogue as it was;
// the new connection stays registered.
[[nodiscard]] Result<std::size_t> refresh_connector_tools(McpState& state, std::string_view id);

// Every tool of the server behind `client`, in listing order, named for `server_part`. Errors
// read "tools/list failed: {text}".
[[nodiscard]] Result<std::vector<ToolSnapshot>> list_connector_tools(McpClient& client,
                                                                     std::string_view server_part);

// One listed tool from the server's JSON: the name (a text, required), the description, the
// input schema (an object; {} when absent), the two hints of its annotations.
[[nodiscard]] Result<ListedTool> read_listed_tool(const Json& tool);

[[nodiscard]] std::vector<ToolSnapshot> build_tool_snapshots(std::string_view server_part,
                                                             const std::vector<ListedTool>& tools);
[[nodiscard]] std::vector<std::string> exposed_tool_names(std::string_view server_part,
                                                          const std::vector<std::string>& names);

// RFC 3339 in UTC with "+00:00": seconds, then 3, 6 or 9 fraction digits (the fewest that show
// every non-zero digit; none for a whole second).
[[nodiscard]] std::string rfc3339_utc(std::chrono::system_clock::time_point t);

}  // namespace vellumora::mcp
