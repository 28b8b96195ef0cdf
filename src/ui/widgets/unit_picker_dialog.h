// A modal list of units to tick: the overview's first units, the master card's units and the
// workspace's request. The selection keeps the order of ticking. Each use gives its texts and
// its buttons (added by the caller, whose responses it handles).
#pragma once

#include "core/records/unit.h"

#include <gtkmm/dialog.h>
#include <gtkmm/window.h>

#include <sigc++/signal.h>

#include <functional>
#include <string>
#include <vector>

namespace feldora {

struct UnitPickerLook {
    std::string name;                               // the dialog's widget name
    int width = 400;                                // the dialog's width; the list's when it scrolls
    std::string intro{};                            // a muted text above the list; empty: none
    std::string emptyMarkup{};                      // what stands there when no unit is offered
    bool emptyMuted = false;                        // the empty text in the muted style
    bool scrolls = false;                           // a long list scrolls (at most 300 pixels high)
    bool statusIcon = false;                        // a vehicle icon in the colour of the unit's status
    std::string tooltip{};                          // each row's tooltip
    std::function<std::string(const Unit&)> detail; // the second line under the call sign
};

class UnitPickerDialog : public Gtk::Dialog {
public:
    // `ticked`: the units ticked at the start, in the order of the selection.
    UnitPickerDialog(const std::string& title, Gtk::Window& parent, std::vector<Unit> offered,
                     UnitPickerLook look, std::vector<std::string> ticked = {});

    const std::vector<Unit>& offered() const { return offered_; }
    const std::vector<std::string>& selection() const { return selection_; }
    // After each tick (true) or untick (false) of a unit, by its id.
    sigc::signal<void(const std::string&, bool)>& signalToggled() { return toggled_; }
    // Puts the keyboard on the first unit offered (arrow keys and Space tick).
    void focusFirstUnit();

private:
    void toggled(const std::string& unitId, bool ticked);

    std::vector<Unit> offered_;
    std::vector<std::string> selection_;
    Gtk::Widget* firstUnit_ = nullptr;
    sigc::signal<void(const std::string&, bool)> toggled_;
};

} // namespace feldora
