#pragma once
// The definitions by which the agent's tools are offered to the model: the sixteen orchestrate
// tools, the agent list (those and the four schedule tools the scheduled-jobs area lends through
// LoopTools), and the library chats' three tools. Written as JSON values, so their keys come out
// in byte order ("function" before "type").
//
// Pure; every call builds fresh values.

#include <string_view>

#include "core/json.hpp"

namespace vellumora::agent {

class LoopTools;

// {"function":{"description","name","parameters"},"type":"function"}: one tool as the model is
// offered it. The scheduled jobs' tools are written with it too.
[[nodiscard]] Json tool_definition(std::string_view name, std::string_view description,
                                   Json parameters);

[[nodiscard]] Json use_skill_definition();
[[nodiscard]] Json orchestrate_tool_definitions();
// The orchestrate list followed by `loop_tools`' schedule definitions (none without it).
[[nodiscard]] Json agent_tool_definitions(const LoopTools* loop_tools);
// search_library, list_videos, use_skill, as the library chat and the streaming chat offer them.
[[nodiscard]] Json library_tool_definitions();

}  // namespace vellumora::agent
