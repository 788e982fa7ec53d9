#pragma once
// The cloud voice's side of a voice turn: the session's streaming socket, shared under one lock
// by the turn's keep-alive and the reply's speech loop; the keep-alive that pings it before each
// reply and reconnects it when it has gone stale; and the loop that speaks one reply through one
// context of it, sentence by sentence, handing the audio to the reply's playback thread.
//
// The credential and the socket's address never reach a log, an event or an error text.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tts/cartesia_socket.hpp"
#include "tts/tts_preprocess.hpp"
#include "voice/channel.hpp"

namespace vellumora::cloud {
class CloudState;
}

namespace vellumora::voice {

// The session's connection and the kind of credential it was opened with.
struct CloudVoiceLink {
    std::mutex lock;
    std::unique_ptr<tts::CartesiaSocket> socket;
    // A reply ended with its context still open at the service (interrupted, or failed): its
    // audio may still be on the way, and binary frames carry no context id, so the next reply
    // must not read this socket.
    bool unfinished_context = false;
    std::optional<std::string> static_key;    // set: reconnect with it, else with a fresh token
    std::optional<std::string> access_token;  // the learner's, buys the service token
    std::shared_ptr<cloud::CloudState> cloud;  // holds the service token; never null
};

// Opens the link with a service token (proxy) or the static key. Errors: the token's or the
// connection's own text.
[[nodiscard]] Result<std::shared_ptr<CloudVoiceLink>> open_cloud_voice(
    std::shared_ptr<cloud::CloudState> cloud, bool use_proxy_token,
    std::optional<std::string> static_key, std::optional<std::string> access_token);

// Pings the socket; when that fails, writes "[cartesia_ws] ping failed — reconnecting" and opens
// a new one with the same kind of credential (a new token from the proxy, never the cached one).
// After an unfinished context a socket that still answers is closed and replaced as well
// ("[cartesia_ws] reconnecting after an unfinished reply"; the proxy's token may be the cached
// one), so nothing of the old reply reaches the next. Answers none, or the error text of the token
// or the connection.
[[nodiscard]] std::optional<std::string> cartesia_ws_keepalive(CloudVoiceLink& link);

// Sends the socket a close message and lets it go.
void close_cloud_voice(CloudVoiceLink& link);

// The generation settings of one reply: the session's speed and volume when they are sent,
// otherwise the hints of the reply's clean-up (speed clamped to 0.6..1.5), otherwise none.
[[nodiscard]] tts::VoiceParams cloud_reply_params(std::optional<float> session_speed,
                                                  std::optional<float> session_volume,
                                                  const std::optional<tts::VoiceParams>& hints);

struct CloudReplySettings {
    std::string voice_id;
    std::string language;
    std::uint32_t buffer_delay_ms = 200;
    tts::VoiceParams params;
};

// The loop's waits: how often it looks at the interrupt, and how long an open context may go
// without any frame from the service.
struct CloudLoopWaits {
    std::chrono::milliseconds tick{100};
    std::chrono::milliseconds silence{30'000};
};

struct CloudLoopEnd {
    enum class Kind { Done, Interrupted, Failed };
    Kind kind = Kind::Done;
    std::uint64_t chars_sent = 0;  // characters of the sentences sent
    std::string error;             // Failed only
    bool context_open = false;     // the loop ended before the service finished the context
};

// Speaks one reply through a fresh context. Sentences come from `sentences` until it closes;
// blank ones are skipped. Audio goes to `blocks` without ever waiting; `blocks` is closed when
// the loop ends, however it ends. `interrupt` ends it within a tick: nothing is sent when no
// context was opened, otherwise one cancel. Errors: "Cartesia WS closed by server", "Cartesia WS
// closed unexpectedly", "Cartesia WS read: …" (among them "timed out" after `silence`), the send
// errors and the service's own error text. The socket is left open.
[[nodiscard]] CloudLoopEnd cartesia_speech_loop(tts::CartesiaSocket& socket, Channel<std::string>& sentences,
                                                Channel<std::vector<float>>& blocks,
                                                const std::atomic<bool>& interrupt,
                                                const CloudReplySettings& settings, CloudLoopWaits waits = {});

// cartesia_speech_loop on the link's socket under its lock, marking the link when the reply left
// its context open. Without a socket: Failed with "Cartesia WS closed unexpectedly" (`blocks`
// closed).
[[nodiscard]] CloudLoopEnd speak_on_link(CloudVoiceLink& link, Channel<std::string>& sentences,
                                         Channel<std::vector<float>>& blocks,
                                         const std::atomic<bool>& interrupt,
                                         const CloudReplySettings& settings,
                                         CloudLoopWaits waits = {});

}  // namespace vellumora::voice
