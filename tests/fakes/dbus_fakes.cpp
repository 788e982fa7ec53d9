#include "fakes/dbus_fakes.hpp"

#include <thread>

#include <gio/gio.h>

namespace vellumora::testing {

// The fields show how far construction got, and the destructor depends on it: a null pointer or a
// zero registration means that step was never reached or failed, and the worker runs only if loop
// is set.
struct DbusFake::Impl {
    DbusFake* owner = nullptr;
    GDBusConnection* conn = nullptr;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    guint registration = 0;
    std::thread worker;

    static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar* method, GVariant* params, GDBusMethodInvocation* invocation,
                          gpointer user) {
        auto* self = static_cast<Impl*>(user);
        std::vector<std::string> args;
        GVariantIter iter;
        g_variant_iter_init(&iter, params);
        while (GVariant* child = g_variant_iter_next_value(&iter)) {
            // Only strings and 32-bit integers are kept; other types are skipped and later
            // arguments move up. In Notify the array and the dictionary drop out, so the timeout,
            // the eighth argument, is logged at index 5.
            if (g_variant_is_of_type(child, G_VARIANT_TYPE_STRING)) {
                args.emplace_back(g_variant_get_string(child, nullptr));
            } else if (g_variant_is_of_type(child, G_VARIANT_TYPE_UINT32)) {
                args.push_back(std::to_string(g_variant_get_uint32(child)));
            } else if (g_variant_is_of_type(child, G_VARIANT_TYPE_INT32)) {
                args.push_back(std::to_string(g_variant_get_int32(child)));
            }
            // The iterator hands out a new reference for each child, which must be released here.
            g_variant_unref(child);
        }
        {
            // Logged before the reply goes out, so a caller that has its answer can already find
            // the call in the log. The lock is released before answer() runs.
            std::scoped_lock guard(self->owner->lock);
            self->owner->log.push_back(Call{method, args});
        }
        // answer() runs on the worker thread and returns a tuple, or null for a method without
        // results. The fresh variant's floating reference is consumed by the call below, so
        // nothing is released here.
        auto* reply = static_cast<GVariant*>(self->owner->answer(method, args));
        g_dbus_method_invocation_return_value(invocation, reply);
    }
};

DbusFake::DbusFake(std::string name, std::string path, std::string xml)
    : impl(std::make_unique<Impl>()) {
    impl->owner = this;
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address == nullptr) {
        g_clear_error(&error);
        return;
    }
    // A private connection, not the shared one from g_bus_get_sync, so closing it in the
    // destructor does not cut off other users in the process. The second flag makes GLib register
    // it with the bus.
    impl->conn = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (impl->conn == nullptr) {
        g_clear_error(&error);
        return;
    }
    // If this were on, losing the bus would end the whole test process.
    g_dbus_connection_set_exit_on_close(impl->conn, FALSE);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml.c_str(), &error);
    if (info == nullptr) {
        g_clear_error(&error);
        return;
    }
    impl->context = g_main_context_new();
    // GLib delivers an object's calls in the context that is the thread's default at registration.
    // Without this push they would go to the global context, which the worker does not run.
    g_main_context_push_thread_default(impl->context);
    static const GDBusInterfaceVTable vtable = {&Impl::on_method, nullptr, nullptr, {nullptr}};
    impl->registration = g_dbus_connection_register_object(
        impl->conn, path.c_str(), info->interfaces[0], &vtable, impl.get(), nullptr, &error);
    g_main_context_pop_thread_default(impl->context);
    g_dbus_node_info_unref(info);
    if (impl->registration == 0) {
        g_clear_error(&error);
        return;
    }
    impl->loop = g_main_loop_new(impl->context, FALSE);
    impl->worker = std::thread([ctx = impl->context, loop = impl->loop] {
        g_main_context_push_thread_default(ctx);
        g_main_loop_run(loop);
        g_main_context_pop_thread_default(ctx);
    });
    // The name is claimed last, so whoever sees it finds the object exported and the loop started.
    // Flag 4 asks the bus not to queue the request if the name is taken, and 5000 is the timeout
    // in milliseconds.
    GVariant* reply = g_dbus_connection_call_sync(
        impl->conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", name.c_str(), 4u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (reply == nullptr) {
        g_clear_error(&error);
        return;
    }
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    // RequestName answers 1 for a new owner and 4 for a caller that owned the name already. If
    // another service holds it, the answer is 3 and owned becomes false.
    owned = result == 1 || result == 4;
}

DbusFake::~DbusFake() {
    if (impl->loop != nullptr) {
        // The quit is queued to run inside the loop. Called directly, it could come before
        // g_main_loop_run has started and be lost, and the join would then never return.
        g_main_context_invoke(
            impl->context,
            [](gpointer l) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(l));
                return G_SOURCE_REMOVE;
            },
            impl->loop);
        // After the join no more calls are dispatched, so the loop and then the object can be
        // taken down.
        impl->worker.join();
        g_main_loop_unref(impl->loop);
    }
    if (impl->conn != nullptr) {
        if (impl->registration != 0)
            g_dbus_connection_unregister_object(impl->conn, impl->registration);
        g_dbus_connection_close_sync(impl->conn, nullptr, nullptr);
        g_object_unref(impl->conn);
    }
    // Released last, since the loop and the registration both referred to it.
    if (impl->context != nullptr) g_main_context_unref(impl->context);
}

std::vector<DbusFake::Call> DbusFake::calls() const {
    std::scoped_lock guard(lock);
    // Returns a copy made under the lock, so the test can walk it while new calls arrive.
    return log;
}

std::size_t DbusFake::count(const std::string& method) const {
    std::scoped_lock guard(lock);
    std::size_t n = 0;
    for (const auto& c : log) n += c.method == method ? 1 : 0;
    return n;
}

namespace {
// GLib checks incoming arguments against these signatures and refuses a mismatch before on_method
// sees it. The out types must also match the tuples built in answer().
constexpr const char* kNotificationsXml = R"XML(
<node><interface name="org.freedesktop.Notifications">
  <method name="Notify">
    <arg direction="in" type="s"/><arg direction="in" type="u"/><arg direction="in" type="s"/>
    <arg direction="in" type="s"/><arg direction="in" type="s"/><arg direction="in" type="as"/>
    <arg direction="in" type="a{sv}"/><arg direction="in" type="i"/><arg direction="out" type="u"/>
  </method>
  <method name="CloseNotification"><arg direction="in" type="u"/></method>
  <method name="GetCapabilities"><arg direction="out" type="as"/></method>
  <method name="GetServerInformation">
    <arg direction="out" type="s"/><arg direction="out" type="s"/>
    <arg direction="out" type="s"/><arg direction="out" type="s"/>
  </method>
  <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
</interface></node>)XML";

constexpr const char* kScreenSaverXml = R"XML(
<node><interface name="org.freedesktop.ScreenSaver">
  <method name="Inhibit">
    <arg direction="in" type="s"/><arg direction="in" type="s"/><arg direction="out" type="u"/>
  </method>
  <method name="UnInhibit"><arg direction="in" type="u"/></method>
</interface></node>)XML";
}  // namespace

FakeNotifications::FakeNotifications()
    : DbusFake("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
               kNotificationsXml) {}
FakeNotifications::~FakeNotifications() = default;

void* FakeNotifications::answer(const std::string& method, const std::vector<std::string>&) {
    // The id to replace that the caller sends is not looked at, so every Notify gets a new number.
    if (method == "Notify") return g_variant_new("(u)", next_id++);
    if (method == "GetCapabilities") {
        // The ^as format copies a null-terminated array, so a local one is enough and the closing
        // nullptr is required.
        const gchar* caps[] = {"body", nullptr};
        return g_variant_new("(^as)", caps);
    }
    if (method == "GetServerInformation")
        return g_variant_new("(ssss)", "fake", "tests", "1.0", "1.2");
    return nullptr;
}

FakeScreenSaver::FakeScreenSaver()
    : DbusFake("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", kScreenSaverXml) {}
FakeScreenSaver::~FakeScreenSaver() = default;

void* FakeScreenSaver::answer(const std::string& method, const std::vector<std::string>&) {
    // Cookies are handed out in sequence but not checked on UnInhibit. A test compares the one
    // returned with the logged argument, which is kept as decimal text.
    if (method == "Inhibit") return g_variant_new("(u)", next_cookie++);
    return nullptr;
}

}  // namespace vellumora::testing
