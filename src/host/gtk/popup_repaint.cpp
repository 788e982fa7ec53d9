#include "host/gtk/popup_repaint.hpp"

namespace vellumora::gtk {

namespace {

// GTK's own handling, put back when this object goes.
void gtk_only(GdkEvent* event, gpointer) { gtk_main_do_event(event); }

}  // namespace

PopupRepaint::PopupRepaint(GtkWidget* main_window) : window(main_window) {
    gdk_event_handler_set(&PopupRepaint::on_event, this, nullptr);
}

PopupRepaint::~PopupRepaint() {
    gdk_event_handler_set(&gtk_only, nullptr, nullptr);
    if (pending) g_source_remove(pending);
}

void PopupRepaint::on_event(GdkEvent* event, gpointer data) {
    gtk_main_do_event(event);
    auto* self = static_cast<PopupRepaint*>(data);
    if (event->type != GDK_UNMAP) return;
    GdkWindow* main = gtk_widget_get_window(self->window);
    if (!main || event->any.window == main || self->pending) return;
    // After the toolkit has handled the unmap and the exposures that follow it.
    self->pending = g_idle_add_full(G_PRIORITY_LOW, &PopupRepaint::redraw, self, nullptr);
}

gboolean PopupRepaint::redraw(gpointer data) {
    auto* self = static_cast<PopupRepaint*>(data);
    self->pending = 0;
    self->asked += 1;
    if (GdkWindow* main = gtk_widget_get_window(self->window))
        gdk_window_invalidate_rect(main, nullptr, TRUE);
    gtk_widget_queue_draw(self->window);
    return G_SOURCE_REMOVE;
}

}  // namespace vellumora::gtk
