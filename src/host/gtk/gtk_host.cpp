#include "host/gtk/gtk_host.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "core/files.hpp"
#include "core/logging.hpp"
#include "core/paths.hpp"
#include "host/gtk/app_icon.hpp"
#include "host/gtk/gtk_dialogs.hpp"
#include "host/gtk/product.hpp"
#include "host/gtk/window_state.hpp"
#include "host/setup.hpp"
#include "host/updater.hpp"
#include "platform/headless/answer_file_dialogs.hpp"
#include "shell/picked_files.hpp"

namespace vellumora::gtk {

namespace {

// How long the start's blocking work waits for the page at most.
constexpr guint kDeferredWorkLimitSeconds = 10;

// In automation mode nothing leaves the sealed-off run: an address the page asks to open (a
// provider's sign-in page, a mail link) is written to the log, where the test reads it, and no
// browser starts.
class LoggingOpener final : public platform::Opener {
  public:
    [[nodiscard]] Result<void> open(const std::string& target) override {
        logging::info("automation", "open {}", target);
        return {};
    }
};

// A picture input of the page (a speaker's picture) asks for a file: the shell's own dialogs
// answer, so the automation queue answers it under test as it answers every other dialog.
gboolean on_run_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer data) {
    auto* dialogs = static_cast<platform::Dialogs*>(data);
    platform::FileRequest wanted;
    wanted.multiple = webkit_file_chooser_request_get_select_multiple(request) != FALSE;
    bool images = false;
    if (const gchar* const* mimes = webkit_file_chooser_request_get_mime_types(request)) {
        for (; *mimes; ++mimes) images = images || g_str_has_prefix(*mimes, "image/");
    }
    if (images) {
        wanted.title = "Choose a picture";
        wanted.filters.push_back({"Images", {"png", "jpg", "jpeg", "gif", "webp", "bmp"}});
    }
    const auto chosen = dialogs->pick_files(wanted);
    if (chosen.empty()) {
        webkit_file_chooser_request_cancel(request);
        return TRUE;
    }
    std::vector<std::string> paths;
    for (const auto& p : chosen) paths.push_back(p.string());
    std::vector<const gchar*> list;
    for (const auto& p : paths) list.push_back(p.c_str());
    list.push_back(nullptr);
    webkit_file_chooser_request_select_files(request, list.data());
    return TRUE;
}

std::shared_ptr<platform::Opener> default_opener(bool automation) {
    if (automation) return std::make_shared<LoggingOpener>();
    return std::make_shared<platform::XdgOpener>();
}

}  // namespace

std::shared_ptr<platform::Dialogs> default_dialogs(bool automation,
                                                   std::shared_ptr<MainLoop> loop) {
    if (!automation) return std::make_shared<GtkDialogs>(std::move(loop));
    const char* answers = std::getenv(kDialogAnswersVariable);
    return std::make_shared<platform::AnswerFileDialogs>(answers ? answers : "");
}

WindowEventSink::WindowEventSink(std::shared_ptr<MainLoop> main_loop)
    : loop(std::move(main_loop)) {}

void WindowEventSink::emit(std::string_view event, std::string payload_json) {
    loop->post(
        [self = shared_from_this(), event = std::string(event), payload = std::move(payload_json)] {
            if (self->target) self->target->deliver_event(event, payload);
        });
}

void WindowEventSink::attach(WebWindow* window) { target = window; }

GtkHost::GtkHost(GtkHostOptions opts)
    : options(std::move(opts)),
      main_loop(std::make_shared<GtkMainLoop>()),
      sink(std::make_shared<WindowEventSink>(main_loop)),
      back_end(main_loop, sink) {
    dialogs = options.dialogs ? options.dialogs : default_dialogs(options.automation, main_loop);
    opener = options.opener ? options.opener : default_opener(options.automation);
}

GtkHost::~GtkHost() { shutdown(); }

Result<void> GtkHost::setup() {
    // The window and its page come first: the web view's processes start and the page begins to
    // load while the back end sets up below (the page's requests are answered once the loop
    // runs). The window is shown once the set-up has succeeded, so a damaged database still
    // shows its dialog alone; calls the page makes before the back end is ready wait for it.
    std::filesystem::path data = app_data_dir();
    // The database's part of the set-up needs nothing of the window: it runs on a thread of its
    // own while the window is made (a fresh home's schema takes tens of milliseconds), and the
    // set-up below waits for it. Without a data or cache folder the set-up fails as before.
    std::shared_ptr<std::future<Result<host::OpenedDatabase>>> database;
    if (!data.empty() && !app_cache_dir().empty()) {
        database = std::make_shared<std::future<Result<host::OpenedDatabase>>>(
            std::async(std::launch::async, [data] { return host::open_app_database(data); }));
    }
    auto state = std::make_shared<AppState>();
    std::weak_ptr<AppState> weak_state = state;
    WebWindowOptions window_options;
    window_options.show = false;
    // Automation keeps the page's storage on disk as well: a test run has a HOME of its own, and a
    // restart must find what the page stored before (the tour's mark, the last version seen).
    window_options.ephemeral = options.ephemeral_web_data;
    window_options.automation = options.automation;
    // Without a data folder the set-up fails below; nothing is read from the working folder.
    if (!data.empty()) {
        placement_file = data / kWindowStateFileName;
        remove_abandoned_temporaries(data, store_files({kWindowStateFileName}));
        window_options.placement = load_window_placement(placement_file, kMainWindowLabel);
    }
#ifdef VELLUMORA_DEVELOPMENT
    window_options.developer_tools = true;
#endif
    // Media elements load library files from the loopback server.
    media = std::make_unique<WebMedia>(weak_state);
    window_options.media_source = media->origin();
    window_options.install_extras = [m = media.get()](WebKitWebContext* context,
                                                      WebKitUserContentManager* scripts) {
        m->install(context, scripts);
    };
    main_window = std::make_unique<WebWindow>(
        window_options, main_loop,
        [this](std::string name, nlohmann::json args, const Caller& caller, Responder responder) {
            if (!shell_modules) {
                early_calls.push_back(
                    {std::move(name), std::move(args), caller, std::move(responder)});
                return;
            }
            route(std::move(name), std::move(args), caller, std::move(responder));
        });
    main_window->load_app();
    // The start's blocking work (the dictionary's first set-up, the automatic backup, the
    // sweeps) starts once the page is shown, or after a while when no page shows (a hidden
    // start still loads it, but a page may fail to).
    back_end.defer_startup_work();
    main_window->on_page_shown = [this] { back_end.start_deferred_work(); };
    deferred_work_timer = g_timeout_add_seconds(
        kDeferredWorkLimitSeconds,
        +[](gpointer self) -> gboolean {
            auto* host = static_cast<GtkHost*>(self);
            host->deferred_work_timer = 0;
            host->back_end.start_deferred_work();
            return G_SOURCE_REMOVE;
        },
        this);

    host::SetupContext setup_context;
    setup_context.dialogs = dialogs;
    setup_context.opener = opener;
    setup_context.real_desktop_services = options.real_desktop_services;
    setup_context.background_tasks = options.background_tasks;
    setup_context.args = options.args;
    setup_context.state = state;
    if (database) setup_context.database = [database] { return database->get(); };
    TRY(back_end.setup(std::move(setup_context)));

    ShellServices services;
    services.dialogs = dialogs.get();
    services.start_links = options.start_links;
    if (options.automation) {
        // An automated run is never replaced by another process; the test reads the log.
        services.restart = [] { logging::info("automation", "restart"); };
    } else {
        services.restart = [this] {
            restart = true;
            quit(0);
        };
    }
    services.updater = std::make_shared<host::Updater>(host::built_in_updater_settings(),
                                                       std::string(product_version()),
                                                       host::running_program_path());
    services.emit = [app_ptr = &app()](std::string_view event, const nlohmann::json& payload) {
        app_ptr->emit(event, payload);
    };
    std::weak_ptr<shell::PickedFilesState> picked =
        back_end.app().states().shared<shell::PickedFilesState>();
    services.remember_picked = [picked](const std::string& path) {
        if (auto p = picked.lock()) p->remember_picked_path(path);
    };
    services.remember_save_target = [picked](const std::string& path) {
        if (auto p = picked.lock()) p->remember_save_target(path);
    };

    auto* app_ptr = &app();
    services.window = main_window.get();
    shell_modules = std::make_unique<ShellModules>(std::move(services));
    use_app_icon(main_window->gtk_window());
    repaint = std::make_unique<PopupRepaint>(GTK_WIDGET(main_window->gtk_window()));
    // Dropped files are picked files: the page may add and play them as it does opened ones.
    drops = std::make_unique<FileDrop>(
        main_window->web_view(),
        FileDropHandlers{
            .on_hover =
                [app_ptr](bool over) {
                    app_ptr->emit(over ? "drag-enter" : "drag-leave", nlohmann::json(nullptr));
                },
            .on_drop =
                [app_ptr, picked](std::vector<std::string> paths) {
                    if (auto p = picked.lock()) {
                        for (const auto& path : paths) p->remember_picked_path(path);
                    }
                    app_ptr->emit("drag-drop", nlohmann::json{{"paths", paths}});
                },
        });
    if (auto* gtk_dialogs = dynamic_cast<GtkDialogs*>(dialogs.get()))
        gtk_dialogs->set_parent(main_window->gtk_window());
    g_signal_connect(main_window->web_view(), "run-file-chooser", G_CALLBACK(on_run_file_chooser),
                     dialogs.get());

    control.app = &app();
    control.main_window = main_window.get();
    control.quit = [this](int code) { quit(code); };
    // The program goes on without a menu when it cannot be built.
    if (auto menu = build_app_menu(app(), *main_window, menus,
                                   {.quit = [this] { quit_from_tray(control); }});
        !menu) {
        std::fprintf(stderr, "[app_menu] install failed: %s\n", menu.error().text().c_str());
    }
    // Closing the window only hides it; the tray brings it back and ends the program.
    main_window->on_close_request = [this] { return on_main_window_close_request(control); };
    if (options.tray.value_or(options.real_desktop_services)) {
        tray = TRY(build_tray(control, menus, app_cache_dir() / "tray"));
    }
    // The driver ends its session by closing the view: the program ends with it.
    if (options.automation) {
        automation = std::make_unique<Automation>(*main_window, [this] { quit(0); });
    }
    sink->attach(main_window.get());
    if (!options.hidden) gtk_widget_show(GTK_WIDGET(main_window->gtk_window()));
    // Only a dialog of the set-up runs the loop before this; what the page asked meanwhile is
    // answered now, in order.
    std::vector<EarlyCall> waiting = std::move(early_calls);
    for (auto& call : waiting) {
        route(std::move(call.name), std::move(call.args), call.caller, std::move(call.responder));
    }
    return {};
}

void GtkHost::route(std::string name, nlohmann::json args, const Caller& caller,
                    Responder responder) {
    Invocation inv{std::move(name), std::move(args), &app(), std::move(responder)};
    route_call(std::move(inv), caller, *shell_modules, dispatcher());
}

void GtkHost::accept_launches(SingleInstance& instance) {
    instance.on_launch([this](std::vector<std::string> args) {
        // Kept for a page that is not listening yet (still loading, or reloaded).
        if (shell_modules) shell_modules->remember_links(deep_links_in(args));
        deliver_launch(control, args);
    });
}

int GtkHost::run() {
    running = true;
    gtk_main();
    running = false;
    return exit_code;
}

void GtkHost::quit(int code) {
    exit_code = code;
    if (running) gtk_main_quit();
}

void GtkHost::shutdown() {
    if (stopped) return;
    stopped = true;
    if (deferred_work_timer != 0) g_source_remove(deferred_work_timer);
    deferred_work_timer = 0;
    // The loop has ended: no page asks for media any more.
    media.reset();
    back_end.shutdown();
    sink->attach(nullptr);
    if (main_window && !placement_file.empty()) {
        if (auto r =
                save_window_placement(placement_file, kMainWindowLabel, main_window->placement());
            !r) {
            logging::warn("window-state", r.error().text());
        }
    }
    tray.reset();
    control.main_window = nullptr;
    // Answers and events already queued for the main thread are delivered (or dropped) now.
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    automation.reset();
    drops.reset();
    repaint.reset();
    main_window.reset();
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

}  // namespace vellumora::gtk
