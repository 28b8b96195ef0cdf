/*
 * Shows the radio channels as a page of its own, with their state, and lets the user add, edit and
 * delete them. The callback given to follow redraws the list; the row handlers start the dialog or
 * the deletion. Unlike a detached save that closes the dialog at once, save waits for the store
 * and hides the dialog afterwards.
 */
#include "features/settings/views/radio_channel_view.h"

#include "core/rules/master_data_rules.h"
#include "platform/util/uuid.h"
#include "ui/widgets/widgets.h"

namespace feldora {

RadioChannelView::RadioChannelView(ScreenContext context)
    : RecordListPage(context, "radio-channel-view", "Keine Funkkanäle konfiguriert.", "Neuer Funkkanal",
                     [this] { _showEditChannelDialog(std::nullopt); }) {
    follow([this] { redraw(); });
}

void RadioChannelView::redraw() {
    body_.clear();
    for (const RadioChannel& channel : byNameIgnoringCase(context_.store().radioChannels())) {
        // A channel without an assigned incident counts as free. The value is fixed for this row
        // until the next redraw.
        const bool free = !channel.assignedIncidentId();
        const std::string state = free ? "<span foreground='#27AE60'>Frei</span>"
                                       : "<span foreground='#F1C40F'>Belegt durch Einsatz</span>";
        // An occupied channel cannot be deleted here; its name can still be edited.
        body_.append(recordRow(
            channel.name(), state, [this, channel] { _showEditChannelDialog(channel); },
            [this, channel, free] {
                // Guards the handler itself, in addition to the flag that recordRow receives.
                if (free) {
                    _showDeleteConfirmationDialog(channel).detach();
                }
            },
            free));
    }
    body_.finish();
}

void RadioChannelView::_showEditChannelDialog(const std::optional<RadioChannel>& channel) {
    MasterDataDialog::Options options;
    options.title = channel ? "Funkkanal bearbeiten" : "Neuer Funkkanal";
    options.nameLabel = "Kanalname";
    options.name = channel ? channel->name() : "";
    dialog_ = std::make_unique<MasterDataDialog>(context_.window, std::move(options));
    dialog_->signalSave().connect(
        [this, channel](MasterDataDialog::Result result) { save(channel, std::move(result)).detach(); });
}

// Takes both arguments by value, because the coroutine continues after the signal handler has
// returned.
Task<void> RadioChannelView::save(std::optional<RadioChannel> existing, MasterDataDialog::Result result) {
    auto watch = alive_.watch();
    RadioChannel channel = savedChannel(existing, result.name, newUuidV4());
    co_await context_.store().saveRadioChannel(channel);
    // Reached when the store's save succeeded; if it throws, the dialog stays open with the user's
    // input. The watch is tested first, since dialog_ may be read only while the page exists.
    if (watch && dialog_) {
        dialog_->hide();
    }
}

Task<void> RadioChannelView::_showDeleteConfirmationDialog(RadioChannel channel) {
    auto watch = alive_.watch();
    ConfirmOptions options;
    options.title = "Funkkanal löschen?";
    options.text = "Möchten Sie den Funkkanal \"" + channel.name() + "\" wirklich löschen?";
    options.confirmLabel = "Löschen";
    // Captures just the id by value. The function object lives in this coroutine's frame, so it
    // lasts until confirmThenDelete has completed.
    std::function<Task<void>()> remove = [this, id = channel.id()] {
        return context_.store().deleteRadioChannel(id);
    };
    co_await confirmThenDelete(context_.window, options, watch, remove);
}

} // namespace feldora
