#pragma once
// The program's own icon, drawn in code: a rounded tile in the product's violet-to-blue with a
// white V, the same artwork as the page's "app-icon.svg". The window, the About dialog and the
// tray show it; the coloured tile keeps the white mark readable on light and dark panels alike.
// Main thread (GDK).

#include <cstdint>
#include <vector>

#include <gtk/gtk.h>

namespace vellumora::gtk {

// The icon as RGBA rows from the top, `size` x `size` pixels, straight (not premultiplied)
// alpha.
[[nodiscard]] std::vector<std::uint8_t> app_icon_rgba(int size);

// The icon at `size` pixels; the caller owns the reference.
[[nodiscard]] GdkPixbuf* app_icon_pixbuf(int size);

// Gives `window`, and every window made later (dialogs included), the icon at the sizes
// desktops ask for.
void use_app_icon(GtkWindow* window);

}  // namespace vellumora::gtk
