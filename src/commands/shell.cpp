/*
 * Connects the page to the desktop side of the app: notification channels and their secrets, start
 * at login, the system media session, keeping the machine awake, and files the program was opened
 * with. Each handler receives the state object or platform service it needs as a parameter and
 * passes the work on, so nothing is stored in this code. Secrets go to the credential store under
 * an entry name derived from the channel.
 */
#include "commands/shell.hpp"

#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "core/text.hpp"
#include "platform/autostart.hpp"
#include "platform/credential_store.hpp"
#include "shell/media_session.hpp"
#include "shell/notify.hpp"
#include "shell/opened_files.hpp"

namespace vellumora::commands {
namespace {

shell::NotifyStatus notify_status(AppState& state, platform::CredentialStore& secrets) {
    return shell::notify_status_of(state, secrets);
}

Result<void> notify_set_secret(platform::CredentialStore& secrets, std::string channel,
                               std::string value) {
    // A channel without an entry name ends the call here, before the credential store is touched.
    const std::string entry = TRY(shell::channel_secret_entry(channel));
    // ASCII whitespace around the value is cut off, so a secret pasted with a line break at its
    // end is stored without it.
    return platform::keyring_set(secrets, entry, std::string(trim_ascii(value)));
}

Result<void> notify_clear_secret(platform::CredentialStore& secrets, std::string channel) {
    // Uses the same lookup as notify_set_secret, so it deletes the very entry that one writes.
    const std::string entry = TRY(shell::channel_secret_entry(channel));
    return platform::keyring_delete(secrets, entry);
}

// The reply is a list of results and not a single success or failure, so the caller has to look
// through the entries.
std::vector<shell::NotifyTestResult> notify_send_test(App& app, std::string title,
                                                      std::string body) {
    return shell::notify_send(app, title, body);
}

Result<bool> reminders_get_autostart(platform::Autostart& autostart) {
    return autostart.is_enabled();
}

Result<void> reminders_set_autostart(platform::Autostart& autostart, bool enabled) {
    return enabled ? autostart.enable() : autostart.disable();
}

// Duration and video id may be absent and are passed on that way; no default is put in their
// place.
void media_session_metadata(shell::MediaSessionState& state, std::string title,
                            std::optional<double> duration_secs,
                            std::optional<std::int64_t> video_id) {
    shell::update_media_metadata(state, title, duration_secs, video_id);
}

void media_session_playback(shell::MediaSessionState& state, bool playing,
                            std::optional<double> position_secs) {
    shell::update_media_playback(state, playing, position_secs);
}

Result<void> set_playback_keepawake(shell::KeepAwakeState& state, bool active) {
    return shell::set_keepawake(state, active);
}

// The files the program was opened with since the last call; the list is empty afterwards.
std::vector<std::string> take_opened_files(shell::OpenedFilesState& state) {
    return drain_opened_files(state);
}

}  // namespace

// The name state stands for different types here, such as AppState, MediaSessionState or
// KeepAwakeState, so a handler's parameter type shows which object it works on.
void register_shell_commands(CommandRegistry& r) {
    r.add_sync("take_opened_files", {"state"}, take_opened_files);
    r.add_async("notify_status", {"state", "secrets"}, notify_status);
    r.add_async("notify_set_secret", {"secrets", "channel", "value"}, notify_set_secret);
    r.add_async("notify_clear_secret", {"secrets", "channel"}, notify_clear_secret);
    r.add_async("notify_send_test", {"app", "title", "body"}, notify_send_test);
    r.add_async("reminders_get_autostart", {"autostart"}, reminders_get_autostart);
    r.add_async("reminders_set_autostart", {"autostart", "enabled"}, reminders_set_autostart);
    r.add_sync("media_session_metadata", {"state", "title", "durationSecs", "videoId"},
               media_session_metadata);
    r.add_sync("media_session_playback", {"state", "playing", "positionSecs"},
               media_session_playback);
    r.add_sync("set_playback_keepawake", {"state", "active"}, set_playback_keepawake);
}

}  // namespace vellumora::commands
