#pragma once
// The program lives in the notification area: closing the main window only hides it, the tray
// icon's menu brings it back, and the program ends through the tray's "Quit". The tray is an
// AppIndicator, whose menu the desktop reads over D-Bus (com.canonical.dbusmenu).

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "core/result.hpp"
#include "host/gtk/app_menu.hpp"

namespace vellumora::gtk {

class WebWindow;

inline constexpr std::string_view kTrayId = "main-tray";
inline constexpr int kTrayIconWidth = 64;
inline constexpr int kTrayIconHeight = 64;

// The tray image: the program's icon (app_icon.hpp), whose coloured tile and white mark read on
// light and dark panels alike, as RGBA rows from the top, kTrayIconWidth x kTrayIconHeight.
[[nodiscard]] const std::vector<std::uint8_t>& tray_icon_rgba();

// Writes the tray image as "tray-icon.png" in `dir` (created when missing) and returns its path;
// an older picture there is replaced whole, never left half-written.
[[nodiscard]] Result<std::filesystem::path> write_tray_icon(const std::filesystem::path& dir);

// What the tray and the window handlers act on. Owned by the host; main thread only, except
// `quitting`, which may be read anywhere.
struct ShellControl {
    App* app = nullptr;
    WebWindow* main_window = nullptr;    // null when there is no main window
    std::function<void(int code)> quit;  // ends the event loop with the exit code
    // Set by the tray's "Quit"; never goes back.
    std::atomic<bool> quitting{false};
};

// Shows the main window and gives it the focus; then, when `navigate_to_review`, sends the page
// "navigate" with "dashboard" (even without a window).
void show_main_window(ShellControl& shell, bool navigate_to_review);

// The tray's "Quit": sets `quitting` and ends the event loop with exit code 0, whose exit path
// saves the window placement.
void quit_from_tray(ShellControl& shell);

// The tray menu's listener: "open" shows the window, "review" shows it and navigates, "quit"
// quits; other ids are ignored.
void on_tray_menu_event(ShellControl& shell, std::string_view id);

// A close request of the main window. Returns true when the window is kept: it is hidden instead
// of closed, at once, or, when it is full screen, 600 ms after leaving full screen.
bool on_main_window_close_request(ShellControl& shell);

// The tray icon and its menu; removed from the desktop when destroyed. Main thread.
class Tray {
  public:
    Tray(void* indicator, void* menu);
    ~Tray();
    Tray(const Tray&) = delete;
    Tray& operator=(const Tray&) = delete;

  private:
    void* indicator;  // AppIndicator*
    void* menu;       // GtkWidget*
};

// Builds the tray icon "main-tray" with the items "Open Vellumora", "Review now" and "Quit",
// whose clicks go to `events`, and adds on_tray_menu_event to `events`' listeners. The image is
// written as a PNG file into `icon_dir` (created), since the desktop reads tray images by path.
// `shell` and `events` must outlive the tray. Main thread.
[[nodiscard]] Result<std::unique_ptr<Tray>> build_tray(ShellControl& shell, MenuEvents& events,
                                                       const std::filesystem::path& icon_dir);

}  // namespace vellumora::gtk
