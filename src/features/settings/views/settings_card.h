// The frame of one card on the settings page: an icon, a title and a subtitle in its header; a
// click on the header opens or closes it, and the header is where a drag starts. Each card of the
// page derives from it and redraws itself when the store changes.
#pragma once

#include "platform/async/task.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>
#include <gtkmm/revealer.h>
#include <gtkmm/spinner.h>
#include <gtkmm/window.h>

#include <functional>
#include <string>

namespace feldora {

class SettingsCard : public Gtk::Box {
public:
    SettingsCard(std::string id, const std::string& iconName, const std::string& title);
    const std::string& id() const { return id_; }
    void setSubtitle(const std::string& subtitle) { subtitle_.set_text(subtitle); }
    void setBusy(bool busy);
    bool isExpanded() const { return revealer_.get_reveal_child(); }
    void setExpanded(bool expanded);
    Gtk::Box& content() { return content_; }
    Gtk::EventBox& header() { return header_; }
    // Shows the store as it is now; cards that show no stored lists keep the default.
    virtual void redraw() {}

private:
    std::string id_;
    Gtk::EventBox header_;
    Gtk::Label title_;
    Gtk::Label subtitle_;
    Gtk::Spinner spinner_;
    Gtk::Label arrow_;
    Gtk::Revealer revealer_;
    Gtk::Box content_{Gtk::ORIENTATION_VERTICAL, 8};
};

// A wrapping, left-aligned label with markup and optional CSS, as the cards write their texts.
Gtk::Label* cardText(const std::string& markup, const std::string& css = "");
std::string markupEscaped(const std::string& text);

// The "add" button above a card's list of records, at the end of the row.
Gtk::Button* addRecordButton(const std::string& label, std::function<void()> add);

// One stored record on a card: its text (markup) with an edit and a delete button.
Gtk::Box* recordRow(const std::string& rowName, const std::string& accessibleName, const std::string& markup,
                    std::function<void()> edit, std::function<void()> remove);

// The cards' delete question ("Löschen?", "Nein"/"Ja"); on yes, `remove` runs while the card whose
// watch is given is still there.
Task<void> deleteAfterAsking(Gtk::Window& parent, LifetimeWatch owner, std::string question,
                             std::function<Task<void>()> remove);

} // namespace feldora
