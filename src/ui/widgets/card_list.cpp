#include "ui/widgets/card_list.h"

namespace feldora {

CardList::CardList(const std::string& emptyText) {
    list_.set_selection_mode(Gtk::SELECTION_NONE);
    scroller_.add(list_);
    scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    empty_.set_text(emptyText);
    empty_.set_name("empty-text");
    empty_.get_style_context()->add_class("muted");
    add(scroller_, "list");
    add(empty_, "empty");
}

void CardList::clear() {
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

} // namespace feldora
