/*
 * Builds the tray icon with its menu and carries out what the menu and the window's close button
 * ask for. build_tray loads the indicator library, writes the icon file, creates the menu and
 * registers a listener. A click travels from on_item_activate through MenuEvents to
 * on_tray_menu_event, which shows the window, sends the page to its review or quits. Closing the
 * window hides it, and the `quitting` flag in ShellControl decides whether full screen is left
 * first.
 */
#include "host/gtk/tray.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <system_error>

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <nlohmann/json.hpp>

#include "core/files.hpp"
#include "core/shared_library.hpp"
#include "host/gtk/app_icon.hpp"
#include "host/gtk/product.hpp"
#include "host/gtk/web_window.hpp"

namespace vellumora::gtk {

namespace {

constexpr int kHideAfterFullScreenMs = 600;

struct TrayItem {
    std::string_view id;
    std::string_view label;
};
// The ids are matched as text in on_tray_menu_event, so a new item needs a branch there; an id
// without one does nothing.
constexpr std::array<TrayItem, 3> kTrayItems{{
    {"open", "Open Vellumora"},
    {"review", "Review now"},
    {"quit", "Quit"},
}};

// One is allocated for each menu item and belongs to its signal connection, which deletes it
// through free_item_click. `events` is not owned and must outlive the menu.
struct ItemClick {
    MenuEvents* events;
    std::string id;
};

void on_item_activate(GtkMenuItem*, gpointer data) {
    const auto* click = static_cast<ItemClick*>(data);
    click->events->dispatch(click->id);
}

void free_item_click(gpointer data, GClosure*) { delete static_cast<ItemClick*>(data); }

// The indicator library, opened when the tray is built rather than when the program starts: it
// brings the desktop menu protocol's libraries with it.
struct Indicators {
    // decltype takes only the function's type from the header; the address is filled in by
    // load_indicators.
    decltype(&app_indicator_new) create = nullptr;
    decltype(&app_indicator_set_title) set_title = nullptr;
    decltype(&app_indicator_set_menu) set_menu = nullptr;
    decltype(&app_indicator_set_status) set_status = nullptr;
};

Result<Indicators> load_indicators() {
    const SharedLibrary library = TRY(SharedLibrary::open("libayatana-appindicator3.so.1"));
    Indicators api;
    TRY(library.bind("app_indicator_new", api.create));
    TRY(library.bind("app_indicator_set_title", api.set_title));
    TRY(library.bind("app_indicator_set_menu", api.set_menu));
    TRY(library.bind("app_indicator_set_status", api.set_status));
    return api;
}

// Loads once, at the first call, and keeps the result either way: after a failure later calls
// return the same error without trying again. The pointer refers to a static and stays valid.
Result<const Indicators*> indicators() {
    static const Result<Indicators> api = load_indicators();
    if (!api) return std::unexpected(api.error());
    return &*api;
}

// G_SOURCE_REMOVE makes the timer fire once; removing it also drops the window reference it held.
gboolean hide_later(gpointer window) {
    gtk_widget_hide(GTK_WIDGET(window));
    return G_SOURCE_REMOVE;
}

}  // namespace

Result<std::filesystem::path> write_tray_icon(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail("create " + dir.string() + ": " + ec.message());
    const auto& rgba = tray_icon_rgba();
    // The pixbuf borrows the pixels without copying or freeing them, which works because
    // tray_icon_rgba keeps them in a static. A row is four bytes a pixel, so 32 pixels would take
    // 128 bytes.
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, kTrayIconWidth,
                                 kTrayIconHeight, kTrayIconWidth * 4, nullptr, nullptr);
    const std::filesystem::path target = dir / "tray-icon.png";
    auto pending = PendingFile::create(target);
    if (!pending) {
        g_object_unref(pixbuf);
        return fail("write " + target.string() + ": " + pending.error().text());
    }
    GError* error = nullptr;
    // Saves to the pending file; the target is replaced only by `publish` below, so a failed save
    // leaves an earlier icon in place.
    const gboolean saved = gdk_pixbuf_save(pixbuf, pending->path().c_str(), "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!saved) {
        std::string why = error ? error->message : "unknown error";
        g_clear_error(&error);
        return fail("write " + target.string() + ": " + why);
    }
    if (auto r = pending->publish(Durability::Plain); !r) {
        return fail("write " + target.string() + ": " + r.error().text());
    }
    return target;
}

const std::vector<std::uint8_t>& tray_icon_rgba() {
    static const std::vector<std::uint8_t> pixels = app_icon_rgba(kTrayIconWidth);
    return pixels;
}

void show_main_window(ShellControl& shell, bool navigate_to_review) {
    if (shell.main_window) shell.main_window->show();
    if (navigate_to_review && shell.app) shell.app->emit("navigate", nlohmann::json("dashboard"));
}

void quit_from_tray(ShellControl& shell) {
    // Set before `quit` runs, so a close request during shutdown hides even a full-screen window
    // at once instead of starting the timer.
    shell.quitting.exchange(true);
    if (shell.quit) shell.quit(0);
}

void on_tray_menu_event(ShellControl& shell, std::string_view id) {
    if (id == "open") {
        show_main_window(shell, false);
    } else if (id == "review") {
        show_main_window(shell, true);
    } else if (id == "quit") {
        quit_from_tray(shell);
    }
}

// Returns false only when there is no main window; in the other cases the close becomes a hide,
// now or after the delay.
bool on_main_window_close_request(ShellControl& shell) {
    WebWindow* window = shell.main_window;
    if (!window) return false;
    // While quitting the window just goes away; it stays owned by the host, which destroys it
    // after saving its placement.
    if (shell.quitting.load() || !window->is_fullscreen()) {
        window->hide();
        return true;
    }
    // Hiding a full-screen window would bring it back full screen; leave full screen first and
    // give the window manager a moment. The timer holds its own reference to the window.
    window->set_fullscreen(false);
    g_timeout_add_full(G_PRIORITY_DEFAULT, kHideAfterFullScreenMs, hide_later,
                       g_object_ref(window->gtk_window()), g_object_unref);
    return true;
}

Tray::Tray(void* ind, void* m) : indicator(ind), menu(m) {}

// Drops the two references that build_tray handed over: the new indicator's and the one taken on
// the menu.
Tray::~Tray() {
    if (indicator) g_object_unref(indicator);
    if (menu) g_object_unref(menu);
}

Result<std::unique_ptr<Tray>> build_tray(ShellControl& shell, MenuEvents& events,
                                         const std::filesystem::path& icon_dir) {
    // The steps that can fail for outside reasons come first, so their errors return before a
    // widget exists.
    const Indicators& api = *TRY(indicators());
    const std::filesystem::path icon = TRY(write_tray_icon(icon_dir));

    GtkWidget* menu = gtk_menu_new();
    // Takes a reference of our own, which the failure path below or the Tray releases.
    g_object_ref_sink(menu);
    for (const auto& item : kTrayItems) {
        GtkWidget* entry = gtk_menu_item_new_with_label(std::string(item.label).c_str());
        g_signal_connect_data(entry, "activate", G_CALLBACK(on_item_activate),
                              new ItemClick{&events, std::string(item.id)}, free_item_click,
                              GConnectFlags(0));
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
    }
    // GTK 3 widgets start hidden; without this the menu would open empty.
    gtk_widget_show_all(menu);

    // The icon name may be a file's path; the indicator then hands that path to the desktop.
    AppIndicator* indicator = api.create(std::string(kTrayId).c_str(), icon.c_str(),
                                         APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!indicator) {
        g_object_unref(menu);
        return fail("the tray icon could not be created");
    }
    api.set_title(indicator, std::string(kProductName).c_str());
    api.set_menu(indicator, GTK_MENU(menu));
    // Activated last, so the icon appears with its title and menu already set.
    api.set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);

    // Registered after the last failure exit, so a failed build leaves no listener behind. The
    // listener refers to `shell`, which must outlive it.
    events.listen([&shell](std::string_view id) { on_tray_menu_event(shell, id); });
    return std::make_unique<Tray>(indicator, menu);
}

}  // namespace vellumora::gtk
