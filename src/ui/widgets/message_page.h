// A plain page with a centred text: the unknown-window-type screen, and the screens that are not
// available in this version yet.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <string>

namespace feldora {

class MessagePage : public Gtk::Box {
public:
    MessagePage(const std::string& title, const std::string& text);

private:
    Gtk::Label title_;
    Gtk::Label text_;
};

} // namespace feldora
