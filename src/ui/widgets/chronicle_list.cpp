/*
 * Lays out a timeline as child widgets and reuses those on screen when the timeline has only
 * grown. show() picks between appending and rebuilding, entryWidget() builds an entry and place()
 * puts it at the new end. The list last shown and shownFrom_, the index of its oldest entry on
 * screen, carry over between calls, and showOlder() works from these two. Both paths end in
 * placeOlderButton(), since adding entries can leave the button in the wrong spot. showOlder()
 * computes child positions by counting, so an extra child would shift them.
 */
#include "ui/widgets/chronicle_list.h"

#include "ui/widgets/whole_words_label.h"

#include "core/records/text_limits.h"
#include "ui/theme/colours.h"
#include "ui/widgets/widgets.h"

#include <glibmm/markup.h>
#include <gtkmm/image.h>
#include <gtkmm/separator.h>

namespace feldora {

namespace {

// The text is set as plain text, so characters such as < and & appear literally. The managed label
// belongs to the container it is packed into.
Gtk::Label* entryLabel(const std::string& text, const std::string& css) {
    auto* label = Gtk::manage(new Gtk::Label(text));
    label->set_xalign(0);
    if (!css.empty()) {
        addWidgetCss(*label, "label { " + css + " }");
    }
    return label;
}

// True when `now` is `before` with entries added at its end.
bool onlyGrew(const std::vector<TimelineEntry>& before, const std::vector<TimelineEntry>& now) {
    // Equal length is not growth, so an entry edited in place leads to a rebuild.
    if (now.size() <= before.size()) {
        return false;
    }
    // Runs from the last old entry to the first; with an empty `before` the body never runs and
    // added entries count as growth.
    for (size_t i = before.size(); i-- > 0;) {
        if (!(before[i] == now[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

ChronicleList::ChronicleList(ChronicleLook look)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), look_(std::move(look)) {
    set_name("chronicle-list");
    older_.set_name("chronicle-older");
    older_.set_relief(Gtk::RELIEF_NONE);
    older_.set_margin_start(look_.sideMargin);
    older_.set_margin_end(look_.sideMargin);
    // Keeps a show_all() on a parent from revealing the button; placeOlderButton() alone decides
    // its visibility.
    older_.set_no_show_all(true);
    older_.signal_clicked().connect([this] { showOlder(); });
    pack_start(older_, Gtk::PACK_SHRINK);
}

Gtk::Widget* ChronicleList::entryWidget(const TimelineEntry& entry) {
    auto* texts = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
    Gtk::Label* message = nullptr;
    const std::string text = shownText(entry.message(), kMaxReportChars);
    if (look_.wholeWords) {
        message = Gtk::manage(new WholeWordsLabel(text));
        message->set_max_width_chars(1); // its width comes from the column
        message->set_xalign(0);
        if (!look_.messageCss.empty()) {
            addWidgetCss(*message, "label { " + look_.messageCss + " }");
        }
    } else {
        message = entryLabel(text, look_.messageCss);
        message->set_line_wrap(true);
        message->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    }
    Gtk::Label* time = entryLabel(entry.timestamp().format(look_.timeFormat), look_.timeCss);
    if (look_.timeCss.empty()) {
        time->get_style_context()->add_class("muted");
    }
    texts->pack_start(look_.timeAbove ? *time : *message, Gtk::PACK_SHRINK);
    texts->pack_start(look_.timeAbove ? *message : *time, Gtk::PACK_SHRINK);
    Gtk::Box* outer = texts;
    if (look_.historyIcon) {
        outer = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
        auto* icon = Gtk::manage(new Gtk::Image());
        icon->set_from_icon_name("feldora-history-symbolic", Gtk::ICON_SIZE_BUTTON);
        icon->set_valign(Gtk::ALIGN_START);
        outer->pack_start(*icon, Gtk::PACK_SHRINK);
        outer->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
    }
    outer->set_name("chronicle-entry");
    // The margins sit on the entry, not on the box around it, so a separator below still spans the
    // full width.
    outer->set_margin_start(look_.sideMargin);
    outer->set_margin_end(look_.sideMargin);
    outer->set_margin_top(6);
    outer->set_margin_bottom(6);
    if (!look_.separators) {
        return outer;
    }
    auto* withLine = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0));
    withLine->pack_start(*outer, Gtk::PACK_SHRINK);
    withLine->pack_start(*Gtk::manage(new Gtk::Separator()), Gtk::PACK_SHRINK);
    return withLine;
}

void ChronicleList::place(Gtk::Widget& widget) {
    pack_start(widget, Gtk::PACK_SHRINK);
    // Entries arrive oldest first, so moving each to the top leaves the newest there: 7, 8, 9 end
    // up as 9, 8, 7.
    if (look_.newestFirst) {
        reorder_child(widget, 0);
    }
    widget.show_all();
}

void ChronicleList::placeOlderButton() {
    // The button stands at the old end: on top of a list that reads downwards, at the bottom of
    // one with the newest entry first.
    reorder_child(older_, look_.newestFirst ? -1 : 0);
    older_.set_label("Ältere Einträge anzeigen (" + std::to_string(shownFrom_) + ")");
    older_.set_visible(shownFrom_ > 0);
}

void ChronicleList::show(const Incident& incident) {
    const TimelineList& now = incident.timelineList();
    if (shown_ && shown_ == now) {
        return;
    }
    const std::vector<TimelineEntry>& entries = incident.timeline();
    size_t from = 0;
    // While the empty text is on screen, growth must take the rebuild branch, which removes that
    // text.
    if (shown_ && !showsEmpty_ && onlyGrew(*shown_, entries)) {
        from = shown_->size();
    } else {
        for (Gtk::Widget* child : get_children()) {
            // The button is a member and stays through a rebuild.
            if (child != &older_) {
                remove(*child);
                delete child;
            }
        }
        showsEmpty_ = false;
        // With 250 entries this gives 150, so 150 to 249 are built; the size test keeps the
        // unsigned subtraction from wrapping. Older pages opened before a rebuild are folded away
        // again.
        shownFrom_ = entries.size() > kPage ? entries.size() - kPage : 0;
        from = shownFrom_;
    }
    // Set only after onlyGrew() has compared against the previous list.
    shown_ = now;
    if (entries.empty() && !look_.emptyMarkup.empty()) {
        auto* none = Gtk::manage(new Gtk::Label());
        none->set_markup(look_.emptyMarkup);
        none->set_name("no-entries");
        none->set_xalign(0);
        place(*none);
        showsEmpty_ = true;
    }
    for (size_t i = from; i < entries.size(); ++i) {
        place(*entryWidget(entries[i]));
    }
    placeOlderButton();
}

void ChronicleList::showOlder() {
    if (!shown_ || shownFrom_ == 0) {
        return;
    }
    const std::vector<TimelineEntry>& entries = *shown_;
    const size_t until = shownFrom_;
    shownFrom_ = until > kPage ? until - kPage : 0;
    // Entries already shown, and where the older ones go in the list of children.
    const int shownCount = int(entries.size() - until);
    for (size_t i = until; i-- > shownFrom_;) {
        Gtk::Widget* entry = entryWidget(entries[i]);
        pack_start(*entry, Gtk::PACK_SHRINK);
        // Reading downwards: after the button, before the entries shown (older ones first).
        // Newest first: after the entries shown, each older one below the one before.
        const int at = look_.newestFirst ? shownCount + int(until - 1 - i) : 1;
        // With 250 entries and 150 hidden, newest first puts entry 149 at 100, 148 at 101 and 50
        // at 199; the button is then moved back to the end.
        reorder_child(*entry, at);
        entry->show_all();
    }
    placeOlderButton();
}

} // namespace feldora
