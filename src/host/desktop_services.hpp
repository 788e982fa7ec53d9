#pragma once
// The desktop services as one set, for the setup sequence: the credential store, desktop
// notifications, start at log-in, keep-awake, the media controls, the microphone, the speakers
// and the launcher's progress bar. The program uses the real ones (Secret Service, libnotify, XDG
// autostart, ScreenSaver inhibit, MPRIS, PortAudio, the launcher entry); without a session bus
// those on the bus refuse with a clear text ("the desktop keyring is not available") while start
// at log-in, a plain file, and the sound devices still work. A machine without a sound card still
// gets the PortAudio services: their use answers the device error ("No audio output device").
// The recording stand-ins are for tests, which choose them; the absence of a bus never does.

#include <filesystem>
#include <memory>

#include "platform/audio_input.hpp"
#include "platform/audio_output.hpp"
#include "platform/autostart.hpp"
#include "platform/credential_store.hpp"
#include "platform/keep_awake.hpp"
#include "platform/media_controls.hpp"
#include "platform/notifier.hpp"
#include "platform/taskbar.hpp"

namespace vellumora {
class App;
}

namespace vellumora::host {

// How much faster than real time the recording speakers of recording_services take samples.
inline constexpr double kRecordingOutputPace = 50.0;

struct DesktopServices {
    std::shared_ptr<platform::CredentialStore> secrets;
    std::shared_ptr<platform::Notifier> notifier;
    std::shared_ptr<platform::Autostart> autostart;
    std::shared_ptr<platform::KeepAwake> keep_awake;
    platform::MediaControlsFactory media_controls;
    std::shared_ptr<platform::AudioInput> audio_input;
    std::shared_ptr<platform::AudioOutput> audio_output;
    std::shared_ptr<platform::TaskbarProgress> taskbar;
};

// True when a session bus address is known (DBUS_SESSION_BUS_ADDRESS, or the bus socket in
// $XDG_RUNTIME_DIR).
[[nodiscard]] bool session_bus_available();
// The real services; `program` is what start at log-in launches (empty: this executable). The
// microphone is PortAudio's, or the scripted one when VELLUMORA_AUDIO_INPUT names a script; the
// speakers are PortAudio's.
[[nodiscard]] DesktopServices linux_services(std::filesystem::path program = {});
// The services of a session without a bus: XDG autostart, the sound devices and the launcher
// entry (which shows nothing without a bus) as in linux_services, and the refusing stand-ins of
// platform/unavailable.hpp for the rest.
[[nodiscard]] DesktopServices no_bus_services(std::filesystem::path program = {});
// linux_services when a session bus is available, else no_bus_services.
[[nodiscard]] DesktopServices session_services(std::filesystem::path program = {});
// The recording stand-ins (platform/headless), for tests only; the speakers take what they are
// given faster than real time (kRecordingOutputPace).
[[nodiscard]] DesktopServices recording_services();

// Registers the GLib types the desktop services use (GIO, D-Bus, Secret Service) on the calling
// thread. GLib deadlocks when two threads register intertwined types at once (a keyring read
// and the media session's bus lookup did), so each entry calls this on the main thread before it
// starts any other thread. Idempotent.
void prepare_desktop_service_types();

// Registers platform::CredentialStore, platform::Notifier, platform::Autostart,
// platform::KeepAwake, platform::MediaControlsFactory, platform::AudioInput,
// platform::AudioOutput and platform::TaskbarProgress, which the areas' entries declare they need.
// A type registered before keeps its earlier instance (tests put their fakes in first).
void register_services(App& app, const DesktopServices& services);
// Starts the media-session thread and the reminders loop, as the shell's start does (after the
// shell's states are registered).
void start_services(App& app, const DesktopServices& services);
// Ends the reminders loop and the media session, as the shell's stop does; call before the
// runtime shuts down.
void stop_services(App& app);

}  // namespace vellumora::host
