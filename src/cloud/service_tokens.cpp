/*
 * Obtains a service token from the proxy and keeps the latest one in CloudState. service_token
 * answers from that slot while the token is fresh and otherwise goes to fetch_service_token, which
 * sends the request, maps each kind of failure to a text, and fills the slot only on success. The
 * slot is read and written under service_token_lock, which is taken only around the memory access.
 */
#include "cloud/service_tokens.hpp"

#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "cloud/addresses.hpp"
#include "cloud/cloud_state.hpp"
#include "cloud/proxy_replies.hpp"
#include "core/json.hpp"

namespace vellumora::cloud {
namespace {

// The first `n` characters (code points) of UTF-8 text.
std::string_view first_chars(std::string_view s, std::size_t n) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Continuation bytes (10xxxxxx) do not start a character, so the cut falls between
        // characters: the first 2 of "éab" are the 3 bytes of "éa".
        if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
        if (chars == n) return s.substr(0, i);
        ++chars;
    }
    return s;
}

}  // namespace

bool is_fresh(WallTime stored, WallTime now, std::chrono::nanoseconds limit) {
    // Without the first test, a stored time in the future would give a negative age, which is
    // below the limit. With 540 seconds, an age of 539 is fresh and 540 is not.
    return now >= stored && now - stored < limit;
}

std::string proxy_status_error(std::uint16_t status, std::string_view body) {
    switch (status) {
        case 401:
            return std::string(kAuthRequiredText);
        case 429:
            return std::string(kRateLimitedText);
        case 503:
            return std::string(kTemporarilyUnavailableText);
        default:
            return fmt::format("Token proxy {}: {}", status, first_chars(body, 200));
    }
}

HttpRequest token_request(std::string_view base_url, std::string_view service,
                          std::string_view access_token) {
    HttpRequest req;
    req.method = "POST";
    // base_url is joined as given, so a trailing slash in it would produce a double slash.
    req.url = fmt::format("{}/v1/token", base_url);
    req.headers = {bearer_header(access_token), "Content-Type: application/json"};
    Json body = Json::object();
    body["service"] = std::string(service);
    req.body = dump_compact(body).value_or("{}");
    req.timeouts = kTokenRequestTimeouts;
    return req;
}

Result<std::string> fetch_service_token(CloudState& cloud,
                                        std::optional<std::string_view> access_token) {
    const auto base = proxy_base_url();
    if (!base) return fail(fmt::format("{} not set in src/.env", kProxyUrlVar));
    if (!access_token) return fail(std::string(kAuthRequiredText));

    auto reply = http_send(token_request(*base, "cartesia", *access_token));
    if (!reply) return fail("Token proxy unreachable: " + reply.error().text());
    // The status is judged before body_error, so a 401 with a broken body still gives the sign-in
    // text. For other statuses an unreadable body counts as empty.
    if (!reply->success()) {
        const auto text = reply_text(*reply);
        return fail(proxy_status_error(static_cast<std::uint16_t>(reply->status),
                                       text ? *text : std::string()));
    }
    if (reply->body_error) return fail("Token proxy returned invalid JSON: " + *reply->body_error);
    auto parsed = parse_tts_token(reply->body);
    if (!parsed) return fail("Token proxy returned invalid JSON: " + parsed.error().text());
    if (parsed->token.empty()) return fail("Token proxy returned empty token");

    // Taken once the reply is in, so the token's age counts from its arrival, not from the sending
    // of the request.
    const WallTime now = cloud.wall_now();
    std::scoped_lock lock(cloud.service_token_lock);
    cloud.service_token = CloudState::ServiceToken{parsed->token, now};
    return std::move(parsed->token);
}

Result<std::string> service_token(CloudState& cloud, std::optional<std::string_view> access_token) {
    const WallTime now = cloud.wall_now();
    {
        // This scope must end before fetch_service_token, which takes the same lock itself.
        // Callers that find the slot stale at the same time each send a request, and the last to
        // store wins.
        std::scoped_lock lock(cloud.service_token_lock);
        const auto& cached = cloud.service_token;
        if (cached && is_fresh(cached->fetched_at, now, kServiceTokenFreshness)) {
            return cached->token;
        }
    }
    return fetch_service_token(cloud, access_token);
}

void clear_service_token_cache(CloudState& cloud) {
    std::scoped_lock lock(cloud.service_token_lock);
    cloud.service_token.reset();
}

void clear_cloud_token_cache_body(CloudState& cloud) {
    // Releases its lock before the next one is taken, so the two locks are never held together
    // here.
    clear_service_token_cache(cloud);
    std::scoped_lock lock(cloud.speech_token_lock);
    cloud.speech_token.reset();
}

}  // namespace vellumora::cloud
