#pragma once
// The cloud voice's streaming socket: a WebSocket over TLS (system certificate authorities,
// server name sent and checked) to "{base}/tts/websocket?api_key=…&cartesia_version=…".
//
// The address is built in; development and test builds (or VELLUMORA_DEV=1) read
// CARTESIA_WS_BASE_URL, where plain ws is allowed too, and VELLUMORA_TEST_CA_FILE, a further
// certificate authority to trust. Connecting (name, TCP, TLS, upgrade) may take 10 s at most; a
// message may hold 16 MiB at most. Neither the address's query nor the credential ever reaches an
// error text or a log.
//
// Every wait is bounded: a read gives up after its own limit (30 s unless the caller says
// otherwise), a send or ping after kWsSendLimit. A read that runs out of time leaves its frame
// pending, so the next read goes on with it and nothing is lost or torn.
//
// One owner at a time; the owner's threads must not call read and write at once without its own
// lock around the socket.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/result.hpp"

namespace vellumora::tts {

inline constexpr std::string_view kCartesiaWsBaseUrlVar = "CARTESIA_WS_BASE_URL";
inline constexpr std::string_view kTestCaFileVar = "VELLUMORA_TEST_CA_FILE";
inline constexpr std::chrono::seconds kWsConnectLimit{10};
inline constexpr std::size_t kWsMaxMessage = 16u << 20;
inline constexpr std::chrono::seconds kWsReadLimit{30};
inline constexpr std::chrono::seconds kWsSendLimit{10};

struct WsText {
    std::string text;
};
struct WsBinary {
    std::string bytes;
};
struct WsPing {
    std::string payload;  // answered with a pong already
};
using WsFrame = std::variant<WsText, WsBinary, WsPing>;

class CartesiaSocket {
  public:
    virtual ~CartesiaSocket() = default;
    // Sends one text frame. Error "Cartesia WS push: …".
    [[nodiscard]] virtual Result<void> send_text(std::string_view text) = 0;
    // The next frame, or none when `wait` passed without one. Errors: "Cartesia WS closed by
    // server", "Cartesia WS closed unexpectedly", "Cartesia WS read: …".
    [[nodiscard]] virtual Result<std::optional<WsFrame>> read_for(std::chrono::milliseconds wait) = 0;
    // The next frame within `limit`; none within it is "Cartesia WS read: timed out".
    [[nodiscard]] Result<WsFrame> read(std::chrono::milliseconds limit = kWsReadLimit);
    [[nodiscard]] virtual Result<void> ping() = 0;
    virtual void close() = 0;
};

// Error "Cartesia WS connect: …".
[[nodiscard]] Result<std::unique_ptr<CartesiaSocket>> cartesia_ws_connect(std::string_view credential);

}  // namespace vellumora::tts
