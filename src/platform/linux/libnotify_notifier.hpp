#pragma once
// Desktop notifications through libnotify (org.freedesktop.Notifications on the session bus).

#include "platform/notifier.hpp"

namespace vellumora::platform {

class LibnotifyNotifier final : public Notifier {
  public:
    [[nodiscard]] Result<void> show(const std::string& title, const std::string& body) override;
};

}  // namespace vellumora::platform
