// The floor of the start-up bench: a GTK window of the main window's size with one WebKit view
// on a page of a few bytes. Prints "page shown" on standard output at the first finished load,
// as the program logs it, and quits on SIGTERM.

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

constexpr int kWidth = 1440;  // the main window's default size
constexpr int kHeight = 900;

gboolean on_term(gpointer) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer shown) {
    auto* done = static_cast<bool*>(shown);
    if (event != WEBKIT_LOAD_FINISHED || *done) return;
    *done = true;
    std::printf("page shown\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    g_unix_signal_add(SIGTERM, on_term, nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
    GtkWidget* view = webkit_web_view_new();
    bool shown = false;
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load), &shown);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                              "<!doctype html><html><body><p>page</p></body></html>", nullptr);
    gtk_main();
    return 0;
}
