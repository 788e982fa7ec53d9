#pragma once
// What the agent's tool handlers reach: the program's states the built-in tools use, borrowed
// for one call. Every one is a seam the areas table requires, so a context is whole or it is not
// made; the states stay registered for the life of the program, beyond any turn.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vellumora {
class App;
struct AppState;
}  // namespace vellumora
namespace vellumora::search {
struct MemoryState;
}
namespace vellumora::skills {
struct SkillsState;
}
namespace vellumora::mcp {
struct McpState;
}
namespace vellumora::shell {
class MediaSessionState;
}

namespace vellumora::agent {

class ShellSandbox;

struct ToolContext {
    App& app;
    AppState& app_state;
    search::MemoryState& memory;
    skills::SkillsState& skills;
    mcp::McpState& mcp;
    shell::MediaSessionState& media;
    ShellSandbox& sandbox;
    // True once the turn was cancelled; long handlers give up at their next step. May be empty.
    std::function<bool()> cancelled;
    // The learner allowed this very call on its approval card (the turn sets it for each call);
    // false for a call that runs without asking.
    bool approved = false;
};

// The context of `app`'s registered states; aborts (the registry's text) when one is missing,
// which setup rules out.
[[nodiscard]] ToolContext tool_context(App& app);

// The open video as the front end last reported it.
struct OpenVideo {
    std::string title;
    std::int64_t video_id = 0;
};

// The video the player shows, or none.
[[nodiscard]] std::optional<OpenVideo> now_playing_video(const shell::MediaSessionState& media);

}  // namespace vellumora::agent
