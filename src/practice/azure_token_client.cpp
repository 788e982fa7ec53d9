/*
 * Returns a speech token from the slot in CloudState while it is fresh, and otherwise asks the
 * proxy for one and stores it. The slot is locked twice, briefly: once to look and once to store,
 * with the request between the two. Threads that miss at the same moment therefore each send a
 * request, and the last to finish fills the slot.
 */
#include "practice/azure_token_client.hpp"

#include <chrono>
#include <mutex>

#include <fmt/format.h>

#include "cloud/addresses.hpp"
#include "cloud/cloud_state.hpp"
#include "cloud/proxy_replies.hpp"
#include "cloud/service_tokens.hpp"
#include "core/http_client.hpp"

namespace vellumora::practice {

Result<AzureToken> azure_token(cloud::CloudState& cloud,
                               std::optional<std::string_view> access_token) {
    {
        const auto now = cloud.steady_now();
        std::scoped_lock lock(cloud.speech_token_lock);
        const auto& cache = cloud.speech_token;
        // A reading after now (it cannot happen on a steady clock, but a test clock may) is stale.
        if (cache && now >= cache->fetched_at &&
            now - cache->fetched_at < cloud::kServiceTokenFreshness) {
            return AzureToken{cache->token, cache->region};
        }
    }
    // The proxy address is checked before the sign-in, so without a proxy the caller hears about
    // the setting even when signed out.
    const auto base = cloud::proxy_base_url();
    if (!base) return fail(fmt::format("{} not set in src/.env", cloud::kProxyUrlVar));
    if (!access_token) return fail(kPronAuthRequiredText);

    auto reply = http_send(cloud::token_request(*base, "azure", *access_token));
    if (!reply) return fail("Azure token proxy unreachable: " + reply.error().text());
    if (!reply->success()) {
        const auto text = reply_text(*reply);
        return fail(cloud::proxy_status_error(static_cast<std::uint16_t>(reply->status),
                                              text ? *text : std::string()));
    }
    if (reply->body_error) {
        return fail("Azure token proxy returned invalid JSON: " + *reply->body_error);
    }
    auto parsed = cloud::parse_speech_token(reply->body);
    if (!parsed) return fail("Azure token proxy returned invalid JSON: " + parsed.error().text());
    // Checked before storing, so an unusable pair never enters the slot to be served until it
    // expires.
    if (parsed->token.empty() || parsed->region.empty()) {
        return fail("Azure token proxy returned empty token or region");
    }
    AzureToken token{std::move(parsed->token), std::move(parsed->region)};
    // The clock is read again because the request took time: the token's age counts from its
    // arrival.
    const auto now = cloud.steady_now();
    std::scoped_lock lock(cloud.speech_token_lock);
    cloud.speech_token = cloud::CloudState::SpeechToken{token.token, token.region, now};
    return token;
}

}  // namespace vellumora::practice
