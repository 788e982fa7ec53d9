#pragma once
// The states an agent tool context borrows, owned by a test: empty ones (an unopened database
// pool, no connectors, no skills, nothing playing) beside a headless App, for tests that run a
// tool or a turn without the whole host.

#include <filesystem>
#include <memory>

#include "agent/shell_tool.hpp"
#include "agent/tool_context.hpp"
#include "app/app.hpp"
#include "app/app_state.hpp"
#include "mcp/state.hpp"
#include "search/memory.hpp"
#include "shell/media_session.hpp"
#include "skills/skills.hpp"

namespace vellumora::testing {

struct ToolStates {
    // `folder` receives the empty connectors folder.
    ToolStates(App& app, const std::filesystem::path& folder)
        : app(app), connectors(mcp::load_mcp_state(folder / "connectors-none")) {}

    // The context over these states, with `other` in place of the empty connectors.
    [[nodiscard]] agent::ToolContext context(mcp::McpState* other = nullptr) {
        return agent::ToolContext{app,   app_state, memory, skills, other ? *other : *connectors,
                                  media, sandbox,   {}};
    }

    App& app;
    AppState app_state;
    search::MemoryState memory;
    skills::SkillsState skills;
    std::shared_ptr<mcp::McpState> connectors;
    shell::MediaSessionState media;
    agent::ShellSandbox sandbox{[] { return agent::probe_shell_sandbox({}); }};
};

}  // namespace vellumora::testing
