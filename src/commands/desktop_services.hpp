#pragma once
#include "main/command_registry.hpp"

namespace vellumora::commands {

// notify_status, notify_set_secret, notify_clear_secret, notify_send_test,
// reminders_get_autostart, reminders_set_autostart (asynchronous); media_session_metadata,
// media_session_playback, set_playback_keepawake (synchronous).
void register_desktop_service_commands(CommandRegistry& r);

}  // namespace vellumora::commands
