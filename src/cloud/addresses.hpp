#pragma once
// Where the cloud lives: the cloud proxy's base address, the prosody service's address (looked up
// at the proxy and cached) and the lexical-analysis service's address.
//
// The environment variables QUILLMERE_PROXY_URL, PROSODY_API_BASE_URL and LEXICAL_API_BASE_URL
// are read afresh on every call; a value that is not valid UTF-8 counts as unset. Without
// QUILLMERE_PROXY_URL the proxy is the address built into the program.
//
// Every function may be called from any thread. resolve_prosody_endpoint and
// prosody_endpoint_future block for up to 8 seconds on the network: call them from a task.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vellumora::cloud {

class CloudState;

inline constexpr std::string_view kProxyUrlVar = "QUILLMERE_PROXY_URL";
inline constexpr std::string_view kProsodyBaseUrlVar = "PROSODY_API_BASE_URL";
inline constexpr std::string_view kLexicalBaseUrlVar = "LEXICAL_API_BASE_URL";

// How long a looked-up prosody endpoint is used before it is asked for again.
inline constexpr std::chrono::seconds kProsodyEndpointMaxAge{600};
// The connect and the total time limit of the lookup.
inline constexpr std::chrono::seconds kProsodyLookupTimeout{8};

// The address built into the program (an HTTPS origin without a trailing "/").
[[nodiscard]] std::string_view builtin_proxy_url();

// The environment variable's value when it is set and valid UTF-8, else nullopt.
[[nodiscard]] std::optional<std::string> env_text(std::string_view name);

// Address normalisation: white space trimmed at both ends, every trailing "/" removed, white
// space trimmed again; nullopt when nothing is left.
[[nodiscard]] std::optional<std::string> normalize_address(std::string_view text);

// QUILLMERE_PROXY_URL trimmed of white space (trailing "/" kept) when it is set and not blank,
// else the built-in address.
[[nodiscard]] std::string proxy_url();
// proxy_url() normalised: nullopt only when it consists of "/" characters alone.
[[nodiscard]] std::optional<std::string> proxy_base_url();
[[nodiscard]] bool proxy_configured();

struct ProsodyEndpoint {
    std::string base_url;                         // normalised, never empty
    std::optional<std::string> lexical_base_url;  // normalised, never empty
    bool operator==(const ProsodyEndpoint&) const = default;
};

// The prosody service's address: PROSODY_API_BASE_URL when it holds an address (the cache is
// neither read nor written then); else the cached answer while it is younger than 600 seconds
// (whole seconds on the state's steady clock); else asked of the proxy at "/v1/prosody-endpoint",
// anonymously, within 8 seconds. A failed lookup gives the cached answer whatever its age, or
// nullopt with nothing cached; failures are not remembered. Never fails otherwise.
// The cache is `cloud`'s.
[[nodiscard]] std::optional<ProsodyEndpoint> resolve_prosody_endpoint(CloudState& cloud);
// resolve_prosody_endpoint()'s base address alone.
[[nodiscard]] std::optional<std::string> prosody_endpoint_future(CloudState& cloud);

// The lexical-analysis address: the override when it normalises to an address, else the
// endpoint's lexical address, else its base address.
[[nodiscard]] std::string trim_base_url(std::optional<std::string_view> override_url,
                                        const ProsodyEndpoint& endpoint);

}  // namespace vellumora::cloud
