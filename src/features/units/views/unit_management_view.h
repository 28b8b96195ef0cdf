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

private:
    Gtk::Entry& addField(Gtk::Box& row, const std::string& label, bool number);
    struct Field {
        std::string label;
        Gtk::Entry* entry;
        Gtk::Label* problem;
    };
    std::vector<Field> fields_;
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

    ScreenContext context_;
    Gtk::Box page_{Gtk::ORIENTATION_VERTICAL, 0};
    PageHeader header_;
    Gtk::SearchEntry search_;
    CardList body_{"Keine Fahrzeuge angelegt."};
    std::vector<std::string> listed_;
    std::unique_ptr<UnitDialog> dialog_;
    std::optional<Unit> editing_;
    sigc::connection databaseConnection_;
    LifetimeToken alive_;
};

} // namespace feldora
