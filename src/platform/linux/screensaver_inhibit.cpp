#include "platform/linux/screensaver_inhibit.hpp"

#include <gio/gio.h>

namespace vellumora::platform {
namespace {

constexpr const char* kName = "org.freedesktop.ScreenSaver";
constexpr const char* kPath = "/org/freedesktop/ScreenSaver";
constexpr int kTimeoutMs = 5000;

std::string take_message(GError* error) {
    std::string text = error != nullptr ? error->message : "unknown error";
    if (error != nullptr) g_error_free(error);
    return text;
}

class ScreenSaverInhibition final : public Inhibition {
  public:
    ScreenSaverInhibition(GDBusConnection* bus, guint32 cookie) : bus(bus), cookie(cookie) {}
    ~ScreenSaverInhibition() override {
        GVariant* reply = g_dbus_connection_call_sync(
            bus, kName, kPath, kName, "UnInhibit", g_variant_new("(u)", cookie), nullptr,
            G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, nullptr);
        if (reply != nullptr) g_variant_unref(reply);
        g_object_unref(bus);
    }
    ScreenSaverInhibition(const ScreenSaverInhibition&) = delete;
    ScreenSaverInhibition& operator=(const ScreenSaverInhibition&) = delete;

  private:
    GDBusConnection* bus;
    guint32 cookie;
};

}  // namespace

Result<std::unique_ptr<Inhibition>> ScreenSaverKeepAwake::inhibit(const InhibitRequest& request) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) return fail("screensaver inhibit: " + take_message(error));
    GVariant* reply = g_dbus_connection_call_sync(
        bus, kName, kPath, kName, "Inhibit",
        g_variant_new("(ss)", request.app_id.c_str(), request.reason.c_str()),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, &error);
    if (reply == nullptr) {
        g_object_unref(bus);
        return fail("screensaver inhibit: " + take_message(error));
    }
    guint32 cookie = 0;
    g_variant_get(reply, "(u)", &cookie);
    g_variant_unref(reply);
    return std::unique_ptr<Inhibition>(std::make_unique<ScreenSaverInhibition>(bus, cookie));
}

}  // namespace vellumora::platform
