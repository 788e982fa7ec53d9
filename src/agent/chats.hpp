#pragma once
// The three chats of the assistant: the orchestrate turn's preparation (temperature, provider,
// local server check, skill invocation, attached file, the orchestrate paragraph, skills section,
// connector tools and notices), the library chat (at most 8 rounds over the three library
// tools, answered in one piece) and the streaming chat (at most 3 requests, its reply sent piece
// by piece on "llm-stream-{id}").
//
// Blocking: they wait on the provider and the tools; run them on the blocking pool.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/records.hpp"
#include "agent/tool_context.hpp"
#include "agent/tool_defs.hpp"
#include "agent/tool_text.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "llm/chat_records.hpp"
#include "llm/llm_provider.hpp"

namespace vellumora::llm {
struct LlmState;
class StreamCancelRegistry;
}  // namespace vellumora::llm
namespace vellumora::mcp {
struct ExposedTool;
}
namespace vellumora::platform {
class CredentialStore;
}

namespace vellumora::agent {

class PendingApprovals;

inline constexpr std::string_view kServerUnreachable = "LLM server is not reachable.";
inline constexpr std::string_view kStreamServerUnreachable =
    "LLM server is not reachable. Try reopening the chat to restart it.";
inline constexpr std::size_t kConnectorToolLimit = 48;
inline constexpr std::size_t kLibraryChatRounds = 8;
inline constexpr std::size_t kStreamRequests = 3;
inline constexpr std::chrono::milliseconds kHealthWait{2000};
inline constexpr std::size_t kLibraryResultChars = 6'000;
// Argument texts past this are not parsed (the call then sees an empty object).
inline constexpr std::size_t kMaxLibraryArgumentBytes = 1u << 20;

// What the agent's commands share, registered as state by the agent area: the waiting
// approvals and the local model server's check (GET "/health", 2 s), which tests replace.
struct ChatServices {
    std::shared_ptr<PendingApprovals> approvals;
    std::function<bool(std::chrono::milliseconds)> local_server_reachable;
};

// The orchestrate paragraph (1,321 bytes) and the library chat's paragraph (865 bytes).
[[nodiscard]] std::string_view orchestrate_guidance();
[[nodiscard]] std::string_view library_search_guidance();

// The sampling temperature of the local model file, whatever provider is active; 0.6 without
// a file.
[[nodiscard]] float chat_temperature(llm::LlmState& state, const llm::ModelsFolder& models);
// Fails with `unreachable` when the provider is the local server and it does not answer.
[[nodiscard]] Result<void> check_local_server(const llm::ActiveProvider& provider,
                                              const ChatServices& services,
                                              std::string_view unreachable);

// The request messages: `system_text` after a leading "system" message's content and the
// attached file of the newest "user" message expanded.
[[nodiscard]] std::vector<llm::WireMessage> build_orchestrate_messages(
    std::vector<llm::ChatMessage> messages, std::string_view system_text);

struct ConnectorToolList {
    Json tools;                               // the built-in list, then at most 48 connector tools
    std::optional<std::string> limit_notice;  // when some were cut off
};
[[nodiscard]] ConnectorToolList connector_tool_definitions(
    Json built_in, const std::vector<mcp::ExposedTool>& exposed);

// Appends "\n\n" and the notices joined by "\n" to the first "system" message (anywhere).
void append_connector_notices(std::vector<llm::WireMessage>& messages,
                              const std::vector<std::string>& notices);

// The library chat's check of a call: "missing query", "missing name", "unknown tool: {name}".
[[nodiscard]] Result<void> library_tool_gate(std::string_view name, const Json& arguments);
// search_library, list_videos and use_skill through the executor; other names fail with
// "unknown tool: {name}".
[[nodiscard]] Result<std::string> run_library_tool(std::string_view name, const Json& arguments,
                                                   const ToolContext& context);

// The library chat's loop over `messages` (already with its paragraph and skills section).
[[nodiscard]] Result<AgentChatReply> run_library_chat(const llm::ActiveProvider& provider,
                                                      std::vector<llm::WireMessage> messages,
                                                      std::optional<Json> tools,
                                                      std::uint32_t max_tokens, float temperature,
                                                      const ToolContext& context);

// The library tools for the streaming chat: only when asked for, not for the local server,
// and when the model can call tools.
[[nodiscard]] std::optional<Json> stream_library_tools(const llm::ActiveProvider& provider,
                                                       bool library_tools);

struct StreamChatRequest {
    std::string request_id;
    std::vector<llm::ChatMessage> messages;
    std::optional<std::uint32_t> max_tokens;  // 1024 when absent
    std::optional<float> temperature;         // the provider's default when absent
    bool library_tools = false;
};

// One streaming chat, from registering its cancel flag to its closing payload; the error is the
// text also sent as the "error" payload.
[[nodiscard]] Result<void> run_chat_stream(App* app, platform::CredentialStore& secrets,
                                           const llm::ModelsFolder& models,
                                           llm::StreamCancelRegistry& streams,
                                           const ChatServices& services,
                                           skills::SkillsState* skills_state,
                                           const ToolContext& context, StreamChatRequest request);

}  // namespace vellumora::agent
