#include "platform/linux/libnotify_notifier.hpp"

#include <mutex>

#include <libnotify/notify.h>

namespace vellumora::platform {

Result<void> LibnotifyNotifier::show(const std::string& title, const std::string& body) {
    static std::once_flag init;
    std::call_once(init, [] { notify_init("Vellumora"); });
    if (!notify_is_initted()) return fail("the notification service could not be initialised");
    NotifyNotification* n = notify_notification_new(title.c_str(), body.c_str(), nullptr);
    GError* error = nullptr;
    gboolean ok = notify_notification_show(n, &error);
    g_object_unref(n);
    if (!ok) {
        std::string text = error != nullptr ? error->message : "unknown error";
        if (error != nullptr) g_error_free(error);
        return fail(text);
    }
    return {};
}

}  // namespace vellumora::platform
