// The pages of one window: a stack with back navigation, and the transient message bar at the
// bottom. The home page stays at the bottom of the stack; pushed pages go back with pop().
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/revealer.h>
#include <gtkmm/stack.h>

#include <sigc++/connection.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace feldora {

class PageStack : public Gtk::Overlay {
public:
    static constexpr unsigned kMessageDurationMs = 4000;

    PageStack();
    ~PageStack() override;

    void push(std::unique_ptr<Gtk::Widget> page);
    // Closes the top page (not the home page).
    void pop();
    // Closes this page if it is on the stack (and every page above it).
    void popPage(Gtk::Widget& page);
    size_t depth() const { return pages_.size(); }
    Gtk::Widget* top() const { return pages_.empty() ? nullptr : pages_.back().get(); }
    Gtk::Widget* home() const { return pages_.empty() ? nullptr : pages_.front().get(); }

    // Shows a message bar for `durationMs`; an error bar is red.
    void showMessage(const std::string& text, unsigned durationMs = kMessageDurationMs, bool error = false);
    // The red bar of a write that was not stored, with its reason (German).
    void showWriteFailure(const std::string& reason);
    std::string currentMessage() const;
    bool currentMessageIsError() const;

    // A banner across the top that stays until it is hidden (the link to the master is down),
    // with a button when `actionLabel` is given.
    void showBanner(const std::string& text, const std::string& actionLabel = {},
                    std::function<void()> action = {});
    void hideBanner();
    std::string bannerText() const;

    // The band of a debriefing across the top, above the pages (it covers nothing of them); an
    // empty text takes it away.
    void setPlaybackBand(const std::string& text);
    std::string playbackBandText() const;

private:
    Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 0};
    Gtk::Label playbackBand_;
    Gtk::Stack stack_;
    std::vector<std::unique_ptr<Gtk::Widget>> pages_;
    Gtk::Revealer messageRevealer_;
    Gtk::Label messageLabel_;
    sigc::connection messageTimer_;
    Gtk::Revealer bannerRevealer_;
    Gtk::Box bannerBox_{Gtk::ORIENTATION_HORIZONTAL, 12};
    Gtk::Label bannerLabel_;
    Gtk::Button bannerButton_;
    std::function<void()> bannerAction_;
};

} // namespace feldora
