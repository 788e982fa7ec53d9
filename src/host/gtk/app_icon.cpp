/*
 * Paints the icon with Cairo at a requested pixel size, converts the result to plain RGBA bytes,
 * and wraps those bytes as pixbufs for GTK windows. Each size is drawn afresh from the same vector
 * shapes instead of being scaled from one bitmap.
 */
#include "host/gtk/app_icon.hpp"

#include <cairo.h>

#include <algorithm>

namespace vellumora::gtk {

namespace {

// In the artwork's own 64-unit square.
constexpr double kUnits = 64.0;
constexpr double kCorner = 14.0;
// The outline of the V in drawing order, from its top left corner; closing the path joins the last
// point to the first.
constexpr double kMark[][2] = {{18, 20}, {24, 20}, {32, 40}, {40, 20},
                               {46, 20}, {35, 46}, {29, 46}};

// Scaling first lets everything below use artwork units. At size 128 the factor is 2, so the
// corner radius of 14 units becomes 28 pixels.
void draw(cairo_t* cr, int size) {
    const double s = size / kUnits;
    cairo_scale(cr, s, s);
    cairo_new_sub_path(cr);
    const double r = kCorner;
    // Cairo joins each arc to the end of the one before with a straight line, so four corner arcs
    // and the close make the whole tile.
    cairo_arc(cr, kUnits - r, r, r, -G_PI / 2, 0);
    cairo_arc(cr, kUnits - r, kUnits - r, r, 0, G_PI / 2);
    cairo_arc(cr, r, kUnits - r, r, G_PI / 2, G_PI);
    cairo_arc(cr, r, r, r, G_PI, 3 * G_PI / 2);
    cairo_close_path(cr);
    cairo_pattern_t* fill = cairo_pattern_create_linear(0, 0, kUnits, kUnits);
    cairo_pattern_add_color_stop_rgb(fill, 0, 0x7a / 255.0, 0x5a / 255.0, 0xf5 / 255.0);
    cairo_pattern_add_color_stop_rgb(fill, 1, 0x3b / 255.0, 0x82 / 255.0, 0xf6 / 255.0);
    cairo_set_source(cr, fill);
    cairo_fill(cr);
    cairo_pattern_destroy(fill);
    cairo_move_to(cr, kMark[0][0], kMark[0][1]);
    for (const auto& p : kMark) cairo_line_to(cr, p[0], p[1]);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
}

}  // namespace

std::vector<std::uint8_t> app_icon_rgba(int size) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    draw(cr, size);
    cairo_destroy(cr);
    // Cairo requires a flush before the pixels are read directly, as drawing may still be pending.
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Cairo keeps native-endian, premultiplied ARGB.
            const auto px = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
            const std::uint32_t a = px >> 24;
            // Undoes the premultiplication, rounding to nearest: a stored 64 at alpha 128 gives
            // (64 * 255 + 64) / 128 = 128. Alpha 0 has no colour to recover and would divide by
            // zero, so it yields 0.
            auto channel = [&](int shift) -> std::uint8_t {
                const std::uint32_t c = (px >> shift) & 0xff;
                return a == 0 ? 0
                              : static_cast<std::uint8_t>(
                                    std::min<std::uint32_t>(255, (c * 255 + a / 2) / a));
            };
            auto* o = &out[(static_cast<std::size_t>(y) * size + x) * 4];
            o[0] = channel(16);
            o[1] = channel(8);
            o[2] = channel(0);
            o[3] = static_cast<std::uint8_t>(a);
        }
    }
    cairo_surface_destroy(surface);
    return out;
}

GdkPixbuf* app_icon_pixbuf(int size) {
    // The pixbuf uses these bytes without copying them, so the vector lives on the heap until the
    // pixbuf's destroy callback deletes it.
    auto* pixels = new std::vector<std::uint8_t>(app_icon_rgba(size));
    return gdk_pixbuf_new_from_data(
        pixels->data(), GDK_COLORSPACE_RGB, TRUE, 8, size, size, size * 4,
        [](guchar*, gpointer owned) { delete static_cast<std::vector<std::uint8_t>*>(owned); },
        pixels);
}

// A null window sets only the default icons.
void use_app_icon(GtkWindow* window) {
    GList* icons = nullptr;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icons = g_list_append(icons, app_icon_pixbuf(size));
    gtk_window_set_default_icon_list(icons);
    if (window) gtk_window_set_icon_list(window, icons);
    // GTK holds its own references to the icons, so the ones made here are released along with the
    // list.
    g_list_free_full(icons, g_object_unref);
}

}  // namespace vellumora::gtk
