#pragma once
// The desktop's own notifications (the "local" channel).

#include <string>

#include "core/result.hpp"

namespace vellumora::platform {

class Notifier {
  public:
    virtual ~Notifier() = default;
    // Shows a notification with the desktop's defaults (no icon, actions or expiry of our own).
    // The error is the desktop facility's text. Blocking and short; safe from any thread.
    [[nodiscard]] virtual Result<void> show(const std::string& title, const std::string& body) = 0;
};

}  // namespace vellumora::platform
