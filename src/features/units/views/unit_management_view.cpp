/*
 * Shows the vehicles as a searchable, sorted list of cards and edits one vehicle at a time in a
 * modal dialog. Typing in the search field and changes of the database both lead to a complete
 * rebuild of the list from the cached units. The dialog holds text and messages but stores
 * nothing: the view checks the input, turns it into a unit and writes it through the store. The
 * writes are detached coroutines, so they can finish after the dialog was replaced or the view was
 * closed, and they carry a lifetime watch for that. The crew code takes its own path, stored as a
 * setting under a key made from the vehicle's id.
 */
#include "features/units/views/unit_management_view.h"
#include "ui/theme/app_themes.h"
#include "ui/widgets/shortcuts.h"

#include "core/remote/screen_access.h"
#include "core/rules/incident_rules.h"
#include "platform/util/text.h"
#include "platform/util/uuid.h"

#include <glibmm/main.h>
#include <glibmm/markup.h>
#include <gtkmm/button.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/image.h>
#include <gtkmm/separator.h>

#include <algorithm>

namespace feldora {

// Builds the form from top to bottom and fills it when a vehicle is given; for a new one the
// fields stay empty. The crew row is created without a code, so the caller has to call
// showCrewCode() after construction to fill or hide it.
UnitDialog::UnitDialog(Gtk::Window& parent, const std::optional<Unit>& unit)
    : Gtk::Dialog(unit ? "Fahrzeug bearbeiten" : "Neues Fahrzeug anlegen", parent, true) {
    set_name("unit-dialog");
    AppThemes::follow(*this, parent);
    set_default_size(440, -1);
    auto* area = get_content_area();
    addDialogHeading(*this);
    area->set_spacing(10);
    area->set_border_width(16);
    auto row = [&](int spacing = 12) {
        auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, spacing));
        area->pack_start(*box, Gtk::PACK_SHRINK);
        return box;
    };
    auto divider = [&] {
        area->pack_start(*Gtk::manage(new Gtk::Separator()), Gtk::PACK_SHRINK);
    };
    // The caption is also the key by which field(), problem() and input() find the entry. Changing
    // a caption here means changing it there and in the labels unitFormProblems() reports, or the
    // lookup throws.
    addField(*row(), "Funkrufname", false);
    addField(*row(), "Fahrzeugtyp", false);
    divider();
    Gtk::Box* strength = row();
    addField(*strength, "Gesamt", true);
    addField(*strength, "davon AGT", true);
    divider();
    Gtk::Box* position = row();
    addField(*position, "Latitude", true);
    addField(*position, "Longitude", true);
    divider();
    addField(*row(), "Pager-Schleife (RIC)", true);
    divider();
    crewLabel_.set_name("crew-code");
    crewLabel_.set_xalign(0);
    crewLabel_.set_selectable(true);
    crewLabel_.set_line_wrap(true);
    crewRow_.pack_start(crewLabel_, Gtk::PACK_EXPAND_WIDGET);
    auto* renew = Gtk::manage(new Gtk::Button("Code erneuern"));
    renew->set_name("renew-crew-code");
    renew->set_tooltip_text("Ein neuer Crew-Code beendet die offenen Statusseiten dieses Fahrzeugs");
    setAccessibleName(*renew, "Crew-Code erneuern");
    renew->signal_clicked().connect([this] { renewCrewCode_.emit(); });
    crewRow_.pack_start(*renew, Gtk::PACK_SHRINK);
    area->pack_start(crewRow_, Gtk::PACK_SHRINK);
    crewProblem_.set_name("crew-code-problem");
    crewProblem_.get_style_context()->add_class("error-text");
    crewProblem_.set_xalign(0);
    crewProblem_.set_line_wrap(true);
    // Without this, the show_all() at the end of the constructor would reveal the message line
    // while it is still empty.
    crewProblem_.set_no_show_all(true);
    area->pack_start(crewProblem_, Gtk::PACK_SHRINK);
    if (unit) {
        UnitFormInput in = formFromUnit(*unit);
        field("Funkrufname").set_text(in.callsign);
        field("Fahrzeugtyp").set_text(in.vehicleType);
        field("Gesamt").set_text(in.total);
        field("davon AGT").set_text(in.agt);
        field("Latitude").set_text(in.latitude);
        field("Longitude").set_text(in.longitude);
        field("Pager-Schleife (RIC)").set_text(in.pagerLoop);
    }
    Gtk::Button* cancel = add_button("Abbrechen", Gtk::RESPONSE_CANCEL);
    cancel->get_style_context()->add_class("cancel");
    cancel->set_relief(Gtk::RELIEF_NONE);
    Gtk::Button* save = add_button("Speichern", Gtk::RESPONSE_OK);
    save->get_style_context()->add_class("raised-primary");
    // Enter in any field saves, as Ctrl+Enter does anywhere; the call sign can be typed at once.
    confirmWithKeys(*this, *save, Gtk::RESPONSE_OK);
    // A click beside the dialog answers like "Abbrechen", so what was typed is dropped.
    closeOnClickOutside(*this, Gtk::RESPONSE_CANCEL);
    show_all();
    field("Funkrufname").grab_focus();
}

// Puts caption, entry and a hidden message line into one column and records entry and message
// under the caption. The widgets are managed by their containers; fields_ keeps plain pointers
// that are valid as long as the dialog's content is.
Gtk::Entry& UnitDialog::addField(Gtk::Box& row, const std::string& label, bool number) {
    auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4));
    column->pack_start(*makeLabel(label, {"muted"}), Gtk::PACK_SHRINK);
    auto* entry = Gtk::manage(new Gtk::Entry());
    if (number) {
        entry->set_input_purpose(Gtk::INPUT_PURPOSE_NUMBER); // a hint only
    }
    // Passes Enter on to the dialog's default button.
    entry->set_activates_default(true);
    setAccessibleName(*entry, label);
    column->pack_start(*entry, Gtk::PACK_SHRINK);
    auto* problem = makeLabel("", {"error-text"});
    problem->set_line_wrap(true);
    problem->set_no_show_all(true);
    column->pack_start(*problem, Gtk::PACK_SHRINK);
    // A message goes once the field is changed.
    entry->signal_changed().connect([problem] { problem->hide(); });
    row.pack_start(*column, Gtk::PACK_EXPAND_WIDGET);
    fields_.push_back({label, entry, problem});
    return *entry;
}

// Compares captions exactly and throws std::out_of_range for an unknown one, so a mistyped caption
// shows up at once instead of yielding a null entry.
Gtk::Entry& UnitDialog::field(const std::string& label) {
    for (Field& f : fields_) {
        if (f.label == label) {
            return *f.entry;
        }
    }
    throw std::out_of_range("Feld " + label);
}

Gtk::Label& UnitDialog::problem(const std::string& label) {
    for (Field& f : fields_) {
        if (f.label == label) {
            return *f.problem;
        }
    }
    throw std::out_of_range("Feld " + label);
}

// Hides the messages of the previous attempt first, so a corrected field doesn't keep its old one.
// If two problems name the same field, the later text replaces the earlier. The focus goes to the
// first problem in the list, which need not be the topmost field.
bool UnitDialog::showProblems(const std::vector<std::pair<std::string, std::string>>& problems) {
    for (Field& f : fields_) {
        f.problem->hide();
    }
    for (const auto& [label, message] : problems) {
        problem(label).set_text(message);
        problem(label).show();
    }
    if (!problems.empty()) {
        field(problems.front().first).grab_focus();
    }
    return problems.empty();
}

void UnitDialog::showCrewCodeProblem(const std::string& text) {
    crewProblem_.set_text(text);
    crewProblem_.show();
}

void UnitDialog::showCrewCode(const std::optional<std::string>& code) {
    crewProblem_.hide();
    // With no code this becomes empty, which saveFromDialog() reads as "nothing to store".
    crewCode_ = code.value_or("");
    if (!code) {
        crewRow_.hide();
        return;
    }
    const std::string text = "Crew-Code (Statusseite im Browser): " + *code;
    // The code is escaped because it is placed inside markup; the accessible name below takes the
    // plain text.
    crewLabel_.set_markup("Crew-Code (Statusseite im Browser): <b><tt>" + Glib::Markup::escape_text(*code) +
                          "</tt></b>");
    setAccessibleName(crewLabel_, text);
    crewRow_.show();
}

// The values are positional, so their order must match the members of UnitFormInput. The
// const_cast is needed because field() is not const; the entries are only read here.
UnitFormInput UnitDialog::input() const {
    auto text = [&](const char* label) {
        return std::string(const_cast<UnitDialog*>(this)->field(label).get_text());
    };
    return UnitFormInput{text("Funkrufname"),         text("Fahrzeugtyp"), text("Gesamt"),
                         text("davon AGT"),           text("Latitude"),    text("Longitude"),
                         text("Pager-Schleife (RIC)")};
}

UnitManagementView::UnitManagementView(ScreenContext context) : context_(context) {
    set_name("unit-management");
    page_.get_style_context()->add_class("page");
    header_.setBack([this] { context_.pages.popPage(*this); });
    search_.set_placeholder_text("Suche nach Funkrufname oder Typ...");
    setAccessibleName(search_, "Suche nach Funkrufname oder Typ");
    search_.signal_changed().connect([this] { redraw(); });
    header_.setCentre(search_);
    page_.pack_start(header_, Gtk::PACK_SHRINK);
    page_.pack_start(body_, Gtk::PACK_EXPAND_WIDGET);
    add(page_);
    Gtk::Button* fab = makeFloatingButton("Neues Fahrzeug anlegen");
    fab->signal_clicked().connect([this] { openUnitDialog(std::nullopt); });
    add_overlay(*fab);
    databaseConnection_ = context_.database().onDataChanged().connect([this] { redraw(); });
    show_all();
    redraw();
}

UnitManagementView::~UnitManagementView() {
    // The handler captures this view, and a lambda is not disconnected by itself when the view
    // goes. Without this line a later data change would call redraw() on a destroyed object.
    databaseConnection_.disconnect();
}

std::vector<std::string> UnitManagementView::listedCallsigns() const {
    return listed_;
}

// Filters a copy of the cached units, sorts it and builds new rows. Case is ignored: typing "lf"
// keeps a vehicle of type "LF 20", because "lf 20" contains it, whatever its call sign is. An
// empty search keeps every unit.
void UnitManagementView::redraw() {
    std::vector<Unit> units = context_.database().getAllUnits();
    const std::string needle = lowerCase(search_.get_text());
    if (!needle.empty()) {
        std::erase_if(units, [&](const Unit& u) {
            return lowerCase(u.callsign()).find(needle) == std::string::npos &&
                   lowerCase(u.vehicleType()).find(needle) == std::string::npos;
        });
    }
    // Call signs that differ only in case compare equal; the stable sort leaves them in the order
    // getAllUnits() gave.
    std::stable_sort(units.begin(), units.end(), [](const Unit& a, const Unit& b) {
        return lowerCase(a.callsign()) < lowerCase(b.callsign());
    });
    body_.clear();
    listed_.clear();
    for (const Unit& unit : units) {
        auto* row = new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 14);
        row->set_name("unit-row");
        row->get_style_context()->add_class("card");
        row->set_margin_start(12);
        row->set_margin_end(12);
        row->set_margin_top(4);
        row->set_margin_bottom(4);
        auto* icon = Gtk::manage(new Gtk::Image());
        icon->set_from_icon_name("feldora-fire-engine-symbolic", Gtk::ICON_SIZE_LARGE_TOOLBAR);
        row->pack_start(*icon, Gtk::PACK_SHRINK);
        auto* texts = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
        auto* title = Gtk::manage(new Gtk::Label());
        // A call sign is free text: an unescaped "&" or "<" would make the markup invalid.
        title->set_markup("<b>" + Glib::Markup::escape_text(unit.callsign()) + "</b>");
        title->set_xalign(0);
        texts->pack_start(*title, Gtk::PACK_SHRINK);
        auto* subtitle =
            makeLabel(unit.vehicleType() + " | Stärke: " + unit.strength().formatted(), {"muted"});
        subtitle->set_name("unit-subtitle");
        texts->pack_start(*subtitle, Gtk::PACK_SHRINK);
        row->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
        Gtk::Button* edit = makeIconButton("document-edit-symbolic", "Fahrzeug bearbeiten");
        // The unit is captured by value, since the vector it comes from ends with redraw() while
        // the button stays.
        edit->signal_clicked().connect([this, unit] { openUnitDialog(unit); });
        row->pack_start(*edit, Gtk::PACK_SHRINK);
        // A vehicle bound to an incident keeps its delete button, but greyed out and with the
        // reason as its text.
        bool free = !unit.assignedIncidentId();
        Gtk::Button* del = makeIconButton(
            "user-trash-symbolic", free ? "Fahrzeug löschen" : "Fahrzeug ist einem Einsatz zugewiesen");
        del->set_sensitive(free);
        del->get_image()->override_color(Gdk::RGBA(free ? "#E74C3C" : "#7F8C8D"));
        del->signal_clicked().connect([this, unit] { confirmDelete(unit).detach(); });
        row->pack_start(*del, Gtk::PACK_SHRINK);
        setAccessibleName(*row, unit.callsign());
        body_.append(row);
        listed_.push_back(unit.callsign());
    }
    body_.finish();
}

// Sets editing_ and newUnitId_ for the dialog about to open; the save coroutines read them later
// to tell an existing vehicle from a new one. The new id is drawn once per dialog, so saving again
// after a failed code write addresses the same vehicle. Assigning dialog_ destroys the previous
// dialog, which until then was merely hidden.
void UnitManagementView::openUnitDialog(const std::optional<Unit>& unit) {
    editing_ = unit;
    newUnitId_ = unit ? std::string() : newUuidV4();
    dialog_ = std::make_unique<UnitDialog>(context_.window, unit);
    // The codes are in this computer's database only: a screen on another computer shows none.
    if (context_.database().isOpen()) {
        const std::string unitId = unit ? unit->id() : newUnitId_;
        // A missing setting and one stored as empty both count as "no code".
        const std::string stored = context_.database().getSetting(remote::crewCodeKey(unitId)).value_or("");
        // A vehicle without a code gets one when it is first shown; a new one with its first save.
        const std::string code = stored.empty() ? remote::newAccessCode() : stored;
        dialog_->showCrewCode(code);
        // For an existing vehicle the fresh code is stored on opening, so it remains even if the
        // dialog is cancelled.
        if (unit && stored.empty()) {
            saveCrewCode(unitId, code).detach();
        }
        dialog_->signalRenewCrewCode().connect([this, unitId] {
            const std::string code = remote::newAccessCode();
            // For an existing vehicle the new code appears once it is stored, so a failed write
            // leaves the previous one on display.
            if (editing_) {
                saveCrewCode(unitId, code).detach();
            } else {
                dialog_->showCrewCode(code); // stored with the new vehicle
            }
        });
    } else {
        dialog_->showCrewCode(std::nullopt);
    }
    dialog_->signal_response().connect([this](int response) {
        if (response == Gtk::RESPONSE_OK) {
            saveFromDialog().detach();
        } else {
            // Every answer but "Speichern" ends here. The dialog object stays in dialog_ until the
            // next one is opened.
            dialog_->hide();
        }
    });
}

// Checks the input, stores the vehicle, then its crew code if it is new, and hides the dialog at
// the end. The vehicle goes first, so a failed code write leaves a vehicle without a code, not a
// code without a vehicle.
Task<void> UnitManagementView::saveFromDialog() {
    auto watch = alive_.watch();
    if (!dialog_->showProblems(unitFormProblems(dialog_->input()))) {
        co_return; // the dialog stays open with what was typed
    }
    Unit unit = unitFromForm(dialog_->input(), editing_, newUnitId_.empty() ? newUuidV4() : newUnitId_);
    // Copied before the first co_await, as the dialog may be gone afterwards. It is empty for an
    // existing vehicle, whose code saveCrewCode() stores separately.
    const std::string crewCode = editing_ ? std::string() : dialog_->crewCode();
    // Only the vehicle's own columns are written: status, time and binding stay as stored, so an
    // older cache here cannot undo a status change made meanwhile in another window.
    co_await context_.store().saveUnitMasterData(unit);
    if (!crewCode.empty()) {
        try {
            co_await context_.store().saveSetting(remote::crewCodeKey(unit.id()), crewCode);
        } catch (const std::exception& e) {
            // The vehicle is stored; the dialog stays with what was typed, and saving again
            // stores the same vehicle with its code.
            if (watch && dialog_) {
                dialog_->showCrewCodeProblem("Der Crew-Code kann nicht gespeichert werden: " +
                                             std::string(e.what()));
            }
            co_return;
        }
    }
    if (watch && dialog_) {
        dialog_->hide();
    }
}

// Takes both strings by value: the coroutine is detached and outlives the locals of its caller.
Task<void> UnitManagementView::saveCrewCode(std::string unitId, std::string code) {
    auto watch = alive_.watch();
    try {
        // The master ends the open pages that used the old code.
        co_await context_.store().saveSetting(remote::crewCodeKey(unitId), code);
    } catch (const std::exception& e) {
        if (watch && dialog_) {
            dialog_->showCrewCodeProblem("Der neue Crew-Code kann nicht gespeichert werden: " +
                                         std::string(e.what()));
        }
        co_return;
    }
    // While the code was being stored the dialog may have been opened for another vehicle. If the
    // code of vehicle A arrives while B is being edited, the ids differ and B's dialog keeps its
    // own code.
    if (watch && dialog_ && editing_ && editing_->id() == unitId) {
        dialog_->showCrewCode(code);
    }
}

// Holds its own copy of the unit, because the list may be rebuilt, and the row with it, while the
// question is open.
Task<void> UnitManagementView::confirmDelete(Unit unit) {
    auto watch = alive_.watch();
    ConfirmOptions options;
    options.title = "Fahrzeug löschen?";
    options.text = "Soll das Fahrzeug '" + unit.callsign() + "' wirklich gelöscht werden?";
    options.confirmLabel = "Löschen";
    options.clickOutsideSaysNo = true;
    bool yes = co_await confirmDialog(context_.window, options);
    // If the view was closed before the answer came, nothing is deleted, even on a yes.
    if (watch && yes) {
        co_await context_.store().deleteUnit(unit.id());
    }
}

} // namespace feldora
