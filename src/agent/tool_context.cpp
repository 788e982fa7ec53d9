/*
 * Gathers references to the app's registered states for the tool handlers, and reads which video
 * is open.
 */
#include "agent/tool_context.hpp"

#include "agent/shell_tool.hpp"
#include "app/app.hpp"
#include "app/app_state.hpp"
#include "mcp/state.hpp"
#include "search/memory.hpp"
#include "shell/media_session.hpp"
#include "skills/skills.hpp"

namespace vellumora::agent {

// The initializers must follow ToolContext's member order. The trailing {} leaves `cancelled`
// empty and `approved` keeps its default of false; a caller that needs either sets it afterwards.
ToolContext tool_context(App& app) {
    return ToolContext{app,
                       app.state<AppState>(),
                       app.state<search::MemoryState>(),
                       app.state<skills::SkillsState>(),
                       app.state<mcp::McpState>(),
                       app.state<shell::MediaSessionState>(),
                       app.state<ShellSandbox>(),
                       {}};
}

std::optional<OpenVideo> now_playing_video(const shell::MediaSessionState& media) {
    auto open = media.now_open();
    if (!open) return std::nullopt;
    return OpenVideo{std::move(open->first), open->second};
}

}  // namespace vellumora::agent
