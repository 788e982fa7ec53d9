// The application menu, the tray and the close request, with the real window under a virtual
// display and the tray's menu driven over a private session bus the way a desktop panel drives
// it (com.canonical.dbusmenu).

#include "host/gtk/tray.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include "host/gtk/app_menu.hpp"
#include "host/gtk/display.hpp"
#include "host/gtk/gtk_host.hpp"
#include "host/gtk/single_instance.hpp"
#include "host/gtk/window_state.hpp"
#include "support/session_bus.hpp"
#include "support/spawn.hpp"
#include "support/temp_home.hpp"

namespace vellumora::gtk {
namespace {

using nlohmann::json;

std::string program_path() {
    if (const char* p = std::getenv("VELLUMORA_BIN_PATH"); p && *p) return p;
#ifdef VELLUMORA_BIN_PATH
    return VELLUMORA_BIN_PATH;
#else
    return {};
#endif
}

// The private session bus first (starting it clears DISPLAY, so the display is a fresh Xvfb),
// then the display and GTK, once per process.
class Desktop {
  public:
    static Desktop& instance() {
        static Desktop d;
        return d;
    }
    [[nodiscard]] const std::string& unavailable() const { return reason; }

  private:
    Desktop() {
        reason = testing::SessionBus::get().unavailable();
        if (!reason.empty()) return;
        // No accessibility bus: it would start daemons of its own on the test's bus.
        ::setenv("NO_AT_BRIDGE", "1", 0);
        const auto& display = testing::Display::instance();
        if (!display.ready()) {
            reason = display.why();
            return;
        }
        // When an earlier test of this process started the display, the bus has cleared DISPLAY
        // since; the programs these tests launch need it.
        ::setenv("DISPLAY", display.name().c_str(), 1);
    }

    std::string reason;
};

using testing::pump_until;

// A D-Bus client of its own on the private bus. Calls are asynchronous and the main context is
// run while they wait, so it can talk to objects served by this very process.
class BusClient {
  public:
    BusClient() {
        GError* error = nullptr;
        connection = g_dbus_connection_new_for_address_sync(
            testing::SessionBus::get().address().c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (error) g_error_free(error);
    }
    ~BusClient() {
        if (connection) {
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
    }
    BusClient(const BusClient&) = delete;
    BusClient& operator=(const BusClient&) = delete;

    // The reply (owned by the caller), or null with `last_error` set.
    GVariant* call(const std::string& dest, const std::string& path, const char* iface,
                   const char* method, GVariant* params, const char* reply_type) {
        struct Pending {
            bool done = false;
            GVariant* reply = nullptr;
            std::string error;
        } pending;
        g_dbus_connection_call(
            connection, dest.c_str(), path.c_str(), iface, method, params,
            reply_type ? G_VARIANT_TYPE(reply_type) : nullptr, G_DBUS_CALL_FLAGS_NONE, 20000,
            nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                auto* p = static_cast<Pending*>(data);
                GError* e = nullptr;
                p->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &e);
                if (e) {
                    p->error = e->message;
                    g_error_free(e);
                }
                p->done = true;
            },
            &pending);
        pump_until([&] { return pending.done; }, std::chrono::seconds(30));
        last_error = pending.error;
        return pending.reply;
    }

    // The first object below `path` (depth first) that implements `iface`; "" when none.
    std::string find_object(const std::string& dest, const std::string& path,
                            const std::string& iface, int depth = 8) {
        GVariant* reply =
            call(dest, path, "org.freedesktop.DBus.Introspectable", "Introspect", nullptr, "(s)");
        if (!reply) return {};
        const gchar* xml = nullptr;
        g_variant_get(reply, "(&s)", &xml);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
        g_variant_unref(reply);
        if (!node) return {};
        std::string found;
        for (auto** i = node->interfaces; i && *i; ++i) {
            if (iface == (*i)->name) found = path;
        }
        for (auto** n = node->nodes; found.empty() && depth > 0 && n && *n; ++n) {
            const std::string child = (path == "/" ? "" : path) + "/" + (*n)->path;
            found = find_object(dest, child, iface, depth - 1);
        }
        g_dbus_node_info_unref(node);
        return found;
    }

    [[nodiscard]] bool ready() const { return connection != nullptr; }
    std::string last_error;

  private:
    GDBusConnection* connection = nullptr;
};

// The tray as a panel sees it: the item's object, its menu object, and clicks on menu labels.
struct TrayOnBus {
    TrayOnBus(BusClient& client, std::string name) : bus(client), dest(std::move(name)) {}

    BusClient& bus;
    std::string dest;
    std::string item_path;
    std::string menu_path;

    // Waits until the tray's item and menu are on the bus.
    bool find(std::chrono::seconds deadline = std::chrono::seconds(60)) {
        return pump_until(
            [&] {
                item_path = bus.find_object(dest, "/", "org.kde.StatusNotifierItem");
                menu_path = bus.find_object(dest, "/", "com.canonical.dbusmenu");
                return !item_path.empty() && !menu_path.empty();
            },
            deadline);
    }

    std::string property(const char* name) {
        GVariant* reply =
            bus.call(dest, item_path, "org.freedesktop.DBus.Properties", "Get",
                     g_variant_new("(ss)", "org.kde.StatusNotifierItem", name), "(v)");
        if (!reply) return "error: " + bus.last_error;
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        std::string out = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
                                  g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)
                              ? g_variant_get_string(value, nullptr)
                              : "";
        g_variant_unref(value);
        g_variant_unref(reply);
        return out;
    }

    // The labels of the menu's top-level items with their ids, in order.
    std::vector<std::pair<std::string, int>> items() {
        std::vector<std::pair<std::string, int>> out;
        GVariant* reply = bus.call(dest, menu_path, "com.canonical.dbusmenu", "GetLayout",
                                   g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)),
                                   "(u(ia{sv}av))");
        if (!reply) return out;
        GVariant* root = g_variant_get_child_value(reply, 1);
        GVariant* children = g_variant_get_child_value(root, 2);
        for (gsize i = 0; i < g_variant_n_children(children); ++i) {
            GVariant* boxed = g_variant_get_child_value(children, i);
            GVariant* child = g_variant_get_variant(boxed);
            gint32 id = 0;
            GVariant* props = nullptr;
            GVariant* grand = nullptr;
            g_variant_get(child, "(i@a{sv}@av)", &id, &props, &grand);
            const gchar* label = nullptr;
            if (g_variant_lookup(props, "label", "&s", &label)) out.emplace_back(label, id);
            g_variant_unref(props);
            g_variant_unref(grand);
            g_variant_unref(child);
            g_variant_unref(boxed);
        }
        g_variant_unref(children);
        g_variant_unref(root);
        g_variant_unref(reply);
        return out;
    }

    bool click(const std::string& label) {
        for (const auto& [text, id] : items()) {
            if (text != label) continue;
            GVariant* reply = bus.call(
                dest, menu_path, "com.canonical.dbusmenu", "Event",
                g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr);
            if (!reply) return false;
            g_variant_unref(reply);
            return true;
        }
        return false;
    }
};

// A run of the real program with this process's environment; standard error goes to a file.
struct Program {
    pid_t pid = -1;
    std::optional<int> status;
    std::filesystem::path err;

    bool start(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
        pid = testing::spawn_program(args, cwd, testing::environment(), err, true);
        return pid > 0;
    }
    bool running() {
        if (status) return false;
        int st = 0;
        if (::waitpid(pid, &st, WNOHANG) != pid) return true;
        status = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
        return false;
    }
    bool wait_for_exit(std::chrono::seconds deadline = std::chrono::seconds(60)) {
        return pump_until([&] { return !running(); }, deadline);
    }
    ~Program() {
        if (pid > 0 && running()) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    [[nodiscard]] std::string errors() const { return testing::read_file(err); }
};

class TrayTest : public testing::TempHomeTest {
  protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        if (!Desktop::instance().unavailable().empty())
            GTEST_SKIP() << Desktop::instance().unavailable();
        prepare();
        if (IsSkipped()) return;
        GtkHostOptions options = testing::sealed_host_options();
        options.hidden = hidden;
        options.tray = true;
        host = std::make_unique<GtkHost>(std::move(options));
        auto setup = host->setup();
        ASSERT_TRUE(setup.has_value()) << setup.error().text();
        ASSERT_TRUE(pump_until([&] {
            return run("return document.readyState === 'complete' && !!window.__VELLUMORA__ "
                       "? 'yes' : 'no';") == "yes";
        })) << "the page did not load";
        // Every event the page can receive from the menus, the tray and later launches.
        ASSERT_EQ(run("window.__seen = []; for (const name of ['menu:open-file', "
                      "'menu:show-shortcuts', 'menu:contact-support', 'menu:toggle-fullscreen', "
                      "'navigate', 'deep-link://new-url', 'opened-files']) { await "
                      "window.__VELLUMORA__.listen("
                      "name, (e) => window.__seen.push([e.event, e.payload])); } return 'ok';"),
                  "ok");
    }
    void TearDown() override {
        host.reset();
        TempHomeTest::TearDown();
    }
    virtual void prepare() {}

    std::string run(const std::string& body) {
        return testing::run_script(host->window().web_view(), body);
    }

    // The events the page has received so far, as JSON: [[name, payload], ...].
    json seen() { return json::parse(run("return JSON.stringify(window.__seen);")); }
    // Waits for `count` events (and a little beyond, so an extra one would show).
    json seen_after(std::size_t count) {
        pump_until([&] { return seen().size() >= count; }, std::chrono::seconds(10));
        // A round trip through the page lets any event already on its way arrive.
        run("return 'flush';");
        return seen();
    }

    // The close button.
    void close_window() { gtk_window_close(host->window().gtk_window()); }

    std::unique_ptr<GtkHost> host;
    bool hidden = false;
};

GtkWidget* find_item(GtkWidget* shell, std::string_view label) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
    GtkWidget* found = nullptr;
    for (GList* c = children; c && !found; c = c->next) {
        if (!GTK_IS_MENU_ITEM(c->data)) continue;
        const char* text = gtk_menu_item_get_label(GTK_MENU_ITEM(c->data));
        if (text && label == text) found = GTK_WIDGET(c->data);
        GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(c->data));
        if (!found && sub) found = find_item(sub, label);
    }
    g_list_free(children);
    return found;
}

GtkWidget* menu_bar_of(GtkWindow* window) {
    GtkWidget* layout = gtk_bin_get_child(GTK_BIN(window));
    GList* children = gtk_container_get_children(GTK_CONTAINER(layout));
    GtkWidget* bar = nullptr;
    for (GList* c = children; c; c = c->next) {
        if (GTK_IS_MENU_BAR(c->data)) bar = GTK_WIDGET(c->data);
    }
    g_list_free(children);
    return bar;
}

std::vector<std::string> labels_of(GtkWidget* shell) {
    std::vector<std::string> out;
    GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
    for (GList* c = children; c; c = c->next) {
        if (GTK_IS_SEPARATOR_MENU_ITEM(c->data)) {
            out.emplace_back("-");
        } else if (GTK_IS_MENU_ITEM(c->data)) {
            out.emplace_back(gtk_menu_item_get_label(GTK_MENU_ITEM(c->data)));
        }
    }
    g_list_free(children);
    return out;
}

TEST(AppMenu, OnlyTheFourCustomItemsHaveEvents) {
    struct Case {
        std::string_view id;
        std::optional<std::string_view> event;
    };
    const Case cases[] = {
        {"open-file", "menu:open-file"},
        {"keyboard-shortcuts", "menu:show-shortcuts"},
        {"contact-support", "menu:contact-support"},
        {"toggle-fullscreen", "menu:toggle-fullscreen"},
        // Exact comparison; the tray's ids belong to the tray's listener.
        {"open-file ", std::nullopt},
        {"Open-file", std::nullopt},
        {"open", std::nullopt},
        {"review", std::nullopt},
        {"quit", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(app_menu_event_name(c.id), c.event) << c.id;
}

TEST(AppMenu, AcceleratorTexts) {
    struct Case {
        std::string_view text;
        std::optional<std::pair<guint, GdkModifierType>> expected;
    };
    const Case cases[] = {
        {"CmdOrCtrl+O", std::pair{guint(GDK_KEY_o), GDK_CONTROL_MASK}},
        {"CmdOrCtrl+/", std::pair{guint(GDK_KEY_slash), GDK_CONTROL_MASK}},
        {"Shift+Alt+F12",
         std::pair{guint(GDK_KEY_F12), GdkModifierType(GDK_SHIFT_MASK | GDK_MOD1_MASK)}},
        {"ctrl+plus", std::pair{guint(GDK_KEY_plus), GDK_CONTROL_MASK}},
        {"", std::nullopt},
        {"CmdOrCtrl", std::nullopt},
        {"CmdOrCtrl+", std::nullopt},
        {"Hyper+O", std::nullopt},
        {"CmdOrCtrl+O+P", std::nullopt},
        {"CmdOrCtrl+F25", std::nullopt},
        {"CmdOrCtrl+\xc3\xa9", std::nullopt},
    };
    for (const auto& c : cases) {
        auto parsed = parse_accelerator(c.text);
        ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.text;
        if (!parsed) continue;
        EXPECT_EQ(parsed->key, c.expected->first) << c.text;
        EXPECT_EQ(parsed->modifiers, c.expected->second) << c.text;
    }
}

// WCAG relative luminance of 8-bit sRGB channels.
double luminance(const std::uint8_t* p) {
    auto lin = [](std::uint8_t c) {
        const double v = c / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(p[0]) + 0.7152 * lin(p[1]) + 0.0722 * lin(p[2]);
}
double contrast(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

// A black glyph vanished on dark panels: the program's tile stands out from black and white
// panels alike, and its mark from the tile.
TEST(TrayIcon, IsTheProgramsTileReadableOnLightAndDarkPanels) {
    const auto& rgba = tray_icon_rgba();
    ASSERT_EQ(rgba.size(), static_cast<std::size_t>(kTrayIconWidth) * kTrayIconHeight * 4);
    double fill_sum = 0;
    std::size_t fill = 0, mark = 0, clear = 0;
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        const std::uint8_t* p = &rgba[i];
        if (p[3] == 0) {
            ++clear;
            continue;
        }
        if (p[3] < 255) continue;  // the tile's soft edge
        const double l = luminance(p);
        if (l > 0.9) {
            ++mark;
        } else {
            fill_sum += l;
            ++fill;
        }
    }
    ASSERT_GT(fill, rgba.size() / 4 / 2);
    EXPECT_GT(mark, rgba.size() / 4 / 20);
    EXPECT_GT(clear, 0u);  // the rounded corners
    const double tile = fill_sum / static_cast<double>(fill);
    EXPECT_GE(contrast(tile, 0.0), 3.0) << "on a black panel";
    // The mark is white, so this is also the mark's contrast on the tile.
    EXPECT_GE(contrast(tile, 1.0), 3.0) << "on a white panel";
}

TEST_F(TrayTest, MenuBarItemsSendTheirEventsAndPredefinedOnesSendNone) {
    GtkWidget* bar = menu_bar_of(host->window().gtk_window());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(labels_of(bar),
              (std::vector<std::string>{"Vellumora", "File", "Edit", "View", "Window", "Help"}));
    EXPECT_EQ(labels_of(gtk_menu_item_get_submenu(GTK_MENU_ITEM(find_item(bar, "File")))),
              (std::vector<std::string>{"Open Media File", "-", "Close Window"}));
    EXPECT_EQ(labels_of(gtk_menu_item_get_submenu(GTK_MENU_ITEM(find_item(bar, "Help")))),
              (std::vector<std::string>{"Keyboard Shortcuts", "-", "Contact Support"}));

    for (const char* label : {"Open Media File", "Select All", "Copy", "Toggle Full Screen",
                              "Keyboard Shortcuts", "Contact Support"}) {
        GtkWidget* item = find_item(bar, label);
        ASSERT_NE(item, nullptr) << label;
        gtk_menu_item_activate(GTK_MENU_ITEM(item));
    }
    // The accelerators: Ctrl+O and Ctrl+/.
    GObject* window = G_OBJECT(host->window().gtk_window());
    EXPECT_TRUE(gtk_accel_groups_activate(window, GDK_KEY_o, GDK_CONTROL_MASK));
    EXPECT_TRUE(gtk_accel_groups_activate(window, GDK_KEY_slash, GDK_CONTROL_MASK));

    EXPECT_EQ(seen_after(6), json::parse(R"([["menu:open-file", null],
        ["menu:toggle-fullscreen", null], ["menu:show-shortcuts", null],
        ["menu:contact-support", null], ["menu:open-file", null],
        ["menu:show-shortcuts", null]])"));
    EXPECT_TRUE(host->window().visible());
}

TEST_F(TrayTest, ClosingHidesTheWindowAndTheTrayBringsItBackOrQuits) {
    BusClient bus;
    ASSERT_TRUE(bus.ready());
    GDBusConnection* own = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(own, nullptr);
    TrayOnBus tray(bus, g_dbus_connection_get_unique_name(own));
    g_object_unref(own);
    ASSERT_TRUE(tray.find()) << bus.last_error;
    EXPECT_EQ(tray.property("Id"), "main-tray");
    EXPECT_EQ(tray.property("Menu"), tray.menu_path);
    // The panel loads the image from the file the item names.
    GdkPixbuf* icon = gdk_pixbuf_new_from_file(tray.property("IconName").c_str(), nullptr);
    ASSERT_NE(icon, nullptr) << tray.property("IconName");
    EXPECT_EQ(gdk_pixbuf_get_width(icon), kTrayIconWidth);
    EXPECT_EQ(gdk_pixbuf_get_height(icon), kTrayIconHeight);
    g_object_unref(icon);
    const auto items = tray.items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].first, "Open Vellumora");
    EXPECT_EQ(items[1].first, "Review now");
    EXPECT_EQ(items[2].first, "Quit");

    std::vector<int> quits;
    host->shell().quit = [&](int code) { quits.push_back(code); };

    close_window();
    ASSERT_TRUE(pump_until([&] { return !host->window().visible(); }));
    EXPECT_TRUE(quits.empty());

    ASSERT_TRUE(tray.click("Open Vellumora"));
    ASSERT_TRUE(pump_until([&] { return host->window().visible(); }));
    EXPECT_EQ(seen_after(0), json::array()) << "\"open\" sends nothing";

    close_window();
    ASSERT_TRUE(pump_until([&] { return !host->window().visible(); }));
    ASSERT_TRUE(tray.click("Review now"));
    ASSERT_TRUE(pump_until([&] { return host->window().visible(); }));
    EXPECT_EQ(seen_after(1), json::parse(R"([["navigate", "dashboard"]])"));

    ASSERT_TRUE(tray.click("Quit"));
    ASSERT_TRUE(pump_until([&] { return !quits.empty(); }));
    EXPECT_EQ(quits, std::vector<int>{0});
    EXPECT_TRUE(host->shell().quitting.load());
}

TEST_F(TrayTest, AFullScreenWindowIsHiddenOnlyAfterLeavingFullScreen) {
    // The display has no window manager to grant full screen, so its report is made here.
    GtkWidget* widget = GTK_WIDGET(host->window().gtk_window());
    GdkEvent* event = gdk_event_new(GDK_WINDOW_STATE);
    event->window_state.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    event->window_state.changed_mask = GDK_WINDOW_STATE_FULLSCREEN;
    event->window_state.new_window_state = GDK_WINDOW_STATE_FULLSCREEN;
    gtk_widget_event(widget, event);
    gdk_event_free(event);
    ASSERT_TRUE(host->window().is_fullscreen());

    close_window();
    EXPECT_TRUE(host->window().visible()) << "hidden before leaving full screen";
    EXPECT_TRUE(pump_until([&] { return !host->window().visible(); }, std::chrono::seconds(10)));
}

// A running program, started hidden, and a later launch of the real program with a link.
class LaterLaunchTest : public TrayTest {
  protected:
    void prepare() override {
        hidden = true;
        program = program_path();
        if (program.empty()) GTEST_SKIP() << "VELLUMORA_BIN_PATH is not set";
    }
    std::string program;
};

TEST_F(LaterLaunchTest, ItsLinkReachesThePageAndTheWindowComesForward) {
    auto instance = SingleInstance::acquire(kInstanceBusName, {program});
    ASSERT_EQ(instance->role(), SingleInstance::Role::Primary) << instance->problem();
    host->accept_launches(*instance);
    ASSERT_FALSE(host->window().visible());

    Program second;
    second.err = dir->path() / "second.err";
    ASSERT_TRUE(
        second.start({program, "vellumora://x", "clips/Talk.mp4", "notes.txt"}, dir->path()));
    ASSERT_TRUE(second.wait_for_exit()) << second.errors();
    EXPECT_EQ(second.status, 0) << second.errors();

    EXPECT_EQ(seen_after(2), json::parse(R"([["deep-link://new-url", ["vellumora://x"]],
        ["opened-files", null]])"));
    EXPECT_TRUE(pump_until([&] { return host->window().visible(); }));
    // The media file, made absolute against the later launch's folder; the text file is no media.
    EXPECT_EQ(run("return JSON.stringify(await window.__VELLUMORA__.invoke('take_opened_files'));"),
              json::array({(dir->path() / "clips/Talk.mp4").string()}).dump());
}

// The real program: the tray's "Quit", clicked the way a panel clicks it, ends the program with
// exit code 0 through its exit path.
class ProgramTrayTest : public testing::TempHomeTest {
  protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        if (!Desktop::instance().unavailable().empty())
            GTEST_SKIP() << Desktop::instance().unavailable();
        program = program_path();
        if (program.empty()) GTEST_SKIP() << "VELLUMORA_BIN_PATH is not set";
    }
    std::string program;
};

TEST_F(ProgramTrayTest, QuitEndsTheProgramWithZero) {
    Program app;
    app.err = dir->path() / "program.err";
    ASSERT_TRUE(app.start({program}, dir->path()));

    BusClient bus;
    ASSERT_TRUE(bus.ready());
    // The running program owns the instance name; its tray lives on the same connection.
    TrayOnBus tray(bus, std::string(kInstanceBusName));
    ASSERT_TRUE(tray.find(std::chrono::seconds(90))) << bus.last_error << "\n" << app.errors();
    EXPECT_TRUE(app.running());

    ASSERT_TRUE(tray.click("Quit")) << bus.last_error;
    ASSERT_TRUE(app.wait_for_exit()) << app.errors();
    EXPECT_EQ(app.status, 0) << app.errors();
    // The exit path ran: the window's placement was saved.
    EXPECT_TRUE(load_window_placement(data_dir() / kWindowStateFileName, "main").has_value());
}

}  // namespace
}  // namespace vellumora::gtk
