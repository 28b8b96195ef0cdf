// What a screen on another computer shows until its window comes from the master: where it
// connects to, how it goes, and, when no code is known for that master, the code entry with the
// fingerprint of the master's certificate (to compare with the one in the master's settings card).
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>

#include <sigc++/signal.h>

#include <string>

namespace feldora {

class ConnectView : public Gtk::Box {
public:
    ConnectView(const std::string& master, const std::string& windowTitle);

    void showStatus(const std::string& text, bool error = false);
    // Asks for the code; `fingerprint` of the certificate the master showed, `problem` why the
    // last code was not taken (empty the first time).
    void askForCode(const std::string& fingerprint, const std::string& problem);
    // A code was entered (never empty).
    sigc::signal<void(std::string)>& signalCode() { return code_; }

private:
    void submit();

    Gtk::Label title_;
    Gtk::Label target_;
    Gtk::Label status_;
    Gtk::Box codeBox_{Gtk::ORIENTATION_VERTICAL, 8};
    Gtk::Label fingerprint_;
    Gtk::Entry entry_;
    Gtk::Button connect_{"Verbinden"};
    sigc::signal<void(std::string)> code_;
};

} // namespace feldora
