#include "platform/unavailable.hpp"

namespace vellumora::platform {

Result<std::optional<std::string>> UnavailableCredentialStore::read(std::string_view) {
    return fail(std::string(kKeyringUnavailable));
}

Result<void> UnavailableCredentialStore::write(std::string_view, std::string_view) {
    return fail(std::string(kKeyringUnavailable));
}

Result<void> UnavailableCredentialStore::erase(std::string_view) {
    return fail(std::string(kKeyringUnavailable));
}

Result<void> UnavailableNotifier::show(const std::string&, const std::string&) {
    return fail(std::string(kNotificationsUnavailable));
}

Result<std::unique_ptr<Inhibition>> UnavailableKeepAwake::inhibit(const InhibitRequest&) {
    return fail(std::string(kKeepAwakeUnavailable));
}

MediaControlsFactory unavailable_media_controls() {
    return [](const std::string&, const std::string&,
              MediaKeyHandler) -> Result<std::unique_ptr<MediaControls>> {
        return fail(std::string(kMediaControlsUnavailable));
    };
}

}  // namespace vellumora::platform
