#pragma once
// Files dropped on the main window. The web view hands the page no file paths, so the shell
// takes drops of files (text/uri-list from another program) before the view does, records the
// files as picked and gives the page their paths; drags inside the page stay the page's own.
// The page hears "drag-enter" and "drag-leave" (payload null) while files are dragged over the
// window and "drag-drop" {paths} when they are dropped.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

namespace vellumora::gtk {

// The most files one drop hands over; the rest of a larger drop is left out.
inline constexpr std::size_t kMaxDroppedFiles = 1000;

// The local paths among the dropped URIs, in order, without repeats: "file:" URIs of this
// machine only (with their escapes undone), at most `limit`.
[[nodiscard]] std::vector<std::string> dropped_paths(const std::vector<std::string>& uris,
                                                     std::size_t limit = kMaxDroppedFiles);

struct FileDropHandlers {
    std::function<void(bool over)> on_hover;  // files came over the window (true) or left
    std::function<void(std::vector<std::string> paths)> on_drop;
};

// Connects to the view's drag-and-drop signals for as long as the object lives. Main thread.
class FileDrop {
  public:
    FileDrop(WebKitWebView* view, FileDropHandlers handlers);
    ~FileDrop();
    FileDrop(const FileDrop&) = delete;
    FileDrop& operator=(const FileDrop&) = delete;

    // What a drop of these URIs does (the signal handlers end here).
    void accept(const std::vector<std::string>& uris);

  private:
    static gboolean on_motion(GtkWidget*, GdkDragContext*, gint, gint, guint time, gpointer self);
    static void on_leave(GtkWidget*, GdkDragContext*, guint, gpointer self);
    static gboolean on_drop(GtkWidget*, GdkDragContext*, gint, gint, guint time, gpointer self);
    static void on_data(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint info,
                        guint time, gpointer self);
    void set_hover(bool over);

    WebKitWebView* view;
    FileDropHandlers handlers;
    std::vector<gulong> signals;
    bool hovering = false;
    bool dropping = false;  // a drop of files asked for its data and waits for it
};

}  // namespace vellumora::gtk
