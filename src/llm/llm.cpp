/*
 * Runs the local model server through its life (probe, spawn, wait, stop, switch) and sends
 * one-shot chats to whichever provider is active. Whether the server is up is judged by a health
 * probe, not by the held process, so a server that answers counts as running whoever started it.
 * Status checks and starts may overlap on the shared LlmState: a start raises a counter there
 * before spawning, and a check leaves the silent server alone while that counter is above zero.
 * Chats go through resolve_ready_provider first, which turns an unusable setup into a fixed text
 * that no_usable_model can recognise later.
 */
#include "llm/llm.hpp"

#include <algorithm>
#include <thread>

#include "core/files.hpp"
#include "core/json.hpp"
#include "core/json_writer.hpp"
#include "llm/chat.hpp"
#include "llm/config.hpp"
#include "llm/local_server.hpp"
#include "llm/reasoning.hpp"

namespace fs = std::filesystem;

namespace vellumora::llm {
namespace {

std::optional<std::string> display_name_of(const std::optional<std::string>& path) {
    if (!path) return std::nullopt;
    const fs::path p(*path);
    // A path ending in a separator, such as "models/", has no file name and so gives no display
    // name.
    if (!p.has_filename()) return std::nullopt;
    return model_display_name(path_text(p.filename()));
}

// Marks a start as waiting for its server while it lives.
class Starting {
  public:
    // A count rather than a flag, so that when two starts overlap, the end of the first does not
    // unmark the second.
    explicit Starting(LlmState& state) : state(state) {
        std::scoped_lock guard(state.starting_lock);
        ++state.starting;
    }
    ~Starting() {
        std::scoped_lock guard(state.starting_lock);
        --state.starting;
    }
    // A copy would lower the count a second time on destruction without having raised it.
    Starting(const Starting&) = delete;
    Starting& operator=(const Starting&) = delete;

  private:
    LlmState& state;
};

bool start_waiting(LlmState& state) {
    std::scoped_lock guard(state.starting_lock);
    return state.starting > 0;
}

}  // namespace

void write_json(JsonWriter& w, const LlmServerStatus& s) {
    w.begin_object();
    w.member("server_running", s.server_running);
    w.member("model_path", s.model_path);
    w.member("model_name", s.model_name);
    w.end_object();
}

void write_json(JsonWriter& w, const ChatReply& r) {
    w.begin_object();
    w.member("answer", r.answer);
    w.member("thinking", r.thinking);
    w.member("finish_reason", r.finish_reason);
    w.end_object();
}

void write_json(JsonWriter& w, const ProModeConfig& c) {
    w.begin_object();
    w.member("coach_temperature", f32_for_json(c.coach_temperature));
    w.member("coach_max_tokens", static_cast<std::int64_t>(c.coach_max_tokens));
    w.member("convert_temperature", f32_for_json(c.convert_temperature));
    w.member("convert_max_tokens", static_cast<std::int64_t>(c.convert_max_tokens));
    w.end_object();
}

LlmServerStatus llm_check_status(LlmState& state, const ModelsFolder& models) {
    const auto timing = local_server_timing();
    const bool healthy = health_probe(timing.probe_timeout);
    // A server still loading its model runs but does not answer yet; without the last condition a
    // status check during a start would kill it.
    if (!healthy && server_is_running(state) && !start_waiting(state)) stop_server(state);
    LlmServerStatus s;
    s.server_running = healthy;
    s.model_path = current_model_path(state, models);
    s.model_name = display_name_of(s.model_path);
    return s;
}

Result<LlmServerStatus> llm_start_server(LlmState& state, const ModelsFolder& models) {
    const auto timing = local_server_timing();
    const bool healthy = health_probe(timing.probe_timeout);
    const auto path = current_model_path(state, models);
    if (!path) return fail(kNoModelError);
    // Built before the wait, so the answer names the model chosen when the start began, even if
    // the choice changes meanwhile.
    LlmServerStatus up{true, path, display_name_of(path).value_or("")};
    if (healthy) return up;
    // Marked before the child exists, so that a status check in between never ends it.
    const Starting waiting(state);
    TRY(spawn_server(state, *path, 8192));

    // The clock and the sleep can both be replaced through the timing record; the steady clock is
    // the default because changes to the system time do not move it.
    auto now = [&] { return timing.now ? timing.now() : std::chrono::steady_clock::now(); };
    const auto deadline = now() + timing.deadline;
    for (;;) {
        // Tested before each probe, so a probe begun just ahead of the deadline may still succeed
        // after it.
        if (now() >= deadline) {
            stop_server(state);
            return fail("llama-server failed to start within 60 seconds.\n" + server_log_tail());
        }
        if (health_probe(timing.probe_timeout)) return up;
        if (timing.sleep) {
            timing.sleep(timing.poll_interval);
        } else {
            std::this_thread::sleep_for(timing.poll_interval);
        }
    }
}

void llm_stop_server(LlmState& state) { stop_server(state); }

Result<LlmServerStatus> llm_switch_model(LlmState& state, const std::string& model_path) {
    if (!path_exists(model_path)) return fail("Model file not found: " + model_path);
    stop_server(state);
    // The file is written before the state in memory: if the write fails, the old selection stays
    // in both, though the server is already stopped. A missing model file is refused earlier and
    // leaves the server running.
    if (auto saved = write_file_atomically(selected_model_file(), model_path, Durability::Plain);
        !saved) {
        return fail("Failed to save model selection: " + saved.error().text());
    }
    {
        std::scoped_lock guard(state.selected_lock);
        state.selected_model = model_path;
    }
    return LlmServerStatus{false, model_path, display_name_of(model_path).value_or("")};
}

ProModeConfig llm_pro_mode_config(LlmState& state, const ModelsFolder& models) {
    // Without a model the empty path goes through the same lookups, so the front end still gets
    // usable settings.
    const std::string m = current_model_path(state, models).value_or("");
    const float t = local_model_temperature(m);
    const bool r = is_reasoning_family(m);
    ProModeConfig c;
    c.coach_temperature = t;
    c.coach_max_tokens = r ? 1024 : 400;
    // Conversion runs 0.2 cooler than coaching but not below 0.1: 0.7 gives 0.5, while 0.2 would
    // give 0 and is raised to 0.1.
    c.convert_temperature = std::max(t - 0.2f, 0.1f);
    c.convert_max_tokens = r ? 2048 : 1500;
    return c;
}

Result<ActiveProvider> resolve_ready_provider(platform::CredentialStore& secrets,
                                              const ModelsFolder& models) {
    ActiveProvider provider = TRY(resolve_active_provider(secrets, models));
    // Only the local server at its default address is probed; a custom base URL or a cloud
    // provider passes through untested, and its failures show up in the request itself.
    if (provider.kind == ProviderKind::Local &&
        provider.base_url == default_base_url(ProviderKind::Local) &&
        !health_probe(local_server_timing().probe_timeout)) {
        // "local" stands for no model file at all.
        return fail(provider.model == "local" ? kNoModelSetUp : kServerNotReachable);
    }
    return provider;
}

bool no_usable_model(std::string_view error) {
    // Compares message texts, so the prefixes must stay in step with the wording in
    // resolve_active_provider. Credential store errors do not match unless their text happens to
    // begin the same way.
    return error == kNoModelSetUp || error == kServerNotReachable ||
           error.starts_with("No API key set for ") ||
           error.starts_with("No model selected for ") || error.starts_with("unknown provider: ");
}

Result<ChatReply> llm_chat(platform::CredentialStore& secrets, const ModelsFolder& models,
                           std::vector<ChatMessage> messages,
                           std::optional<std::uint32_t> max_tokens,
                           std::optional<float> temperature, const ChatLimits& limits) {
    const ActiveProvider provider = TRY(resolve_ready_provider(secrets, models));
    ChatRequestOptions options;
    options.max_tokens = max_tokens.value_or(512);
    options.temperature = temperature.value_or(default_temperature(provider));
    options.limits = limits;
    const auto reply =
        TRY(chat_completion(provider, chat_messages_from_pairs(std::move(messages)), options));
    // Checked before the reasoning is split off, so a reply holding nothing but reasoning is not
    // refused here.
    if (!reply.content || reply.content->empty()) return fail("Empty response from server");
    auto split = strip_think_blocks(provider, *reply.content);
    return ChatReply{std::move(split.answer), std::move(split.thinking), reply.finish_reason};
}

}  // namespace vellumora::llm
