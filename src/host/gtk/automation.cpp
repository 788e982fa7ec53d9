/*
 * Connects WebKit's automation signals to the one existing window. The constructor allows
 * automation on the web context; each session that starts is kept, told the program's name and
 * version, and given a handler that answers requests for a view with the window's own. Handlers
 * receive the object as a raw pointer, so the destructor disconnects all of them before it goes.
 */
#include "host/gtk/automation.hpp"

#include <charconv>
#include <string>
#include <string_view>

#include "core/logging.hpp"
#include "host/gtk/product.hpp"
#include "host/gtk/web_window.hpp"

namespace vellumora::gtk {

namespace {

// "0.3.0" -> {0, 3, 0}; missing or unreadable parts are 0.
struct Version {
    int major = 0;
    int minor = 0;
    int micro = 0;
};

// Reads up to three numbers and stops at the first thing that does not fit: "2.5-beta" gives {2,
// 5, 0}, and "1.x.7" gives {1, 0, 0} because nothing after the unreadable part is looked at.
Version parse_version(std::string_view text) {
    Version v;
    int* parts[] = {&v.major, &v.minor, &v.micro};
    const char* p = text.data();
    const char* end = p + text.size();
    for (int* part : parts) {
        auto [next, ec] = std::from_chars(p, end, *part);
        if (ec != std::errc{}) {
            *part = 0;
            break;
        }
        p = next;
        if (p == end || *p != '.') break;
        ++p;
    }
    return v;
}

}  // namespace

// Taking a class reference is what runs the class's set-up; no instance is needed, and the
// reference can be dropped at once.
void prepare_web_view_types() { g_type_class_unref(g_type_class_ref(WEBKIT_TYPE_WEB_CONTEXT)); }

Automation::Automation(WebWindow& window, std::function<void()> close_handler)
    : context(window.web_context()), view(window.web_view()), on_close(std::move(close_handler)) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(&Automation::on_automation_started),
                     this);
    g_signal_connect(view, "close", G_CALLBACK(&Automation::on_view_close), this);
}

Automation::~Automation() {
    // The context goes first, so no new session can be added while the existing ones are released.
    g_signal_handlers_disconnect_by_data(context, this);
    g_signal_handlers_disconnect_by_data(view, this);
    for (WebKitAutomationSession* session : sessions) {
        g_signal_handlers_disconnect_by_data(session, this);
        g_object_unref(session);
    }
    webkit_web_context_set_automation_allowed(context, FALSE);
}

void Automation::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                       gpointer self_ptr) {
    auto* self = static_cast<Automation*>(self_ptr);
    // The extra reference keeps the session valid until the destructor, which has to disconnect
    // its handler even if the driver has finished with it.
    self->sessions.push_back(WEBKIT_AUTOMATION_SESSION(g_object_ref(session)));
    // The driver matches these against the session's "browserName" and "browserVersion".
    const std::string name(kProductName);
    const Version version = parse_version(product_version());
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, name.c_str());
    webkit_application_info_set_version(info, static_cast<guint64>(version.major),
                                        static_cast<guint64>(version.minor),
                                        static_cast<guint64>(version.micro));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // Connected per session, since the request for a view is a signal of the session and not of
    // the context.
    g_signal_connect(session, "create-web-view", G_CALLBACK(&Automation::on_create_web_view), self);
    logging::info("automation", "driver session {} started",
                  webkit_automation_session_get_id(session));
}

WebKitWebView* Automation::on_create_web_view(WebKitAutomationSession*, gpointer self_ptr) {
    // The program has one window: every browsing context the driver asks for is its view.
    return static_cast<Automation*>(self_ptr)->view;
}

void Automation::on_view_close(WebKitWebView*, gpointer self_ptr) {
    auto* self = static_cast<Automation*>(self_ptr);
    // An empty std::function would throw when called, so a missing handler is skipped.
    if (self->on_close) self->on_close();
}

}  // namespace vellumora::gtk
