#include "platform/linux/glib_types.hpp"

#include <cstdlib>

#include <gio/gio.h>
#include <libsecret/secret.h>

namespace vellumora::platform {
namespace {

// Interfaces are registered by g_type_ensure; object types also get their classes initialised,
// since class set-up registers further types (properties, signals, the generated D-Bus
// interfaces of libsecret).
void ensure_class(GType type) { g_type_class_unref(g_type_class_ref(type)); }

}  // namespace

void prepare_glib_service_types() {
    static const bool done = [] {
        for (GType iface :
             {G_TYPE_INITABLE, G_TYPE_ASYNC_INITABLE, G_TYPE_ASYNC_RESULT, G_TYPE_DBUS_INTERFACE,
              G_TYPE_DBUS_OBJECT, G_TYPE_DBUS_OBJECT_MANAGER, G_TYPE_SOCKET_CONNECTABLE,
              G_TYPE_POLLABLE_INPUT_STREAM, G_TYPE_POLLABLE_OUTPUT_STREAM, G_TYPE_DATAGRAM_BASED,
              G_TYPE_PROXY_RESOLVER, G_TYPE_PROXY, G_TYPE_FILE}) {
            g_type_ensure(iface);
        }
        for (GType type : {G_TYPE_CANCELLABLE,
                           G_TYPE_TASK,
                           G_TYPE_SIMPLE_ASYNC_RESULT,
                           G_TYPE_DBUS_CONNECTION,
                           G_TYPE_DBUS_PROXY,
                           G_TYPE_DBUS_MESSAGE,
                           G_TYPE_DBUS_METHOD_INVOCATION,
                           G_TYPE_DBUS_AUTH_OBSERVER,
                           G_TYPE_DBUS_OBJECT_PROXY,
                           G_TYPE_DBUS_OBJECT_MANAGER_CLIENT,
                           G_TYPE_DBUS_INTERFACE_SKELETON,
                           G_TYPE_SOCKET,
                           G_TYPE_SOCKET_CLIENT,
                           G_TYPE_SOCKET_CONNECTION,
                           G_TYPE_UNIX_CONNECTION,
                           G_TYPE_TCP_CONNECTION,
                           G_TYPE_SOCKET_ADDRESS,
                           G_TYPE_UNIX_SOCKET_ADDRESS,
                           G_TYPE_INET_SOCKET_ADDRESS,
                           G_TYPE_INET_ADDRESS,
                           G_TYPE_SOCKET_ADDRESS_ENUMERATOR,
                           G_TYPE_CREDENTIALS,
                           G_TYPE_UNIX_CREDENTIALS_MESSAGE,
                           G_TYPE_UNIX_FD_LIST,
                           G_TYPE_SOCKET_CONTROL_MESSAGE,
                           G_TYPE_IO_STREAM,
                           G_TYPE_INPUT_STREAM,
                           G_TYPE_OUTPUT_STREAM,
                           G_TYPE_MEMORY_INPUT_STREAM,
                           G_TYPE_MEMORY_OUTPUT_STREAM,
                           G_TYPE_BUFFERED_INPUT_STREAM,
                           G_TYPE_DATA_INPUT_STREAM,
                           G_TYPE_DATA_OUTPUT_STREAM,
                           G_TYPE_SUBPROCESS,
                           G_TYPE_SUBPROCESS_LAUNCHER,
                           SECRET_TYPE_SERVICE,
                           SECRET_TYPE_COLLECTION,
                           SECRET_TYPE_ITEM,
                           SECRET_TYPE_PROMPT}) {
            ensure_class(type);
        }
        g_type_ensure(SECRET_TYPE_VALUE);
        g_type_ensure(G_TYPE_DBUS_NODE_INFO);
        g_type_ensure(G_TYPE_DBUS_INTERFACE_INFO);
        // The bus lookup's own first-use set-up (error domains and the types it needs). With the
        // address in the environment it reads only that; without one it would look further (and
        // might start a bus), so it is left to the services then.
        if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
            address != nullptr && address[0] != '\0') {
            g_free(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
        }
        (void)g_dbus_error_quark();
        (void)g_io_error_quark();
        (void)secret_error_get_quark();
        return true;
    }();
    (void)done;
}

}  // namespace vellumora::platform
