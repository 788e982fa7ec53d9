// The launcher progress on a private session bus: the signal a dock listens for, with the
// desktop entry, the fraction and whether the bar shows.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/linux/launcher_entry.hpp"
#include "support/session_bus.hpp"

namespace vellumora::testing {
namespace {

struct Update {
    std::string app;
    // g_variant_lookup leaves its target untouched when the key is absent, so a surviving -1 shows
    // that a signal came without a fraction.
    double progress = -1;
    bool visible = false;
};

void on_update(GDBusConnection*, const char*, const char*, const char*, const char*,
               GVariant* params, gpointer data) {
    auto* out = static_cast<std::vector<Update>*>(data);
    const char* app = nullptr;
    GVariant* props = nullptr;
    // "&s" borrows the text from `params`, so it is copied into the record and not freed. "@a{sv}"
    // hands over a new reference, which the unref below gives back.
    g_variant_get(params, "(&s@a{sv})", &app, &props);
    Update u;
    u.app = app;
    g_variant_lookup(props, "progress", "d", &u.progress);
    // The "b" format writes a gboolean, which is an int, so the address of a bool must not be
    // passed for it.
    gboolean visible = FALSE;
    g_variant_lookup(props, "progress-visible", "b", &visible);
    u.visible = visible != FALSE;
    g_variant_unref(props);
    out->push_back(u);
}

TEST(LauncherEntryProgress, UpdatesCarryTheFractionAndTheBarsVisibility) {
    VELLUMORA_REQUIRE_SESSION_BUS();
    GMainContext* context = g_main_context_new();
    // GDBus delivers signals to the context that was thread-default at the time of subscribing, so
    // the push has to come first. The loop below then runs on_update on this thread, and `seen`
    // needs no lock.
    g_main_context_push_thread_default(context);
    GDBusConnection* listener = g_dbus_connection_new_for_address_sync(
        SessionBus::get().address().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    ASSERT_NE(listener, nullptr);
    std::vector<Update> seen;
    const guint sub = g_dbus_connection_signal_subscribe(
        listener, nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, on_update, &seen, nullptr);

    platform::LauncherEntryProgress bar;
    bar.show(42);
    bar.show(250);  // clamped
    bar.show(std::nullopt);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // FALSE keeps an iteration from blocking, so the deadline is still tested when no signal
    // arrives.
    while (seen.size() < 3 && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(context, FALSE);
    }
    // The cleanup comes before the ASSERT below, which leaves the test on failure and would
    // otherwise skip the pop of the context.
    g_dbus_connection_signal_unsubscribe(listener, sub);
    g_object_unref(listener);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);

    ASSERT_EQ(seen.size(), 3u);
    for (const auto& u : seen) EXPECT_EQ(u.app, "application://vellumora.desktop");
    EXPECT_DOUBLE_EQ(seen[0].progress, 0.42);
    EXPECT_TRUE(seen[0].visible);
    EXPECT_DOUBLE_EQ(seen[1].progress, 1.0);
    EXPECT_TRUE(seen[1].visible);
    EXPECT_FALSE(seen[2].visible);
}

}  // namespace
}  // namespace vellumora::testing
