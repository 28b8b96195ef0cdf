/*
 * Paints a launcher button whose icon and label are drawn directly, with no child widgets. The
 * constructor settles the icon once, from the rendered file or else through themeIcon. The label's
 * layout is made on the first draw and kept until a style change drops it, so the next draw builds
 * it with the new font.
 */
#include "features/home/views/launcher_tile.h"

#include "ui/widgets/png_images.h"
#include "ui/widgets/widgets.h"

#include <gtkmm/icontheme.h>

namespace feldora {

Cairo::RefPtr<Cairo::Surface> themeIcon(const char* name, int size, const char* colour) {
    constexpr int scale = 2;
    GtkIconInfo* info = gtk_icon_theme_lookup_icon_for_scale(gtk_icon_theme_get_default(), name, size, scale,
                                                             GTK_ICON_LOOKUP_FORCE_SIZE);
    if (!info) {
        return {};
    }
    Gdk::RGBA rgba(colour);
    GdkPixbuf* pixbuf =
        gtk_icon_info_load_symbolic(info, rgba.gobj(), nullptr, nullptr, nullptr, nullptr, nullptr);
    g_object_unref(info);
    if (!pixbuf) {
        return {};
    }
    // The pixbuf is loaded at size times scale: a size of 48 gives 96 device pixels, which this
    // surface still paints 48 wide.
    cairo_surface_t* surface = gdk_cairo_surface_create_from_pixbuf(pixbuf, scale, nullptr);
    g_object_unref(pixbuf);
    // With true the wrapper takes over the reference created above, so nothing is destroyed here.
    return Cairo::RefPtr<Cairo::Surface>(new Cairo::Surface(surface, true));
}

LauncherTile::LauncherTile(const std::string& iconName, std::string label,
                           const std::string& renderedIconPath)
    : label_(std::move(label)) {
    get_style_context()->add_class("launcher-tile");
    set_size_request(220, 160);
    // The icon as rendered at build time (white, 96 pixels shown as 48); without it, from the
    // icon theme.
    if (auto rendered = loadPngSurface(renderedIconPath)) {
        cairo_surface_set_device_scale(rendered->cobj(), 2, 2);
        icon_ = rendered;
        iconSource_ = IconSource::rendered;
    } else if ((icon_ = themeIcon(iconName.c_str(), 48, "#FFFFFF"))) {
        // When both sources fail, the source stays none and on_draw leaves the icon's place empty.
        iconSource_ = IconSource::iconTheme;
    }
    setAccessibleName(*this, label_);
}

void LauncherTile::on_style_updated() {
    Gtk::Button::on_style_updated();
    layout_.reset(); // the font may have changed
}

bool LauncherTile::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    Gtk::Button::on_draw(cr); // the tile itself: background, border, focus
    if (!layout_) {
        layout_ = create_pango_layout(label_);
    }
    int textWidth = 0;
    int textHeight = 0;
    layout_->get_pixel_size(textWidth, textHeight);
    // The icon above the label, 12 apart, the pair centred.
    const int width = get_allocated_width();
    // With a text 20 high in a tile 160 high the pair needs 80: the icon starts at 40, the text at
    // 100.
    const int top = (get_allocated_height() - (48 + 12 + textHeight)) / 2;
    if (icon_) {
        cr->set_source(icon_, (width - 48) / 2, top);
        cr->paint();
    }
    get_style_context()->render_layout(cr, (width - textWidth) / 2, top + 48 + 12, layout_);
    return true;
}

} // namespace feldora
