#pragma once
// The cloud voice's streaming socket protocol: the messages a reply is sent in (a text piece,
// the end of a context, a cancel) and the reading of what the service sends back. Pure and safe
// from any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tts/tts_preprocess.hpp"

namespace vellumora::tts {

// What every message of one reply shares; the fields are borrowed from the caller.
struct CartesiaWsContext {
    std::string_view voice_id;  // resolved with cartesia_voice_id
    std::string_view language;
    std::string_view context_id;
    VoiceParams params;
    std::uint32_t max_buffer_delay_ms = 0;
};

// The query of the socket's address: "?api_key={credential, percent-encoded}&cartesia_version=…".
[[nodiscard]] std::string cartesia_ws_query(std::string_view credential);

// One text piece: its emotion tag taken out and sent as the piece's emotion (none when the
// piece has none), the context's speed and volume.
[[nodiscard]] std::string cartesia_ws_text_message(const CartesiaWsContext& ctx, std::string_view text);
// The end of the context: an empty transcript, "continue" false, the context's own settings.
[[nodiscard]] std::string cartesia_ws_final_message(const CartesiaWsContext& ctx);
// {"cancel":true,"context_id":…}.
[[nodiscard]] std::string cartesia_ws_cancel_message(const CartesiaWsContext& ctx);

struct WsAudio {
    std::vector<float> samples;
};
struct WsDone {};
struct WsIgnore {};
struct WsError {
    std::string text;
};
using CartesiaWsEvent = std::variant<WsAudio, WsDone, WsIgnore, WsError>;

// One text message from the service; never fails (anything unexpected is WsIgnore).
[[nodiscard]] CartesiaWsEvent parse_cartesia_ws_message(const CartesiaWsContext& ctx, std::string_view text);

}  // namespace vellumora::tts
