#pragma once
// The setup sequence shared by the windowed program and the headless host: resolves and creates
// the data folder, opens the database, registers the shared state objects and walks the areas
// table (host/areas.hpp), before the first command is answered; and the exit path that undoes it.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/area.hpp"
#include "app/command_registry.hpp"
#include "app/dispatcher.hpp"
#include "core/result.hpp"
#include "host/areas.hpp"
#include "host/desktop_services.hpp"
#include "platform/dialogs.hpp"
#include "platform/opener.hpp"
#include "schema/open.hpp"  // the database pool it opens

namespace vellumora {
struct AppState;
}

namespace vellumora::host {

// The error code of a setup that ended in a way that stops the process with a given exit code
// (the damaged-database dialog).
inline constexpr std::string_view kExitRequested = "ExitRequested";

// How long the exit path waits for the start's blocking work before it asks that work to stop:
// a windowed run closed soon after it started must not wait for a long automatic backup, which
// then leaves nothing behind and runs again at the next start. (A short run, one vellumora-cli
// call, does not start the backup at all.)
inline constexpr std::chrono::milliseconds kStartupWorkExitWait{2000};

// A start that finds the disk holding the data folder full goes no further: it tells the user in
// a dialog titled kDiskFullTitle, with disk_full_text as its text, and ends with exit code
// kDiskFullExitCode (its error, with kExitRequested as code, carries the same text for
// vellumora-cli to print). Nothing has been written by then.
inline constexpr std::string_view kDiskFullTitle = "Not enough disk space";
inline constexpr int kDiskFullExitCode = 1;
// "The disk that holds {data} is full. Free some space, then start again. ({cause})"
[[nodiscard]] std::string disk_full_text(const std::filesystem::path& data, const Error& cause);

// Registers every area's command handlers (the areas table's).
void register_all_commands(CommandRegistry& r);

struct HostOptions {
    bool record_events = false;  // keep emitted events for the caller (vellumora-cli --events)
    // The window-bound facilities; the scripted/recording ones when not given.
    std::shared_ptr<platform::Dialogs> dialogs;
    std::shared_ptr<platform::Opener> opener;
    std::shared_ptr<EventSink> events;  // where events go when not recorded
    // The real desktop services (keyring, notifications, autostart, media keys, keep-awake;
    // those on the session bus refuse with a clear text when there is none); otherwise the
    // recording stand-ins, so an in-process test never writes to a developer's keyring.
    bool real_desktop_services = false;
    // The desktop services to register in place of those real_desktop_services chooses (a test's
    // recording speakers, registered the way the program registers its own).
    std::optional<DesktopServices> services;
    // The start's background work: the upkeep of stored data (card-media sweep, trash purge,
    // chat retention), the automatic backup (blocking work), the reminders loop and the
    // media-session thread. The program and vellumora-cli switch it on; in-process tests leave it
    // off and run those pieces themselves when they need them.
    bool background_tasks = false;
    // The command line, the program first: its media files are handed to the page as opened
    // files.
    std::vector<std::string> args;
    // The exit path's wait for the start's blocking work (kStartupWorkExitWait).
    std::chrono::milliseconds startup_exit_wait = kStartupWorkExitWait;
    // One call, then the exit (vellumora-cli): AreaContext::short_run.
    bool short_run = false;
};

// The database's part of the setup sequence, which needs nothing of the window: the data folder
// `data` made, the legacy speech settings file removed, an interrupted restore finished, the
// database file judged and opened (made or migrated) under its lock, and the stored speaker
// pictures moved to files. The windowed program runs it on a thread of its own while GTK makes the
// window; it shows nothing. Its error is the setup's; a file found empty or damaged comes back as
// `damaged` (or as the pool's error), for setup_app to show its dialog.
struct OpenedDatabase {
    std::optional<std::string> damaged;  // what is wrong with a file that has no tables
    Result<db::DbPool> pool;
};
[[nodiscard]] Result<OpenedDatabase> open_app_database(const std::filesystem::path& data);

// What the setup sequence needs from the host that runs it.
struct SetupContext {
    std::shared_ptr<platform::Dialogs> dialogs;
    std::shared_ptr<platform::Opener> opener;
    bool real_desktop_services = false;
    bool background_tasks = false;
    std::shared_ptr<WorkGroup> startup;       // tracks the start's blocking work
    std::vector<std::string> args;            // the command line, the program first
    std::optional<DesktopServices> services;  // in place of real_desktop_services' choice
    bool short_run = false;                   // AreaContext::short_run
    // The AppState to register, for a host that hands it out before the setup (made here when
    // empty).
    std::shared_ptr<AppState> state;
    // The database's part of the setup when the host started it earlier (open_app_database of
    // the data folder, which this waits for and answers); setup_app runs it itself when empty.
    std::function<Result<OpenedDatabase>()> database;
};

// The setup sequence shared by both hosts: resolves and creates the data folder, removes the
// legacy speech settings file, finishes an interrupted restore, opens the database (a damaged
// file leads to the recovery dialog, a full disk to its own, above; then the error carries
// kExitRequested and `exit_code` is set),
// registers AppState, the window-bound facilities and the desktop services, then installs every
// area of `table` in order, refuses to go on when a seam an entry declares is missing (naming the
// area and the seam, app/area.hpp) and, with background_tasks, starts every area in order. Main
// thread, once. Whatever it got to, stop_areas(table) undoes it.
[[nodiscard]] Result<void> setup_app(App& app, const SetupContext& ctx,
                                     std::optional<int>& exit_code, std::span<const Area> table);

// What both hosts are built around: the runtime, the application handle with its state
// registry, the command registry filled from the areas table, the dispatcher, and the one
// setup sequence and exit path. Create, set up and shut down on the main thread.
class BackEnd {
  public:
    // `loop` is the host's main loop; events go to `sink`. `table` is the areas table (areas()),
    // which must outlive the back end.
    BackEnd(std::shared_ptr<MainLoop> loop, std::shared_ptr<EventSink> sink,
            std::span<const Area> table = areas());
    // Shuts down.
    ~BackEnd();
    BackEnd(const BackEnd&) = delete;
    BackEnd& operator=(const BackEnd&) = delete;

    // The setup sequence (setup_app with its areas table); the start's blocking work is tracked
    // by this back end's work group, whatever ctx.startup holds. Its error is fatal for the
    // program, except one whose code is kExitRequested: then the process ends at once with
    // requested_exit().
    [[nodiscard]] Result<void> setup(SetupContext ctx);
    [[nodiscard]] std::optional<int> requested_exit() const { return exit_code; }

    // The exit path: waits at most `startup_wait` for the start's blocking work (then asks it to
    // stop and waits for it), stops every area in reverse table order, then stops the runtime
    // (its queued and running tasks end first). Runs once; later calls do nothing.
    void shutdown(std::chrono::milliseconds startup_wait = kStartupWorkExitWait);

    [[nodiscard]] App& app() { return *application; }
    [[nodiscard]] Dispatcher& dispatcher() { return *dispatch; }
    // Blocking work that a short run waits for before it exits (for example the start-up backup).
    [[nodiscard]] std::shared_ptr<WorkGroup> startup_work() const { return startup; }
    // Call before setup: the start's blocking work waits until start_deferred_work() (the
    // windowed program starts it once its page is shown, so that it does not compete with the
    // page's load; the exit path starts it too).
    void defer_startup_work();
    // Starts the deferred work, and once all of the start's blocking work has ended gives the
    // memory it freed back to the system. Later calls do nothing.
    void start_deferred_work();

  private:
    std::span<const Area> table;
    std::shared_ptr<Runtime> runtime;
    std::unique_ptr<App> application;
    CommandRegistry registry;
    std::unique_ptr<Dispatcher> dispatch;
    std::shared_ptr<WorkGroup> startup = std::make_shared<WorkGroup>();
    std::optional<int> exit_code;
    bool stopped = false;
    bool deferred = false;
};

// The back end without a window: the back end around a main loop run by the calling thread.
// vellumora-cli and the in-process tests drive it; the windowed program builds the same back end
// around the GTK loop.
class Host {
  public:
    explicit Host(HostOptions opts = {});
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // The setup sequence. Its error is fatal for the program, except one whose code is
    // kExitRequested: then the process ends at once with requested_exit().
    [[nodiscard]] Result<void> setup();
    [[nodiscard]] std::optional<int> requested_exit() const { return back_end->requested_exit(); }

    // Calls a command through the dispatcher and the frame as the page would, running the main
    // loop on the calling thread until the answer arrives. Unknown names reject with
    // "Command {name} not found".
    Outcome call(std::string_view name, Payload payload);

    // The exit path (BackEnd::shutdown), then what it left for the main loop.
    void shutdown();

    [[nodiscard]] App& app() { return back_end->app(); }
    [[nodiscard]] Dispatcher& dispatcher() { return back_end->dispatcher(); }
    [[nodiscard]] HeadlessMainLoop& loop() { return *main_loop; }
    [[nodiscard]] std::vector<RecordedEvent> events() const;
    // Blocking work that a short run waits for before it exits (for example the start-up backup).
    [[nodiscard]] std::shared_ptr<WorkGroup> startup_work() const {
        return back_end->startup_work();
    }

  private:
    HostOptions options;
    std::shared_ptr<HeadlessMainLoop> main_loop;
    std::shared_ptr<RecordingEventSink> recorder;
    std::unique_ptr<BackEnd> back_end;
    std::shared_ptr<platform::Dialogs> dialogs;
    std::shared_ptr<platform::Opener> opener;
    bool stopped = false;
};

}  // namespace vellumora::host
