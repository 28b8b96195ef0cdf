// A stand-alone page of master data (alarm loops, radio channels): the "Einstellungen" title bar
// with a back button, the records as rows (or an empty text), and a floating plus button.
#pragma once

#include "ui/screen_context.h"
#include "ui/widgets/card_list.h"
#include "ui/widgets/page_header.h"

#include <gtkmm/button.h>
#include <gtkmm/overlay.h>

#include <functional>
#include <string>

namespace feldora {

class RecordListPage : public Gtk::Overlay {
protected:
    RecordListPage(ScreenContext context, const std::string& name, const std::string& emptyText,
                   const std::string& addTooltip, std::function<void()> onAdd);
    ~RecordListPage() override;

    // One row: the title, a subtitle (markup), edit and delete buttons. `deletable` false draws the
    // delete button grey and disabled.
    Gtk::Widget* recordRow(const std::string& title, const std::string& subtitleMarkup,
                           std::function<void()> onEdit, std::function<void()> onDelete,
                           bool deletable = true);
    // Redraws on every store change.
    void follow(std::function<void()> redraw);

    ScreenContext context_;
    CardList body_;
    LifetimeToken alive_;

private:
    PageHeader header_;
    Gtk::Box page_{Gtk::ORIENTATION_VERTICAL, 0};
    sigc::connection storeConnection_;
};

} // namespace feldora
