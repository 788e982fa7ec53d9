#pragma once
// The desktop services of a session without a session bus: each refuses with a clear text
// instead of pretending. A secret "stored" in memory, a notification "shown" to nobody or a
// keep-awake that keeps nothing awake would all answer success while the next run, or the user,
// has nothing. Thread-safe (they hold only their text).

#include <memory>
#include <string>
#include <string_view>

#include "platform/credential_store.hpp"
#include "platform/keep_awake.hpp"
#include "platform/media_controls.hpp"
#include "platform/notifier.hpp"

namespace vellumora::platform {

inline constexpr std::string_view kKeyringUnavailable = "the desktop keyring is not available";
inline constexpr std::string_view kNotificationsUnavailable =
    "the desktop notification service is not available";
inline constexpr std::string_view kKeepAwakeUnavailable =
    "the desktop screen saver service is not available";
inline constexpr std::string_view kMediaControlsUnavailable =
    "the desktop session bus is not available";

// Every operation fails with kKeyringUnavailable.
class UnavailableCredentialStore final : public CredentialStore {
  public:
    [[nodiscard]] Result<std::optional<std::string>> read(std::string_view entry) override;
    [[nodiscard]] Result<void> write(std::string_view entry, std::string_view secret) override;
    [[nodiscard]] Result<void> erase(std::string_view entry) override;
};

// Fails with kNotificationsUnavailable.
class UnavailableNotifier final : public Notifier {
  public:
    [[nodiscard]] Result<void> show(const std::string& title, const std::string& body) override;
};

// Fails with kKeepAwakeUnavailable.
class UnavailableKeepAwake final : public KeepAwake {
  public:
    [[nodiscard]] Result<std::unique_ptr<Inhibition>> inhibit(
        const InhibitRequest& request) override;
};

// A factory whose controls cannot be made: kMediaControlsUnavailable.
[[nodiscard]] MediaControlsFactory unavailable_media_controls();

}  // namespace vellumora::platform
