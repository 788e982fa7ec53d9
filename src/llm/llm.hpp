#pragma once
// The bodies of the local-model commands and of the one-shot chat: checking, starting, stopping
// and switching the local model server, its sampling settings for the front end, and a chat
// with whichever provider is active. Their results with their JSON forms.
//
// Blocking (they run as tasks of the runtime); safe from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "llm/chat_records.hpp"
#include "llm/llm_provider.hpp"
#include "llm/llm_state.hpp"

namespace vellumora {
class JsonWriter;
}
namespace vellumora::platform {
class CredentialStore;
}

namespace vellumora::llm {

struct LlmServerStatus {
    bool server_running = false;
    std::optional<std::string> model_path;
    std::optional<std::string> model_name;
};

struct ChatReply {
    std::string answer;
    std::optional<std::string> thinking;
    std::string finish_reason;
};

struct ProModeConfig {
    float coach_temperature = 0.7f;
    std::uint32_t coach_max_tokens = 400;
    float convert_temperature = 0.5f;
    std::uint32_t convert_max_tokens = 1500;
};

void write_json(JsonWriter& w, const LlmServerStatus& s);
void write_json(JsonWriter& w, const ChatReply& r);
void write_json(JsonWriter& w, const ProModeConfig& c);

inline constexpr const char* kNoModelError =
    "no-model: No GGUF model found in ~/models/. Run scripts/download_model.sh";

// Probes the server; a held server that does not answer is stopped, unless a start is still
// waiting for it.
[[nodiscard]] LlmServerStatus llm_check_status(LlmState& state, const ModelsFolder& models);
// Starts the server for the current model unless one answers already, and waits up to the
// deadline for it to answer; then "llama-server failed to start within 60 seconds.\n" and the
// log's last lines.
[[nodiscard]] Result<LlmServerStatus> llm_start_server(LlmState& state, const ModelsFolder& models);
void llm_stop_server(LlmState& state);
// Stops the server and saves the choice ("Model file not found: ...", "Failed to save model
// selection: ..."); the server is not started again.
[[nodiscard]] Result<LlmServerStatus> llm_switch_model(LlmState& state,
                                                       const std::string& model_path);
[[nodiscard]] ProModeConfig llm_pro_mode_config(LlmState& state, const ModelsFolder& models);
// The active provider for a request made now. With the local model server at its default
// address and nothing answering there, fails at once rather than after the request's repeats
// time out: with kNoModelSetUp when no local model file exists either, else with
// kServerNotReachable.
inline constexpr const char* kServerNotReachable =
    "LLM server is not reachable. Try reopening the chat to restart it.";
inline constexpr const char* kNoModelSetUp =
    "No language model is set up: no local model server is running and no cloud provider is "
    "chosen. Download a chat model or choose a provider in Settings \u2192 AI.";
[[nodiscard]] Result<ActiveProvider> resolve_ready_provider(platform::CredentialStore& secrets,
                                                            const ModelsFolder& models);
// Whether `error` is one of resolve_ready_provider's refusals for want of a usable model (no
// provider chosen, a chosen provider without its key or model, no local model or its server not
// running), which lasts until the learner sets one up, rather than a failure of the call.
[[nodiscard]] bool no_usable_model(std::string_view error);

// One non-streamed chat with the active provider (512 tokens and the model's default
// temperature unless given); the reasoning of a local model comes apart.
[[nodiscard]] Result<ChatReply> llm_chat(platform::CredentialStore& secrets,
                                         const ModelsFolder& models,
                                         std::vector<ChatMessage> messages,
                                         std::optional<std::uint32_t> max_tokens,
                                         std::optional<float> temperature,
                                         const ChatLimits& limits = {});

}  // namespace vellumora::llm
