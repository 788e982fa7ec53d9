#pragma once
// The live voice session: voice_session_start checks and normalises its arguments, marks the
// session running and starts one session thread, which prepares recognition and the voice and
// then repeats the turn cycle (listen, transcribe, ask the model, speak, record) until the
// learner stops. Every change of phase goes to the page as "voice:state".
//
// One session at a time per program; the area's stop ends a running one (stop and interrupt
// raised, the model stream cancelled) and joins its thread, so no thread outlives the program.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/result.hpp"
#include "llm/chat_records.hpp"
#include "voice/cloud_speech.hpp"
#include "voice/voice_chat_state.hpp"

namespace vellumora {
class App;
class AbortSignal;
}  // namespace vellumora

namespace vellumora::voice {

inline constexpr std::string_view kSessionAlreadyActive = "Voice session already active";

// The arguments as the page sends them (absent ones empty).
struct VoiceSessionArgs {
    std::string system_prompt;
    std::vector<llm::ChatMessage> initial_messages;
    std::optional<std::uint32_t> max_tokens;
    std::optional<std::uint64_t> voice_index;
    std::optional<float> speed;
    std::optional<float> volume;
    std::optional<std::string> tts_engine;
    std::optional<std::string> cartesia_voice_id;
    std::optional<bool> stream_llm;
    std::optional<std::uint32_t> buffer_delay_ms;
    std::optional<bool> save_turns;
    std::optional<std::string> access_token;
    std::optional<std::string> end_of_turn;
};

// What the session works with, after normalisation.
struct VoiceSessionParams {
    std::string system_prompt;
    std::vector<llm::WireMessage> history;
    std::uint32_t max_tokens = 256;
    std::uint64_t voice_index = 0;
    float speed = 1.0f;        // 0.5 .. 2.0
    float volume = 1.0f;       // 0.1 .. 3.0
    bool cloud_voice = false;  // only "cartesia"
    std::string cartesia_voice_id;
    bool stream_llm = false;
    std::uint32_t buffer_delay_ms = 200;  // 50 .. 1000
    bool save_turns = false;
    std::optional<std::string> access_token;
    std::uint8_t silence_frames = 50;  // "quick" 30, "patient" 83
    // The cloud voice's speed (0.6 .. 1.5) and volume (0.5 .. 2.0), none when within 0.01 of 1.
    std::optional<float> cloud_speed;
    std::optional<float> cloud_volume;
};

[[nodiscard]] std::uint8_t silence_frames_for(const std::optional<std::string>& end_of_turn);
[[nodiscard]] VoiceSessionParams normalize_session_args(VoiceSessionArgs args);

// The waits of the loop, shortened by tests.
struct SessionWaits {
    std::chrono::milliseconds after_record_error{300};
    std::chrono::milliseconds prefill{30'000};
};

// The session thread and the cancel flag of its running model stream. Registered by the area.
class VoiceSessionRunner {
  public:
    ~VoiceSessionRunner();
    // Joins the previous (finished) thread, then starts `body` on a new one.
    void launch(std::move_only_function<void()> body);
    // The flag a model stream of the session watches; raised by cancel_stream.
    void set_stream(std::shared_ptr<AbortSignal> flag);
    void cancel_stream();
    // True when no session thread is left running within `limit`.
    bool wait_finished(std::chrono::milliseconds limit);
    void join();

    SessionWaits waits;
    CloudLoopWaits cloud_waits;

  private:
    std::mutex lock;
    std::condition_variable cv;
    std::thread worker;
    bool finished = true;
    std::shared_ptr<AbortSignal> stream;
};

// The command: null once the session thread runs. Errors: "Voice session already active", the
// cloud voice's missing credentials.
[[nodiscard]] Result<void> voice_session_start(App& app, VoiceSessionArgs args);

// The area's exit: stop and interrupt raised, the model stream cancelled, up to 2 s for the
// session to end, then its thread joined.
void stop_voice_session_at_exit(App& app);

}  // namespace vellumora::voice
