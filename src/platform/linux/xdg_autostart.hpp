#pragma once
// Start at log-in through an XDG autostart entry:
// $XDG_CONFIG_HOME/autostart/com.vellumora.player.desktop (default ~/.config/autostart), whose
// Exec line starts the program with "--hidden". An entry with Hidden=true or
// X-GNOME-Autostart-enabled=false reads as not registered.

#include <filesystem>
#include <string>

#include "platform/autostart.hpp"

namespace vellumora::platform {

// The autostart file's path, from the environment at the time of the call.
[[nodiscard]] std::filesystem::path autostart_file_path();
// The Exec value for `program` with the argument "--hidden", quoted for a desktop entry.
[[nodiscard]] std::string autostart_exec_line(const std::filesystem::path& program);

class XdgAutostart final : public Autostart {
  public:
    // `program` is the executable to start; empty means this process's own (/proc/self/exe).
    explicit XdgAutostart(std::filesystem::path program = {});
    [[nodiscard]] Result<bool> is_enabled() override;
    [[nodiscard]] Result<void> enable() override;
    [[nodiscard]] Result<void> disable() override;

  private:
    std::filesystem::path program;
};

}  // namespace vellumora::platform
