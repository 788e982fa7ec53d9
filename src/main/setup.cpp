#include "main/setup.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "cloud/oauth_loopback.hpp"
#include "core/logging.hpp"
#include "core/paths.hpp"
#include "backup/backup.hpp"
#include "db/open.hpp"
#include "desktop_services.hpp"
#include "main/picked_files.hpp"
#include "main/recovery.hpp"
#include "platform/headless/recording.hpp"
#include "main/app_state.hpp"

namespace vellumora {

Host::Host(HostOptions opts)
    : runtime(std::make_shared<Runtime>()), main_loop(std::make_shared<HeadlessMainLoop>()), options(opts) {
    std::shared_ptr<EventSink> sink = opts.events;
    if (opts.record_events || !sink) {
        recorder = std::make_shared<RecordingEventSink>();
        sink = recorder;
    }
    application = std::make_unique<App>(runtime, main_loop, sink);
    dialogs = opts.dialogs ? opts.dialogs : std::make_shared<platform::ScriptedDialogs>();
    opener = opts.opener ? opts.opener : std::make_shared<platform::RecordingOpener>();
    register_all_commands(registry);
    dispatch = std::make_unique<Dispatcher>(registry, *application);
}

Host::~Host() { shutdown(); }

Result<SetupResult> setup_app(App& app, const SetupContext& ctx, std::optional<int>& exit_code) {
    std::filesystem::path data = app_data_dir();
    std::error_code ec;
    std::filesystem::create_directories(data, ec);
    if (ec) return fail(fmt::format("failed to create the app data folder {}: {}", data.string(), ec.message()));

    // A restore that stopped half-way is finished before the database is opened; opening the
    // half-moved folder would start an empty library.
    TRY(run_startup_recovery(data));

    auto state = std::make_shared<AppState>();
    auto pool = db::open_database(data / db::kDatabaseFileName);
    if (!pool) {
        // A damaged file: the recovery dialog, after which the process ends whatever was chosen.
        if (auto code = recover_or_exit(pool.error(), data, *ctx.dialogs)) {
            exit_code = *code;
            return fail(Error(std::string(kExitRequested), pool.error().text()));
        }
        return fail(std::move(pool.error()));
    }
    state->db = std::move(*pool);

    auto& states = app.states();
    states.manage(state);
    states.manage<platform::Dialogs>(ctx.dialogs);
    states.manage<platform::Opener>(ctx.opener);
    states.manage(std::make_shared<PickedFilesState>());
    const auto services = ctx.real_desktop_services && desktop_services::session_bus_available()
                              ? desktop_services::linux_services()
                              : desktop_services::recording_services();
    desktop_services::register_services(app, services);

    SetupResult result;
    if (ctx.background_tasks) {
        // Blocking work of the start: the daily automatic backup.
        app.runtime().spawn_blocking(ctx.startup, [&app] { backup::startup_auto_backup_task(app); });
        desktop_services::start_services(app, services);
        result.services_started = true;
    }
    return result;
}

void stop_app_services(App& app, const SetupResult& started) {
    if (started.services_started) desktop_services::stop_services(app);
}

Result<void> Host::setup() {
    // Without a window, dialogs answer as scripted (cancel by default) and links are recorded.
    SetupContext ctx{dialogs, opener, options.real_desktop_services, options.background_tasks, startup};
    started = TRY(setup_app(*application, ctx, exit_code));
    return {};
}

Outcome Host::call(std::string_view name, Payload payload) {
    std::optional<Outcome> result;
    auto loop = main_loop;
    // Answers are delivered on the main thread, as the window's bridge delivers them.
    Responder responder([loop, &result](Outcome o) {
        loop->post([&result, o = std::move(o)]() mutable { result = std::move(o); });
    });
    Invocation inv{std::string(name), std::move(payload), application.get(), responder};
    if (!dispatch->dispatch(std::move(inv))) return Outcome{false, not_found_text(name)};
    main_loop->run_until([&] { return result.has_value(); });
    return std::move(*result);
}

void Host::shutdown() {
    if (stopped) return;
    stopped = true;
    startup->wait();
    stop_app_services(*application, started);
    // Sign-in listeners hold the application handle; they end before it goes.
    cloud::oauth_stop_listeners();
    runtime->shutdown();
    main_loop->run_pending();
}

std::vector<RecordedEvent> Host::events() const { return recorder ? recorder->events() : std::vector<RecordedEvent>{}; }

}  // namespace vellumora
