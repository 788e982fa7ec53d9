#pragma once
// The shell's entry in the areas table (host/areas.cpp).

#include "app/area.hpp"

namespace vellumora::shell {

// Registers KeepAwakeState (with the platform::KeepAwake the host registered; without one,
// keeping awake is refused), MediaSessionState, RemindersState and OpenedFilesState, hands the
// command line's media files to the page (the event "opened-files"), and registers
// PickedFilesState.
[[nodiscard]] Result<void> install(AreaContext& ctx);
// Starts the media-session thread, with the platform::MediaControlsFactory the host registered
// (none: no session), and the reminders loop.
[[nodiscard]] Result<void> start(AreaContext& ctx);
// Ends the reminders loop and the media session.
void stop(App& app);

}  // namespace vellumora::shell
