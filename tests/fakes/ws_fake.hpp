#pragma once
// A scripted WebSocket peer on 127.0.0.1 (plain ws, or wss with a certificate from
// TestCertificates) standing in for the cloud voice's socket. It accepts one connection at a
// time, records the upgrade's request target and every text message it receives, and plays its
// script: after each received message (or, for the steps before the first "await", at once) it
// sends what the script says.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace vellumora::testing {

struct TestCertificates;

struct WsStep {
    enum class Kind { Text, Binary, Ping, Close, Drop, Await };
    Kind kind = Kind::Text;
    std::string payload{};
};

class FakeWsServer {
  public:
    explicit FakeWsServer(std::vector<WsStep> script);
    // One script per connection in order, the last serving every later one.
    explicit FakeWsServer(std::vector<std::vector<WsStep>> scripts);
    // The same over TLS, with the certificate of `certs` (127.0.0.1 and localhost).
    FakeWsServer(std::vector<std::vector<WsStep>> scripts, const TestCertificates& certs);
    ~FakeWsServer();
    FakeWsServer(const FakeWsServer&) = delete;
    FakeWsServer& operator=(const FakeWsServer&) = delete;

    // "ws://127.0.0.1:PORT", or "wss://localhost:PORT" (the name its certificate carries).
    [[nodiscard]] std::string base_url() const;
    // The last upgrade's request target ("/tts/websocket?..."); "" before one.
    [[nodiscard]] std::string target() const;
    [[nodiscard]] std::vector<std::string> received() const;
    // True once the peer has answered a ping with a pong.
    [[nodiscard]] bool got_pong() const;
    // The upgrades accepted so far.
    [[nodiscard]] std::size_t connections() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace vellumora::testing
