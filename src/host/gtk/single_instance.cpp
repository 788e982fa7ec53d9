/*
 * Settles over the session bus whether this process is the running program, and passes a later
 * command line to the one that is. SingleInstance::acquire exports an object, asks for the bus
 * name and, when another process owns it, sends that one the arguments in a `Launch` call. In the
 * owner, Bus::on_method unpacks the call for `received`, which keeps launches in `waiting` until
 * on_launch sets the handler. deliver_launch turns a launch into links, opened files and a raised
 * window.
 */
#include "host/gtk/single_instance.hpp"

#include <algorithm>
#include <string>

#include <gio/gio.h>
#include <nlohmann/json.hpp>

#include "core/logging.hpp"
#include "host/gtk/product.hpp"
#include "host/gtk/tray.hpp"
#include "shell/opened_files.hpp"

namespace vellumora::gtk {

namespace {

// A later launch may have to wait while the running program is still starting (a migration of
// the database runs before its main loop does).
constexpr int kHandOverTimeoutMs = 60'000;
constexpr int kAttempts = 3;
// Both values belong to the D-Bus RequestName call. Without the flag the bus would queue this
// process for a name that is taken, and make it the owner once the other process ends.
constexpr guint32 kNameFlagDoNotQueue = 4;
constexpr guint32 kNamePrimaryOwner = 1;

// GDBus checks incoming calls against this description, so on_method can unpack its parameters as
// an array of strings without testing their type. The interface name must stay equal to
// kInstanceInterface, which the calling side uses.
constexpr const char* kIntrospection =
    "<node>"
    "  <interface name='com.vellumora.player.Instance'>"
    "    <method name='Launch'>"
    "      <arg type='as' name='arguments' direction='in'/>"
    "    </method>"
    "  </interface>"
    "</node>";

// The size test comes first and keeps the index in range. With the scheme "vellumora",
// "vellumora:x" is a link, while "vellumora" alone and "vellumora-x" are not. Case matters.
bool is_deep_link(std::string_view arg) {
    return arg.size() > kDeepLinkScheme.size() && arg.starts_with(kDeepLinkScheme) &&
           arg[kDeepLinkScheme.size()] == ':';
}

std::string error_text(GError* error) {
    std::string text = error ? error->message : "unknown error";
    g_clear_error(&error);
    return text;
}

}  // namespace

// The bus side: the connection, the exported object and the owned name. The receiver outlives
// the object's registration until GDBus lets go of it, so a call still queued when the instance
// goes finds no owner instead of a freed one.
struct SingleInstance::Bus {
    struct Receiver {
        SingleInstance* owner;
    };

    GDBusConnection* connection = nullptr;
    GDBusNodeInfo* node = nullptr;
    Receiver* receiver = nullptr;
    guint registration = 0;
    std::string name;
    bool owns_name = false;

    // The owner is cleared first, so a call still queued is refused. The connection goes last
    // because unregistering and ReleaseName need it. The name is released explicitly, since the
    // session connection is shared within the process and dropping one reference need not close
    // it. A failed release is ignored.
    ~Bus() {
        if (receiver) receiver->owner = nullptr;
        if (registration) g_dbus_connection_unregister_object(connection, registration);
        if (owns_name) {
            GVariant* reply = g_dbus_connection_call_sync(
                connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "ReleaseName", g_variant_new("(s)", name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE,
                5000, nullptr, nullptr);
            if (reply) g_variant_unref(reply);
        }
        if (node) g_dbus_node_info_unref(node);
        if (connection) g_object_unref(connection);
    }

    static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar* method, GVariant* parameters,
                          GDBusMethodInvocation* invocation, gpointer data) {
        auto* r = static_cast<Receiver*>(data);
        // The owner is null once the instance is going or has withdrawn its object; the caller
        // then gets an error instead of an answer that would count as a handover.
        if (g_strcmp0(method, "Launch") != 0 || !r->owner) {
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR,
                                                  G_DBUS_ERROR_UNKNOWN_METHOD, "not available");
            return;
        }
        std::vector<std::string> args;
        GVariantIter* iter = nullptr;
        // Below, "&s" borrows each string from the parameters, so the strings are copied into
        // `args` and need no freeing; only the iterator does.
        g_variant_get(parameters, "(as)", &iter);
        const gchar* arg = nullptr;
        while (g_variant_iter_next(iter, "&s", &arg)) args.emplace_back(arg);
        g_variant_iter_free(iter);
        // Answers before the handler runs, so the later launch can end without waiting for the
        // work it caused.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        r->owner->received(std::move(args));
    }

    static void free_receiver(gpointer data) { delete static_cast<Receiver*>(data); }

    // Exports the object that later launches call; done before the name is requested, so that
    // whoever sees the name can call it at once.
    [[nodiscard]] std::string export_object(SingleInstance* owner) {
        static const GDBusInterfaceVTable vtable{&Bus::on_method, nullptr, nullptr, {}};
        // Holds a plain pointer to the instance. That works because a SingleInstance is neither
        // copied nor moved, and the pointer is cleared before the instance is gone.
        receiver = new Receiver{owner};
        GError* error = nullptr;
        registration = g_dbus_connection_register_object(
            connection, std::string(kInstanceObjectPath).c_str(), node->interfaces[0], &vtable,
            receiver, &Bus::free_receiver, &error);
        if (registration == 0) {
            receiver = nullptr;  // freed by the failed registration
            return error_text(error);
        }
        return {};
    }

    // Withdraws the object when this process does not get the name. The receiver is only let go of
    // here; GDBus deletes it through free_receiver.
    void unexport() {
        if (receiver) receiver->owner = nullptr;
        receiver = nullptr;
        if (registration) g_dbus_connection_unregister_object(connection, registration);
        registration = 0;
    }
};

std::vector<std::string> deep_links_in(const std::vector<std::string>& args) {
    std::vector<std::string> links;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (is_deep_link(args[i])) links.push_back(args[i]);
    }
    return links;
}

// Needed because the running program may have another working directory. With `cwd` "/home/u",
// "clips/a.mp4" becomes "/home/u/clips/a.mp4", while "/tmp/b.mp4", "--hidden" and empty arguments
// stay. The path is joined, not normalised: "../c.mp4" becomes "/home/u/../c.mp4".
std::vector<std::string> absolute_args(const std::vector<std::string>& args,
                                       const std::filesystem::path& cwd) {
    std::vector<std::string> out = args;
    for (std::size_t i = 1; i < out.size(); ++i) {
        const std::string& arg = out[i];
        if (arg.empty() || arg.starts_with('-') || is_deep_link(arg)) continue;
        const std::filesystem::path p(arg);
        if (p.is_relative()) out[i] = (cwd / p).string();
    }
    return out;
}

SingleInstance::SingleInstance() : bus(std::make_unique<Bus>()) {}

// Defined here because Bus is an incomplete type in the header, and unique_ptr needs the whole
// type to delete it.
SingleInstance::~SingleInstance() = default;

std::unique_ptr<SingleInstance> SingleInstance::acquire(std::string_view bus_name,
                                                        const std::vector<std::string>& args) {
    // The constructor is private, so make_unique cannot be used.
    std::unique_ptr<SingleInstance> self(new SingleInstance());
    Bus& b = *self->bus;
    b.name = std::string(bus_name);
    GError* error = nullptr;
    b.connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!b.connection) {
        self->current = Role::NoBus;
        self->why = "no session bus: " + error_text(error);
        return self;
    }
    b.node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);

    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    for (const auto& a : args) g_variant_builder_add(&builder, "s", a.c_str());
    // Takes a full reference in place of the floating one, which the Launch call would otherwise
    // consume. It is released after the loop, whether or not a call was made.
    GVariant* handed = g_variant_ref_sink(g_variant_new("(as)", &builder));

    // The role stays Failed unless a step below sets another, so the error exits only need to fill
    // in `why`.
    self->current = Role::Failed;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (std::string e = b.export_object(self.get()); !e.empty()) {
            self->why = "cannot export " + std::string(kInstanceObjectPath) + ": " + e;
            break;
        }
        GVariant* reply = g_dbus_connection_call_sync(
            b.connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", b.name.c_str(), kNameFlagDoNotQueue),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10'000, nullptr, &error);
        if (!reply) {
            self->why = "cannot request " + b.name + ": " + error_text(error);
            b.unexport();
            break;
        }
        guint32 answer = 0;
        g_variant_get(reply, "(u)", &answer);
        g_variant_unref(reply);
        if (answer == kNamePrimaryOwner) {
            b.owns_name = true;
            self->current = Role::Primary;
            self->why.clear();
            break;
        }
        // Another process owns the name, so this one's object is withdrawn before the arguments
        // are sent.
        b.unexport();
        reply = g_dbus_connection_call_sync(
            b.connection, b.name.c_str(), std::string(kInstanceObjectPath).c_str(),
            std::string(kInstanceInterface).c_str(), "Launch", handed, G_VARIANT_TYPE("()"),
            G_DBUS_CALL_FLAGS_NO_AUTO_START, kHandOverTimeoutMs, nullptr, &error);
        // An empty reply is enough: it says that the running program has copied the arguments.
        if (reply) {
            g_variant_unref(reply);
            self->current = Role::HandedOver;
            self->why.clear();
            break;
        }
        // The running program ended between the two calls: try to become it.
        const bool gone = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                          g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
        self->why = "the running program did not take the launch: " + error_text(error);
        if (!gone) break;
    }
    g_variant_unref(handed);
    return self;
}

void SingleInstance::on_launch(LaunchHandler h) {
    handler = std::move(h);
    // The handler is set and the queue emptied before the first waiting launch is passed on, so a
    // launch that arrives while the handler works goes straight to it and is not left in the
    // queue.
    auto pending = std::move(waiting);
    waiting.clear();
    for (auto& args : pending) handler(std::move(args));
}

void SingleInstance::received(std::vector<std::string> args) {
    if (!handler) {
        waiting.push_back(std::move(args));
        return;
    }
    handler(std::move(args));
}

void deliver_launch(ShellControl& shell, const std::vector<std::string>& args) {
    const std::vector<std::string> links = deep_links_in(args);
    // The first argument is the program's path and is not counted; the test for empty keeps 0 - 1
    // from wrapping around. A path, one link and one file log 1 link and 2 arguments.
    logging::info("deep-link", "a later launch handed over {} link(s) and {} argument(s)",
                  links.size(), args.empty() ? 0 : args.size() - 1);
    if (shell.app && !links.empty()) shell.app->emit("deep-link://new-url", nlohmann::json(links));
    // Its media files join the opened files, as those of the first launch did.
    if (shell.app) shell::deliver_opened_files(*shell.app, args);
    // Must match a whole argument; "--hidden=1" would still raise the window.
    const bool hidden = std::find(args.begin(), args.end(), "--hidden") != args.end();
    if (!hidden) show_main_window(shell, false);
}

}  // namespace vellumora::gtk
