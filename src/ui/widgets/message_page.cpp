/*
 * Centres an optional bold title above a wrapped text.
 */
#include "ui/widgets/message_page.h"

#include <glibmm/markup.h>

namespace feldora {

MessagePage::MessagePage(const std::string& title, const std::string& text)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12) {
    set_name("message-page");
    set_valign(Gtk::ALIGN_CENTER);
    set_halign(Gtk::ALIGN_CENTER);
    // An empty title is never packed, so no blank row or spacing pushes the text down.
    if (!title.empty()) {
        title_.set_markup("<span size='x-large' weight='bold'>" + Glib::Markup::escape_text(title) +
                          "</span>");
        pack_start(title_, Gtk::PACK_SHRINK);
    }
    text_.set_text(text);
    text_.set_name("message-page-text");
    text_.set_line_wrap(true);
    text_.set_justify(Gtk::JUSTIFY_CENTER);
    pack_start(text_, Gtk::PACK_SHRINK);
    show_all();
}

} // namespace feldora
