#include "ui/widgets/card_list.h"

#include <glibmm/main.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <unordered_set>

namespace feldora {

namespace {

// Whether the event being handled now is one of the pointer's (a double click activates a row).
bool causedByPointer() {
    GdkEvent* event = gtk_get_current_event();
    if (!event) {
        return false;
    }
    const GdkEventType type = event->type;
    gdk_event_free(event);
    return type == GDK_BUTTON_PRESS || type == GDK_2BUTTON_PRESS || type == GDK_3BUTTON_PRESS ||
           type == GDK_BUTTON_RELEASE || type == GDK_TOUCH_BEGIN || type == GDK_TOUCH_END;
}

} // namespace

CardList::CardList(const std::string& emptyText) {
    list_.set_selection_mode(Gtk::SELECTION_NONE);
    // Activation is the keyboard's (Enter on the card with the focus). A pointer acts through the
    // card's own tap and its buttons; letting a click activate the row too would act twice.
    list_.set_activate_on_single_click(false);
    list_.signal_row_activated().connect([this](Gtk::ListBoxRow* row) {
        if (row && row->get_index() >= 0 && !causedByPointer()) {
            activated_.emit(size_t(row->get_index()));
        }
    });
    scroller_.add(list_);
    scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroller_.set_name("card-scroller");
    scroller_.get_vadjustment()->signal_value_changed().connect([this] { onScrolled(); });
    scroller_.get_vadjustment()->signal_changed().connect([this] { onScrolled(); });
    empty_.set_text(emptyText);
    empty_.set_name("empty-text");
    empty_.get_style_context()->add_class("muted");
    add(scroller_, "list");
    add(empty_, "empty");
}

CardList::~CardList() {
    more_.disconnect();
    // The rows leave the list before they go.
    for (Card* card : shown_) {
        list_.remove(*card->row);
    }
    shown_.clear();
}

void CardList::clear() {
    for (Card* card : shown_) {
        list_.remove(*card->row);
    }
    shown_.clear();
    byKey_.clear();
    count_ = 0;
    keyOf_ = nullptr;
    // The rows are the list's own (it wraps each card in one); the cards are ours.
    for (Gtk::Widget* row : list_.get_children()) {
        list_.remove(*row);
    }
    cards_.clear();
}

void CardList::append(Gtk::Widget* card) {
    cards_.emplace_back(card);
    list_.append(*card);
}

void CardList::finish() {
    list_.show_all();
    set_visible_child(cards_.empty() ? static_cast<Gtk::Widget&>(empty_) : scroller_);
}

CardList::Card& CardList::cardFor(size_t index) {
    std::string key = keyOf_(index);
    auto it = byKey_.find(key);
    if (it != byKey_.end()) {
        return it->second;
    }
    Card card;
    card.content.reset(make_(index));
    card.row = std::make_unique<Gtk::ListBoxRow>();
    card.row->add(*card.content);
    card.row->show_all();
    return byKey_.emplace(std::move(key), std::move(card)).first->second;
}

void CardList::show(size_t count, KeyFactory keyOf, CardFactory make) {
    count_ = count;
    keyOf_ = std::move(keyOf);
    make_ = std::move(make);
    // As many cards as were in view before (the reader's place is kept), at least a page.
    const size_t built = std::min(count_, std::max(kPage, shown_.size()));
    std::vector<Card*> wanted;
    wanted.reserve(built);
    for (size_t i = 0; i < built; ++i) {
        wanted.push_back(&cardFor(i));
    }
    placeRows(wanted);
    // Cards no key asks for any more go.
    std::unordered_set<const Card*> kept(wanted.begin(), wanted.end());
    for (auto it = byKey_.begin(); it != byKey_.end();) {
        it = kept.count(&it->second) ? std::next(it) : byKey_.erase(it);
    }
    set_visible_child(count_ == 0 ? static_cast<Gtk::Widget&>(empty_) : scroller_);
}

void CardList::placeRows(const std::vector<Card*>& wanted) {
    // The rows that stay where they are stay untouched; from the first difference on, the list is
    // laid again (moving a row is removing and inserting it).
    size_t same = 0;
    while (same < wanted.size() && same < shown_.size() && wanted[same] == shown_[same]) {
        ++same;
    }
    // One card replaced in place (the common change): swap just that row.
    if (wanted.size() == shown_.size() && same < wanted.size()) {
        size_t differ = 0;
        size_t at = same;
        for (size_t i = same; i < wanted.size(); ++i) {
            if (wanted[i] != shown_[i]) {
                ++differ;
                at = i;
            }
        }
        const bool notElsewhere = std::find(shown_.begin(), shown_.end(), wanted[at]) == shown_.end() &&
                                  std::find(wanted.begin(), wanted.end(), shown_[at]) == wanted.end();
        if (differ == 1 && notElsewhere) {
            list_.remove(*shown_[at]->row);
            list_.insert(*wanted[at]->row, int(at));
            shown_[at] = wanted[at];
            return;
        }
    }
    for (size_t i = same; i < shown_.size(); ++i) {
        list_.remove(*shown_[i]->row);
    }
    shown_.resize(same);
    for (size_t i = same; i < wanted.size(); ++i) {
        list_.append(*wanted[i]->row);
        shown_.push_back(wanted[i]);
    }
}

void CardList::buildMore() {
    if (shown_.size() >= count_) {
        return;
    }
    const size_t until = std::min(count_, shown_.size() + kPage);
    for (size_t i = shown_.size(); i < until; ++i) {
        Card& card = cardFor(i);
        list_.append(*card.row);
        shown_.push_back(&card);
    }
}

std::optional<size_t> CardList::focusedCard() const {
    // The window's focus widget, whether or not the window is the active one just now: a list
    // rebuilt while the user is in another window keeps its place too.
    auto* window = dynamic_cast<Gtk::Window*>(const_cast<Gtk::ListBox&>(list_).get_toplevel());
    for (Gtk::Widget* w = window ? window->get_focus() : nullptr; w; w = w->get_parent()) {
        if (auto* row = dynamic_cast<Gtk::ListBoxRow*>(w); row && row->get_parent() == &list_) {
            return row->get_index() >= 0 ? std::optional<size_t>(size_t(row->get_index())) : std::nullopt;
        }
    }
    return std::nullopt;
}

bool CardList::focusCard(size_t index) {
    Gtk::ListBoxRow* row = list_.get_row_at_index(int(index));
    if (!row) {
        return false;
    }
    row->grab_focus();
    return true;
}

void CardList::onScrolled() {
    auto adjustment = scroller_.get_vadjustment();
    // Not laid out yet: nothing is in view, and nothing more is needed.
    if (adjustment->get_page_size() <= 0) {
        return;
    }
    // Within a screen of the end: the next page is made before the reader gets there.
    if (adjustment->get_value() + 2 * adjustment->get_page_size() >= adjustment->get_upper()) {
        if (shown_.size() < count_ && !more_.connected()) {
            more_ = Glib::signal_idle().connect([this] {
                buildMore();
                return false;
            });
        }
    }
}

} // namespace feldora
