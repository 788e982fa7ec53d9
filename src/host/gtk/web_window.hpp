#pragma once
// The main window: a GTK window holding the web view that shows the embedded front end under
// "app://localhost/", the page's command bridge (a script message handler with reply) and the
// event hub that back-end events are delivered into.

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <nlohmann/json_fwd.hpp>

#include "app/invocation.hpp"
#include "app/main_loop.hpp"
#include "host/gtk/acl.hpp"
#include "host/gtk/shell_modules.hpp"
#include "host/gtk/window_state.hpp"

namespace vellumora::gtk {

// The script injected at document start into the top frame: window.__VELLUMORA__ with
// invoke(name, args), listen(event, handler) and the hub the shell emits into.
[[nodiscard]] std::string_view bridge_script();

// Whether the page at `page_uri` may open a capture device: the microphone (practice and
// shadowing record the learner), only for the program's own page; the camera never.
[[nodiscard]] bool allow_media_capture(std::string_view page_uri, bool audio, bool video);

// Byte answers waiting until the page fetches them from "app://localhost/__answer/<token>": the
// bridge's reply carries only an unguessable token, and the fetch hands the page an ArrayBuffer
// of the bytes without turning them into script values on the way. Each is served once; at most
// kMaxPending wait, the oldest is dropped first (a page that reloaded never fetches its own).
// Main thread only.
class PendingByteAnswers {
  public:
    static constexpr std::size_t kMaxPending = 32;
    // Keeps `bytes` and returns their token.
    [[nodiscard]] std::string put(std::string bytes);
    // The bytes of `token`, removed; none for an unknown or already served token.
    [[nodiscard]] std::optional<std::string> take(std::string_view token);

  private:
    std::deque<std::pair<std::string, std::string>> entries;
};

// The script context the web view makes every value it hands the program in, and reads every
// answer of the program in. The web view keeps that context while it is used, drops it after ten
// seconds without use and makes a new one, with an engine of its own, at the next use. An answer
// must be made in the context of the moment: one made in a dropped context is a value of another
// engine, and reading it there breaks the engine's heap. This knows the context from the values
// the web view hands over; while that context was used within the last few seconds, no other can
// have taken its place. Main thread only.
class CurrentScriptContext {
  public:
    using Clock = std::chrono::steady_clock;
    // Well inside the web view's ten seconds.
    static constexpr Clock::duration kSurelyKept = std::chrono::seconds(5);

    CurrentScriptContext() = default;
    ~CurrentScriptContext();
    CurrentScriptContext(const CurrentScriptContext&) = delete;
    CurrentScriptContext& operator=(const CurrentScriptContext&) = delete;

    // The web view made a value in `context` at `now`.
    void seen(JSCContext* context, Clock::time_point now);
    // The web view read a value in the context of the moment at `now`.
    void used(Clock::time_point now);
    // The context of the moment, or nullptr (the last one seen let go) when the web view may
    // have moved on from it.
    [[nodiscard]] JSCContext* fresh(Clock::time_point now);

  private:
    JSCContext* context = nullptr;
    Clock::time_point last_use;
};

// The one the program's windows share, as the web view has one for them all.
[[nodiscard]] CurrentScriptContext& current_script_context();

class PageOutbox;

// One call from the page: `responder` answers it (from any thread; the answer is delivered to
// the page on the main thread).
using CallHandler = std::function<void(std::string name, nlohmann::json args, const Caller& caller,
                                       Responder responder)>;

struct WebWindowOptions {
    bool show = true;        // shown at creation
    bool ephemeral = false;  // keep no web data on disk (tests)
    bool developer_tools = false;
    bool automation = false;  // the view is driven by WebKitWebDriver ("--automation")
    std::optional<WindowPlacement> placement;  // restored before the window is first shown
    // Registers further URI schemes and page scripts on the window's context before the view
    // is made (the media schemes and the media server's address).
    std::function<void(WebKitWebContext*, WebKitUserContentManager*)> install_extras;
    // Added to the page policy's "media-src": the loopback media server's origin.
    std::string media_source;
};

class WebWindow final : public WindowControl {
  public:
    // GTK must be initialised; create and use on the main thread only.
    WebWindow(WebWindowOptions options, std::shared_ptr<MainLoop> loop, CallHandler on_call);
    ~WebWindow() override;
    WebWindow(const WebWindow&) = delete;
    WebWindow& operator=(const WebWindow&) = delete;

    // Opens the page "index.html" of the embedded front end.
    void load_app();
    // Delivers an event to the page's hub. `payload_json` is JSON text. Main thread only.
    void deliver_event(std::string_view event, std::string_view payload_json);

    // Called on a close request; return true to keep the window (the handler hides it or ends
    // the program itself).
    std::function<bool()> on_close_request;
    // Called once, on the main thread, when the page has loaded for the first time.
    std::function<void()> on_page_shown;

    void show();
    void hide();
    // Puts `bar` (a menu bar) above the web view. Main thread.
    void set_menu_bar(GtkWidget* bar);
    [[nodiscard]] bool visible() const;

    void set_title(const std::string& title) override;
    [[nodiscard]] bool is_fullscreen() const override;
    void set_fullscreen(bool on) override;
    void set_zoom(double factor) override;

    // The size and position of the window when neither maximised nor full screen, and whether
    // it is maximised now.
    [[nodiscard]] WindowPlacement placement() const;

    // Navigations of the page away from the program's origin that were refused.
    [[nodiscard]] int refused_navigations() const { return refused; }

    [[nodiscard]] std::string title() const;
    [[nodiscard]] double zoom() const;
    [[nodiscard]] GtkWindow* gtk_window() const { return window; }
    [[nodiscard]] WebKitWebView* web_view() const { return view; }
    [[nodiscard]] WebKitWebContext* web_context() const { return context; }

  private:
    static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                                      WebKitScriptMessageReply* reply, gpointer self);
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    bool page_shown = false;  // main thread
    static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
    static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                                          gpointer self);

    std::shared_ptr<PendingByteAnswers> byte_answers = std::make_shared<PendingByteAnswers>();
    GtkWindow* window = nullptr;
    GtkWidget* layout = nullptr;  // the menu bar above the view
    WebKitWebView* view = nullptr;
    // Answers on their way to the page.
    std::shared_ptr<PageOutbox> outbox;
    WebKitUserContentManager* content_manager = nullptr;
    WebKitWebContext* context = nullptr;
    std::shared_ptr<MainLoop> loop;
    CallHandler on_call;
    bool fullscreen = false;
    bool maximized = false;
    int refused = 0;
    WindowPlacement normal;  // the last placement while neither maximised nor full screen
};

}  // namespace vellumora::gtk
