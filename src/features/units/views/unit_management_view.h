// The vehicle fleet: a searchable list from this window's database caches, the vehicle dialog and
// deleting free vehicles. Writes go straight to this window's database connection.
#pragma once

#include "core/rules/unit_form.h"
#include "ui/screen_context.h"
#include "ui/widgets/card_list.h"
#include "ui/widgets/page_header.h"
#include "ui/widgets/widgets.h"

#include <gtkmm/dialog.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/searchentry.h>
#include <gtkmm/stack.h>

namespace feldora {

// The dialog for a new or an existing vehicle.
class UnitDialog : public Gtk::Dialog {
public:
    UnitDialog(Gtk::Window& parent, const std::optional<Unit>& unit);
    UnitFormInput input() const;
    Gtk::Entry& field(const std::string& label);
    // The message under a field (hidden when there is none).
    Gtk::Label& problem(const std::string& label);
    // Shows each problem under its field; true when there is none. What was typed stays.
    bool showProblems(const std::vector<std::pair<std::string, std::string>>& problems);
    // The vehicle's crew code (opens its status page in a browser); none: not shown here (a screen
    // on another computer is not told the codes).
    void showCrewCode(const std::optional<std::string>& code);
    const std::string& crewCode() const { return crewCode_; }
    // Why the crew code shown could not be stored.
    void showCrewCodeProblem(const std::string& text);
    // "Code erneuern" was pressed.
    sigc::signal<void()>& signalRenewCrewCode() { return renewCrewCode_; }

private:
    Gtk::Entry& addField(Gtk::Box& row, const std::string& label, bool number);
    struct Field {
        std::string label;
        Gtk::Entry* entry;
        Gtk::Label* problem;
    };
    std::vector<Field> fields_;
    Gtk::Box crewRow_{Gtk::ORIENTATION_HORIZONTAL, 10};
    Gtk::Label crewLabel_;
    Gtk::Label crewProblem_;
    std::string crewCode_;
    sigc::signal<void()> renewCrewCode_;
};

class UnitManagementView : public Gtk::Overlay {
public:
    explicit UnitManagementView(ScreenContext context);
    ~UnitManagementView() override;

    Gtk::SearchEntry& searchField() { return search_; }
    std::vector<std::string> listedCallsigns() const;
    UnitDialog* openDialog() const { return dialog_.get(); }
    // Opens the dialog for a new unit (nullopt) or an existing one.
    void openUnitDialog(const std::optional<Unit>& unit);

private:
    void redraw();
    Task<void> saveFromDialog();
    Task<void> confirmDelete(Unit unit);
    // Stores a new crew code for the vehicle `unitId` and shows it in the open dialog.
    Task<void> saveCrewCode(std::string unitId, std::string code);

    ScreenContext context_;
    Gtk::Box page_{Gtk::ORIENTATION_VERTICAL, 0};
    PageHeader header_;
    Gtk::SearchEntry search_;
    CardList body_{"Keine Fahrzeuge angelegt."};
    std::vector<std::string> listed_;
    std::unique_ptr<UnitDialog> dialog_;
    std::optional<Unit> editing_;
    std::string newUnitId_; // the id a new vehicle is saved with
    sigc::connection databaseConnection_;
    LifetimeToken alive_;
};

} // namespace feldora
