#pragma once
// The notification service: one short message (title and body) to every channel the learner has
// switched on: the desktop's own notification ("local"), a Telegram chat through the Bot API
// ("telegram") and an e-mail through an SMTP server with STARTTLS ("email"). Every channel gives
// one result entry; a failing channel never stops the others.
//
// Channel settings are rows of the settings table, read afresh at every use; the bot token and
// the SMTP password live in the credential store and never appear in a result or a log line.
// Everything here blocks (network sends included) and is meant for runtime worker threads; no
// state is kept between calls.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"

namespace vellumora {
class App;
struct AppState;
namespace platform {
class CredentialStore;
class Notifier;
}  // namespace platform
}  // namespace vellumora

namespace vellumora::shell {

inline constexpr std::string_view kTelegramTokenEntry = "notify_telegram_token";
inline constexpr std::string_view kEmailPasswordEntry = "notify_email_password";
inline constexpr std::string_view kDefaultSmtpHost = "smtp.gmail.com";
inline constexpr std::uint16_t kDefaultSmtpPort = 587;
inline constexpr std::string_view kTelegramApiBase = "https://api.telegram.org";

struct TelegramConfig {
    bool enabled = false;
    std::string chat_id;
    bool token_set = false;
};

struct EmailConfig {
    std::string from;
    std::string to;
    std::string smtp_host;
    std::uint16_t smtp_port = kDefaultSmtpPort;
    bool enabled = false;
    bool password_set = false;
};

struct NotifyTestResult {
    std::string channel;
    bool ok = false;
    std::optional<std::string> error;  // nullopt exactly when ok
};
void to_json(nlohmann::ordered_json& j, const NotifyTestResult& r);

struct NotifyStatus {
    bool local_enabled = true;
    TelegramConfig telegram;
    bool telegram_configured = false;
    EmailConfig email;
    bool email_configured = false;
};
void to_json(nlohmann::ordered_json& j, const NotifyStatus& s);

// Limits and addresses of the network channels. A state object: the host may register one; when
// none is registered the defaults apply. The Telegram address and the trusted certificates can
// only be changed in development builds, so no setting can send the bot token elsewhere.
struct NotifyNetwork {
    std::chrono::milliseconds telegram_connect_timeout{std::chrono::seconds(15)};
    std::chrono::milliseconds telegram_total_timeout{std::chrono::seconds(30)};
    // Each SMTP operation (connect, every reply) and the whole exchange.
    std::chrono::milliseconds smtp_operation_timeout{std::chrono::seconds(60)};
    std::chrono::milliseconds smtp_total_timeout{std::chrono::seconds(180)};

    [[nodiscard]] std::string telegram_base() const;
    [[nodiscard]] const std::string& ca_file() const { return ca_bundle; }
#ifdef VELLUMORA_DEVELOPMENT
    // Test builds only: the fakes' address and their certificate authority (verification stays on).
    void set_test_overrides(std::string telegram_base_url, std::string ca_bundle_file);
#endif

  private:
    std::string telegram_base_override;
    std::string ca_bundle;
};

// The local switch: off only when `notify_local_enabled` is exactly "false".
[[nodiscard]] bool local_notify_enabled(const AppState& state);
[[nodiscard]] TelegramConfig telegram_channel_config(const AppState& state,
                                                     platform::CredentialStore& secrets);
[[nodiscard]] EmailConfig email_channel_config(const AppState& state,
                                               platform::CredentialStore& secrets);
// "missing: {fields}" or nullopt when complete.
[[nodiscard]] std::optional<std::string> telegram_missing_fields(const TelegramConfig& config);
[[nodiscard]] std::optional<std::string> email_missing_fields(const EmailConfig& config);
// "email" -> notify_email_password, "telegram" -> notify_telegram_token, else
// "unknown channel: {channel}".
[[nodiscard]] Result<std::string> channel_secret_entry(std::string_view channel);
// The Bot API's sendMessage address for the token (the token percent-encoded as a path segment).
[[nodiscard]] std::string telegram_send_url(std::string_view base, std::string_view token);
// The SMTP port setting: decimal after trimming, optional "+", 1..65535; else 587.
[[nodiscard]] std::uint16_t parse_smtp_port(std::optional<std::string> text);
// "400 Bad Request": the status and its standard reason phrase.
[[nodiscard]] std::string http_status_text(long status);

[[nodiscard]] NotifyStatus notify_status_of(const AppState& state,
                                            platform::CredentialStore& secrets);

// The desktop notification; "local notification: {error}" on failure.
[[nodiscard]] Result<void> notify_local(platform::Notifier& notifier, const std::string& title,
                                        const std::string& body);
[[nodiscard]] Result<void> send_telegram(const NotifyNetwork& net, const std::string& token,
                                         const std::string& chat_id, const std::string& title,
                                         const std::string& body);
[[nodiscard]] Result<void> send_email(const NotifyNetwork& net, const EmailConfig& config,
                                      const std::string& password, const std::string& title,
                                      const std::string& body);

// Sends through every channel that is switched on, in the order local, telegram, email. Looks up
// AppState, platform::CredentialStore and platform::Notifier (and NotifyNetwork when registered)
// through `app`. Never fails as a whole.
[[nodiscard]] std::vector<NotifyTestResult> notify_send(App& app, const std::string& title,
                                                        const std::string& body);

}  // namespace vellumora::shell
