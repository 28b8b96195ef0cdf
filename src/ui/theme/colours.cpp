/*
 * Turns 0xAARRGGBB numbers into the forms GDK, CSS text and cairo take, and attaches style rules
 * to single widgets.
 */
#include "ui/theme/colours.h"

#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include <cstdio>

namespace feldora {

namespace {
// Shift 16 takes 0x34 = 52 out of 0xFF3498DB and returns 52 / 255, about 0.2.
double channel(std::uint32_t argb, int shift) {
    return double((argb >> shift) & 0xFF) / 255.0;
}
} // namespace

Gdk::RGBA toRgba(std::uint32_t argb) {
    Gdk::RGBA rgba;
    rgba.set_rgba(channel(argb, 16), channel(argb, 8), channel(argb, 0), channel(argb, 24));
    return rgba;
}

std::string cssColour(std::uint32_t argb) {
    char buf[16];
    // Padding to six digits keeps leading zeros: 0xFF0000FF becomes #0000FF.
    std::snprintf(buf, sizeof buf, "#%06X", unsigned(argb & 0xFFFFFF));
    return buf;
}

std::string cssColour(std::uint32_t argb, double alpha) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "rgba(%u,%u,%u,%.2f)", unsigned((argb >> 16) & 0xFF),
                  unsigned((argb >> 8) & 0xFF), unsigned(argb & 0xFF), alpha);
    return buf;
}

void setSourceColour(const Cairo::RefPtr<Cairo::Context>& cr, std::uint32_t argb, double alpha) {
    cr->set_source_rgba(channel(argb, 16), channel(argb, 8), channel(argb, 0), alpha);
}

void addWidgetCss(Gtk::Widget& widget, const std::string& css) {
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(css);
    // One step above the theme's priority, these rules win whatever their selectors weigh; the
    // provider does not reach the widget's children.
    widget.get_style_context()->add_provider(provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
}

} // namespace feldora
