// One unit on the workspace's list: its call sign (wrapped, never cut) and its status chip. A
// click or Enter asks for a new status, a long press releases the unit, the keys 1–6 set a status
// at once, and Up and Down move to the unit above or below (staying in the list at its ends).
#pragma once

#include "core/records/unit.h"

#include <gtkmm/button.h>
#include <gtkmm/gesturelongpress.h>

#include <sigc++/signal.h>

namespace feldora {

class WorkspaceUnitRow : public Gtk::Button {
public:
    explicit WorkspaceUnitRow(Unit unit);

    const Unit& unit() const { return unit_; }
    const Glib::RefPtr<Gtk::GestureLongPress>& longPress() const { return longPress_; }

    // A click (not the one that ends a long press) or Enter.
    sigc::signal<void()>& signalStatusAsked() { return statusAsked_; }
    sigc::signal<void()>& signalReleaseAsked() { return releaseAsked_; }
    sigc::signal<void(FmsStatus)>& signalStatusKey() { return statusKey_; }

protected:
    bool on_key_press_event(GdkEventKey* event) override;

private:
    // The row above (-1) or below (+1) in the same list.
    void focusNeighbour(int step);

    Unit unit_;
    Glib::RefPtr<Gtk::GestureLongPress> longPress_;
    bool pressedLong_ = false;
    sigc::signal<void()> statusAsked_;
    sigc::signal<void()> releaseAsked_;
    sigc::signal<void(FmsStatus)> statusKey_;
};

} // namespace feldora
