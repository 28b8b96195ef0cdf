// The view an instance of the application logic draws into: the content of one top-level window.
// It tells when its first frame is ready, so that a window is never shown empty.
#pragma once

#include <gtkmm/eventbox.h>

#include <sigc++/signal.h>

namespace feldora {

class AppView : public Gtk::EventBox {
public:
    AppView();

    // Puts the instance's root screen in place (the view keeps a reference).
    void setContent(Gtk::Widget& content);
    Gtk::Widget* content() { return get_child(); }

    // Fired once, after the first content has been laid out.
    sigc::signal<void()>& signalFirstFrame() { return firstFrame_; }
    bool hasDrawnFirstFrame() const { return firstFrameDone_; }

    void setBackground(const Gdk::RGBA& colour);

private:
    sigc::signal<void()> firstFrame_;
    bool firstFrameDone_ = false;
    bool firstFramePending_ = false;
};

} // namespace feldora
