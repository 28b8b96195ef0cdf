/*
 * Lists the radio channels and lets the user add, rename and delete them. redraw replaces all rows
 * with the store's channels sorted by name; the row handlers open the dialog or ask before
 * deleting. Saves and deletions run as detached tasks.
 */
#include "features/settings/views/radio_card.h"

#include "core/rules/master_data_rules.h"
#include "platform/util/uuid.h"
#include "ui/widgets/widgets.h"

namespace feldora {

RadioCard::RadioCard(ScreenContext context)
    : SettingsCard("radio", "feldora-antenna-symbolic", "Funkkanäle"), context_(context) {
    content().pack_start(*addRecordButton("Kanal hinzufügen", [this] { openChannelDialog(std::nullopt); }),
                         Gtk::PACK_SHRINK);
    content().pack_start(rows_, Gtk::PACK_SHRINK);
}

// Without a channel the dialog starts with an empty name and the title for a new one. Assigning
// dialog_ destroys the dialog of an earlier call.
void RadioCard::openChannelDialog(const std::optional<RadioChannel>& channel) {
    MasterDataDialog::Options options;
    options.title = channel ? "Funkkanal bearbeiten" : "Neuer Funkkanal";
    options.nameLabel = "Kanalname / Rufgruppe";
    options.name = channel ? channel->name() : "";
    options.checkName = false;
    dialog_ = std::make_unique<MasterDataDialog>(context_.window, std::move(options));
    dialog_->signalSave().connect([this, channel](MasterDataDialog::Result r) {
        // Hidden, not destroyed: the dialog is still emitting the signal that runs this handler.
        // It closes before the save has finished.
        dialog_->hide();
        context_.store().saveRadioChannel(savedChannel(channel, r.name, newUuidV4())).detach();
    });
}

void RadioCard::redraw() {
    const std::vector<RadioChannel> channels = byName(context_.store().radioChannels());
    setSubtitle(std::to_string(channels.size()) + " konfigurierte(r) Kanal/Kanäle");
    deleteAllChildren(rows_);
    if (channels.empty()) {
        rows_.pack_start(*cardText("Keine Funkkanäle angelegt.", "color: #9E9E9E;"), Gtk::PACK_SHRINK);
    }
    for (const RadioChannel& channel : channels) {
        // Holds a copy of the channel, as the local list is gone when the user clicks. The watch
        // lets the deletion notice that the card has gone while the question was open.
        auto remove = [this, channel] {
            deleteAfterAsking(context_.window, alive_.watch(),
                              "Möchtest du den Funkkanal \"" + channel.name() +
                                  "\" wirklich unwiderruflich entfernen?",
                              [this, id = channel.id()] { return context_.store().deleteRadioChannel(id); })
                .detach();
        };
        rows_.pack_start(*recordRow(
                             "radio-row", channel.name(), markupEscaped(channel.name()),
                             [this, channel] { openChannelDialog(channel); }, remove),
                         Gtk::PACK_SHRINK);
    }
    rows_.show_all();
}

} // namespace feldora
