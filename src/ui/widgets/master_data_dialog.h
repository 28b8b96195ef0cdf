// The dialog that edits an alarm loop or a radio channel: a name field, for a loop a remarks field
// and the vehicles to tick. It reports "Speichern" by signal with the texts and the ticked ids;
// with a name check it refuses a blank name ("Der Name darf nicht leer sein.") and stays open.
#pragma once

#include "core/records/unit.h"

#include <gtkmm/dialog.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <sigc++/signal.h>

#include <optional>
#include <string>
#include <vector>

namespace feldora {

class MasterDataDialog : public Gtk::Dialog {
public:
    struct Options {
        std::string title;
        std::string nameLabel;
        std::string name;
        std::optional<std::string> remarksLabel; // a loop's remarks field
        std::string remarks;
        std::optional<std::vector<Unit>> units; // a loop's vehicles, in the order shown
        std::vector<std::string> ticked;        // ids ticked at the start, in their order
        bool subtitles = true;                  // vehicle type under the call sign
        bool checkName = true;                  // refuse a blank name
    };
    struct Result {
        std::string name;
        std::string remarks;
        std::vector<std::string> ticked;
    };

    MasterDataDialog(Gtk::Window& parent, Options options);
    sigc::signal<void(Result)>& signalSave() { return save_; }
    Gtk::Entry& nameField() { return name_; }
    Gtk::Entry& remarksField() { return remarks_; }
    const std::vector<std::string>& ticked() const { return ticked_; }

private:
    Options options_;
    Gtk::Entry name_;
    Gtk::Entry remarks_;
    Gtk::Label nameCheck_;
    std::vector<std::string> ticked_;
    sigc::signal<void(Result)> save_;
};

} // namespace feldora
