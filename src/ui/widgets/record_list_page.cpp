/*
 * Lays out the frame shared by pages that list records, and builds the rows for them. The
 * constructor stacks the title bar over the list and floats the add button above both. A derived
 * page then passes its redraw function to follow(), which runs it at once and again when the store
 * signals a change; redraw can build its rows with recordRow().
 */
#include "ui/widgets/record_list_page.h"

#include "core/constants/window_config.h"
#include "ui/theme/colours.h"
#include "ui/widgets/widgets.h"

#include <glibmm/markup.h>
#include <gtkmm/box.h>
#include <gtkmm/label.h>

namespace feldora {

RecordListPage::RecordListPage(ScreenContext context, const std::string& name, const std::string& emptyText,
                               const std::string& addTooltip, std::function<void()> onAdd)
    : context_(context), body_(emptyText) {
    set_name(name);
    page_.get_style_context()->add_class("page");
    // Names this page instead of popping the top one, so the button closes the right page even
    // when another lies above it.
    header_.setBack([this] { context_.pages.popPage(*this); });
    header_.setTitle(WindowConfig::getTitleForType(std::string(WindowType::settings)));
    page_.pack_start(header_, Gtk::PACK_SHRINK);
    page_.pack_start(body_, Gtk::PACK_EXPAND_WIDGET);
    add(page_);
    Gtk::Button* fab = makeFloatingButton(addTooltip);
    fab->signal_clicked().connect(std::move(onAdd));
    add_overlay(*fab);
    show_all();
}

RecordListPage::~RecordListPage() {
    // The connected function is a plain std::function, which sigc++ cannot track, so without this
    // a store change could call into a destroyed page.
    storeConnection_.disconnect();
}

void RecordListPage::follow(std::function<void()> redraw) {
    // The connection gets a copy of `redraw`; the direct call below fills the page before the
    // first change arrives.
    storeConnection_ = context_.store().signalChanged().connect(redraw);
    redraw();
}

Gtk::Widget* RecordListPage::recordRow(const std::string& title, const std::string& subtitleMarkup,
                                       std::function<void()> onEdit, std::function<void()> onDelete,
                                       bool deletable) {
    // Unlike its children, the row is not put under Gtk::manage here, so its ownership is left to
    // the caller.
    auto* row = new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8);
    row->set_name("record-row");
    setAccessibleName(*row, title);
    row->set_border_width(10);
    auto* texts = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
    auto* name = Gtk::manage(new Gtk::Label());
    // The title is plain text and is escaped here. The subtitle is set as markup unchanged, so
    // callers must escape any record text they put into it.
    name->set_markup("<b>" + Glib::Markup::escape_text(title) + "</b>");
    name->set_xalign(0);
    texts->pack_start(*name, Gtk::PACK_SHRINK);
    auto* subtitle = Gtk::manage(new Gtk::Label());
    subtitle->set_markup(subtitleMarkup);
    subtitle->set_xalign(0);
    subtitle->set_name("record-subtitle");
    subtitle->set_ellipsize(Pango::ELLIPSIZE_END); // one line, however long the text
    texts->pack_start(*subtitle, Gtk::PACK_SHRINK);
    row->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
    Gtk::Button* edit = makeIconButton("feldora-edit-symbolic", "Bearbeiten");
    edit->set_name("record-edit");
    edit->signal_clicked().connect(std::move(onEdit));
    row->pack_start(*edit, Gtk::PACK_SHRINK);
    Gtk::Button* remove = makeIconButton("feldora-delete-symbolic", "Löschen");
    remove->set_name("record-delete");
    remove->get_image()->override_color(toRgba(deletable ? 0xFFE74C3C : 0xFF7F8C8D));
    // An insensitive button emits no clicks, so onDelete can be connected in both cases.
    remove->set_sensitive(deletable);
    remove->signal_clicked().connect(std::move(onDelete));
    row->pack_start(*remove, Gtk::PACK_SHRINK);
    return row;
}

} // namespace feldora
