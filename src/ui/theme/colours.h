// Colours as screens use them. What a colour means (a priority, a radio status) comes from the
// records' one table (priorityColor, fmsColor); these helpers only hand an ARGB value to GTK, CSS
// and cairo.
#pragma once

#include <cairomm/context.h>
#include <gdkmm/rgba.h>
#include <gtkmm/widget.h>

#include <cstdint>
#include <string>

namespace feldora {

Gdk::RGBA toRgba(std::uint32_t argb);
// "#RRGGBB" (the alpha byte is left out).
std::string cssColour(std::uint32_t argb);
// "rgba(r,g,b,alpha)" of the colour's red, green and blue.
std::string cssColour(std::uint32_t argb, double alpha);
void setSourceColour(const Cairo::RefPtr<Cairo::Context>& cr, std::uint32_t argb, double alpha = 1);
// Style rules for this one widget, above the theme's.
void addWidgetCss(Gtk::Widget& widget, const std::string& css);

} // namespace feldora
