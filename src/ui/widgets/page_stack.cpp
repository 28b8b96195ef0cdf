/*
 * Stacks pages so that the last one pushed is visible, with a playback band above them and two
 * bars laid over them: a timed message at the bottom and a banner at the top that stays until
 * hidden. pages_ owns the pages while stack_ displays them, so push() and pop() must change both
 * together. The text getters judge by whether a bar is revealed or visible, not by its label,
 * which can still hold old text.
 */
#include "ui/widgets/page_stack.h"

#include "ui/widgets/widgets.h"

#include <glibmm/main.h>

namespace feldora {

PageStack::PageStack() {
    set_name("page-stack");
    stack_.set_transition_type(Gtk::STACK_TRANSITION_TYPE_SLIDE_LEFT_RIGHT);
    stack_.set_transition_duration(150);
    playbackBand_.set_name("playback-band");
    playbackBand_.get_style_context()->add_class("playback-band");
    playbackBand_.set_xalign(0);
    playbackBand_.set_line_wrap(true);
    column_.pack_start(playbackBand_, Gtk::PACK_SHRINK);
    column_.pack_start(stack_, Gtk::PACK_EXPAND_WIDGET);
    add(column_);
    messageLabel_.set_name("message-bar");
    messageLabel_.get_style_context()->add_class("message-bar");
    messageLabel_.set_line_wrap(true);
    messageRevealer_.add(messageLabel_);
    messageRevealer_.set_transition_type(Gtk::REVEALER_TRANSITION_TYPE_SLIDE_UP);
    messageRevealer_.set_halign(Gtk::ALIGN_CENTER);
    messageRevealer_.set_valign(Gtk::ALIGN_END);
    messageRevealer_.set_margin_bottom(16);
    add_overlay(messageRevealer_);
    bannerLabel_.set_name("connection-banner");
    bannerLabel_.get_style_context()->add_class("connection-banner");
    bannerLabel_.set_line_wrap(true);
    bannerLabel_.set_hexpand(true);
    bannerButton_.set_name("connection-banner-action");
    bannerButton_.set_valign(Gtk::ALIGN_CENTER);
    bannerButton_.signal_clicked().connect([this] {
        // Runs a copy, because the action may call hideBanner() or showBanner(), which replace
        // bannerAction_ while it is still executing.
        if (auto action = bannerAction_) {
            action();
        }
    });
    bannerBox_.pack_start(bannerLabel_, Gtk::PACK_EXPAND_WIDGET);
    bannerBox_.pack_start(bannerButton_, Gtk::PACK_SHRINK);
    bannerRevealer_.add(bannerBox_);
    bannerRevealer_.set_transition_type(Gtk::REVEALER_TRANSITION_TYPE_SLIDE_DOWN);
    bannerRevealer_.set_halign(Gtk::ALIGN_FILL);
    bannerRevealer_.set_valign(Gtk::ALIGN_START);
    add_overlay(bannerRevealer_);
    show_all();
    // These must follow show_all(), which would otherwise make the hidden parts visible again.
    messageRevealer_.set_reveal_child(false);
    bannerRevealer_.set_reveal_child(false);
    bannerRevealer_.hide();
    bannerButton_.hide();
    playbackBand_.hide();
}

// An empty text hides the band, so the pages get its space back.
void PageStack::setPlaybackBand(const std::string& text) {
    playbackBand_.set_text(text);
    playbackBand_.set_visible(!text.empty());
}

std::string PageStack::playbackBandText() const {
    return playbackBand_.get_visible() ? std::string(playbackBand_.get_text()) : std::string();
}

void PageStack::showBanner(const std::string& text, const std::string& actionLabel,
                           std::function<void()> action) {
    bannerLabel_.set_text(text);
    bannerAction_ = std::move(action);
    // The button needs both an action and a label; with either missing the banner is text only.
    if (bannerAction_ && !actionLabel.empty()) {
        bannerButton_.set_label(actionLabel);
        bannerButton_.show();
    } else {
        bannerButton_.hide();
    }
    // hideBanner() hides the revealer itself, so it has to be shown again before it can reveal its
    // child.
    bannerRevealer_.show();
    bannerRevealer_.set_reveal_child(true);
    if (bannerButton_.get_visible()) {
        bannerButton_.grab_focus();
    }
}

std::string PageStack::bannerText() const {
    return bannerRevealer_.get_reveal_child() ? std::string(bannerLabel_.get_text()) : std::string();
}

void PageStack::hideBanner() {
    bannerLabel_.set_text("");
    bannerAction_ = {};
    bannerButton_.hide();
    bannerRevealer_.set_reveal_child(false);
    bannerRevealer_.hide();
}

PageStack::~PageStack() {
    // The timeout's lambda captures this, so it must not fire once the object is gone.
    messageTimer_.disconnect();
}

void PageStack::push(std::unique_ptr<Gtk::Widget> page) {
    Gtk::Widget& w = *page;
    pages_.push_back(std::move(page));
    stack_.add(w);
    // A Gtk::Stack only switches to a child that is itself visible, so show() comes first.
    w.show();
    stack_.set_visible_child(w);
}

void PageStack::pop() {
    // The bottom page is never removed, so the stack is not left empty.
    if (pages_.size() <= 1) {
        return;
    }
    std::unique_ptr<Gtk::Widget> top = std::move(pages_.back());
    pages_.pop_back();
    // Switches to the page below first, so the page being removed is no longer the visible child.
    stack_.set_visible_child(*pages_.back());
    stack_.remove(*top);
    // Deleted after the current task: the page may be running the handler that closed it.
    Gtk::Widget* raw = top.release();
    Glib::signal_idle().connect_once([raw] { delete raw; });
}

// Closes the given page and those above it: with pages 0 to 3, closing page 1 pops 3, 2 and 1. The
// search starts at 1, so the bottom page and unknown pages are ignored, and pop() can always
// shrink the list down to i.
void PageStack::popPage(Gtk::Widget& page) {
    for (size_t i = 1; i < pages_.size(); ++i) {
        if (pages_[i].get() == &page) {
            while (pages_.size() > i) {
                pop();
            }
            return;
        }
    }
}

void PageStack::showMessage(const std::string& text, unsigned durationMs, bool error) {
    messageLabel_.set_text(text);
    // The label is reused, so the class left by an earlier error has to be removed for an ordinary
    // message.
    if (error) {
        messageLabel_.get_style_context()->add_class("error");
    } else {
        messageLabel_.get_style_context()->remove_class("error");
    }
    // A screen reader announces the red bar as an alert.
    atk_object_set_role(gtk_widget_get_accessible(GTK_WIDGET(messageLabel_.gobj())),
                        error ? ATK_ROLE_ALERT : ATK_ROLE_LABEL);
    messageRevealer_.set_reveal_child(true);
    // Without this the previous message's timer would hide the new one early. If a 4000 ms message
    // is replaced after 3000 ms by another of 4000 ms, the bar closes at 7000 ms, not 4000.
    messageTimer_.disconnect();
    messageTimer_ = Glib::signal_timeout().connect(
        [this] {
            messageRevealer_.set_reveal_child(false);
            // Returning false ends the timeout after one run.
            return false;
        },
        durationMs);
}

bool PageStack::currentMessageIsError() const {
    // The error class outlives the hidden bar, so the revealed state must be checked as well.
    return messageRevealer_.get_reveal_child() && messageLabel_.get_style_context()->has_class("error");
}

void PageStack::showWriteFailure(const std::string& reason) {
    // Shown as an error and for twice the usual time.
    showMessage("Die Änderung wurde nicht gespeichert: " + reason, kMessageDurationMs * 2, true);
}

std::string PageStack::currentMessage() const {
    return messageRevealer_.get_reveal_child() ? std::string(messageLabel_.get_text()) : std::string();
}

} // namespace feldora
