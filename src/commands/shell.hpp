#pragma once
#include "app/command_registry.hpp"

namespace vellumora::commands {

// notify_status, notify_set_secret, notify_clear_secret, notify_send_test,
// reminders_get_autostart, reminders_set_autostart (asynchronous); media_session_metadata,
// media_session_playback, set_playback_keepawake, take_opened_files (synchronous).
void register_shell_commands(CommandRegistry& r);

}  // namespace vellumora::commands
