#pragma once
// Keep-awake through org.freedesktop.ScreenSaver.Inhibit on the session bus; the cookie is given
// back with UnInhibit when the inhibition is released.

#include "platform/keep_awake.hpp"

namespace vellumora::platform {

class ScreenSaverKeepAwake final : public KeepAwake {
  public:
    [[nodiscard]] Result<std::unique_ptr<Inhibition>> inhibit(
        const InhibitRequest& request) override;
};

}  // namespace vellumora::platform
