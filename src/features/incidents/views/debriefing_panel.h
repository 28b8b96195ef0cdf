// The desk's debriefing ("Nachbesprechung"): a day picked, played on every screen at 1×, 10× or
// 60×, paused, moved with a time slider, ended. The panel only asks the master (messages.h, the
// "ipc_playback_*" messages) and shows what the master plays, as every window hears it; it holds
// no playback of its own.
#pragma once

#include "ui/screen_context.h"
#include "ui/widgets/widgets.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/label.h>
#include <gtkmm/scale.h>

namespace feldora {

class DebriefingPanel : public Gtk::Box {
public:
    explicit DebriefingPanel(ScreenContext context);
    ~DebriefingPanel() override;

    // Asks the master for the days that can be played (when the panel is opened).
    Task<void> loadDays();

    // Shows what the master plays now (the controls a playback needs only while one runs).
    void follow();

private:
    // Sends one message to the master; a refusal is told on this window's message bar.
    Task<void> ask(std::string method, Value argument);
    ScreenContext context_;
    Gtk::Label title_;
    Gtk::ComboBoxText days_;
    Gtk::Button start_{"Wiedergabe starten"};
    Gtk::Button playPause_{"Pause"};
    SegmentedSelector speed_;
    Gtk::Scale slider_{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Label clock_;
    Gtk::Button stop_{"Nachbesprechung beenden"};
    Gtk::Label note_;
    sigc::connection playedConnection_;
    bool following_ = false;
    LifetimeToken alive_;
};

} // namespace feldora
