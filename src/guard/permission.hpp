#pragma once
// The learner's standing permission levels for a tool, and which of the program's own tools ask
// before each call while their level is ask_before. The permission store (agent/tool_permissions)
// keeps a level per tool; the guard's "permission" inspector reads the level the caller hands it.
//
// Pure; safe from any thread.

#include <string_view>

namespace vellumora::guard {

enum class PermissionLevel { AskBefore, AlwaysAllow, NeverAllow };

// "bash", "web_fetch", "web_crawl", "read_file", "write_file", "save_skill", "update_skill",
// "set_sections", "create_schedule", "pause_schedule", "delete_schedule".
[[nodiscard]] bool builtin_needs_approval(std::string_view tool);

}  // namespace vellumora::guard
