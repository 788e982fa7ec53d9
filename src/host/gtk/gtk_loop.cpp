/*
 * Hands closures from whichever thread calls post to GLib's default main context as one-shot idle
 * sources.
 */
#include "host/gtk/gtk_loop.hpp"

#include <glib.h>

namespace vellumora::gtk {

namespace {

using Work = std::move_only_function<void()>;

gboolean run_once(gpointer data) {
    (*static_cast<Work*>(data))();
    return G_SOURCE_REMOVE;
}

// GLib calls this when the source is destroyed, so the closure is freed even if it never ran.
void destroy_work(gpointer data) { delete static_cast<Work*>(data); }

}  // namespace

GtkMainLoop::GtkMainLoop() : owner(std::this_thread::get_id()) {}

void GtkMainLoop::post(std::move_only_function<void()> fn) {
    auto* work = new Work(std::move(fn));
    GSource* source = g_idle_source_new();
    // Idle sources start at a lower priority, where steady event traffic or redraws could hold
    // posted work back.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, run_once, work, destroy_work);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

bool GtkMainLoop::on_main_thread() const { return std::this_thread::get_id() == owner; }

}  // namespace vellumora::gtk
