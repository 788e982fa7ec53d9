// The windowed program's entry: environment files, logging, GTK, the setup sequence and the main
// window, then the GTK loop until the program is asked to end.

#include "platform/gtk/gtk_main.hpp"

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include "core/dotenv.hpp"
#include "core/logging.hpp"
#include "platform/gtk/gtk_host.hpp"
#include "platform/gtk/product.hpp"

int gtk_main_entry(int argc, char** argv) {
    using namespace vellumora;
    std::error_code ec;
    load_env_files_if_enabled(std::filesystem::current_path(ec));
    logging::init_logging({});
    logging::install_panic_hook();

    gtk::GtkHostOptions options;
    const std::string link_prefix = std::string(gtk::kDeepLinkScheme) + ":";
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--hidden") {
            options.hidden = true;
        } else if (arg.starts_with(link_prefix)) {
            options.start_links.emplace_back(arg);
        }
    }

    if (!gtk_init_check(&argc, &argv)) {
        std::fputs("vellumora: cannot open the display\n", stderr);
        return 1;
    }
    g_set_prgname(std::string(gtk::kIdentifier).c_str());
    g_set_application_name(std::string(gtk::kProductName).c_str());

    int code = 0;
    bool restart = false;
    {
        gtk::GtkHost host(std::move(options));
        if (auto r = host.setup(); !r) {
            if (auto exit_code = host.requested_exit()) std::_Exit(*exit_code);
            logging::fatal("Failed to setup app: " + r.error().text());
        }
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
    if (restart) {
        // A restart after an update: the same program with the same arguments.
        ::execv("/proc/self/exe", argv);
        std::perror("vellumora: restart failed");
    }
    return code;
}
