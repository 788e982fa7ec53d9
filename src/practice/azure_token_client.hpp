#pragma once
// The speech-assessment token the cloud proxy issues ("/v1/token" for the service "azure"), kept
// in the host's cloud::CloudState and reused while it is younger than 540 seconds on its steady
// clock, whoever asks; sign-out (cloud::clear_cloud_token_cache_body) empties it. Safe from any
// thread; the slot's lock is never held across a request. azure_token blocks on the network (30
// seconds at most): call it from a task.

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vellumora::cloud {
class CloudState;
}

namespace vellumora::practice {

inline constexpr const char* kPronAuthRequiredText = "AUTH_REQUIRED: sign in to use pronunciation";

struct AzureToken {
    std::string token;
    std::string region;  // as the proxy sent it, not trimmed
};

// The cached pair while fresh (the access token is not looked at then); else a new one from the
// proxy, stored in the slot. Errors: "QUILLMERE_PROXY_URL not set in src/.env",
// kPronAuthRequiredText (nothing sent), "Azure token proxy unreachable: ...", the proxy's status
// texts (cloud::proxy_status_error), "Azure token proxy returned invalid JSON: ...", "Azure
// token proxy returned empty token or region". A failure leaves the slot as it was.
[[nodiscard]] Result<AzureToken> azure_token(cloud::CloudState& cloud,
                                             std::optional<std::string_view> access_token);

}  // namespace vellumora::practice
