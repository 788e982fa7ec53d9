#include "host/setup.hpp"

#include <filesystem>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "agent/tool_permissions.hpp"
#include "app/app_state.hpp"
#include "app/runtime.hpp"
#include "backup/restore.hpp"
#include "cloud/token_store.hpp"
#include "core/allocator.hpp"
#include "core/files.hpp"
#include "core/logging.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "host/areas.hpp"
#include "host/desktop_services.hpp"
#include "host/recovery.hpp"
#include "lexicon/dictionary.hpp"
#include "platform/headless/recording.hpp"
#include "practice/azure_speech.hpp"
#include "practice/voice_profile.hpp"
#include "schema/open.hpp"
#include "subtitles/speaker_pictures.hpp"

namespace vellumora::host {

namespace {

namespace fs = std::filesystem;

// The development tree's resources folder, fixed when the program is built.
std::optional<fs::path> dev_resources_dir() {
#ifdef VELLUMORA_DEV_RESOURCES_DIR
    return fs::path(VELLUMORA_DEV_RESOURCES_DIR);
#else
    return std::nullopt;
#endif
}

// The dialog and the error of a start stopped by a full disk (see kDiskFullTitle).
Error stop_for_full_disk(const fs::path& data, const Error& cause, platform::Dialogs& dialogs,
                         std::optional<int>& exit_code) {
    std::string text = disk_full_text(data, cause);
    logging::error("vellumora", text);
    (void)dialogs.message({std::string(kDiskFullTitle), text, platform::MessageIcon::Error, {}});
    exit_code = kDiskFullExitCode;
    return Error(std::string(kExitRequested), std::move(text));
}

}  // namespace

std::string disk_full_text(const fs::path& data, const Error& cause) {
    return fmt::format("The disk that holds {} is full. Free some space, then start again. ({})",
                       to_valid_utf8(data.native()), cause.text());
}

Result<OpenedDatabase> open_app_database(const fs::path& data) {
    std::error_code ec;
    fs::create_directories(data, ec);
    if (ec) return fail(fmt::format("Failed to create app data dir: {}", ec.message()));
    practice::remove_legacy_azure_config(data);
    // The data folder's own whole-file stores (the tool permissions, the session, the voice
    // profile, a restore's journal, the word dictionary's first copy, the database's copies
    // before a migration): what a write killed before its rename left beside them goes before
    // anything reads them. The window placement is the windowed host's, which sweeps its own.
    remove_abandoned_temporaries(data, [](std::string_view name) {
        return name == agent::kToolPermissionsFile || name == cloud::kAuthStoreFileName ||
               name == practice::kVoiceProfileFile || name == backup::kRestoreJournalName ||
               name == lexicon::kDictionaryFileName || schema::is_premigrate_copy_name(name);
    });

    // A restore that stopped half-way is finished before the database is opened; opening the
    // half-moved folder would start an empty library.
    TRY(run_startup_recovery(data));

    const fs::path db_file = data / schema::kDatabaseFileName;
    if (!is_valid_utf8(db_file.string())) {
        return fail(
            fmt::format("the database path {} is not valid text", to_valid_utf8(db_file.string())));
    }
    // Another process may be making or migrating the file right now: the file is judged, opened
    // and its stored pictures moved under the lock it holds meanwhile. The lock is let go before
    // any dialog.
    OpenedDatabase opened;
    const auto lock = schema::DatabaseLock::acquire(db_file);
    opened.damaged = empty_database_detail(data);
    if (opened.damaged) return opened;
    opened.pool = schema::open_database(db_file, lock);
    // Speaker pictures still stored in the database move to files before any command runs.
    if (opened.pool) {
        if (auto moved = subtitles::migrate_speaker_images(*opened.pool); !moved) {
            logging::diag("[speaker_images] migration failed: " + moved.error().text());
        }
    }
    return opened;
}

namespace {

// The steps of setup_app once the data folder is known.
Result<void> set_up_in(const fs::path& data, App& app, const SetupContext& ctx,
                       std::optional<int>& exit_code, std::span<const Area> table) {
    auto [damaged, pool] = TRY(ctx.database ? ctx.database() : open_app_database(data));
    if (damaged) {
        exit_code = report_damaged_database(data, *damaged, *ctx.dialogs);
        return fail(Error(std::string(kExitRequested), "database file is damaged: " + *damaged));
    }
    if (!pool) {
        // A damaged file: the recovery dialog, after which the process ends whatever was chosen.
        if (auto code = recover_or_exit(pool.error(), data, *ctx.dialogs)) {
            exit_code = *code;
            return fail(Error(std::string(kExitRequested), pool.error().text()));
        }
        logging::error("vellumora", "failed to open database: " + pool.error().text());
        return fail(Error::wrap("Failed to open database", pool.error()));
    }

    auto& states = app.states();
    auto state = ctx.state ? ctx.state : std::make_shared<AppState>();
    state->db = std::move(*pool);
    states.manage(state);
    // The window-bound facilities of the host, and the desktop services it uses.
    states.manage<platform::Dialogs>(ctx.dialogs);
    states.manage<platform::Opener>(ctx.opener);
    if (ctx.services) {
        register_services(app, *ctx.services);
    } else {
        register_services(app,
                          ctx.real_desktop_services ? session_services() : recording_services());
    }

    AreaContext area_ctx{app, data, ctx.args, ctx.startup, dev_resources_dir()};
    area_ctx.short_run = ctx.short_run;
    return set_up_areas(table, area_ctx, ctx.background_tasks);
}

}  // namespace

Result<void> setup_app(App& app, const SetupContext& ctx, std::optional<int>& exit_code,
                       std::span<const Area> table) {
    // The panic hook is installed by the program's entry, and the application menu, the tray and
    // the "--hidden" start belong to the windowed host, which builds them around this sequence.
    const fs::path data = app_data_dir();
    // Never a folder below the working folder: without a home there is nowhere to keep the data.
    if (data.empty()) {
        return fail(
            "Failed to resolve app data dir: no absolute XDG_DATA_HOME and no home folder for "
            "this account");
    }
    // The cache folder holds what the program derives and its pending archives: the same holds.
    if (app_cache_dir().empty()) {
        return fail(
            "Failed to resolve app cache dir: no absolute XDG_CACHE_HOME and no home folder for "
            "this account");
    }
    // A full disk can stop any step (the database, its pool, an area's store), whose error
    // keeps the disk-full code through every wrap.
    auto done = set_up_in(data, app, ctx, exit_code, table);
    if (!done && is_disk_full(done.error())) {
        return fail(stop_for_full_disk(data, done.error(), *ctx.dialogs, exit_code));
    }
    return done;
}

BackEnd::BackEnd(std::shared_ptr<MainLoop> loop, std::shared_ptr<EventSink> sink,
                 std::span<const Area> areas_table)
    : table(areas_table),
      runtime(std::make_shared<Runtime>()),
      application(std::make_unique<App>(runtime, std::move(loop), std::move(sink))) {
    register_area_commands(table, registry);
    dispatch = std::make_unique<Dispatcher>(registry, *application);
}

BackEnd::~BackEnd() { shutdown(); }

Result<void> BackEnd::setup(SetupContext ctx) {
    ctx.startup = startup;
    return setup_app(*application, ctx, exit_code, table);
}

void BackEnd::defer_startup_work() {
    deferred = true;
    startup->hold();
}

void BackEnd::start_deferred_work() {
    if (!deferred) return;
    deferred = false;
    runtime->release(*startup);
    // The start's one-off work (the dictionary's set-up above all) frees what it held; the heap
    // keeps freed memory for reuse otherwise (tune_allocator), so it goes back once, here.
    runtime->spawn_blocking([work = startup] {
        work->wait();
        return_free_memory();
    });
}

void BackEnd::shutdown(std::chrono::milliseconds startup_wait) {
    if (stopped) return;
    stopped = true;
    start_deferred_work();
    startup->wait_or_stop(startup_wait);
    stop_areas(table, *application);
    runtime->shutdown();
}

Host::Host(HostOptions opts)
    : options(std::move(opts)), main_loop(std::make_shared<HeadlessMainLoop>()) {
    std::shared_ptr<EventSink> sink = options.events;
    if (options.record_events || !sink) {
        recorder = std::make_shared<RecordingEventSink>();
        sink = recorder;
    }
    back_end = std::make_unique<BackEnd>(main_loop, sink);
    dialogs = options.dialogs ? options.dialogs : std::make_shared<platform::ScriptedDialogs>();
    opener = options.opener ? options.opener : std::make_shared<platform::RecordingOpener>();
}

Host::~Host() { shutdown(); }

Result<void> Host::setup() {
    // Without a window, dialogs answer as scripted (cancel by default) and links are recorded.
    SetupContext ctx;
    ctx.dialogs = dialogs;
    ctx.opener = opener;
    ctx.real_desktop_services = options.real_desktop_services;
    ctx.background_tasks = options.background_tasks;
    ctx.args = options.args;
    ctx.short_run = options.short_run;
    ctx.services = options.services;
    return back_end->setup(std::move(ctx));
}

Outcome Host::call(std::string_view name, Payload payload) {
    std::optional<Outcome> result;
    auto loop = main_loop;
    // Answers are delivered on the main thread, as the window's bridge delivers them.
    Responder responder([loop, &result](Outcome o) {
        loop->post([&result, o = std::move(o)]() mutable { result = std::move(o); });
    });
    Invocation inv{std::string(name), std::move(payload), &app(), responder};
    if (!dispatcher().dispatch(std::move(inv))) return Outcome{false, not_found_text(name)};
    main_loop->run_until([&] { return result.has_value(); });
    return std::move(*result);
}

void Host::shutdown() {
    if (stopped) return;
    stopped = true;
    back_end->shutdown(options.startup_exit_wait);
    main_loop->run_pending();
}

std::vector<RecordedEvent> Host::events() const {
    return recorder ? recorder->events() : std::vector<RecordedEvent>{};
}

}  // namespace vellumora::host
