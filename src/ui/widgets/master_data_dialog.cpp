/*
 * Builds a modal form from the options it is given, leaving out the remarks and vehicle parts when
 * their options are not set. The constructor does all the work: it fills the fields, wires the
 * handlers and shows the widgets. Edits stay in the entries and in ticked_ until the OK response,
 * which checks the name and emits them as one result. Any other response only hides the dialog.
 * After emitting, the dialog does not hide itself, so closing is left to whoever receives the
 * signal.
 */
#include "ui/widgets/master_data_dialog.h"
#include "ui/widgets/shortcuts.h"

#include "core/records/text_limits.h"
#include "core/rules/master_data_rules.h"
#include "platform/util/text.h"
#include "ui/theme/app_themes.h"
#include "ui/theme/colours.h"
#include "ui/widgets/widgets.h"

#include <glibmm/markup.h>
#include <gtkmm/box.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/separator.h>

namespace feldora {

// The title is read for the base class before the options are moved. ticked_ copies from options_,
// not from the emptied parameter, which relies on options_ being declared before ticked_.
MasterDataDialog::MasterDataDialog(Gtk::Window& parent, Options options)
    : Gtk::Dialog(options.title, parent, true), options_(std::move(options)), ticked_(options_.ticked) {
    set_name("master-data-dialog");
    AppThemes::follow(*this, parent);
    set_default_size(420, -1);
    auto* area = get_content_area();
    addDialogHeading(*this);
    area->set_spacing(8);
    area->set_border_width(16);
    area->pack_start(*makeLabel(options_.nameLabel, {"muted"}), Gtk::PACK_SHRINK);
    name_.set_text(options_.name);
    name_.set_activates_default(true); // Enter saves
    setAccessibleName(name_, options_.nameLabel);
    hideWhenFilled(name_, nameCheck_);
    area->pack_start(name_, Gtk::PACK_SHRINK);
    nameCheck_.set_text("Der Name darf nicht leer sein.");
    nameCheck_.set_name("name-check");
    nameCheck_.set_xalign(0);
    // Keeps show_all at the end of the constructor from revealing the message before a blank name
    // was refused.
    nameCheck_.set_no_show_all(true);
    addWidgetCss(nameCheck_, "label { color: #E53935; font-size: 11px; }");
    area->pack_start(nameCheck_, Gtk::PACK_SHRINK);
    if (options_.remarksLabel) {
        area->pack_start(*makeLabel(*options_.remarksLabel, {"muted"}), Gtk::PACK_SHRINK);
        // Longer remarks from a file show cut; saved untouched they stay whole (see the response).
        capLength(remarks_, kMaxRemarksChars);
        remarks_.set_text(shownText(options_.remarks, kMaxRemarksChars));
        remarks_.set_activates_default(true);
        setAccessibleName(remarks_, *options_.remarksLabel);
        area->pack_start(remarks_, Gtk::PACK_SHRINK);
        area->pack_start(*lengthHintLabel(remarks_, kMaxRemarksChars), Gtk::PACK_SHRINK);
    }
    // An unset list leaves this part out; a set but empty one still gets the heading.
    if (options_.units) {
        auto* heading = Gtk::manage(new Gtk::Label());
        heading->set_markup("<b>Zugeordnete Fahrzeuge:</b>");
        heading->set_xalign(0);
        area->pack_start(*heading, Gtk::PACK_SHRINK);
        area->pack_start(*Gtk::manage(new Gtk::Separator()), Gtk::PACK_SHRINK);
        auto* list = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
        // The text for an empty list depends on the name check too; without the check the box
        // stays blank.
        if (options_.units->empty() && options_.checkName) {
            auto* none = Gtk::manage(new Gtk::Label());
            none->set_markup("<i>Keine Fahrzeuge vorhanden.</i>");
            none->set_name("empty-text");
            none->set_xalign(0);
            list->pack_start(*none, Gtk::PACK_SHRINK);
        }
        for (const Unit& u : *options_.units) {
            auto* check = Gtk::manage(new Gtk::CheckButton());
            setAccessibleName(*check, u.callsign());
            auto* label = Gtk::manage(new Gtk::Label());
            // The call sign goes into markup, so a character such as & or < has to be escaped or
            // the label would not parse.
            const std::string title = "<b>" + Glib::Markup::escape_text(u.callsign()) + "</b>";
            label->set_markup(options_.subtitles
                                  ? title + "\n" + std::string(Glib::Markup::escape_text(u.vehicleType()))
                                  : title);
            label->set_xalign(0);
            check->add(*label);
            // Set before the handler is connected, so the initial ticks do not run tickUnit and
            // ticked_ keeps its starting order.
            check->set_active(std::find(ticked_.begin(), ticked_.end(), u.id()) != ticked_.end());
            check->signal_toggled().connect(
                [this, check, id = u.id()] { tickUnit(ticked_, id, check->get_active()); });
            list->pack_start(*check, Gtk::PACK_SHRINK);
        }
        auto* scroller = Gtk::manage(new Gtk::ScrolledWindow());
        // Never scrolls sideways. The list takes its natural height up to 320 pixels and scrolls
        // beyond that.
        scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
        scroller->set_max_content_height(320);
        scroller->set_propagate_natural_height(true);
        scroller->set_size_request(400, -1);
        scroller->add(*list);
        area->pack_start(*scroller, Gtk::PACK_EXPAND_WIDGET);
    }
    Gtk::Button* cancel = add_button("Abbrechen", Gtk::RESPONSE_CANCEL);
    cancel->get_style_context()->add_class("cancel");
    cancel->set_relief(Gtk::RELIEF_NONE);
    Gtk::Button* save = add_button("Speichern", Gtk::RESPONSE_OK);
    save->get_style_context()->add_class("raised-primary");
    confirmWithKeys(*this, *save, Gtk::RESPONSE_OK);
    closeOnClickOutside(*this, Gtk::RESPONSE_CANCEL);
    // Closing the window also arrives here as a response other than OK, so it discards the edits
    // just as cancelling does.
    signal_response().connect([this](int response) {
        if (response != Gtk::RESPONSE_OK) {
            hide();
            return;
        }
        // Trimming serves the check alone: a name of spaces is refused, but "Nord " is reported
        // with its space.
        if (options_.checkName && trimmed(name_.get_text()).empty()) {
            nameCheck_.show();
            return; // stays open, nothing stored
        }
        // savedText gets the original remarks beside the field's text, since the field may hold
        // only a cut version of them.
        save_.emit(Result{name_.get_text(),
                          savedText(options_.remarks, remarks_.get_text(), kMaxRemarksChars), ticked_});
    });
    show_all();
    // The first field has the focus, so the name can be typed at once.
    name_.grab_focus();
}

} // namespace feldora
