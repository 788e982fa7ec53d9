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

// The released page policy; its "connect-src" ends with `account_origin`.
[[nodiscard]] std::string release_policy(std::string_view account_origin);
// The development policy: any localhost port over http and WebSocket and any https origin.
[[nodiscard]] std::string development_policy();
// The policy of this build: development builds use the development policy.
[[nodiscard]] std::string configured_policy();

}  // namespace vellumora::gtk
