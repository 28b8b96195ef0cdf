// An incident's chronicle as a column of entries (message and time), as the workspace, the
// tactical monitor and the master card show it. Each screen gives its look: the time format, the
// order, where the time stands and what an empty chronicle says. Showing a chronicle that only
// grew adds the new entries and keeps the ones on screen.
//
// A chronicle can hold a hundred thousand lines: the list lays out the newest page of them, and a
// button at the old end ("Ältere Einträge anzeigen") adds the page before, however long it gets.
#pragma once

#include "core/records/incident.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>

#include <string>

namespace feldora {

struct ChronicleLook {
    std::string timeFormat = "dd.MM.yyyy HH:mm:ss";
    bool newestFirst = false;
    bool timeAbove = false;   // the time above the message, else below it
    bool historyIcon = false; // a history icon before each entry
    bool separators = false;  // a line under each entry
    int sideMargin = 0;
    // Messages wrap only between words, a word wider than the column drawn smaller (the wall
    // screens); else a long word wraps inside too.
    bool wholeWords = false;
    std::string messageCss{};  // CSS declarations for the message label
    std::string timeCss{};     // for the time label; empty: the muted style
    std::string emptyMarkup{}; // shown when there is no entry; empty: nothing
};

class ChronicleList : public Gtk::Box {
public:
    // Entries laid out at first, and added by each press of the button for older ones.
    static constexpr size_t kPage = 100;

    explicit ChronicleList(ChronicleLook look);

    void show(const Incident& incident);
    // Adds the page of entries before the oldest one shown (as the button does).
    void showOlder();
    // Entries not shown because they are older than the oldest page shown.
    size_t olderCount() const { return shownFrom_; }

private:
    Gtk::Widget* entryWidget(const TimelineEntry& entry);
    void place(Gtk::Widget& widget);
    void placeOlderButton();

    ChronicleLook look_;
    TimelineList shown_;
    size_t shownFrom_ = 0; // index of the oldest entry shown
    bool showsEmpty_ = false;
    Gtk::Button older_;
};

} // namespace feldora
