#pragma once
// A display for the tests of the real window: Xvfb on a free display when DISPLAY is unset, and
// GTK initialised once per process; the server is ended at exit. And the main loop and page
// scripts run the way those tests wait on them.

#include <chrono>
#include <string>
#include <thread>

#include <glib.h>
#include <sys/types.h>

#include "host/gtk/gtk_host.hpp"

typedef struct _WebKitWebView WebKitWebView;

namespace vellumora::testing {

class Display {
  public:
    // The process's display; starts it on first use.
    static Display& instance();

    [[nodiscard]] bool ready() const { return ok; }
    // Why the display is not ready (the test should skip); empty when it is.
    [[nodiscard]] const std::string& why() const { return reason; }
    // The DISPLAY value GTK was started on.
    [[nodiscard]] const std::string& name() const { return display_name; }

    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

  private:
    Display();
    ~Display();
    void start_xvfb();

    pid_t xvfb = -1;
    bool ok = false;
    std::string reason;
    std::string display_name;
};

// Runs the GLib loop until `pred` holds or the deadline passes.
template <class Pred>
bool pump_until(Pred pred, std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
    auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pred();
}

// Runs an async function body in `view`'s page and returns its result as text: the returned
// string, "error: …" when the script failed, or "timeout".
std::string run_script(WebKitWebView* view, const std::string& body);

// Options of an in-process window host that touches nothing outside the test: no web data on
// disk, in-memory desktop services, no background work, scripted dialogs, a recording opener.
gtk::GtkHostOptions sealed_host_options();

}  // namespace vellumora::testing
