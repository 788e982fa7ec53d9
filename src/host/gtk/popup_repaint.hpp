#pragma once
// After one of the toolkit's pop-ups over the main window goes away (a menu of the menu bar, a
// tooltip, the About dialog), the web view does not draw the part it had covered again, and a
// grey patch stays until the page changes there. So whenever another window of the program is
// unmapped, the main window is asked to draw itself anew. One per process: it takes over GDK's
// event handler while it lives. Main thread.

#include <gtk/gtk.h>

namespace vellumora::gtk {

class PopupRepaint {
  public:
    explicit PopupRepaint(GtkWidget* main_window);
    ~PopupRepaint();
    PopupRepaint(const PopupRepaint&) = delete;
    PopupRepaint& operator=(const PopupRepaint&) = delete;

    // How many redraws it asked for (for tests).
    [[nodiscard]] int redraws() const { return asked; }

  private:
    static void on_event(GdkEvent* event, gpointer self);
    static gboolean redraw(gpointer self);

    GtkWidget* window;
    guint pending = 0;  // the idle source of a redraw not done yet
    int asked = 0;
};

}  // namespace vellumora::gtk
