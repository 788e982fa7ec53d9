#include "host/setup.hpp"

#include <filesystem>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "agent/agent_state.hpp"
#include "app/app_state.hpp"
#include "backup/auto_backup.hpp"
#include "cloud/oauth_loopback.hpp"
#include "cloud/usage.hpp"
#include "core/logging.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "host/desktop_services.hpp"
#include "host/recovery.hpp"
#include "host/startup_maintenance.hpp"
#include "llm/llm_state.hpp"
#include "mcp/mcp_state.hpp"
#include "platform/headless/recording.hpp"
#include "plugins/plugins_state.hpp"
#include "practice/practice_state.hpp"
#include "schema/open.hpp"
#include "shell/opened_files.hpp"
#include "shell/picked_files.hpp"
#include "speech/azure_speech.hpp"
#include "speech/speech_state.hpp"

namespace vellumora::host {

Host::Host(HostOptions opts)
    : runtime(std::make_shared<Runtime>()),
      main_loop(std::make_shared<HeadlessMainLoop>()),
      options(opts) {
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

namespace {

namespace fs = std::filesystem;

// The skills installed with the program: beside the executable, else in the development tree.
std::optional<fs::path> installed_skills_dir() {
    std::error_code ec;
    if (auto res = resources_dir()) {
        const fs::path dir = *res / "skills";
        if (fs::is_directory(dir, ec)) return dir;
    }
#ifdef VELLUMORA_DEV_RESOURCES_DIR
    const fs::path dev = fs::path(VELLUMORA_DEV_RESOURCES_DIR) / "skills";
    if (fs::is_directory(dev, ec)) return dev;
#endif
    return std::nullopt;
}

// A folder the start makes for later use; one that cannot be made is passed over.
void create_folder_quietly(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
}

}  // namespace

Result<SetupResult> setup_app(App& app, const SetupContext& ctx, std::optional<int>& exit_code) {
    // The panic hook is installed by the program's entry, and the application menu, the tray and
    // the "--hidden" start belong to the windowed host, which builds them around this sequence.
    const fs::path data = app_data_dir();
    std::error_code ec;
    fs::create_directories(data, ec);
    if (ec) return fail(fmt::format("Failed to create app data dir: {}", ec.message()));
    speech::remove_legacy_azure_config(data);

    // A restore that stopped half-way is finished before the database is opened; opening the
    // half-moved folder would start an empty library.
    TRY(run_startup_recovery(data));

    const fs::path db_file = data / schema::kDatabaseFileName;
    if (!is_valid_utf8(db_file.string())) {
        return fail(
            fmt::format("the database path {} is not valid text", to_valid_utf8(db_file.string())));
    }
    auto pool = schema::open_database(db_file);
    if (!pool) {
        // A damaged file: the recovery dialog, after which the process ends whatever was chosen.
        if (auto code = recover_or_exit(pool.error(), data, *ctx.dialogs)) {
            exit_code = *code;
            return fail(Error(std::string(kExitRequested), pool.error().text()));
        }
        logging::error("vellumora", "failed to open database: " + pool.error().text());
        return fail(Error::wrap("Failed to open database", pool.error()));
    }
    // The speaker pictures still stored in the database move to files here, once the speakers
    // store has landed.

    auto& states = app.states();
    auto state = std::make_shared<AppState>();
    state->db = std::move(*pool);
    states.manage(state);
    // The window-bound facilities of the host.
    states.manage<platform::Dialogs>(ctx.dialogs);
    states.manage<platform::Opener>(ctx.opener);

    SetupResult result;
    if (ctx.background_tasks) result.retention = TRY(start_startup_maintenance(app, ctx.startup));

    states.manage(llm::new_llm_state());
    // The vocabulary analysis worker starts here when the analysis area lands.

    // The keep-awake and media-session states, with the other desktop services.
    const auto services = ctx.real_desktop_services && session_bus_available()
                              ? linux_services()
                              : recording_services();
    register_services(app, services);
    auto opened = std::make_shared<shell::OpenedFilesState>();
    states.manage(opened);
    shell::push_opened_files(app, *opened, shell::media_paths_from_args(ctx.args));

    states.manage(std::make_shared<llm::ModelDownloadState>());
    states.manage(speech::new_voice_chat_state());
    states.manage(std::make_shared<speech::VoiceInputState>());
    states.manage(practice::new_instant_shadow_state());
    states.manage(practice::new_pron_recorder_state());
    states.manage(std::make_shared<agent::MemoryState>(
        agent::MemoryState{to_valid_utf8((data / agent::kMemoryStoreFolder).string())}));

    const fs::path user_skills = data / "skills";
    const fs::path plugins_dir = data / "plugins";
    const fs::path connectors = data / "connectors";
    create_folder_quietly(user_skills);
    auto installed = installed_skills_dir();
    create_folder_quietly(plugins_dir);
    states.manage(std::make_shared<agent::SkillsState>(
        agent::SkillsState{user_skills, std::move(installed), plugins_dir}));
    states.manage(std::make_shared<plugins::PluginsState>(
        plugins::PluginsState{plugins_dir, connectors, user_skills}));
    states.manage(mcp::load_mcp_state(connectors));
    states.manage(agent::load_permission_store(data));
    states.manage(std::make_shared<shell::PickedFilesState>());
    // The connector upkeep, the model folders, the speech resources, the embedding migration,
    // the dictionary and the one-time lemma repair start here as their areas land.

    if (ctx.background_tasks) {
        // Blocking work of the start: the daily automatic backup.
        app.runtime().spawn_blocking(ctx.startup,
                                     [pool = state->db, data, stop = ctx.startup->stop_token()] {
                                         backup::startup_auto_backup_task(pool, data, stop);
                                     });
        start_services(app, services);
        result.services_started = true;
    }
    return result;
}

void stop_app_services(App& app, const SetupResult& started) {
    // Metered cloud use still queued goes out first; this waits at most five seconds in all.
    cloud::flush_usage();
    if (started.retention) started.retention->stop();
    if (started.services_started) stop_services(app);
}

Result<void> Host::setup() {
    // Without a window, dialogs answer as scripted (cancel by default) and links are recorded.
    SetupContext ctx{dialogs, opener,      options.real_desktop_services, options.background_tasks,
                     startup, options.args};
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
    startup->wait_or_stop(options.startup_exit_wait);
    stop_app_services(*application, started);
    // Sign-in listeners hold the application handle; they end before it goes.
    cloud::oauth_stop_listeners();
    runtime->shutdown();
    main_loop->run_pending();
}

std::vector<RecordedEvent> Host::events() const {
    return recorder ? recorder->events() : std::vector<RecordedEvent>{};
}

}  // namespace vellumora::host
