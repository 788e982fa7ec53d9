#pragma once
// Registering the GLib types of the desktop services up front.

namespace vellumora::platform {

// Registers (and initialises the classes of) the GIO, D-Bus and Secret Service types that the
// keyring, notifications, keep-awake and media controls use. GLib can deadlock when two threads
// register types that depend on each other at the same moment: a worker's first keyring read
// (g_initable_new of the Secret Service proxy) against the media-session thread's bus lookup did,
// about once in a hundred starts. Call on the main thread before any other thread starts; later
// calls do nothing. Does no I/O and starts nothing: with a session bus address in the
// environment it only reads it.
void prepare_glib_service_types();

}  // namespace vellumora::platform
