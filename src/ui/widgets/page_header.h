// The title bar row at the top of a page.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <functional>
#include <string>

namespace feldora {

// The title bar row at the top of a page: a back button on pushed pages, a centre widget (title
// or search field) and buttons at the end.
class PageHeader : public Gtk::Box {
public:
    PageHeader();
    // Shows a back button that calls `onBack`.
    void setBack(std::function<void()> onBack);
    void setTitle(const std::string& title);
    void setCentre(Gtk::Widget& widget);
    void addEnd(Gtk::Widget& widget);

private:
    Gtk::Label title_;
};

} // namespace feldora
