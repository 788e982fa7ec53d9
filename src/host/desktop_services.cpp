/*
 * Chooses the set of desktop services the program runs with, registers it in the app's states, and
 * starts and stops the work that depends on it. session_services picks the real Linux services or
 * a set for systems without a session bus, and recording_services builds in-memory ones instead.
 * Register the set first, then install the areas, and only then call start_services, which reads a
 * state that the shell area provides.
 */
#include "host/desktop_services.hpp"

#include <cstdlib>
#include <filesystem>

#include "app/app.hpp"
#include "platform/headless/recording_audio_output.hpp"
#include "platform/headless/scripted_audio_input.hpp"
#include "platform/headless/services.hpp"
#include "platform/linux/glib_types.hpp"
#include "platform/linux/launcher_entry.hpp"
#include "platform/linux/libnotify_notifier.hpp"
#include "platform/linux/mpris.hpp"
#include "platform/linux/portaudio_input.hpp"
#include "platform/linux/portaudio_output.hpp"
#include "platform/linux/screensaver_inhibit.hpp"
#include "platform/linux/secret_service.hpp"
#include "platform/linux/xdg_autostart.hpp"
#include "platform/unavailable.hpp"
#include "shell/area.hpp"
#include "shell/media_session.hpp"
#include "shell/reminders.hpp"

namespace vellumora::host {
namespace {

// The sound devices and the launcher entry need no session bus.
void add_devices(DesktopServices& s) {
    const char* script = std::getenv("VELLUMORA_AUDIO_INPUT");
    // An unset variable and an empty one both mean the real microphone. The output has no such
    // switch, so scripted input still plays through PortAudio.
    if (script != nullptr && script[0] != '\0') {
        s.audio_input = platform::scripted_input_from_env();
    } else {
        s.audio_input = std::make_shared<platform::PortAudioInput>();
    }
    s.audio_output = std::make_shared<platform::PortAudioOutput>();
    s.taskbar = std::make_shared<platform::LauncherEntryProgress>();
}

}  // namespace

// Tests for signs of a bus without connecting to it. A non-empty address is enough; otherwise the
// usual socket must exist, so XDG_RUNTIME_DIR=/run/user/1000 leads to a check of
// /run/user/1000/bus. A relative folder is refused, and the error code makes a failed lookup count
// as no bus instead of throwing.
bool session_bus_available() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && address[0] != '\0') return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    return runtime != nullptr && runtime[0] == '/' &&
           std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec);
}

DesktopServices linux_services(std::filesystem::path program) {
    // The entries already did this before their first thread; an in-process host gets it here,
    // before the services are first used.
    prepare_desktop_service_types();
    DesktopServices s;
    s.secrets = std::make_shared<platform::SecretServiceStore>();
    s.notifier = std::make_shared<platform::LibnotifyNotifier>();
    s.autostart = std::make_shared<platform::XdgAutostart>(std::move(program));
    s.keep_awake = std::make_shared<platform::ScreenSaverKeepAwake>();
    // Stores the function without calling it, so no controls exist until the factory is used.
    s.media_controls = platform::create_mpris_controls;
    add_devices(s);
    return s;
}

DesktopServices no_bus_services(std::filesystem::path program) {
    DesktopServices s;
    s.secrets = std::make_shared<platform::UnavailableCredentialStore>();
    s.notifier = std::make_shared<platform::UnavailableNotifier>();
    s.autostart = std::make_shared<platform::XdgAutostart>(std::move(program));
    s.keep_awake = std::make_shared<platform::UnavailableKeepAwake>();
    s.media_controls = platform::unavailable_media_controls();
    add_devices(s);
    return s;
}

DesktopServices session_services(std::filesystem::path program) {
    return session_bus_available() ? linux_services(std::move(program))
                                   : no_bus_services(std::move(program));
}

// May run twice, once from an entry and again from linux_services, so it must stay harmless when
// repeated.
void prepare_desktop_service_types() { platform::prepare_glib_service_types(); }

DesktopServices recording_services() {
    DesktopServices s;
    s.secrets = std::make_shared<platform::MemoryCredentialStore>();
    s.notifier = std::make_shared<platform::RecordingNotifier>();
    s.autostart = std::make_shared<platform::MemoryAutostart>();
    s.keep_awake = std::make_shared<platform::RecordingKeepAwake>();
    s.media_controls = platform::RecordingMediaControls::factory(
        std::make_shared<platform::RecordingMediaControls::Log>());
    // Unlike add_devices, this takes scripted input whether or not the variable is set, so no real
    // device is opened.
    s.audio_input = platform::scripted_input_from_env();
    s.audio_output = std::make_shared<platform::RecordingAudioOutput>(
        platform::AudioOutputConfig{48000, 1}, 480, kRecordingOutputPace);
    s.taskbar = std::make_shared<platform::RecordingTaskbar>();
    return s;
}

void register_services(App& app, const DesktopServices& services) {
    auto& states = app.states();
    // The explicit type is the interface, the same one the seams in areas.cpp name, so callers
    // never depend on the concrete class.
    states.manage<platform::CredentialStore>(services.secrets);
    states.manage<platform::Notifier>(services.notifier);
    states.manage<platform::Autostart>(services.autostart);
    states.manage<platform::KeepAwake>(services.keep_awake);
    states.manage(std::make_shared<platform::MediaControlsFactory>(services.media_controls));
    states.manage<platform::AudioInput>(services.audio_input);
    states.manage<platform::AudioOutput>(services.audio_output);
    states.manage<platform::TaskbarProgress>(services.taskbar);
}

void start_services(App& app, const DesktopServices& services) {
    shell::start_media_session(app, app.state<shell::MediaSessionState>(), services.media_controls);
    shell::start_reminders(app);
}

void stop_services(App& app) { shell::stop(app); }

}  // namespace vellumora::host
