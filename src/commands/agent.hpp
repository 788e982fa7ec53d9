#pragma once
#include "app/command_registry.hpp"

namespace vellumora::commands {

// The tool permissions: tool_permissions_list (every tool with a stored level or counts) and
// tool_permissions_set (a tool's standing level, saved at once). The assistant's chats:
// claw_orchestrate (one orchestrate turn), claw_tool_decision (the learner's answer to a waiting
// approval), llm_agent_chat (the library chat) and llm_chat_stream (the streamed chat).
void register_agent_commands(CommandRegistry& r);

}  // namespace vellumora::commands
