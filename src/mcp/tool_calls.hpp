#pragma once
// The connector side of the assistant's tool use: which connector tools are offered and under
// which names, one call with "tools/call" turned into one text, the errors that mean the server
// no longer knows a tool, and the user's lasting permission for a connector tool.
//
// A tool is offered while its connector is enabled, its last connection attempt did not fail,
// it has a catalogue and the tool is not switched off; everything is read afresh from McpState
// at each call. Lists handed out are copies. exposed_tools, find_exposed_tool,
// is_always_allowed, add_always_allow, remove_always_allow and catalogued_tool take the state lock
// briefly (the grants' changes also the writer lock, across their file write); the calls wait on
// the server and hold no lock. Safe from any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "mcp/state.hpp"

namespace vellumora::mcp {

// The most of a tool result's text handed on; the rest is cut at a character's start and noted
// with "\n[truncated: {n} bytes in all]".
inline constexpr std::size_t kMaxToolResultBytes = 1u << 20;

struct ExposedTool {
    std::string server_id;
    std::string exposed_name;
    std::string tool_name;
    std::string description;
    Json input_schema;
    std::optional<bool> read_only_hint;
    std::optional<bool> destructive_hint;
};

// In the order of "servers.json", then of each server's listing.
[[nodiscard]] std::vector<ExposedTool> exposed_tools(McpState& state);
// The offered tool of that exposed name (byte for byte), or none.
[[nodiscard]] std::optional<ExposedTool> find_exposed_tool(McpState& state,
                                                           std::string_view exposed_name);

// One call of tool `tool_name` at connector `id`: `arguments` go along when they are an object.
// The success is the result's text (tool_result_text, capped); the error is ensure_connection's
// text, "tools/call failed: {client text}" (a silent server: "... timed out after 300 s"; a
// caller that gave up: "... cancelled"), or the result's text when the server marked it an
// error. Records nothing in McpState.
[[nodiscard]] Result<std::string> call_connector_tool(McpState& state, std::string_view id,
                                                      const std::string& tool_name,
                                                      const Json& arguments,
                                                      const Cancelled& cancelled = {});

// The assistant's road: call_connector_tool, and when it fails with a missing-tool error, one
// refresh of the connector's catalogue and one more call, whose outcome stands (a failed refresh
// gives the refresh's text).
[[nodiscard]] Result<std::string> run_connector_tool(McpState& state, std::string_view id,
                                                     const std::string& tool_name,
                                                     const Json& arguments,
                                                     const Cancelled& cancelled = {});

// Text blocks as they are, any other block as "[non-text content: non-text]", joined with "\n";
// "(tool returned no content)" for none.
[[nodiscard]] std::string tool_result_text(const Json& content);

// True when the lower-cased text holds "unknown tool" or "tool not found".
[[nodiscard]] bool is_tool_missing_error(std::string_view text);

[[nodiscard]] bool is_always_allowed(McpState& state, std::string_view id,
                                     std::string_view tool_name);
// Adds the grant (making a disabled state entry when there is none) and writes "state.json";
// the grant stays in memory when the write fails.
[[nodiscard]] Result<void> add_always_allow(McpState& state, std::string_view id,
                                            std::string_view tool_name);
// Takes the grant back and writes "state.json"; nothing is written when there was none.
[[nodiscard]] Result<void> remove_always_allow(McpState& state, std::string_view id,
                                               std::string_view tool_name);

struct CataloguedTool {
    std::string server_id;
    std::string tool_name;
};
// The tool of that exposed name in any connector's catalogue, offered or not (a switched-off
// connector's tools keep their grants); the first in the order of "servers.json".
[[nodiscard]] std::optional<CataloguedTool> catalogued_tool(McpState& state,
                                                            std::string_view exposed_name);

}  // namespace vellumora::mcp
