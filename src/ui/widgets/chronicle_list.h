// An incident's chronicle as a column of entries (message and time), as the workspace, the
// tactical monitor and the master card show it. Each screen gives its look: the time format, the
// order, where the time stands and what an empty chronicle says. Showing a chronicle that only
// grew adds the new entries and keeps the ones on screen.
#pragma once

#include "core/records/incident.h"

#include <gtkmm/box.h>

#include <string>

namespace feldora {

struct ChronicleLook {
    std::string timeFormat = "dd.MM.yyyy HH:mm:ss";
    bool newestFirst = false;
    bool timeAbove = false;   // the time above the message, else below it
    bool historyIcon = false; // a history icon before each entry
    bool separators = false;  // a line under each entry
    int sideMargin = 0;
    std::string messageCss{};  // CSS declarations for the message label
    std::string timeCss{};     // for the time label; empty: the muted style
    std::string emptyMarkup{}; // shown when there is no entry; empty: nothing
};

class ChronicleList : public Gtk::Box {
public:
    explicit ChronicleList(ChronicleLook look);

    void show(const Incident& incident);

private:
    Gtk::Widget* entryWidget(const TimelineEntry& entry);
    void place(Gtk::Widget& widget);

    ChronicleLook look_;
    TimelineList shown_;
    bool showsEmpty_ = false;
};

} // namespace feldora
