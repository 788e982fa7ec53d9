/*
 * Works out which addresses the cloud code talks to, from environment variables, the proxy's
 * answer and a cache in CloudState. resolve_prosody_endpoint() tries these sources in order and
 * falls back to an old cached answer when a fresh lookup fails. trim_base_url() then picks the
 * lexical address from the endpoint it is given. Addresses pass through normalize_address() before
 * they are stored or handed out as an endpoint, so blank text counts as no address.
 */
#include "cloud/addresses.hpp"

#include <cstdlib>
#include <mutex>

#include "cloud/cloud_state.hpp"
#include "cloud/proxy_replies.hpp"
#include "core/http_client.hpp"
#include "core/text.hpp"

// The production proxy is a build setting (VELLUMORA_PROXY_URL); this stand-in resolves nowhere.
#ifndef VELLUMORA_DEFAULT_PROXY_URL
#define VELLUMORA_DEFAULT_PROXY_URL "https://proxy.vellumora.invalid"
#endif

namespace vellumora::cloud {
namespace {

std::optional<CloudState::Endpoint> cached_endpoint(CloudState& cloud) {
    std::scoped_lock lock(cloud.endpoint_lock);
    return cloud.endpoint;
}

// Lets a path such as "/v1/..." be appended without doubling the slash; text made up of slashes
// alone becomes empty.
std::string without_trailing_slashes(std::string s) {
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}

std::optional<ProsodyEndpoint> fetch_prosody_endpoint() {
    HttpRequest req;
    req.method = "GET";
    req.url = without_trailing_slashes(proxy_url()) + "/v1/prosody-endpoint";
    req.timeouts = {kProsodyLookupTimeout, kProsodyLookupTimeout};
    auto reply = http_send(req);
    if (!reply || !reply->success()) return std::nullopt;
    const auto text = reply_text(*reply);
    if (!text) return std::nullopt;
    auto base = parse_base_url_resp(*text);
    if (!base || !*base) return std::nullopt;
    auto base_url = normalize_address(**base);
    if (!base_url) return std::nullopt;
    ProsodyEndpoint ep{std::move(*base_url), std::nullopt};
    // A defect in the lexical member never fails the lookup.
    if (auto lexical = parse_lexical_url_resp(*text); lexical && *lexical) {
        // Blank text normalises to nullopt, which makes trim_base_url() fall back to base_url.
        ep.lexical_base_url = normalize_address(**lexical);
    }
    return ep;
}

}  // namespace

std::string_view builtin_proxy_url() { return VELLUMORA_DEFAULT_PROXY_URL; }

std::optional<std::string> env_text(std::string_view name) {
    // getenv needs a terminated string, which a string_view does not promise, hence the temporary
    // copy.
    const char* v = std::getenv(std::string(name).c_str());
    if (v == nullptr || !is_valid_utf8(v)) return std::nullopt;
    return std::string(v);
}

std::optional<std::string> normalize_address(std::string_view text) {
    std::string s = without_trailing_slashes(trim_unicode(text));
    // Removing the slashes can expose white space again: "host /" becomes "host " and then "host".
    s = trim_unicode(s);
    if (s.empty()) return std::nullopt;
    return s;
}

std::string proxy_url() {
    if (auto v = env_text(kProxyUrlVar)) {
        std::string trimmed = trim_unicode(*v);
        // A value of "/" is not blank, so it replaces the built-in address and proxy_base_url()
        // then gives nullopt.
        if (!trimmed.empty()) return trimmed;
    }
    return std::string(builtin_proxy_url());
}

std::optional<std::string> proxy_base_url() { return normalize_address(proxy_url()); }

bool proxy_configured() { return proxy_base_url().has_value(); }

std::optional<ProsodyEndpoint> resolve_prosody_endpoint(CloudState& cloud) {
    if (auto v = env_text(kProsodyBaseUrlVar)) {
        if (auto base = normalize_address(*v))
            return ProsodyEndpoint{std::move(*base), std::nullopt};
    }
    if (auto cached = cached_endpoint(cloud)) {
        // The cast drops fractions: an age of 599.9 seconds counts as 599 and is still served,
        // while 600.0 leads to a new lookup.
        const auto age = std::chrono::duration_cast<std::chrono::seconds>(cloud.steady_now() -
                                                                          cached->fetched_at);
        if (age < kProsodyEndpointMaxAge) return cached->endpoint;
    }
    // No lock is held across the request: two misses both fetch and the last store wins.
    if (auto fetched = fetch_prosody_endpoint()) {
        // The clock is read before locking because it may be a replaced function, which must run
        // with no lock of the state held.
        const SteadyTime now = cloud.steady_now();
        std::scoped_lock lock(cloud.endpoint_lock);
        cloud.endpoint = CloudState::Endpoint{*fetched, now};
        return fetched;
    }
    // Read again rather than reusing the first copy, so an answer stored by another thread during
    // the failed request is found.
    if (auto cached = cached_endpoint(cloud)) return cached->endpoint;
    return std::nullopt;
}

std::optional<std::string> prosody_endpoint_future(CloudState& cloud) {
    auto ep = resolve_prosody_endpoint(cloud);
    if (!ep) return std::nullopt;
    return std::move(ep->base_url);
}

std::string trim_base_url(std::optional<std::string_view> override_url,
                          const ProsodyEndpoint& endpoint) {
    if (override_url) {
        if (auto o = normalize_address(*override_url)) return std::move(*o);
    }
    if (endpoint.lexical_base_url) return *endpoint.lexical_base_url;
    return endpoint.base_url;
}

}  // namespace vellumora::cloud
