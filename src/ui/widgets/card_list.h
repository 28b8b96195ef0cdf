// A scrollable list of cards that shows a centred grey text when it is empty.
//
// Two ways to fill it:
//  - clear(), append() each card, finish(): the whole list anew (short lists);
//  - show(count, keyOf, make): each card has a key that changes whenever its content does (asked
//    for only for cards that are made). Cards are made only when they come into view — a first page at once,
//    the next one when the user scrolls near the end — and a card whose key is unchanged is kept: a change of
//    one record rebuilds one card, however long the list.
#pragma once

#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <gtkmm/listboxrow.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/stack.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace feldora {

class CardList : public Gtk::Stack {
public:
    static constexpr size_t kPage = 20;

    explicit CardList(const std::string& emptyText);
    ~CardList() override;
    void clear();
    // Takes ownership of the card.
    void append(Gtk::Widget* card);
    void finish();

    // The key of, and a new card for, the card at `index` (the list owns the card).
    using KeyFactory = std::function<std::string(size_t index)>;
    using CardFactory = std::function<Gtk::Widget*(size_t index)>;
    void show(size_t count, KeyFactory keyOf, CardFactory make);
    // Cards made so far for the keys shown (the rest are made on scrolling).
    size_t builtCount() const { return shown_.size(); }
    // Makes the next page of cards, as scrolling near the end does.
    void buildMore();

    // The keyboard: Up and Down go from card to card, Enter activates the card with the focus.
    sigc::signal<void(size_t)>& signalActivated() { return activated_; }
    // The card that has its window's keyboard focus (itself or a control on it), if any.
    std::optional<size_t> focusedCard() const;
    // Gives the card at `index` the keyboard focus (false when there is no such card).
    bool focusCard(size_t index);

private:
    struct Card {
        std::unique_ptr<Gtk::ListBoxRow> row;
        std::unique_ptr<Gtk::Widget> content;
    };
    Card& cardFor(size_t index);
    void placeRows(const std::vector<Card*>& wanted);
    void onScrolled();

    Gtk::ScrolledWindow scroller_;
    Gtk::ListBox list_;
    Gtk::Label empty_;
    std::vector<std::unique_ptr<Gtk::Widget>> cards_; // of append()
    // Of show(): how many cards, their keys and makers, the cards made by key, and the rows in
    // the list in order.
    size_t count_ = 0;
    KeyFactory keyOf_;
    CardFactory make_;
    std::unordered_map<std::string, Card> byKey_;
    std::vector<Card*> shown_;
    sigc::connection more_; // the next page, made when the loop is idle
    sigc::signal<void(size_t)> activated_;
};

} // namespace feldora
