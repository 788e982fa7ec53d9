#pragma once
// One HTTP exchange with the cloud proxy (or a service behind it), made with libcurl. Every
// request carries a connect and a total time limit, so a proxy that stops answering can never
// hold up its caller for longer than those limits. Redirects are not followed, so the learner's
// bearer token only ever goes to the configured address, and only http and https are spoken.
//
// Safe from any thread; each call uses a client of its own. Never call it with a lock held.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace vellumora::cloud {

struct HttpTimeouts {
    std::chrono::milliseconds connect{10'000};
    std::chrono::milliseconds total{30'000};
};

struct HttpRequest {
    std::string method = "GET";  // "GET" or "POST"
    std::string url;
    std::vector<std::string> headers;  // "Name: value" lines
    std::optional<std::string> body;   // sent as is; with a body, set the Content-Type yourself
    HttpTimeouts timeouts;
    // Polled while the exchange runs (about once a second when idle, more often while data
    // flows); returning true ends it with "Callback aborted". Empty: never.
    std::function<bool()> abort;
};

struct HttpReply {
    int status = 0;
    std::string content_type;  // "" when the reply named none
    std::string body;          // the bytes that arrived
    // Set when the status line and headers arrived but the body could not be read to its end
    // (the connection broke or the time ran out): the client's description of the failure.
    std::optional<std::string> body_error;

    [[nodiscard]] bool success() const { return status >= 200 && status <= 299; }
};

// Fails only when no reply status arrived: with the client's description of the failure
// ("Couldn't connect to server", "Timeout was reached", ...), or with "invalid header value" for
// a header line holding a line break or NUL (nothing is sent then).
[[nodiscard]] Result<HttpReply> http_send(const HttpRequest& request);

// The body as text: decoded by the charset that the content type names (UTF-8 when none, or one
// not known here), with ill-formed sequences replaced by U+FFFD. nullopt when the body could not
// be read.
[[nodiscard]] std::optional<std::string> reply_text(const HttpReply& reply);

// The standard reason phrase of a status ("Unauthorized"), or "<unknown status code>".
[[nodiscard]] std::string status_reason(int status);

// "Authorization: Bearer <token>".
[[nodiscard]] std::string bearer_header(std::string_view token);

}  // namespace vellumora::cloud
