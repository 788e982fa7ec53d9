#include "host/gtk/web_window.hpp"

#include <algorithm>
#include <cstdlib>
#include <random>

#include <fmt/format.h>

#include <libsoup/soup.h>

#include <nlohmann/json.hpp>

#include "core/logging.hpp"
#include "host/gtk/assets.hpp"
#include "host/gtk/product.hpp"

namespace vellumora::gtk {

namespace {

constexpr const char* kHandlerName = "vellumora";

constexpr std::string_view kBridgeScript = R"JS((() => {
  if (window.__VELLUMORA__) return;
  const channel = window.webkit.messageHandlers.vellumora;
  const listeners = new Map();
  async function invoke(cmd, args) {
    const raw = await channel.postMessage(JSON.stringify({ cmd, args: args === undefined ? {} : args }));
    // A reply dropped without an answer settles with nothing.
    if (typeof raw !== 'string') throw 'the program gave no answer to ' + cmd;
    const answer = JSON.parse(raw);
    if (answer[0] === 'bytes') {
      const response = await fetch('app://localhost/__answer/' + answer[1]);
      if (!response.ok) throw 'the answer of ' + cmd + ' was lost';
      return await response.arrayBuffer();
    }
    if (answer[0]) return answer[1];
    throw answer[1];
  }
  async function unlisten(event, eventId) {
    listeners.delete(eventId);
    await invoke('plugin:event|unlisten', { event, eventId });
  }
  async function listen(event, handler) {
    const eventId = await invoke('plugin:event|listen', { event, target: { kind: 'Any' } });
    listeners.set(eventId, { event, handler });
    return () => unlisten(event, eventId);
  }
  function emit(event, payload) {
    for (const [id, l] of listeners) {
      if (l.event !== event) continue;
      try { l.handler({ event, id, payload }); } catch (e) { console.error(e); }
    }
  }
  Object.defineProperty(window, '__VELLUMORA__', {
    value: Object.freeze({ invoke, listen, unlisten, __emit: emit }),
    writable: false, configurable: false, enumerable: false,
  });
})();
)JS";

// The request URI's path with its query and fragment: "app://localhost/a/b?x" -> "/a/b?x".
std::string_view request_path(std::string_view uri) {
    auto scheme_end = uri.find("://");
    if (scheme_end == std::string_view::npos) return "/";
    auto rest = uri.substr(scheme_end + 3);
    auto path_start = rest.find_first_of("/?#");
    if (path_start == std::string_view::npos) return "/";
    return rest.substr(path_start);
}

constexpr std::string_view kAnswerPath = "/__answer/";

// What the app scheme serves besides the assets: the page policy and the byte answers waiting
// for the page.
struct AppSchemeData {
    std::string policy;
    std::shared_ptr<PendingByteAnswers> answers;
};

// A byte answer the page fetches: the bytes go to the web view as they are, freed once it is
// done with them.
void serve_byte_answer(WebKitURISchemeRequest* request, std::optional<std::string> bytes) {
    if (!bytes) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such answer");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    auto* owned = new std::string(std::move(*bytes));
    GBytes* body = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
        owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response, "application/octet-stream");
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(body);
}

// `data` is the window's AppSchemeData.
void serve_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
    const auto& scheme = *static_cast<const AppSchemeData*>(data);
    const std::string& policy = scheme.policy;
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const std::string_view path = request_path(uri ? uri : "");
    if (path.starts_with(kAnswerPath)) {
        serve_byte_answer(request, scheme.answers->take(path.substr(kAnswerPath.size())));
        return;
    }
    AssetResponse answer = serve_asset(embedded_assets(), path, policy);
    GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (answer.content_security_policy) {
        soup_message_headers_append(headers, "Content-Security-Policy",
                                    answer.content_security_policy->c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// The reply to one bridge call, kept until its answer arrives on the main thread.
struct PendingReply {
    WebKitScriptMessageReply* reply;
    explicit PendingReply(WebKitScriptMessageReply* r)
        : reply(webkit_script_message_reply_ref(r)) {}
    // A reply let go unanswered is answered by the web view with nothing, made in its own
    // context of the moment.
    ~PendingReply() { webkit_script_message_reply_unref(reply); }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    // `context` is the web view's context of the moment.
    void send(JSCContext* context, const std::string& text) {
        JSCValue* value = jsc_value_new_string(context, text.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
    }
};

}  // namespace

// Answers on their way to the page. An answer must be made in the web view's context of the
// moment. When the page has been quiet for a while the web view may have dropped the last context
// seen: a script run in the page first, whose result the web view makes in the context of the
// moment, shows which one it is, and the answers wait for it. Main thread.
class PageOutbox : public std::enable_shared_from_this<PageOutbox> {
  public:
    explicit PageOutbox(WebKitWebView* v) : view(v) {}

    void answer(std::shared_ptr<PendingReply> pending, std::string text) {
        CurrentScriptContext& current = current_script_context();
        const auto now = CurrentScriptContext::Clock::now();
        if (JSCContext* context = current.fresh(now)) {
            pending->send(context, text);
            current.used(now);
            return;
        }
        waiting.push_back({std::move(pending), std::move(text)});
        ask_for_the_context();
    }

  private:
    struct Waiting {
        std::shared_ptr<PendingReply> pending;
        std::string text;
    };

    void ask_for_the_context() {
        if (asking) return;
        asking = true;
        webkit_web_view_evaluate_javascript(
            view, "0", -1, nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::weak_ptr<PageOutbox>> owner(
                    static_cast<std::weak_ptr<PageOutbox>*>(data));
                JSCValue* value = webkit_web_view_evaluate_javascript_finish(
                    WEBKIT_WEB_VIEW(source), result, nullptr);
                // A window that has gone took its waiting answers with it, unanswered.
                if (const std::shared_ptr<PageOutbox> box = owner->lock()) box->deliver(value);
                if (value) g_object_unref(value);
            },
            new std::weak_ptr<PageOutbox>(weak_from_this()));
    }

    // `value` is the result of the script run in the page; none when the page has gone, and
    // with it the calls of the waiting answers, whose replies go unanswered.
    void deliver(JSCValue* value) {
        asking = false;
        std::deque<Waiting> items;
        items.swap(waiting);
        if (!value) return;
        CurrentScriptContext& current = current_script_context();
        const auto now = CurrentScriptContext::Clock::now();
        current.seen(jsc_value_get_context(value), now);
        for (Waiting& item : items) item.pending->send(current.fresh(now), item.text);
        current.used(now);
    }

    WebKitWebView* view;
    bool asking = false;
    std::deque<Waiting> waiting;
};

namespace {

// The wire form the bridge script unpacks: [true, <answer>], [false, "<error text>"], or
// ["bytes", "<token>"] for a byte answer that waits under "/__answer/<token>".
std::string reply_text(const Outcome& o) {
    if (o.ok) return "[true," + (o.body.empty() ? std::string("null") : o.body) + "]";
    // An error text may carry a file name that is no valid UTF-8: its bytes are replaced rather
    // than the answer lost.
    return "[false," +
           nlohmann::json(o.body).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
           "]";
}

}  // namespace

std::string PendingByteAnswers::put(std::string bytes) {
    std::random_device random;
    std::string token;
    for (int i = 0; i < 4; ++i) token += fmt::format("{:08x}", random());
    entries.emplace_back(token, std::move(bytes));
    while (entries.size() > kMaxPending) entries.pop_front();
    return token;
}

std::optional<std::string> PendingByteAnswers::take(std::string_view token) {
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->first != token) continue;
        std::string bytes = std::move(it->second);
        entries.erase(it);
        return bytes;
    }
    return std::nullopt;
}

CurrentScriptContext::~CurrentScriptContext() {
    if (context) g_object_unref(context);
}

void CurrentScriptContext::seen(JSCContext* made_in, Clock::time_point now) {
    if (made_in != context) {
        g_object_ref(made_in);
        if (context) g_object_unref(context);
        context = made_in;
    }
    last_use = now;
}

void CurrentScriptContext::used(Clock::time_point now) {
    if (context) last_use = now;
}

JSCContext* CurrentScriptContext::fresh(Clock::time_point now) {
    if (context && now - last_use >= kSurelyKept) {
        g_object_unref(context);
        context = nullptr;
    }
    return context;
}

CurrentScriptContext& current_script_context() {
    // Never destroyed: its last context would be let go after the web view has ended.
    static auto* current = new CurrentScriptContext;
    return *current;
}

std::string_view bridge_script() { return kBridgeScript; }

WebWindow::WebWindow(WebWindowOptions options, std::shared_ptr<MainLoop> main_loop,
                     CallHandler handler)
    : loop(std::move(main_loop)), on_call(std::move(handler)) {
    context = options.ephemeral ? webkit_web_context_new_ephemeral() : webkit_web_context_new();
    webkit_web_context_register_uri_scheme(
        context, std::string(kAppScheme).c_str(), serve_app_scheme,
        new AppSchemeData{policy_with_media_source(configured_policy(), options.media_source),
                          byte_answers},
        [](gpointer p) { delete static_cast<AppSchemeData*>(p); });
    // Module scripts with "crossorigin" need a CORS-enabled scheme; a secure one keeps the page
    // a secure context (media devices, worklets).
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security,
                                                          std::string(kAppScheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                                std::string(kAppScheme).c_str());

    content_manager = webkit_user_content_manager_new();
    WebKitUserScript* script =
        webkit_user_script_new(kBridgeScript.data(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_manager, script);
    webkit_user_script_unref(script);
    // The account service the page signs in with is a setting of the program, not of the page.
    const std::string account_script = account_settings_script(account_service());
    script = webkit_user_script_new(account_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_manager, script);
    webkit_user_script_unref(script);
    if (options.automation) {
        const char* seed = std::getenv("VELLUMORA_E2E_PAGE_STORAGE");
        const std::string seed_script = seed ? page_storage_script(seed) : std::string();
        if (!seed_script.empty()) {
            script = webkit_user_script_new(
                seed_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
            webkit_user_content_manager_add_script(content_manager, script);
            webkit_user_script_unref(script);
        }
    }
    if (options.install_extras) options.install_extras(context, content_manager);
    webkit_user_content_manager_register_script_message_handler_with_reply(content_manager,
                                                                           kHandlerName, nullptr);
    g_signal_connect(content_manager, "script-message-with-reply-received::vellumora",
                     G_CALLBACK(&WebWindow::on_script_message), this);

    const gboolean automated = options.automation ? TRUE : FALSE;
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                        "user-content-manager", content_manager,
                                        "is-controlled-by-automation", automated, nullptr));
    outbox = std::make_shared<PageOutbox>(view);
    g_signal_connect(view, "decide-policy", G_CALLBACK(&WebWindow::on_decide_policy), this);
    g_signal_connect(view, "permission-request", G_CALLBACK(&WebWindow::on_permission_request),
                     this);
    // The first finished load of the page is when the learner sees the program; the start-up
    // bench waits for this line.
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                         auto* w = static_cast<WebWindow*>(self);
                         if (event != WEBKIT_LOAD_FINISHED || w->page_shown) return;
                         w->page_shown = true;
                         logging::info("shell", "page shown");
                         if (w->on_page_shown) w->on_page_shown();
                     }),
                     this);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, options.developer_tools);
    webkit_settings_set_enable_media_stream(settings, TRUE);
    // A driven run has no sound card: the page's microphone is the engine's own stand-in, a
    // steady tone, so that capture can be exercised as a learner's would be.
    if (options.automation) webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
    // A driven run writes the page's console messages to the program's output, where the
    // end-to-end suite finds the errors the page met.
    if (options.automation)
        webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);

    window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window, std::string(kProductName).c_str());
    gtk_window_set_default_size(window, kMainWindow.width, kMainWindow.height);
    GdkGeometry hints{};
    hints.min_width = kMainWindow.min_width;
    hints.min_height = kMainWindow.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(window, TRUE);
    // The menu bar, when there is one, goes above the view.
    layout = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_end(GTK_BOX(layout), GTK_WIDGET(view), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), layout);
    g_signal_connect(window, "delete-event", G_CALLBACK(&WebWindow::on_delete), this);
    g_signal_connect(window, "window-state-event", G_CALLBACK(&WebWindow::on_window_state), this);
    g_signal_connect(window, "configure-event", G_CALLBACK(&WebWindow::on_configure), this);
    normal = {0, 0, kMainWindow.width, kMainWindow.height, false};
    if (options.placement) {
        const auto& p = *options.placement;
        normal = {p.x, p.y, std::max(p.width, kMainWindow.min_width),
                  std::max(p.height, kMainWindow.min_height), false};
        gtk_window_set_default_size(window, normal.width, normal.height);
        gtk_window_move(window, p.x, p.y);
        if (p.maximized) gtk_window_maximize(window);
    }
    gtk_widget_show(GTK_WIDGET(view));
    gtk_widget_show(layout);
    if (options.show) gtk_widget_show(GTK_WIDGET(window));
}

WebWindow::~WebWindow() {
    outbox.reset();
    g_signal_handlers_disconnect_by_data(content_manager, this);
    g_signal_handlers_disconnect_by_data(window, this);
    g_signal_handlers_disconnect_by_data(view, this);
    gtk_widget_destroy(GTK_WIDGET(window));
    g_object_unref(content_manager);
    g_object_unref(context);
}

void WebWindow::load_app() {
    std::string uri = std::string(kAppOrigin) + "/index.html";
    webkit_web_view_load_uri(view, uri.c_str());
}

void WebWindow::deliver_event(std::string_view event, std::string_view payload_json) {
    std::string js = "window.__VELLUMORA__&&window.__VELLUMORA__.__emit(" +
                     nlohmann::json(std::string(event)).dump() + "," +
                     (payload_json.empty() ? std::string("null") : std::string(payload_json)) +
                     ");";
    webkit_web_view_evaluate_javascript(view, js.c_str(), static_cast<gssize>(js.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

gboolean WebWindow::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                      WebKitScriptMessageReply* reply, gpointer self_ptr) {
    auto* self = static_cast<WebWindow*>(self_ptr);
    // The web view made the call's value just now, in its context of the moment.
    current_script_context().seen(jsc_value_get_context(value), CurrentScriptContext::Clock::now());
    auto loop = self->loop;
    // The reply belongs to the main thread: letting it go unanswered makes a script value. The
    // responder's callback is dropped on whichever thread answered, often after the posted answer
    // has run, so the last reference could go on a worker, racing the main thread's use of the
    // script engine. The last reference always goes on the main thread.
    std::shared_ptr<PendingReply> pending(new PendingReply(reply), [loop](PendingReply* p) {
        if (loop->on_main_thread()) {
            delete p;
            return;
        }
        loop->post([owned = std::unique_ptr<PendingReply>(p)] {});
    });
    // Every answer reaches the page on the main thread, whichever thread produced it.
    Responder responder([loop, pending, outbox = std::weak_ptr<PageOutbox>(self->outbox),
                         answers = self->byte_answers](Outcome o) {
        if (o.ok && o.bytes) {
            loop->post([pending, outbox, answers, bytes = std::move(o.body)]() mutable {
                // A window that has gone has no page to answer.
                if (auto box = outbox.lock()) {
                    box->answer(pending, "[\"bytes\",\"" + answers->put(std::move(bytes)) + "\"]");
                }
            });
            return;
        }
        loop->post([pending, outbox, text = reply_text(o)]() mutable {
            if (auto box = outbox.lock()) box->answer(pending, std::move(text));
        });
    });

    char* raw = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
    std::string text = raw ? raw : "";
    g_free(raw);
    auto message = nlohmann::json::parse(text, nullptr, false);
    if (message.is_discarded() || !message.is_object() || !message.contains("cmd") ||
        !message["cmd"].is_string()) {
        responder.reject("invalid bridge message");
        return TRUE;
    }
    // Moved, never copied: copying a value recurses once per level of nesting, and the page may
    // send any depth.
    nlohmann::json args = nlohmann::json::object();
    if (auto it = message.find("args"); it != message.end() && !it->is_null()) {
        args = std::move(*it);
    }

    // Only the program's own pages count as local callers.
    const char* uri = webkit_web_view_get_uri(self->view);
    std::string origin = std::string(kAppOrigin) + "/";
    bool local = uri && std::string_view(uri).starts_with(origin);
    Caller caller{kMainWindowLabel, local};
    self->on_call(message["cmd"].get<std::string>(), std::move(args), caller, std::move(responder));
    return TRUE;
}

gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self_ptr) {
    auto* self = static_cast<WebWindow*>(self_ptr);
    return self->on_close_request && self->on_close_request() ? TRUE : FALSE;
}

gboolean WebWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self_ptr) {
    auto* self = static_cast<WebWindow*>(self_ptr);
    self->fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    self->maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    return FALSE;
}

gboolean WebWindow::on_configure(GtkWidget*, GdkEventConfigure*, gpointer self_ptr) {
    auto* self = static_cast<WebWindow*>(self_ptr);
    if (!self->fullscreen && !self->maximized) {
        gtk_window_get_position(self->window, &self->normal.x, &self->normal.y);
        gtk_window_get_size(self->window, &self->normal.width, &self->normal.height);
    }
    return FALSE;
}

// The page's top frame stays on the program's origin: a page from elsewhere would reach every
// program command through the bridge. Links meant for the browser go through the open_url command.
gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self_ptr) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    auto* self = static_cast<WebWindow*>(self_ptr);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    std::string_view target = uri ? uri : "";
    const std::string origin = std::string(kAppOrigin) + "/";
    // Frames are held to the page policy already; blob: and about: documents stay local.
    if (target.starts_with(origin) || target == kAppOrigin || target.starts_with("about:") ||
        target.starts_with("blob:")) {
        return FALSE;
    }
    logging::warn("webview", "refused navigation to {}", std::string(target));
    ++self->refused;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

bool allow_media_capture(std::string_view page_uri, bool audio, bool video) {
    if (video || !audio) return false;
    const std::string origin = std::string(kAppOrigin) + "/";
    return page_uri.starts_with(origin);
}

gboolean WebWindow::on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                                          gpointer) {
    // Anything but a capture request keeps WebKit's answer, which is no.
    if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return FALSE;
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    const bool audio = webkit_user_media_permission_is_for_audio_device(media) != FALSE;
    const bool video = webkit_user_media_permission_is_for_video_device(media) != FALSE;
    const char* uri = webkit_web_view_get_uri(view);
    const std::string page = uri ? uri : "";
    if (allow_media_capture(page, audio, video)) {
        webkit_permission_request_allow(request);
    } else {
        logging::warn("webview", "refused capture (audio {}, video {}) for {}", audio, video, page);
        webkit_permission_request_deny(request);
    }
    return TRUE;
}

WindowPlacement WebWindow::placement() const {
    WindowPlacement p = normal;
    p.maximized = maximized;
    return p;
}

void WebWindow::show() {
    gtk_widget_show(GTK_WIDGET(window));
    gtk_window_present(window);
}

void WebWindow::hide() { gtk_widget_hide(GTK_WIDGET(window)); }

void WebWindow::set_menu_bar(GtkWidget* bar) {
    gtk_box_pack_start(GTK_BOX(layout), bar, FALSE, FALSE, 0);
}

bool WebWindow::visible() const { return gtk_widget_get_visible(GTK_WIDGET(window)); }

void WebWindow::set_title(const std::string& title) { gtk_window_set_title(window, title.c_str()); }

std::string WebWindow::title() const {
    const char* t = gtk_window_get_title(window);
    return t ? t : "";
}

bool WebWindow::is_fullscreen() const { return fullscreen; }

void WebWindow::set_fullscreen(bool on) {
    if (on) {
        gtk_window_fullscreen(window);
    } else {
        gtk_window_unfullscreen(window);
    }
}

void WebWindow::set_zoom(double factor) { webkit_web_view_set_zoom_level(view, factor); }

double WebWindow::zoom() const { return webkit_web_view_get_zoom_level(view); }

}  // namespace vellumora::gtk
