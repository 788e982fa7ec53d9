#include "platform/linux/launcher_entry.hpp"

#include <gio/gio.h>

#include <algorithm>

namespace vellumora::platform {
namespace {

constexpr const char* kAppUri = "application://vellumora.desktop";
constexpr const char* kPath = "/com/vellumora/player/launcher";
constexpr const char* kInterface = "com.canonical.Unity.LauncherEntry";

}  // namespace

void LauncherEntryProgress::show(std::optional<int> percent) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) return;
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    const double value = percent ? std::clamp(*percent, 0, 100) / 100.0 : 0.0;
    g_variant_builder_add(&props, "{sv}", "progress", g_variant_new_double(value));
    g_variant_builder_add(&props, "{sv}", "progress-visible", g_variant_new_boolean(percent.has_value()));
    g_dbus_connection_emit_signal(bus, nullptr, kPath, kInterface, "Update",
                                  g_variant_new("(sa{sv})", kAppUri, &props), nullptr);
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
}

}  // namespace vellumora::platform
