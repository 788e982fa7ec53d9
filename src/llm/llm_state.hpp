#pragma once
// The language-model area's shared state objects, registered by its install step: the local
// model server (LlmState) and the model downloads that are running (ModelDownloadState).

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/http_client.hpp"
#include "core/process.hpp"
#include "llm/chat_request.hpp"

namespace vellumora::llm {

// The local model server child and its model. Each member has its own lock; spawn and stop hold
// `server_lock` for their whole run, and take `ctx_lock` only while holding it (that order).
struct LlmState {
    LlmState() = default;
    LlmState(const LlmState&) = delete;
    LlmState& operator=(const LlmState&) = delete;
    // Stops the server, so that it ends with the program.
    ~LlmState();

    std::mutex selected_lock;
    std::optional<std::string> selected_model;  // the learner's choice (llm_switch_model)

    std::mutex server_lock;
    std::optional<ChildProcess> server;

    std::mutex ctx_lock;
    std::uint32_t ctx_size = 8192;

    // llm_start_server calls that are waiting for their server to answer; while one waits,
    // llm_check_status leaves the server alone.
    std::mutex starting_lock;
    int starting = 0;

    // The limits of the llm_chat command's exchanges (tests shorten them before they call it).
    ChatLimits chat_limits{};
};

// An LlmState with the saved model choice (read_selected_model) and no server.
[[nodiscard]] std::shared_ptr<LlmState> new_llm_state();

// The running model downloads by model id, each with its cancel flag.
struct ModelDownloadState {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<AbortSignal>> downloads;
};

}  // namespace vellumora::llm
