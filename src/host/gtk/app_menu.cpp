/*
 * Builds the window's menu bar from a static layout and carries out what its items do. Predefined
 * items act directly on the window or its web view, while custom items send their id through
 * MenuEvents, where a listener turns it into a named application event. Shortcut texts are parsed
 * into GDK keys and bound to the same "activate" signal as a click, so both ways run the same
 * code. The MenuEvents, the window and the App must outlive the menu, since items and listener
 * refer to them without owning them.
 */
#include "host/gtk/app_menu.hpp"

#include "core/text.hpp"
#include "host/gtk/app_icon.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <nlohmann/json.hpp>

#include "host/gtk/product.hpp"
#include "host/gtk/web_window.hpp"

namespace vellumora::gtk {

namespace {

// An item that the application handles itself. The id links three places: the layout, the dispatch
// when the item is activated, and the lookup of the event to emit.
struct CustomItem {
    std::string_view id;
    std::string_view label;
    std::string_view accelerator;  // empty: none
    std::string_view event;
};

constexpr std::array<CustomItem, 4> kCustomItems{{
    {"open-file", "Open Media File", "CmdOrCtrl+O", "menu:open-file"},
    {"toggle-fullscreen", "Toggle Full Screen", "", "menu:toggle-fullscreen"},
    {"keyboard-shortcuts", "Keyboard Shortcuts", "CmdOrCtrl+/", "menu:show-shortcuts"},
    {"contact-support", "Contact Support", "", "menu:contact-support"},
}};

// The predefined items that have an action here. "Services" and "Hide Others" have none on this
// desktop and are left out rather than shown doing nothing.
enum class Kind {
    Custom,
    Separator,
    About,
    Hide,
    Quit,
    CloseWindow,
    Undo,
    Redo,
    Cut,
    Copy,
    Paste,
    SelectAll,
    Minimize,
    Maximize,
};

struct Entry {
    Kind kind;
    std::string_view id = {};  // custom items only
};

struct Submenu {
    std::string_view label;
    std::vector<Entry> entries;
};

// The menus and their items in display order. Each custom id used here must also be in
// kCustomItems, otherwise build_app_menu() fails.
std::vector<Submenu> menu_layout() {
    return {
        {"Vellumora",
         {{Kind::About}, {Kind::Separator}, {Kind::Hide}, {Kind::Separator}, {Kind::Quit}}},
        {"File", {{Kind::Custom, "open-file"}, {Kind::Separator}, {Kind::CloseWindow}}},
        {"Edit",
         {{Kind::Undo},
          {Kind::Redo},
          {Kind::Separator},
          {Kind::Cut},
          {Kind::Copy},
          {Kind::Paste},
          {Kind::SelectAll}}},
        {"View", {{Kind::Custom, "toggle-fullscreen"}}},
        {"Window", {{Kind::Minimize}, {Kind::Maximize}}},
        {"Help",
         {{Kind::Custom, "keyboard-shortcuts"},
          {Kind::Separator},
          {Kind::Custom, "contact-support"}}},
    };
}

// Custom items take their label from kCustomItems and separators have none, so both give an empty
// text. There is no default case, which lets a compiler warn when a new Kind is not handled.
std::string_view predefined_label(Kind kind) {
    switch (kind) {
        case Kind::About:
            return "About";
        case Kind::Hide:
            return "Hide";
        case Kind::Quit:
            return "Quit";
        case Kind::CloseWindow:
            return "Close Window";
        case Kind::Undo:
            return "Undo";
        case Kind::Redo:
            return "Redo";
        case Kind::Cut:
            return "Cut";
        case Kind::Copy:
            return "Copy";
        case Kind::Paste:
            return "Paste";
        case Kind::SelectAll:
            return "Select All";
        case Kind::Minimize:
            return "Minimize";
        case Kind::Maximize:
            return "Maximize";
        case Kind::Custom:
        case Kind::Separator:
            break;
    }
    return "";
}

// Null means that the kind is not an editing command; run_item() relies on this in its default
// case.
const char* editing_command(Kind kind) {
    switch (kind) {
        case Kind::Undo:
            return WEBKIT_EDITING_COMMAND_UNDO;
        case Kind::Redo:
            return WEBKIT_EDITING_COMMAND_REDO;
        case Kind::Cut:
            return WEBKIT_EDITING_COMMAND_CUT;
        case Kind::Copy:
            return WEBKIT_EDITING_COMMAND_COPY;
        case Kind::Paste:
            return WEBKIT_EDITING_COMMAND_PASTE;
        case Kind::SelectAll:
            return WEBKIT_EDITING_COMMAND_SELECT_ALL;
        default:
            return nullptr;
    }
}

// What one item does when activated; owned by its signal connection.
struct ItemAction {
    Kind kind;
    std::string id;
    // Borrowed, like the window below: both are used each time the item is activated.
    MenuEvents* events;
    WebWindow* window;
    // One set of callbacks shared by all items, freed when the last item's action is deleted.
    std::shared_ptr<AppMenuActions> actions;
};

// The "activate" handler of every item except separators. A custom item only passes on its id and
// does not know which event results; the editing kinds have no case of their own and reach the
// default.
void run_item(GtkMenuItem*, gpointer data) {
    const auto& a = *static_cast<ItemAction*>(data);
    GtkWindow* gtk_window = a.window->gtk_window();
    switch (a.kind) {
        case Kind::Custom:
            a.events->dispatch(a.id);
            return;
        case Kind::About: {
            GdkPixbuf* logo = app_icon_pixbuf(128);
            // The property list must end with nullptr. The temporary strings live until the end of
            // this statement, so their pointers are valid throughout the call.
            gtk_show_about_dialog(gtk_window, "program-name", std::string(kProductName).c_str(),
                                  "version", std::string(product_version()).c_str(), "logo", logo,
                                  nullptr);
            // Drops the reference made above; the dialog keeps its own.
            g_object_unref(logo);
            return;
        }
        case Kind::Hide:
            a.window->hide();
            return;
        case Kind::Quit:
            // Without a quit callback the item does nothing.
            if (a.actions->quit) a.actions->quit();
            return;
        case Kind::CloseWindow:
            // Requests a close as the title bar's button does, so handlers of the window's delete
            // event still get their say.
            gtk_window_close(gtk_window);
            return;
        case Kind::Minimize:
            gtk_window_iconify(gtk_window);
            return;
        case Kind::Maximize:
            // One item serves both directions: it restores a window that is already maximized.
            if (a.window->placement().maximized) {
                gtk_window_unmaximize(gtk_window);
            } else {
                gtk_window_maximize(gtk_window);
            }
            return;
        case Kind::Separator:
            return;
        default:
            if (const char* command = editing_command(a.kind))
                webkit_web_view_execute_editing_command(a.window->web_view(), command);
            return;
    }
}

// GLib calls this when the signal connection goes away, which at the latest is when the menu item
// is destroyed. That is the only place an ItemAction is deleted.
void free_item_action(gpointer data, GClosure*) { delete static_cast<ItemAction*>(data); }

// Expects lower-case text. The combined names such as "cmdorctrl" mean Control here, while plain
// "cmd" means Super, so "Cmd+O" and "CmdOrCtrl+O" are different shortcuts. No value means that the
// part is not a modifier and may be the key.
std::optional<GdkModifierType> modifier_named(const std::string& name) {
    if (name == "cmdorctrl" || name == "commandorcontrol" || name == "cmdorcontrol" ||
        name == "commandorctrl" || name == "ctrl" || name == "control") {
        return GDK_CONTROL_MASK;
    }
    if (name == "shift") return GDK_SHIFT_MASK;
    if (name == "alt" || name == "option") return GDK_MOD1_MASK;
    if (name == "super" || name == "cmd" || name == "command" || name == "meta")
        return GDK_SUPER_MASK;
    return std::nullopt;
}

// Returns the GDK key value for one key name, or 0 if it is unknown. Single characters, named keys
// and function keys are tried in that order.
guint key_named(std::string_view name) {
    if (name.size() == 1) {
        const auto c = static_cast<unsigned char>(name[0]);
        // Accepts visible ASCII only; a blank is excluded and has to be written as "space".
        // Letters are lowered below, so "O" and "o" name the same key and Shift has to be written
        // as a modifier.
        if (c < 0x21 || c > 0x7e) return 0;
        guint key = gdk_unicode_to_keyval(static_cast<guint32>(std::tolower(c)));
        return (key & 0x01000000) != 0 ? 0 : key;  // no keysym of its own
    }
    struct Named {
        std::string_view name;
        guint key;
    };
    // Names must be in lower case, as they are compared with lowered input. "plus" is needed
    // because "+" itself separates the parts of a shortcut.
    static constexpr std::array<Named, 18> kNamed{{
        {"plus", GDK_KEY_plus},
        {"space", GDK_KEY_space},
        {"tab", GDK_KEY_Tab},
        {"enter", GDK_KEY_Return},
        {"return", GDK_KEY_Return},
        {"escape", GDK_KEY_Escape},
        {"esc", GDK_KEY_Escape},
        {"backspace", GDK_KEY_BackSpace},
        {"delete", GDK_KEY_Delete},
        {"insert", GDK_KEY_Insert},
        {"up", GDK_KEY_Up},
        {"down", GDK_KEY_Down},
        {"left", GDK_KEY_Left},
        {"right", GDK_KEY_Right},
        {"home", GDK_KEY_Home},
        {"end", GDK_KEY_End},
        {"pageup", GDK_KEY_Page_Up},
        {"pagedown", GDK_KEY_Page_Down},
    }};
    const std::string l = ascii_lower(name);
    for (const auto& n : kNamed) {
        if (n.name == l) return n.key;
    }
    // Function keys F1 to F24, whose key values are consecutive: "f12" reads as 12 and gives
    // GDK_KEY_F1 + 11. "f0" and "f25" fall through to 0.
    if (l.size() >= 2 && l.size() <= 3 && l[0] == 'f') {
        int number = 0;
        for (char c : l.substr(1)) {
            if (c < '0' || c > '9') return 0;
            number = number * 10 + (c - '0');
        }
        if (number >= 1 && number <= 24) return GDK_KEY_F1 + static_cast<guint>(number - 1);
    }
    return 0;
}

}  // namespace

void MenuEvents::listen(Listener listener) { listeners.push_back(std::move(listener)); }

// Listeners run synchronously in the order they were added, and each one receives every id and
// decides whether it is concerned.
void MenuEvents::dispatch(std::string_view id) const {
    for (const auto& l : listeners) l(id);
}

// Knows custom items only; any other id gives no value.
std::optional<std::string_view> app_menu_event_name(std::string_view id) {
    for (const auto& item : kCustomItems) {
        if (item.id == id) return item.event;
    }
    return std::nullopt;
}

// Emits the event with a null payload. Ids without an event are ignored, so other ids may travel
// through the same MenuEvents.
void on_app_menu_event(App& app, std::string_view id) {
    if (auto event = app_menu_event_name(id)) app.emit(*event, nlohmann::json(nullptr));
}

// Reads modifiers followed by exactly one key, separated by "+". "CmdOrCtrl+O" first adds the
// Control mask, then sets the key to the value for "o". Modifiers may come in any order, and
// repeating one changes nothing.
std::optional<Accelerator> parse_accelerator(std::string_view text) {
    Accelerator out;
    bool have_key = false;
    std::size_t start = 0;
    // The comparison includes the end so that an empty last part is still examined: for "Ctrl+"
    // the second round starts at 5, the length of the text, finds an empty part and rejects it.
    while (start <= text.size()) {
        const std::size_t plus = text.find('+', start);
        const std::string_view part = text.substr(
            start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
        // Parts after the key, or an empty part ("Ctrl++", "+O", ""), make the text unusable.
        if (part.empty() || have_key) return std::nullopt;
        if (auto mod = modifier_named(ascii_lower(part))) {
            out.modifiers = GdkModifierType(out.modifiers | *mod);
        } else {
            out.key = key_named(part);
            if (out.key == 0) return std::nullopt;
            have_key = true;
        }
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    // Modifiers alone, as in "Ctrl+Shift", are not a shortcut.
    if (!have_key) return std::nullopt;
    return out;
}

// Fails if the layout names a custom id that does not exist, before the bar is attached or the
// listener added. Call it once for a given MenuEvents: each call adds a listener, so a second
// would emit every custom event twice.
Result<void> build_app_menu(App& app, WebWindow& window, MenuEvents& events,
                            AppMenuActions actions) {
    auto shared_actions = std::make_shared<AppMenuActions>(std::move(actions));
    GtkAccelGroup* accel = gtk_accel_group_new();
    // Shortcuts work only while their accelerator group is attached to the window that receives
    // the key presses.
    gtk_window_add_accel_group(window.gtk_window(), accel);
    GtkWidget* bar = gtk_menu_bar_new();

    for (const auto& submenu : menu_layout()) {
        GtkWidget* top = gtk_menu_item_new_with_label(std::string(submenu.label).c_str());
        GtkWidget* menu = gtk_menu_new();
        gtk_menu_set_accel_group(GTK_MENU(menu), accel);
        for (const auto& entry : submenu.entries) {
            if (entry.kind == Kind::Separator) {
                gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
                continue;
            }
            std::string_view label = predefined_label(entry.kind);
            const CustomItem* custom = nullptr;
            if (entry.kind == Kind::Custom) {
                for (const auto& c : kCustomItems) {
                    if (c.id == entry.id) custom = &c;
                }
                if (!custom) return fail("unknown menu item " + std::string(entry.id));
                label = custom->label;
            }
            GtkWidget* item = gtk_menu_item_new_with_label(std::string(label).c_str());
            auto* action =
                new ItemAction{entry.kind, std::string(entry.id), &events, &window, shared_actions};
            // From here the connection owns the action and frees it through free_item_action.
            g_signal_connect_data(item, "activate", G_CALLBACK(run_item), action, free_item_action,
                                  GConnectFlags(0));
            if (custom && !custom->accelerator.empty()) {
                // A text that does not parse leaves the item without an accelerator.
                if (auto acc = parse_accelerator(custom->accelerator)) {
                    // Binding the key to "activate" makes the shortcut run run_item() just as a
                    // click does; the flag shows the shortcut beside the label.
                    gtk_widget_add_accelerator(item, "activate", accel, acc->key, acc->modifiers,
                                               GTK_ACCEL_VISIBLE);
                }
            }
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        }
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
        gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
    }
    g_object_unref(accel);  // the window holds it
    gtk_widget_show_all(bar);
    window.set_menu_bar(bar);
    // Holds the App by reference, so it must outlive the last dispatch.
    events.listen([&app](std::string_view id) { on_app_menu_event(app, id); });
    return {};
}

}  // namespace vellumora::gtk
