/*
 * Builds the common frame of the settings cards and the small widgets they are filled with. The
 * constructor puts a clickable header above a revealer that starts closed, and a derived card adds
 * its widgets to content(), which sits inside that revealer. setExpanded() moves revealer and
 * arrow together, while setBusy() swaps the arrow for a spinner. The helper functions return
 * managed widgets, which the container they are packed into then owns.
 */
#include "features/settings/views/settings_card.h"

#include "ui/theme/colours.h"
#include "ui/widgets/widgets.h"

#include <glibmm/markup.h>
#include <gtkmm/image.h>

namespace feldora {

// The text is parsed as markup, so stored or typed text must go through markupEscaped() first; a
// bare ampersand or angle bracket would make the parse fail.
Gtk::Label* cardText(const std::string& markup, const std::string& css) {
    auto* label = Gtk::manage(new Gtk::Label());
    label->set_markup(markup);
    label->set_line_wrap(true);
    label->set_xalign(0);
    if (!css.empty()) {
        addWidgetCss(*label, "label { " + css + " }");
    }
    return label;
}

std::string markupEscaped(const std::string& text) {
    return Glib::Markup::escape_text(text);
}

Gtk::Button* addRecordButton(const std::string& label, std::function<void()> add) {
    auto* button = Gtk::manage(new Gtk::Button(label));
    button->set_image_from_icon_name("feldora-add-symbolic", Gtk::ICON_SIZE_BUTTON);
    // Without this, GTK's button image setting decides whether the icon appears beside the label.
    button->set_always_show_image(true);
    button->set_halign(Gtk::ALIGN_END);
    button->signal_clicked().connect(std::move(add));
    return button;
}

// The caller escapes the markup beforehand; accessibleName is plain text.
Gtk::Box* recordRow(const std::string& rowName, const std::string& accessibleName, const std::string& markup,
                    std::function<void()> edit, std::function<void()> remove) {
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
    row->set_name(rowName);
    setAccessibleName(*row, accessibleName);
    Gtk::Label* text = cardText(markup);
    text->set_line_wrap_mode(Pango::WRAP_WORD_CHAR); // a long word wraps too, within the card
    row->pack_start(*text, Gtk::PACK_EXPAND_WIDGET);
    Gtk::Button* editButton = makeIconButton("feldora-edit-symbolic", "Bearbeiten");
    editButton->signal_clicked().connect(std::move(edit));
    Gtk::Button* removeButton = makeIconButton("feldora-delete-symbolic", "Löschen");
    removeButton->signal_clicked().connect(std::move(remove));
    row->pack_start(*editButton, Gtk::PACK_SHRINK);
    row->pack_start(*removeButton, Gtk::PACK_SHRINK);
    return row;
}

// All arguments but parent are taken by value, so they survive in the coroutine's frame while the
// question is open. The parent window must stay alive until it is answered.
Task<void> deleteAfterAsking(Gtk::Window& parent, LifetimeWatch owner, std::string question,
                             std::function<Task<void>()> remove) {
    ConfirmOptions options;
    options.title = "Löschen?";
    options.text = std::move(question);
    options.cancelLabel = "Nein";
    options.confirmLabel = "Ja";
    co_await confirmThenDelete(parent, std::move(options), std::move(owner), std::move(remove));
}

SettingsCard::SettingsCard(std::string id, const std::string& iconName, const std::string& title)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), id_(std::move(id)) {
    // The parameter id has been moved from by now, so the member is read.
    set_name("settings-card-" + id_);
    get_style_context()->add_class("card");
    setAccessibleName(*this, title);
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12));
    row->set_border_width(12);
    auto* icon = Gtk::manage(new Gtk::Image());
    icon->set_from_icon_name(iconName, Gtk::ICON_SIZE_LARGE_TOOLBAR);
    row->pack_start(*icon, Gtk::PACK_SHRINK);
    auto* texts = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
    title_.set_markup("<b>" + markupEscaped(title) + "</b>");
    title_.set_xalign(0);
    subtitle_.set_xalign(0);
    subtitle_.get_style_context()->add_class("muted");
    subtitle_.set_name("card-subtitle");
    texts->pack_start(title_, Gtk::PACK_SHRINK);
    texts->pack_start(subtitle_, Gtk::PACK_SHRINK);
    row->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
    row->pack_start(spinner_, Gtk::PACK_SHRINK);
    arrow_.set_text("▾");
    row->pack_start(arrow_, Gtk::PACK_SHRINK);
    header_.add(*row);
    header_.set_tooltip_text(title + " (Klick: auf- und zuklappen, ziehen: verschieben)");
    // An event box is used because a plain Gtk::Box has no window of its own to receive clicks.
    // Returning false passes the event on to other handlers on the header.
    header_.signal_button_release_event().connect([this](GdkEventButton* e) {
        if (e->button == 1) {
            setExpanded(!isExpanded());
        }
        return false;
    });
    pack_start(header_, Gtk::PACK_SHRINK);
    content_.set_border_width(14);
    revealer_.add(content_);
    revealer_.set_reveal_child(false);
    pack_start(revealer_, Gtk::PACK_SHRINK);
    show_all();
    // The order matters: show_all() has just made the spinner visible, so it is hidden first and
    // then shielded from later show_all() calls, such as the one the page makes when it places the
    // cards.
    spinner_.hide();
    spinner_.set_no_show_all(true);
}

// Spinner and arrow share one spot in the header, so exactly one of them is visible after a call.
void SettingsCard::setBusy(bool busy) {
    spinner_.set_visible(busy);
    arrow_.set_visible(!busy);
    if (busy) {
        spinner_.start();
    } else {
        spinner_.stop();
    }
}

void SettingsCard::setExpanded(bool expanded) {
    revealer_.set_reveal_child(expanded);
    arrow_.set_text(expanded ? "▴" : "▾");
}

} // namespace feldora
