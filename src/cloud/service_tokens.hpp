#pragma once
// Short-lived service tokens from the cloud proxy, in place of a key of the learner's own. The
// learner's access token buys a "cartesia" token at "/v1/token"; the last one is kept in the
// host's CloudState and reused while it is younger than 540 seconds, whoever asks.
//
// Every function may be called from any thread; the slot's lock is never held across a request.
// fetch_service_token and service_token block on the network (30 seconds at most): call them
// from a task.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/cloud_clock.hpp"
#include "core/http_client.hpp"
#include "core/result.hpp"

namespace vellumora::cloud {

class CloudState;

inline constexpr std::chrono::seconds kServiceTokenFreshness{540};
inline constexpr HttpTimeouts kTokenRequestTimeouts{std::chrono::seconds(10),
                                                    std::chrono::seconds(30)};

inline constexpr std::string_view kAuthRequiredText = "AUTH_REQUIRED: sign in to use cloud voice";
inline constexpr std::string_view kRateLimitedText =
    "RATE_LIMITED: usage limit reached, try again later";
inline constexpr std::string_view kTemporarilyUnavailableText =
    "TEMPORARILY_UNAVAILABLE: service is busy, try again shortly";

// True when `now` is not before `stored` and less than `limit` after it (a stored time in the
// future, after the clock was set back, is stale).
[[nodiscard]] bool is_fresh(WallTime stored, WallTime now, std::chrono::nanoseconds limit);

// The error text for a token reply outside 200-299: the texts above for 401, 429 and 503, else
// "Token proxy {status}: {first 200 characters of body}".
[[nodiscard]] std::string proxy_status_error(std::uint16_t status, std::string_view body);

// POST "{base_url}/v1/token" with {"service": service}, the bearer token and the time limits
// above. For the other areas that ask the proxy for a token of their own.
[[nodiscard]] HttpRequest token_request(std::string_view base_url, std::string_view service,
                                        std::string_view access_token);

// Asks the proxy for a new "cartesia" token, bypassing the cache, and stores it there. Errors:
// "QUILLMERE_PROXY_URL not set in src/.env", kAuthRequiredText (no access token; nothing is
// sent), "Token proxy unreachable: ...", proxy_status_error(...), "Token proxy returned invalid
// JSON: ...", "Token proxy returned empty token". A failure leaves the cache as it was.
[[nodiscard]] Result<std::string> fetch_service_token(CloudState& cloud,
                                                      std::optional<std::string_view> access_token);
// The cached token while it is fresh (the access token is not looked at then), else
// fetch_service_token(access_token).
[[nodiscard]] Result<std::string> service_token(CloudState& cloud,
                                                std::optional<std::string_view> access_token);
void clear_service_token_cache(CloudState& cloud);

// What sign-out runs: empties the service token cache, then the pronunciation area's token.
void clear_cloud_token_cache_body(CloudState& cloud);

}  // namespace vellumora::cloud
