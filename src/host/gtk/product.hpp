#pragma once
// The fixed description of the product the shell starts from: identity, the main window and the
// page's content-security policies.

#include <string>
#include <string_view>

namespace vellumora::gtk {

inline constexpr std::string_view kProductName = "Vellumora";
inline constexpr std::string_view kIdentifier = "com.vellumora.player";
inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kDeepLinkScheme = "vellumora";
// The scheme under which the web view reaches the embedded front end: "app://localhost/".
inline constexpr std::string_view kAppScheme = "app";
inline constexpr std::string_view kAppOrigin = "app://localhost";

struct WindowConfig {
    int width = 1440;
    int height = 900;
    int min_width = 1100;
    int min_height = 700;
};
inline constexpr WindowConfig kMainWindow{};

// The program's version as the shell reports it.
[[nodiscard]] std::string_view product_version();

// The hosted account service the page signs in with: its address and publishable client key
// (a public value, not a secret). Settings: VELLUMORA_ACCOUNT_URL and VELLUMORA_ACCOUNT_KEY in
// the environment, otherwise the values this build was made with (development builds: the local
// account service of tools/dev-account-service on its default port).
struct AccountService {
    std::string url;
    std::string key;
};
[[nodiscard]] AccountService account_service();
// "scheme://host[:port]" of an address, or "" when it is not an http(s) address.
[[nodiscard]] std::string origin_of(std::string_view url);
// The script run at document start that hands the page the account service's settings as the
// frozen window.__VELLUMORA_ACCOUNT__ = {url, key}.
[[nodiscard]] std::string account_settings_script(const AccountService& service);
// Automation runs only: the script run at document start that puts each entry of `entries` (a
// JSON object of texts, the value of VELLUMORA_E2E_PAGE_STORAGE) into the page's local storage
// unless the key is already there, so that a test can start as a returning learner who has
// marked the first-run companions done. Empty when `entries` is not such an object.
[[nodiscard]] std::string page_storage_script(std::string_view entries);

// The released page policy; its "connect-src" ends with `account_origin`.
[[nodiscard]] std::string release_policy(std::string_view account_origin);
// The development policy: any localhost port over http and WebSocket and any https origin.
[[nodiscard]] std::string development_policy();
// The policy of this build: development builds use the development policy; both let the page
// reach the configured account service's origin.
[[nodiscard]] std::string configured_policy();
// `policy` with `source` added at the end of its "media-src" directive: the loopback media
// server's origin, since the web view's media elements load only http(s) and blob URLs.
// Unchanged when `source` is empty or the policy has no "media-src".
[[nodiscard]] std::string policy_with_media_source(std::string_view policy,
                                                   std::string_view source);

}  // namespace vellumora::gtk
