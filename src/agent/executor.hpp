#pragma once
// The tool executor: one tool call of the agent, after the guard (and, where needed, the user)
// let it through. A built-in name reads its argument record and runs its handler; any other
// name is looked up among the connectors' exposed tools and called through its connector (one
// catalogue refresh and one retry when the server no longer knows the tool). Every outcome is a
// success text or a failure text.
//
// Blocking: handlers wait on the network, child processes and the file system; it runs on the
// calling turn's task, which awaits it before its next call. Keeps no state between calls.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "agent/tool_context.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace vellumora::agent {

// The built-in names: "bash", "read_file", "write_file", "web_search", "web_fetch",
// "web_crawl", "search_library", "list_videos", "find_in_video", "get_transcript", "play_at",
// "set_sections", "use_skill", "save_skill", "update_skill" (byte for byte).
[[nodiscard]] bool is_builtin_tool(std::string_view name);

// The call's outcome. Unknown names fail with "unknown tool: {name}".
[[nodiscard]] Result<std::string> execute_tool(std::string_view name, const Json& arguments,
                                               const ToolContext& context);

// play_at without holding the caller's thread: the outcome when the call ended at once (refused;
// `done` dropped unrun), else none, and `done` runs once with the answer or when the player's
// wait gives up.
[[nodiscard]] std::optional<Result<std::string>> start_play_at(
    const Json& arguments, const ToolContext& context,
    std::move_only_function<void(Result<std::string>)> done);

// Sends `payload` (keys in byte order) on `event`. An event name holding anything but letters,
// digits, "-", "/", ":" and "_" fails with "invalid event name: {name}" and sends nothing.
[[nodiscard]] Result<void> emit_agent_event(App& app, std::string_view event, const Json& payload);

}  // namespace vellumora::agent
