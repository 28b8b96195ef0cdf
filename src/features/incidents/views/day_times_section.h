// The dashboard's look at the day: how the crews did in every run taken over today and in every
// run still under way — per unit its alarm, "Ausrückzeit", "Anfahrtszeit", time on scene and whole
// time, "–" where a moment was not recorded. Follows the window's store.
#pragma once

#include "core/rules/crew_times.h"
#include "ui/screen_context.h"

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <gtkmm/scrolledwindow.h>

#include <string>
#include <vector>

namespace feldora {

class DayTimesSection : public Gtk::Box {
public:
    explicit DayTimesSection(ScreenContext context);
    ~DayTimesSection() override;

    // What each row says (its accessible name), top to bottom.
    const std::vector<std::string>& rowTexts() const { return shown_; }
    // How a row reads: "2026-001 Florian 1/46-1: Alarmiert 10:00:00, Ausrückzeit 01:30, …".
    static std::string rowText(const report::DayCrewTimes& part);

private:
    void refresh();

    ScreenContext context_;
    Gtk::Label title_;
    Gtk::Box header_{Gtk::ORIENTATION_HORIZONTAL, 0};
    Gtk::ScrolledWindow scroller_;
    Gtk::ListBox list_;
    Gtk::Label empty_;
    std::vector<std::string> shown_;
    sigc::connection storeConnection_;
};

} // namespace feldora
