#pragma once
// Automation mode ("--automation"): lets WebKitWebDriver drive the main window's web view, so
// end-to-end tests run the real program. The driver starts the program itself and reaches it
// through the web view's remote inspector (the address comes in WEBKIT_INSPECTOR_SERVER).

#include <functional>
#include <vector>

#include <webkit2/webkit2.h>

namespace vellumora::gtk {

class WebWindow;

// Sets up the web view's classes on the calling thread; call it on the main thread before the
// program starts other threads. With WEBKIT_INSPECTOR_SERVER set (as the driver sets it) the web
// context's class set-up starts the inspector server and registers GIO types on the way, holding
// GLib's type lock: a thread registering one of those types at the same moment (the media-keys
// service's bus lookup does) then deadlocks with the main thread.
void prepare_web_view_types();

// Allows automation on the window's web context and answers each driver session: the session
// gets the program's name and version, and every browsing context it asks for is the window's
// own view (which must have been created controlled by automation). When the driver closes that
// view, `on_close` runs. Main thread only; destroy before the window.
class Automation {
  public:
    Automation(WebWindow& window, std::function<void()> on_close);
    ~Automation();
    Automation(const Automation&) = delete;
    Automation& operator=(const Automation&) = delete;

  private:
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                      gpointer self);
    static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer self);
    static void on_view_close(WebKitWebView*, gpointer self);

    WebKitWebContext* context;
    WebKitWebView* view;
    std::function<void()> on_close;
    std::vector<WebKitAutomationSession*> sessions;  // referenced until this object goes
};

}  // namespace vellumora::gtk
