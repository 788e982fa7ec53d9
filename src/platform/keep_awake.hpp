#pragma once
// Keeps the display from going to sleep while media plays.

#include <memory>
#include <string>

#include "core/result.hpp"

namespace vellumora::platform {

struct InhibitRequest {
    std::string app_name = "Vellumora";
    std::string app_id = "com.vellumora.player";
    std::string reason = "Media playback";
};

// An active inhibitor; releasing it (destroying it) lets the display sleep again.
class Inhibition {
  public:
    virtual ~Inhibition() = default;
};

class KeepAwake {
  public:
    virtual ~KeepAwake() = default;
    // The error is the platform's text when it refuses.
    [[nodiscard]] virtual Result<std::unique_ptr<Inhibition>> inhibit(
        const InhibitRequest& request) = 0;
};

}  // namespace vellumora::platform
