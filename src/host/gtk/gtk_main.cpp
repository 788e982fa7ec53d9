// The windowed program's entry: environment files, logging, GTK, the setup sequence and the main
// window, then the GTK loop until the program is asked to end.

#include "host/gtk/gtk_main.hpp"

#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <string_view>
#include <vector>

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include "core/allocator.hpp"
#include "core/dotenv.hpp"
#include "core/environment.hpp"
#include "core/logging.hpp"
#include "core/private_memory.hpp"
#include "db/sqlite.hpp"
#include "host/desktop_services.hpp"
#include "host/gtk/automation.hpp"
#include "host/gtk/gtk_host.hpp"
#include "host/gtk/product.hpp"
#include "host/gtk/single_instance.hpp"
#include "host/updater.hpp"

int gtk_main_entry(int argc, char** argv) {
    using namespace vellumora;
    // First of all: no other process of the user reads the keys this one is about to hold.
    keep_memory_private();
    // Read before an update can replace the file, so a restart starts the installed program.
    const std::filesystem::path program = host::running_program_path();
    // Before anything in the process (GTK and the web view included) starts SQLite.
    db::configure_sqlite();
    tune_allocator();
    std::error_code ec;
    load_env_files_if_enabled(std::filesystem::current_path(ec));
    // Before any thread: no key the program was started with stays readable by its children.
    seal_start_environment();
    logging::init_logging({});
    logging::install_panic_hook();

    gtk::GtkHostOptions options;
    options.args.assign(argv, argv + argc);
    const std::string link_prefix = std::string(gtk::kDeepLinkScheme) + ":";
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--hidden") {
            options.hidden = true;
        } else if (arg == "--automation") {
            options.automation = true;
        } else if (arg.starts_with(link_prefix)) {
            options.start_links.emplace_back(arg);
        }
    }

    // One running program per session: a later launch hands its links and files to the running
    // one and ends, and needs no display for it. Automated runs take part too, so a test delivers
    // a link the way a browser does; each of them has a session bus of its own. The name request
    // waits on the bus and GTK's start on the display, so the two are made at once.
    std::future<std::unique_ptr<gtk::SingleInstance>> acquiring = std::async(
        std::launch::async, [args = gtk::absolute_args(std::vector<std::string>(argv, argv + argc),
                                                       std::filesystem::current_path(ec))] {
            return gtk::SingleInstance::acquire(gtk::kInstanceBusName, args);
        });
    const bool display = gtk_init_check(&argc, &argv);
    std::unique_ptr<gtk::SingleInstance> instance = acquiring.get();
    switch (instance->role()) {
        case gtk::SingleInstance::Role::HandedOver:
            return 0;
        case gtk::SingleInstance::Role::Failed:
            std::fprintf(stderr, "vellumora: %s\n", instance->problem().c_str());
            return 1;
        case gtk::SingleInstance::Role::NoBus:
            logging::warn("single-instance", instance->problem());
            break;
        case gtk::SingleInstance::Role::Primary:
            break;
    }

    if (!display) {
        std::fputs("vellumora: cannot open the display\n", stderr);
        return 1;
    }
    g_set_prgname(std::string(gtk::kIdentifier).c_str());
    g_set_application_name(std::string(gtk::kProductName).c_str());
    gtk::prepare_web_view_types();
    host::prepare_desktop_service_types();

    int code = 0;
    bool restart = false;
    {
        gtk::GtkHost host(std::move(options));
        if (auto r = host.setup(); !r) {
            if (auto exit_code = host.requested_exit()) std::_Exit(*exit_code);
            logging::fatal("Failed to setup app: " + r.error().text());
        }
        if (instance->role() == gtk::SingleInstance::Role::Primary) host.accept_launches(*instance);
        // SIGINT and SIGTERM end the program as its quit does, so the window placement is saved.
        auto on_stop = +[](gpointer h) -> gboolean {
            static_cast<gtk::GtkHost*>(h)->quit(0);
            return G_SOURCE_CONTINUE;
        };
        guint sigint = g_unix_signal_add(SIGINT, on_stop, &host);
        guint sigterm = g_unix_signal_add(SIGTERM, on_stop, &host);
        code = host.run();
        restart = host.restart_requested();
        g_source_remove(sigint);
        g_source_remove(sigterm);
        host.shutdown();
    }
    // The name is free again before a restart's new process asks for it.
    instance.reset();
    if (restart) {
        // A restart after an update: the installed program, by the path it was started from,
        // with the same arguments.
        const Error e = host::exec_program(program, argv);
        std::fprintf(stderr, "vellumora: %s\n", e.text().c_str());
    }
    return code;
}
