#include "platform/linux/mpris.hpp"

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <gio/gio.h>

namespace vellumora::platform {
namespace {

constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* kTrackPath = "/com/vellumora/player/track/current";

constexpr const char* kIntrospection = R"XML(
<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg direction="in" name="Offset" type="x"/></method>
    <method name="SetPosition">
      <arg direction="in" name="TrackId" type="o"/>
      <arg direction="in" name="Position" type="x"/>
    </method>
    <method name="OpenUri"><arg direction="in" name="Uri" type="s"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="readwrite"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>)XML";

// Microseconds for a duration in seconds, clamped to what the field can hold.
gint64 to_micros(double secs) {
    if (!std::isfinite(secs) || secs <= 0) return 0;
    const double us = secs * 1e6;
    if (us >= 9.2e18) return G_MAXINT64;
    return static_cast<gint64>(us);
}

class MprisPlayer final : public MediaControls {
  public:
    MprisPlayer(std::string display_name, MediaKeyHandler handler)
        : identity(std::move(display_name)), on_key(std::move(handler)) {}
    ~MprisPlayer() override { stop(); }
    MprisPlayer(const MprisPlayer&) = delete;
    MprisPlayer& operator=(const MprisPlayer&) = delete;

    Result<void> start(const std::string& bus_name) {
        GError* error = nullptr;
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (address == nullptr) return fail(take(error));
        conn = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        g_free(address);
        if (conn == nullptr) return fail(take(error));
        g_dbus_connection_set_exit_on_close(conn, FALSE);

        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, &error);
        if (info == nullptr) return fail(take(error));
        // Method calls are dispatched in the context that is thread-default while the objects are
        // registered: a context of our own, iterated by our own thread, never the GTK loop's.
        context = g_main_context_new();
        g_main_context_push_thread_default(context);
        static const GDBusInterfaceVTable vtable = {&MprisPlayer::on_method,
                                                    &MprisPlayer::on_get_property,
                                                    &MprisPlayer::on_set_property,
                                                    {nullptr}};
        for (int i = 0; i < 2; ++i) {
            guint id = g_dbus_connection_register_object(conn, kObjectPath, info->interfaces[i],
                                                         &vtable, this, nullptr, &error);
            if (id == 0) {
                g_main_context_pop_thread_default(context);
                g_dbus_node_info_unref(info);
                return fail(take(error));
            }
            registrations[i] = id;
        }
        g_main_context_pop_thread_default(context);
        g_dbus_node_info_unref(info);

        const std::string name = "org.mpris.MediaPlayer2." + bus_name;
        GVariant* reply = g_dbus_connection_call_sync(
            conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", name.c_str(), 4u /* DO_NOT_QUEUE */),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        if (reply == nullptr) return fail(take(error));
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
        if (result != 1 && result != 4) return fail(fmt::format("the bus name {} is taken", name));

        loop = g_main_loop_new(context, FALSE);
        worker = std::thread([this] {
            g_main_context_push_thread_default(context);
            g_main_loop_run(loop);
            g_main_context_pop_thread_default(context);
        });
        return {};
    }

    void set_metadata(const std::string& title, std::optional<double> duration_secs) override {
        {
            std::scoped_lock guard(lock);
            track_title = title;
            track_length = duration_secs;
        }
        emit_changed("Metadata", metadata_variant());
    }

    void set_playback(bool is_playing, std::optional<double> position_secs) override {
        {
            std::scoped_lock guard(lock);
            playing = is_playing;
            if (position_secs) position_us = to_micros(*position_secs);
        }
        emit_changed("PlaybackStatus", g_variant_new_string(is_playing ? "Playing" : "Paused"));
    }

  private:
    static std::string take(GError* error) {
        std::string text = error != nullptr ? error->message : "unknown error";
        if (error != nullptr) g_error_free(error);
        return text;
    }

    void stop() {
        if (loop != nullptr) {
            // Quitting from inside the loop: a quit that came before the loop started would be
            // lost.
            g_main_context_invoke(
                context,
                [](gpointer l) -> gboolean {
                    g_main_loop_quit(static_cast<GMainLoop*>(l));
                    return G_SOURCE_REMOVE;
                },
                loop);
            if (worker.joinable()) worker.join();
            g_main_loop_unref(loop);
            loop = nullptr;
        }
        if (conn != nullptr) {
            for (guint id : registrations) {
                if (id != 0) g_dbus_connection_unregister_object(conn, id);
            }
            g_dbus_connection_close_sync(conn, nullptr, nullptr);
            g_object_unref(conn);
            conn = nullptr;
        }
        if (context != nullptr) {
            g_main_context_unref(context);
            context = nullptr;
        }
    }

    GVariant* metadata_variant() {
        std::scoped_lock guard(lock);
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&b, "{sv}", "mpris:trackid", g_variant_new_object_path(kTrackPath));
        g_variant_builder_add(&b, "{sv}", "xesam:title", g_variant_new_string(track_title.c_str()));
        if (track_length && *track_length > 0) {
            g_variant_builder_add(&b, "{sv}", "mpris:length",
                                  g_variant_new_int64(to_micros(*track_length)));
        }
        return g_variant_builder_end(&b);
    }

    void emit_changed(const char* property, GVariant* value) {
        if (conn == nullptr) {
            g_variant_unref(g_variant_ref_sink(value));
            return;
        }
        GVariantBuilder changed;
        g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&changed, "{sv}", property, value);
        g_dbus_connection_emit_signal(
            conn, nullptr, kObjectPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
            g_variant_new("(sa{sv}as)", "org.mpris.MediaPlayer2.Player", &changed, nullptr),
            nullptr);
    }

    void key(const char* action, std::optional<double> seconds = std::nullopt) {
        if (on_key) on_key(MediaKeyEvent{action, seconds});
    }

    static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar* method, GVariant* params, GDBusMethodInvocation* invocation,
                          gpointer user) {
        auto* self = static_cast<MprisPlayer*>(user);
        const std::string m = method;
        if (m == "Play")
            self->key("play");
        else if (m == "Pause")
            self->key("pause");
        else if (m == "PlayPause")
            self->key("toggle");
        else if (m == "Next")
            self->key("next");
        else if (m == "Previous")
            self->key("previous");
        else if (m == "Seek") {
            gint64 offset = 0;
            g_variant_get(params, "(x)", &offset);
            if (offset != 0) self->key("seek_by", offset > 0 ? 10.0 : -10.0);
        } else if (m == "SetPosition") {
            const gchar* track = nullptr;
            gint64 position = 0;
            g_variant_get(params, "(&ox)", &track, &position);
            if (position >= 0) self->key("set_position", static_cast<double>(position) / 1e6);
        }
        // Stop, OpenUri, Raise and Quit emit nothing.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                     const gchar* property, GError**, gpointer user) {
        auto* self = static_cast<MprisPlayer*>(user);
        const std::string p = property;
        if (p == "Identity") return g_variant_new_string(self->identity.c_str());
        if (p == "SupportedUriSchemes" || p == "SupportedMimeTypes")
            return g_variant_new_strv(nullptr, 0);
        if (p == "CanQuit" || p == "CanRaise" || p == "HasTrackList")
            return g_variant_new_boolean(FALSE);
        if (p == "PlaybackStatus") {
            std::scoped_lock guard(self->lock);
            return g_variant_new_string(self->playing ? "Playing" : "Paused");
        }
        if (p == "Metadata") return self->metadata_variant();
        if (p == "Position") {
            std::scoped_lock guard(self->lock);
            return g_variant_new_int64(self->position_us);
        }
        if (p == "Rate" || p == "MinimumRate" || p == "MaximumRate" || p == "Volume")
            return g_variant_new_double(1.0);
        return g_variant_new_boolean(TRUE);  // the Can* flags
    }

    static gboolean on_set_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                    const gchar*, GVariant*, GError**, gpointer) {
        return TRUE;  // Rate and Volume are the page's; writes from the bus are ignored
    }

    std::string identity;
    MediaKeyHandler on_key;
    GDBusConnection* conn = nullptr;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::thread worker;
    guint registrations[2] = {0, 0};
    std::mutex lock;
    std::string track_title;
    std::optional<double> track_length;
    bool playing = false;
    gint64 position_us = 0;
};

}  // namespace

Result<std::unique_ptr<MediaControls>> create_mpris_controls(const std::string& display_name,
                                                             const std::string& bus_name,
                                                             MediaKeyHandler handler) {
    auto player = std::make_unique<MprisPlayer>(display_name, std::move(handler));
    TRY(player->start(bus_name));
    return std::unique_ptr<MediaControls>(std::move(player));
}

}  // namespace vellumora::platform
