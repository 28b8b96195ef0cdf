// What a screen on another computer shows until its window comes from the master: where it
// connects to, how it goes, and, when no code is known for that master, the code entry with the
// fingerprint of the master's certificate (to compare with the one in the master's settings card).
// No code goes to a master before its certificate is confirmed here (or preset for a kiosk).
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
    // The code is known (a kiosk's, from its environment) but the certificate is new: shows the
    // fingerprint to compare, and the code goes only once it is confirmed.
    void askToConfirm(const std::string& fingerprint);
    // The master showed another certificate than the remembered one: says so and offers to
    // forget the connection.
    void showCertificateChanged(const std::string& message);
    // A code was entered (never empty).
    sigc::signal<void(std::string)>& signalCode() { return code_; }
    // The fingerprint shown was confirmed (askToConfirm).
    sigc::signal<void()>& signalConfirmed() { return confirmed_; }
    // "Verbindung vergessen" was pressed.
    sigc::signal<void()>& signalForget() { return forget_; }

private:
    void submit();
    void hideChoices();

    Gtk::Label title_;
    Gtk::Label target_;
    Gtk::Label status_;
    Gtk::Box codeBox_{Gtk::ORIENTATION_VERTICAL, 8};
    Gtk::Label fingerprint_;
    Gtk::Entry entry_;
    Gtk::Button connect_{"Verbinden"};
    Gtk::Label confirmFingerprint_;
    Gtk::Button confirm_{"Fingerabdruck bestätigen und verbinden"};
    Gtk::Button forgetButton_{"Verbindung vergessen"};
    sigc::signal<void(std::string)> code_;
    sigc::signal<void()> confirmed_;
    sigc::signal<void()> forget_;
};

} // namespace feldora
