#pragma once
// The loopback sign-in listener: a one-shot HTTP listener on 127.0.0.1 at a port the system
// picks. It takes exactly one request, answers it with a fixed "Sign-in complete" page and emits
// "oauth-callback" with the request's decoded `code` and `error` query parameters. Without a
// connection it ends after its life (300 seconds) with {"code":null,"error":"timeout"}.
//
// Starting a listener ends every older one that is still waiting, without an event, so a stale
// listener's "timeout" cannot fail a newer sign-in. oauth_listen may be called from any thread;
// each listener runs on a thread of its own. The listeners' bookkeeping is the cloud area's state
// (OauthListeners, registered by its install).

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"

namespace vellumora {
class App;
}

namespace vellumora::cloud {

inline constexpr std::string_view kOauthCallbackEvent = "oauth-callback";

struct OauthCallback {
    std::optional<std::string> code;
    std::optional<std::string> error;
    bool operator==(const OauthCallback&) const = default;
};
// {"code":...,"error":...}, both keys always, null for an absent text.
void to_json(nlohmann::ordered_json& j, const OauthCallback& cb);

struct LoopbackTiming {
    std::chrono::steady_clock::duration life = std::chrono::seconds(300);
    std::chrono::steady_clock::duration accept_pause = std::chrono::milliseconds(120);
    std::chrono::milliseconds read_timeout = std::chrono::seconds(5);
};

// The sign-in listeners of one program: which one is the newest and how many threads still run.
// Every member is safe from any thread.
class OauthListeners {
  public:
    OauthListeners();
    ~OauthListeners();
    OauthListeners(const OauthListeners&) = delete;
    OauthListeners& operator=(const OauthListeners&) = delete;

    // Binds the listener and starts its thread; returns the port at once. Errors: "bind: ...",
    // "addr: ...", "nonblocking: ...", "thread: ..." (no thread is started then). `app` must
    // outlive the listener: call stop before the application is torn down.
    [[nodiscard]] Result<std::uint16_t> listen(App& app, LoopbackTiming timing = {});
    // Ends every waiting listener without an event and waits (up to `wait`) until all listener
    // threads have finished. Returns false when some were still running at the end of the wait.
    bool stop(std::chrono::milliseconds wait = std::chrono::seconds(10));

    // Held by each listener's thread as well, so a thread that outlives the wait of stop still
    // finds its bookkeeping.
    struct Shared;

  private:
    std::shared_ptr<Shared> shared;
};

// OauthListeners::listen on the application's listeners.
[[nodiscard]] Result<std::uint16_t> oauth_listen(App& app, LoopbackTiming timing = {});

// OauthListeners::stop on the application's listeners; true when it has none.
bool oauth_stop_listeners(App& app, std::chrono::milliseconds wait = std::chrono::seconds(10));

// The `code` and `error` parameters of a request target's query ("/?code=abc&state=x").
[[nodiscard]] OauthCallback parse_callback_query(std::string_view target);
// "+" as space, %XX escapes as bytes, invalid UTF-8 replaced with U+FFFD.
[[nodiscard]] std::string url_decode_component(std::string_view text);

}  // namespace vellumora::cloud
