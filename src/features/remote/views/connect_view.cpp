/*
 * Runs the connection screen as one status line with at most one choice below it: enter the code,
 * confirm the fingerprint or forget the connection. Each method that asks something first clears
 * the earlier choice and then shows its own widgets. An answer hides the choice, sets the status
 * back to "Verbinde …" and leaves through a signal. The view opens no connection itself, so the
 * next state has to come from outside through showStatus or another question.
 */
#include "features/remote/views/connect_view.h"

#include "ui/widgets/widgets.h"

namespace feldora {

ConnectView::ConnectView(const std::string& master, const std::string& windowTitle)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 16) {
    set_name("connect-view");
    set_halign(Gtk::ALIGN_CENTER);
    set_valign(Gtk::ALIGN_CENTER);
    set_size_request(520, -1);
    title_.set_markup("<span size='x-large' weight='bold'>Verbindung zur Leitstelle</span>");
    // Set as plain text, unlike the title, so that characters such as & or < in the names are not
    // read as markup.
    target_.set_text(windowTitle + " der Leitstelle " + master);
    target_.set_line_wrap(true);
    status_.set_name("connect-status");
    status_.set_line_wrap(true);
    status_.set_max_width_chars(60);
    fingerprint_.set_name("connect-fingerprint");
    fingerprint_.set_line_wrap(true);
    fingerprint_.set_selectable(true);
    fingerprint_.set_max_width_chars(60);
    auto* codeLabel = makeLabel("Zugangscode (steht in den Einstellungen der Leitstelle unter "
                                "„Wandbildschirme im Netzwerk“):");
    codeLabel->set_line_wrap(true);
    codeLabel->set_max_width_chars(60);
    entry_.set_name("screen-code");
    entry_.set_visibility(false);
    // The limit counts what is typed, including the spaces and hyphens that submit() drops later.
    entry_.set_max_length(32);
    entry_.set_tooltip_text("Zugangscode");
    setAccessibleName(entry_, "Zugangscode");
    entry_.signal_activate().connect([this] { submit(); });
    connect_.set_name("screen-connect");
    connect_.signal_clicked().connect([this] { submit(); });
    codeBox_.pack_start(*codeLabel, Gtk::PACK_SHRINK);
    codeBox_.pack_start(entry_, Gtk::PACK_SHRINK);
    codeBox_.pack_start(fingerprint_, Gtk::PACK_SHRINK);
    codeBox_.pack_start(connect_, Gtk::PACK_SHRINK);
    pack_start(title_, Gtk::PACK_SHRINK);
    pack_start(target_, Gtk::PACK_SHRINK);
    pack_start(status_, Gtk::PACK_SHRINK);
    pack_start(codeBox_, Gtk::PACK_SHRINK);
    confirmFingerprint_.set_name("connect-confirm-fingerprint");
    confirmFingerprint_.set_line_wrap(true);
    confirmFingerprint_.set_selectable(true);
    confirmFingerprint_.set_max_width_chars(60);
    confirm_.set_name("screen-confirm");
    // The choices go before the signal is emitted, so one question cannot be answered twice, and a
    // handler that asks the next question is not overwritten afterwards.
    confirm_.signal_clicked().connect([this] {
        hideChoices();
        showStatus("Verbinde …");
        confirmed_.emit();
    });
    forgetButton_.set_name("screen-forget");
    forgetButton_.signal_clicked().connect([this] {
        hideChoices();
        showStatus("Verbinde …");
        forget_.emit();
    });
    pack_start(confirmFingerprint_, Gtk::PACK_SHRINK);
    pack_start(confirm_, Gtk::PACK_SHRINK);
    pack_start(forgetButton_, Gtk::PACK_SHRINK);
    show_all();
    // Has to follow show_all(), which makes the widgets of all three choices visible at once.
    hideChoices();
    showStatus("Verbinde …");
}

// The label is reused for every message, so the error class must also be taken off again;
// otherwise "Verbinde …" after a failure would still look like an error.
void ConnectView::showStatus(const std::string& text, bool error) {
    status_.set_text(text);
    auto style = status_.get_style_context();
    if (error) {
        style->add_class("error-text");
    } else {
        style->remove_class("error-text");
    }
}

void ConnectView::hideChoices() {
    codeBox_.hide();
    confirmFingerprint_.hide();
    confirm_.hide();
    forgetButton_.hide();
}

// The confirmation signal carries no fingerprint, so the listener must itself remember which one
// it passed in here.
void ConnectView::askToConfirm(const std::string& fingerprint) {
    hideChoices();
    showStatus("Erste Verbindung zu dieser Leitstelle: bitte den Fingerabdruck ihres Zertifikats mit dem "
               "in ihren Einstellungen vergleichen. Erst nach der Bestätigung wird der Zugangscode "
               "gesendet.");
    confirmFingerprint_.set_text("Fingerabdruck des Zertifikats der Leitstelle:\n" + fingerprint);
    confirmFingerprint_.show();
    confirm_.show();
    confirm_.grab_focus();
}

// Leaves the forget button as the only way on: the code entry stays hidden, so no code can be
// submitted from this state.
void ConnectView::showCertificateChanged(const std::string& message) {
    hideChoices();
    showStatus(message, true);
    forgetButton_.show();
    forgetButton_.grab_focus();
}

// An empty problem gives the neutral prompt; any other text replaces it and is styled as an error.
void ConnectView::askForCode(const std::string& fingerprint, const std::string& problem) {
    hideChoices();
    showStatus(problem.empty() ? "Bitte den Zugangscode eingeben." : problem, !problem.empty());
    fingerprint_.set_text("Fingerabdruck des Zertifikats der Leitstelle (mit dem in ihren Einstellungen "
                          "vergleichen; „Verbinden“ bestätigt ihn):\n" +
                          fingerprint);
    entry_.set_text("");
    // Showing the box is enough for the label, entry, fingerprint and button inside it, since
    // hideChoices() hides the box and not its children.
    codeBox_.show();
    entry_.grab_focus();
}

// Reached by Enter in the entry and by the connect button. Typing "ab-12 cd" emits "AB12CD".
void ConnectView::submit() {
    std::string code = entry_.get_text();
    // Codes are shown in capitals; spaces and lower case typed from the card are the same code.
    std::string clean;
    for (char c : code) {
        if (c != ' ' && c != '-') {
            // The cast is needed because std::toupper is undefined for negative values, which
            // bytes of non-ASCII letters can be where char is signed.
            clean += char(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    // Tested after the clean-up, so an entry of only spaces and hyphens counts as empty too. The
    // code box stays open for another try.
    if (clean.empty()) {
        showStatus("Bitte den Zugangscode eingeben.", true);
        return;
    }
    codeBox_.hide();
    showStatus("Verbinde …");
    code_.emit(clean);
}

} // namespace feldora
