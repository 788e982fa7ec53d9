#pragma once
// Start at log-in: the desktop starts the program with "--hidden" when the user logs in.

#include "core/result.hpp"

namespace vellumora::platform {

class Autostart {
  public:
    virtual ~Autostart() = default;
    // Whether the registration is present and active (an entry the user switched off reads as
    // not registered).
    [[nodiscard]] virtual Result<bool> is_enabled() = 0;
    [[nodiscard]] virtual Result<void> enable() = 0;
    // Removing a registration that is not there succeeds.
    [[nodiscard]] virtual Result<void> disable() = 0;
};

}  // namespace vellumora::platform
