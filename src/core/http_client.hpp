#pragma once
// The program's one HTTP client (libcurl): one exchange per call, with a client of its own.
//
// Every request has a connect limit, and optionally a total limit and an idle limit (no byte for
// that long ends it), so no peer can hold a caller for ever. Redirects are never followed here:
// a 3xx reply comes back with its target in `redirect_url`, and a caller that follows redirects
// checks each target itself. Only http and https are spoken. A request can be pinned to the
// addresses a caller vetted, so that the client never resolves the host a second time.
//
// A transfer can be ended from outside at any moment: an AbortSignal wakes it at once, an abort
// predicate is polled at least every 100 ms, and a streamed body's consumer can stop it.
//
// Safe from any thread. Never call it with a lock held that its callbacks or its abort need.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace vellumora {

// A flag shared between long work and whoever may stop it. Raising it wakes every transfer and
// every wait_for that is waiting on it. Once raised it stays raised.
class AbortSignal {
  public:
    void raise();
    [[nodiscard]] bool raised() const { return flag.load(); }
    // Waits up to `d`, returning early when the signal is raised; true when it is raised.
    bool wait_for(std::chrono::milliseconds d) const;

    // For transfers: `wake` is called (on the raising thread, under the signal's lock) by raise(),
    // and at once when the signal is already raised, until unsubscribe() returns.
    std::uint64_t subscribe(std::function<void()> wake);
    void unsubscribe(std::uint64_t id);

  private:
    std::atomic<bool> flag{false};
    mutable std::mutex lock;
    mutable std::condition_variable raised_cv;
    std::map<std::uint64_t, std::function<void()>> wakers;
    std::uint64_t next_id = 1;
};

// How long a long transfer (a model's reply, a model download) may go without a byte before it
// is given up ("no data received for 300 s").
inline constexpr std::chrono::milliseconds kNoDataLimit{300'000};

struct HttpTimeouts {
    std::chrono::milliseconds connect{10'000};
    std::chrono::milliseconds total{30'000};  // zero: no total limit
    std::chrono::milliseconds idle{0};        // zero: none; else no byte for this long fails
};

// What to do with a body longer than `max_body_bytes`.
enum class OverLimit {
    Fail,      // stop reading; the reply carries body_error
    Truncate,  // stop reading; the reply carries the first max_body_bytes and `truncated`
};

struct HttpRequest {
    std::string method = "GET";  // "GET", "POST" or another verb without a body
    std::string url;
    std::vector<std::string> headers;  // "Name: value" lines
    std::optional<std::string> body;   // sent as is; with a body, set the Content-Type yourself
    std::string user_agent;            // empty: none sent
    HttpTimeouts timeouts;
    // Polled while the exchange runs; returning true ends it. Empty: never.
    std::function<bool()> abort;
    // Ends the exchange at once when raised. Null: none.
    std::shared_ptr<AbortSignal> signal;
    // Pins: "host:port:address[,address...]" entries; the client connects to these addresses
    // for that host and port and looks nothing up.
    std::vector<std::string> resolve;
    // Refuses plain http: the exchange fails before connecting unless the address is https.
    bool https_only = false;
    // Connects to the host itself, never through a proxy named by http_proxy and its kin: a
    // request pinned to vetted addresses must reach exactly those.
    bool no_proxy = false;
    // A certificate bundle (PEM) to trust instead of the system's; empty: the system's.
    std::string ca_file;
    // Called once, before the first byte of a body, with the status and the headers; returning
    // false stops reading (the reply is then `stopped`). Not called for a reply without a body.
    std::function<bool(int status, const std::vector<std::pair<std::string, std::string>>& headers)>
        on_headers;
    // A success reply's body goes here piece by piece as it arrives, and not into reply.body;
    // returning false stops reading (the reply is then `stopped`). Other replies' bodies are
    // collected as usual.
    std::function<bool(std::string_view)> on_body;
    std::size_t max_body_bytes = 32u << 20;
    OverLimit over_limit = OverLimit::Fail;
};

struct HttpReply {
    int status = 0;
    std::string content_type;  // "" when the reply named none
    std::string body;          // the bytes that arrived (not for a streamed success body)
    // Response headers in the order received, names in lower case.
    std::vector<std::pair<std::string, std::string>> headers;
    // The absolute target of a redirect reply that named one.
    std::optional<std::string> redirect_url;
    // Set when the status line and headers arrived but the body could not be read to its end
    // (the connection broke, a limit was reached): the client's description of the failure.
    std::optional<std::string> body_error;
    bool aborted = false;    // the abort or the signal ended the body
    bool stopped = false;    // the body's consumer stopped it
    bool truncated = false;  // the body went past max_body_bytes with OverLimit::Truncate
    bool stalled = false;    // the idle limit ended the body (body_error says so)

    [[nodiscard]] bool success() const { return status >= 200 && status <= 299; }
    // The first value of the header `lower_name`.
    [[nodiscard]] std::optional<std::string> header(std::string_view lower_name) const;
};

// Error codes of http_send (Error::code()).
inline constexpr std::string_view kHttpConnectFailed = "http-connect";  // nothing accepted
inline constexpr std::string_view kHttpAborted = "http-aborted";        // ended before any status
inline constexpr std::string_view kHttpIdle = "http-idle";  // no byte within the idle limit

// Fails only when no reply status arrived: with the client's description of the failure
// ("Couldn't connect to server", "Timeout was reached", ...), or with "invalid header value" for
// a header line holding a line break or NUL (nothing is sent then).
[[nodiscard]] Result<HttpReply> http_send(const HttpRequest& request);

// The body as text: decoded by the charset that the content type names (Latin-1, UTF-16 in
// either byte order, else UTF-8, also when none is named), with ill-formed sequences replaced by
// U+FFFD. nullopt when the body could not be read.
[[nodiscard]] std::optional<std::string> reply_text(const HttpReply& reply);

// The standard reason phrase of a status ("Unauthorized"), or "<unknown status code>".
[[nodiscard]] std::string status_reason(int status);

// "Authorization: Bearer <token>".
[[nodiscard]] std::string bearer_header(std::string_view token);

}  // namespace vellumora
