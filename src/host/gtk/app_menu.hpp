#pragma once
// The main window's application menu and the one list of menu listeners that both the
// application menu and the tray menu report their custom items' clicks to.

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <gdk/gdk.h>

#include "app/app.hpp"
#include "core/result.hpp"

namespace vellumora::gtk {

class WebWindow;

// Every click on a custom item of the application menu or of the tray menu reaches every
// listener by the item's id; each listener ignores the ids it does not know, so the ids of the
// two menus must stay disjoint. Main thread only.
class MenuEvents {
  public:
    using Listener = std::function<void(std::string_view id)>;
    void listen(Listener listener);
    void dispatch(std::string_view id) const;

  private:
    std::vector<Listener> listeners;
};

// The event that a click on the application menu's custom item `id` sends to the page
// ("open-file" -> "menu:open-file", ...); none for any other id (compared exactly).
[[nodiscard]] std::optional<std::string_view> app_menu_event_name(std::string_view id);

// The application menu's listener: emits the item's event with the payload null; other ids are
// ignored.
void on_app_menu_event(App& app, std::string_view id);

struct Accelerator {
    guint key = 0;
    GdkModifierType modifiers = GdkModifierType(0);
};

// An accelerator written as modifiers and a key joined by "+" ("CmdOrCtrl+O", "CmdOrCtrl+/",
// "Shift+Alt+F1"); "CmdOrCtrl" is the Control key here. None when the text cannot be parsed.
[[nodiscard]] std::optional<Accelerator> parse_accelerator(std::string_view text);

// What the menu's predefined items act on besides the window. Called on the main thread.
struct AppMenuActions {
    std::function<void()> quit;  // the shell's own quit
};

// Builds the six submenus ("Vellumora", "File", "Edit", "View", "Window", "Help") as the main
// window's menu bar and adds on_app_menu_event to `events`' listeners. Clicks on the four custom
// items go to `events`; the predefined items carry out their own action on `window` and send
// nothing. `app`, `window` and `events` must outlive the menu (it lives as long as the window).
// Main thread.
[[nodiscard]] Result<void> build_app_menu(App& app, WebWindow& window, MenuEvents& events,
                                          AppMenuActions actions);

}  // namespace vellumora::gtk
