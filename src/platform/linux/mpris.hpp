#pragma once
// The media controls as an MPRIS player on the session bus ("org.mpris.MediaPlayer2." + the bus
// name). The player runs on its own connection and its own GLib main loop thread, so it needs no
// window and no GTK loop. Seek(+/-) becomes "seek_by" +/-10 s, SetPosition "set_position",
// Stop and OpenUri nothing.

#include "platform/media_controls.hpp"

namespace vellumora::platform {

// Creates an MPRIS player; fails when no session bus is reachable or the name cannot be owned.
[[nodiscard]] Result<std::unique_ptr<MediaControls>> create_mpris_controls(
    const std::string& display_name, const std::string& bus_name, MediaKeyHandler handler);

}  // namespace vellumora::platform
