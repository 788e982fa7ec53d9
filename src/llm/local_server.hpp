#pragma once
// The local model server: an outside llama.cpp server program ("llama-server") that this program
// starts as its child on 127.0.0.1 port 8081 (local_server_port()) and that speaks the
// OpenAI-compatible protocol there. Finding the program, its exact command line, its log, the
// running test, stopping it (with servers of earlier runs of this program that were left on the
// port), its health probe and the display name of a model file.
//
// The sweep on stop only ends processes whose ids this program recorded when it started them,
// so a server the learner runs on the port is never touched.
//
// Blocking; safe from any thread (LlmState's locks order the starts and stops).

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "llm/config.hpp"
#include "llm/endpoints.hpp"
#include "llm/llm_state.hpp"

namespace vellumora::llm {

inline constexpr std::string_view kServerLogName = "vellumora_llama_server.log";

// "http://127.0.0.1:8081" (the port is local_server_port()).
[[nodiscard]] std::string local_server_url();
// The selection held in the state, else default_model_path. Not tested for existence.
[[nodiscard]] std::optional<std::string> current_model_path(LlmState& state,
                                                            const ModelsFolder& models);
// LLAMA_SERVER_BIN (when the path exists), "llama-server" beside the executable,
// /opt/homebrew/bin/llama-server, then what `which llama-server` prints.
[[nodiscard]] std::optional<std::filesystem::path> find_server_binary();
// The 23 arguments (and "--chat-template" "chatml" for a path holding "hermes").
[[nodiscard]] std::vector<std::string> server_arguments(const std::string& model_path,
                                                        std::uint32_t ctx_size);
// Starts the server unless one is held and still running (an ended one is reaped first).
// Errors: "llama-server engine not found (reinstall the app).", "Failed to start llama-server: ...".
[[nodiscard]] Result<void> spawn_server(LlmState& state, const std::string& model_path,
                                        std::uint32_t ctx_size);
// Ends the held server, then servers this program started earlier that still hold the port.
// Never fails.
void stop_server(LlmState& state);
// Whether a server is held and has not ended (an ended one stays held).
[[nodiscard]] bool server_is_running(LlmState& state);
// $XDG_RUNTIME_DIR/vellumora_llama_server.log, else the cache folder's.
[[nodiscard]] std::filesystem::path server_log_path();
// The log's last 8 lines joined with "\n"; "" when it cannot be read.
[[nodiscard]] std::string server_log_tail();
// "Qwen 3.5-9B" for "Qwen_Qwen3.5-9B-Q4_K_M.gguf" and the like; else the stem with "-" and "_"
// as blanks.
[[nodiscard]] std::string model_display_name(std::string_view file_name);
// GET /health of the local server answered 2xx within `timeout`.
[[nodiscard]] bool health_probe(std::chrono::milliseconds timeout);

// The waits of starting a server, which tests shorten or replace.
struct LocalServerTiming {
    std::chrono::milliseconds deadline{60'000};
    std::chrono::milliseconds poll_interval{500};
    std::chrono::milliseconds probe_timeout{2'000};
    std::function<std::chrono::steady_clock::time_point()> now{};  // empty: the steady clock
    std::function<void(std::chrono::milliseconds)> sleep{};        // empty: a real sleep
};
void set_local_server_timing(LocalServerTiming timing);
[[nodiscard]] LocalServerTiming local_server_timing();

}  // namespace vellumora::llm
