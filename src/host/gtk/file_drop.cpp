/*
 * Takes over drags that offer a URI list and come from outside the program. Motion accepts the
 * drag and reports hovering; a drop asks the source for its URIs, and the data arrives later in
 * on_data, which finishes the drag and passes the URIs to accept. The flag `dropping` links those
 * two steps, and `hovering` reduces the stream of motion signals to single enter and leave
 * reports.
 */
#include "host/gtk/file_drop.hpp"

#include <set>

namespace vellumora::gtk {

namespace {

constexpr const char* kUriList = "text/uri-list";

// A drag of files from another program; drags that start inside the program (a row dragged
// onto a folder in the page) have a source widget and stay the view's.
bool is_file_drag(GdkDragContext* context) {
    if (gtk_drag_get_source_widget(context) != nullptr) return false;
    const GdkAtom uri_list = gdk_atom_intern_static_string(kUriList);
    for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
        if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> dropped_paths(const std::vector<std::string>& uris, std::size_t limit) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const auto& uri : uris) {
        // The limit counts accepted paths, so skipped URIs and repeats use none of it: with a
        // limit of 2, the files a, a, b give a and b.
        if (out.size() >= limit) break;
        gchar* host = nullptr;
        gchar* path = g_filename_from_uri(uri.c_str(), &host, nullptr);
        // A file URI naming another machine is no file here.
        const bool local = path && (!host || g_ascii_strcasecmp(host, "localhost") == 0);
        g_free(host);
        if (!local) {
            g_free(path);
            continue;
        }
        std::string p(path);
        g_free(path);
        // The set stores its own copy of the path before the original is moved into the result.
        if (seen.insert(p).second) out.push_back(std::move(p));
    }
    return out;
}

FileDrop::FileDrop(WebKitWebView* web_view, FileDropHandlers h)
    : view(web_view), handlers(std::move(h)) {
    // Connected before the view's own class handlers run, so a file drop never reaches the page
    // as a navigation or a page drop.
    signals.push_back(
        g_signal_connect(view, "drag-motion", G_CALLBACK(&FileDrop::on_motion), this));
    signals.push_back(g_signal_connect(view, "drag-leave", G_CALLBACK(&FileDrop::on_leave), this));
    signals.push_back(g_signal_connect(view, "drag-drop", G_CALLBACK(&FileDrop::on_drop), this));
    signals.push_back(
        g_signal_connect(view, "drag-data-received", G_CALLBACK(&FileDrop::on_data), this));
}

FileDrop::~FileDrop() {
    // No reference to the view is held, so it must still exist here.
    for (gulong id : signals) g_signal_handler_disconnect(view, id);
}

// Motion signals arrive continuously during a drag; only a change of state is passed on.
void FileDrop::set_hover(bool over) {
    if (hovering == over) return;
    hovering = over;
    if (handlers.on_hover) handlers.on_hover(over);
}

void FileDrop::accept(const std::vector<std::string>& uris) {
    // Hovering ends before the paths are handed over, and also when no usable path is left, so the
    // page is not stuck in its drag state.
    set_hover(false);
    auto paths = dropped_paths(uris);
    if (!paths.empty() && handlers.on_drop) handlers.on_drop(std::move(paths));
}

gboolean FileDrop::on_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time,
                             gpointer self) {
    if (!is_file_drag(context)) return FALSE;
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    static_cast<FileDrop*>(self)->set_hover(true);
    // TRUE claims the drag and ends the emission, so the view's own handler does not run.
    return TRUE;
}

void FileDrop::on_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer self) {
    if (!is_file_drag(context)) return;
    static_cast<FileDrop*>(self)->set_hover(false);
    // This signal has no return value to claim it with, so the emission is stopped by name.
    g_signal_stop_emission_by_name(widget, "drag-leave");
}

gboolean FileDrop::on_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                           gpointer self) {
    if (!is_file_drag(context)) return FALSE;
    // Set before the request, because on_data ignores data that arrives without it.
    static_cast<FileDrop*>(self)->dropping = true;
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriList), time);
    return TRUE;
}

void FileDrop::on_data(GtkWidget* widget, GdkDragContext* context, gint, gint,
                       GtkSelectionData* data, guint, guint time, gpointer self) {
    auto* drop = static_cast<FileDrop*>(self);
    // Data the view requested for its own drags also comes through here and must go on to the
    // view.
    if (!drop->dropping) return;
    drop->dropping = false;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    std::vector<std::string> uris;
    if (gchar** list = gtk_selection_data_get_uris(data)) {
        for (gchar** u = list; *u; ++u) uris.emplace_back(*u);
        g_strfreev(list);
    }
    // The source is told of success only if URIs arrived; the FALSE says it must not delete its
    // files, since the drop is a copy.
    gtk_drag_finish(context, !uris.empty(), FALSE, time);
    drop->accept(uris);
}

}  // namespace vellumora::gtk
