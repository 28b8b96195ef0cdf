/*
 * Builds a page of collapsible cards whose order is changed by dragging. The constructor makes the
 * cards, wires each header as a drag source and each card as a drop target, and keeps a spinner in
 * front while the order is unread. After the first frame the stored order is read, the cards are
 * packed into the column and the stack turns to them. A drop goes through moveCard, which
 * reorders, packs again and saves. The map cards_ owns the cards as long as the view lives, while
 * order_ alone decides their places.
 */
#include "features/settings/views/settings_view.h"

#include "core/constants/window_config.h"
#include "core/rules/settings_rules.h"
#include "features/settings/views/about_card.h"
#include "features/settings/views/hardware_card.h"
#include "features/settings/views/location_card.h"
#include "features/settings/views/loops_card.h"
#include "features/settings/views/master_data_card.h"
#include "features/settings/views/radio_card.h"
#include "features/settings/views/screens_card.h"
#include "ui/widgets/widgets.h"

namespace feldora {

namespace {

// Serves both as the drag target's name and as the type of the data sent, which is the dragged
// card's id.
constexpr const char* kCardTarget = "application/x-feldora-settings-card";

} // namespace

SettingsView::SettingsView(ScreenContext context)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), context_(context) {
    set_name("settings-view");
    get_style_context()->add_class("page");
    header_.setTitle(WindowConfig::getTitleForType(std::string(WindowType::settings)));
    pack_start(header_, Gtk::PACK_SHRINK);
    loading_.set_name("settings-loading");
    loading_.set_size_request(48, 48);
    loading_.set_halign(Gtk::ALIGN_CENTER);
    loading_.set_valign(Gtk::ALIGN_CENTER);
    loading_.start();
    stack_.add(loading_, "loading");
    column_.set_border_width(16);
    scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroller_.add(column_);
    // The keyboard's focus is scrolled into view: a control deep in an open card is seen when it
    // is reached.
    column_.set_focus_vadjustment(scroller_.get_vadjustment());
    stack_.add(scroller_, "cards");
    pack_start(stack_, Gtk::PACK_EXPAND_WIDGET);

    auto location = std::make_unique<LocationCard>(context_);
    auto radio = std::make_unique<RadioCard>(context_);
    auto loops = std::make_unique<LoopsCard>(context_);
    auto hardware = std::make_unique<HardwareCard>(context_);
    // These plain pointers are taken before the cards move into the list. They stay valid because
    // a move hands over ownership without relocating the card, and cards_ keeps it until the view
    // ends.
    location_ = location.get();
    radio_ = radio.get();
    loops_ = loops.get();
    hardware_ = hardware.get();
    std::vector<std::unique_ptr<SettingsCard>> made;
    made.push_back(std::make_unique<AboutCard>(context_));
    made.push_back(std::move(location));
    made.push_back(std::make_unique<MasterDataCard>(context_));
    made.push_back(std::move(radio));
    made.push_back(std::move(loops));
    made.push_back(std::move(hardware));
    made.push_back(std::make_unique<ScreensCard>(context_));
    std::vector<Gtk::TargetEntry> targets = {Gtk::TargetEntry(kCardTarget, Gtk::TARGET_SAME_APP)};
    for (auto& card : made) {
        const std::string id = card->id();
        // Dragging a card's header onto another card puts it in that card's place.
        card->header().drag_source_set(targets, Gdk::BUTTON1_MASK, Gdk::ACTION_MOVE);
        card->header().signal_drag_data_get().connect([id](const Glib::RefPtr<Gdk::DragContext>&,
                                                           Gtk::SelectionData& data, guint,
                                                           guint) { data.set(kCardTarget, id); });
        card->drag_dest_set(targets, Gtk::DEST_DEFAULT_ALL, Gdk::ACTION_MOVE);
        card->signal_drag_data_received().connect([this, id](const Glib::RefPtr<Gdk::DragContext>& drag, int,
                                                             int, const Gtk::SelectionData& data, guint,
                                                             guint time) {
            const std::string moved = data.get_data_as_string();
            // The place is looked up at the drop, not when the handler is connected, since earlier
            // drags may have moved this card. Until the order is read the search finds nothing and
            // the drop changes nothing.
            auto at = std::find(order_.begin(), order_.end(), id);
            if (at != order_.end()) {
                moveCard(moved, size_t(at - order_.begin()));
            }
            drag->drag_finish(true, false, time);
        });
        cards_.emplace(id, std::move(card));
    }
    show_all();
    stack_.set_visible_child("loading");
    storeConnection_ = context_.store().signalChanged().connect([this] { redraw(); });
    redraw();
    // The order is read once the page has drawn its first frame.
    afterFirstFrame(*this, alive_.watch(), [this] { _loadCardOrder(); });
}

SettingsView::~SettingsView() {
    // The store's signal holds a plain pointer to this view, so it is cut before the members go.
    storeConnection_.disconnect();
}

SettingsCard* SettingsView::card(const std::string& id) const {
    auto it = cards_.find(id);
    return it == cards_.end() ? nullptr : it->second.get();
}

MasterDataDialog* SettingsView::dialog() const {
    MasterDataDialog* radio = radio_->dialog();
    MasterDataDialog* loops = loops_->dialog();
    if (radio && loops) {
        // With both dialogs present, a loops dialog that is not visible gives way to the radio
        // one. With neither, the result is null.
        return loops->is_visible() ? loops : radio;
    }
    return radio ? radio : loops;
}

Gtk::Entry& SettingsView::addressField() {
    return location_->addressField();
}

Gtk::Entry& SettingsView::portField() {
    return hardware_->portField();
}

void SettingsView::_loadCardOrder() {
    auto settings = context_.store().getSettings();
    auto it = settings.find("settings_card_order");
    // The qualified name picks the free function; inside this method the bare name would find the
    // method itself. A setting never stored is passed as no value, which differs from an empty
    // text.
    order_ =
        feldora::_loadCardOrder(it == settings.end() ? std::nullopt : std::optional<std::string>(it->second));
    placeCards();
    stack_.set_visible_child("cards");
}

void SettingsView::placeCards() {
    // Taking a card out of the column does not destroy it, as cards_ owns it. The children come as
    // a separate list, so removing while looping is sound.
    for (Gtk::Widget* child : column_.get_children()) {
        column_.remove(*child);
    }
    for (const std::string& id : order_) {
        // An id in order_ without a card makes at() throw, so a new card needs the same id here
        // and in the ordering rules.
        column_.pack_start(*cards_.at(id), Gtk::PACK_SHRINK);
        cards_.at(id)->show_all(); // their content was built after the card was shown
    }
}

void SettingsView::moveCard(const std::string& id, size_t to) {
    order_ = movedCard(order_, id, to);
    placeCards();
    // Not awaited, no message.
    context_.store().saveSetting("settings_card_order", cardOrderText(order_)).detach();
}

void SettingsView::redraw() {
    for (auto& [id, card] : cards_) {
        card->redraw();
    }
}

} // namespace feldora
