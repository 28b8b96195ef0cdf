/*
 * Lays out a horizontal bar in which widgets stand in the order they are packed, so the centre has
 * to be set before the end buttons.
 */
#include "ui/widgets/page_header.h"

#include "ui/widgets/widgets.h"

#include <gtkmm/button.h>

namespace feldora {

PageHeader::PageHeader() : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8) {
    get_style_context()->add_class("title-bar");
    title_.get_style_context()->add_class("title");
    title_.set_xalign(0);
}

void PageHeader::setBack(std::function<void()> onBack) {
    Gtk::Button* back = makeIconButton("go-previous-symbolic", "Zurück");
    back->set_name("page-back"); // Escape presses it (the window's keys)
    back->signal_clicked().connect(std::move(onBack));
    pack_start(*back, Gtk::PACK_SHRINK);
    // Packing puts the button last; moving it to the front lets setBack be called after the title
    // is set.
    reorder_child(*back, 0);
}

void PageHeader::setTitle(const std::string& title) {
    title_.set_text(title);
    setCentre(title_);
}

void PageHeader::setCentre(Gtk::Widget& widget) {
    pack_start(widget, Gtk::PACK_EXPAND_WIDGET);
}

void PageHeader::addEnd(Gtk::Widget& widget) {
    pack_start(widget, Gtk::PACK_SHRINK);
}

} // namespace feldora
