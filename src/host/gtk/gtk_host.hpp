#pragma once
// The windowed program's assembly: the shared back end (runtime, state registry, dispatcher, setup
// and exit path) around the GTK main loop, the real dialogs and the main window with its command
// bridge and event hub.

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/command_registry.hpp"
#include "app/dispatcher.hpp"
#include "core/result.hpp"
#include "host/gtk/app_menu.hpp"
#include "host/gtk/automation.hpp"
#include "host/gtk/file_drop.hpp"
#include "host/gtk/gtk_loop.hpp"
#include "host/gtk/media_schemes.hpp"
#include "host/gtk/popup_repaint.hpp"
#include "host/gtk/shell_modules.hpp"
#include "host/gtk/single_instance.hpp"
#include "host/gtk/tray.hpp"
#include "host/gtk/web_window.hpp"
#include "host/setup.hpp"
#include "platform/dialogs.hpp"
#include "platform/opener.hpp"

namespace vellumora::gtk {

// In automation mode, the file the program's dialogs take their answers from
// (platform/headless/answer_file_dialogs.hpp). Outside automation mode it is ignored, so no
// other process can answer the learner's dialogs.
inline constexpr const char* kDialogAnswersVariable = "VELLUMORA_DIALOG_ANSWERS";

// The dialogs a host uses when none are given: the GTK ones, or in automation mode the answer
// file's (with no variable set, every dialog is cancelled).
[[nodiscard]] std::shared_ptr<platform::Dialogs> default_dialogs(bool automation,
                                                                 std::shared_ptr<MainLoop> loop);

struct GtkHostOptions {
    bool hidden = false;                         // "--hidden": the window starts hidden
    bool ephemeral_web_data = false;             // keep no web data on disk (tests)
    std::vector<std::string> start_links;        // "vellumora:" links of the command line
    std::vector<std::string> args;               // the whole command line, the program first
    std::shared_ptr<platform::Dialogs> dialogs;  // the GTK dialogs when not given
    std::shared_ptr<platform::Opener> opener;    // xdg-open (the log in automation) when not given
    bool real_desktop_services = true;           // keyring, notifications, ... on the session bus
    bool background_tasks = true;                // automatic backup, reminders, media session
    // "--automation": WebKitWebDriver drives the window's view; web data stays in memory,
    // addresses to open are logged ("open {address}" under "automation") instead of opened, and
    // the dialogs answer from the file named by kDialogAnswersVariable.
    bool automation = false;
    // The tray icon lives on the session bus like the desktop services, so by default it is
    // built exactly when they are real.
    std::optional<bool> tray;
};

// Events go to the window's hub on the main thread, from whichever thread emits them.
class WindowEventSink final : public EventSink,
                              public std::enable_shared_from_this<WindowEventSink> {
  public:
    explicit WindowEventSink(std::shared_ptr<MainLoop> loop);
    void emit(std::string_view event, std::string payload_json) override;
    // Main thread only. Events posted before (or after) a window is attached are dropped.
    void attach(WebWindow* window);

  private:
    std::shared_ptr<MainLoop> loop;
    WebWindow* target = nullptr;  // read and written on the main thread only
};

class GtkHost {
  public:
    // GTK must be initialised; create, run and destroy on the main thread.
    explicit GtkHost(GtkHostOptions options = {});
    ~GtkHost();
    GtkHost(const GtkHost&) = delete;
    GtkHost& operator=(const GtkHost&) = delete;

    // The setup sequence, then the main window showing the embedded page. Its error is fatal.
    [[nodiscard]] Result<void> setup();

    // Runs the GTK loop until quit(); returns the exit code.
    int run();
    // Ends the loop with `code`. Main thread.
    void quit(int code);

    // The back end's exit path, then the window goes. Called by the destructor too.
    void shutdown();

    [[nodiscard]] App& app() { return back_end.app(); }
    [[nodiscard]] Dispatcher& dispatcher() { return back_end.dispatcher(); }
    [[nodiscard]] WebWindow& window() { return *main_window; }
    [[nodiscard]] ShellModules& modules() { return *shell_modules; }
    // What the menus, the tray and the close request act on.
    [[nodiscard]] ShellControl& shell() { return control; }
    [[nodiscard]] MenuEvents& menu_events() { return menus; }
    [[nodiscard]] FileDrop& file_drop() { return *drops; }
    [[nodiscard]] PopupRepaint& popup_repaint() { return *repaint; }
    // Later launches handed over to `instance` reach this program (deliver_launch). Main thread.
    void accept_launches(SingleInstance& instance);
    [[nodiscard]] std::shared_ptr<GtkMainLoop> loop() const { return main_loop; }
    // True after "plugin:process|restart": the entry starts the program anew once the loop ends.
    [[nodiscard]] bool restart_requested() const { return restart.load(); }
    // Set when setup failed in a way that ends the process with this code (damaged database).
    [[nodiscard]] std::optional<int> requested_exit() const { return back_end.requested_exit(); }

  private:
    // A call of the page that came before the back end was ready.
    struct EarlyCall {
        std::string name;
        nlohmann::json args;
        Caller caller;
        Responder responder;
    };
    void route(std::string name, nlohmann::json args, const Caller& caller, Responder responder);

    GtkHostOptions options;
    std::shared_ptr<GtkMainLoop> main_loop;
    std::shared_ptr<WindowEventSink> sink;
    host::BackEnd back_end;
    std::shared_ptr<platform::Dialogs> dialogs;
    std::shared_ptr<platform::Opener> opener;
    std::unique_ptr<ShellModules> shell_modules;
    std::unique_ptr<WebWindow> main_window;
    std::vector<EarlyCall> early_calls;      // goes before the window
    std::unique_ptr<Automation> automation;  // in automation mode; goes before the window
    std::unique_ptr<FileDrop> drops;         // goes before the window
    std::unique_ptr<PopupRepaint> repaint;   // goes before the window
    ShellControl control;
    MenuEvents menus;
    std::unique_ptr<Tray> tray;
    std::unique_ptr<WebMedia> media;  // the loopback media server and the media schemes
    std::filesystem::path placement_file;
    guint deferred_work_timer = 0;  // until the start's blocking work has started
    std::atomic<bool> restart{false};
    int exit_code = 0;
    bool running = false;
    bool stopped = false;
};

}  // namespace vellumora::gtk
