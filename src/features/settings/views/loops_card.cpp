/*
 * Lists the alarm loops and lets the user add, edit and delete them. redraw rebuilds the rows from
 * the store, and each row's handlers lead to openLoopDialog or to a deletion that asks first.
 * Saving goes to the store as a detached task; the list changes with the next redraw.
 */
#include "features/settings/views/loops_card.h"

#include "core/records/text_limits.h"
#include "core/rules/master_data_rules.h"
#include "platform/util/uuid.h"
#include "ui/widgets/widgets.h"

namespace feldora {

LoopsCard::LoopsCard(ScreenContext context)
    : SettingsCard("loops", "feldora-alarm-symbolic", "Alarmschleifen"), context_(context) {
    content().pack_start(*addRecordButton("Schleife hinzufügen", [this] { openLoopDialog(std::nullopt); }),
                         Gtk::PACK_SHRINK);
    content().pack_start(rows_, Gtk::PACK_SHRINK);
}

void LoopsCard::openLoopDialog(const std::optional<AlarmLoop>& loop) {
    MasterDataDialog::Options options;
    options.title = loop ? "Schleife bearbeiten" : "Neue Alarmschleife";
    options.nameLabel = "Name";
    options.name = loop ? loop->name() : "";
    options.remarksLabel = "Bemerkung";
    options.remarks = loop ? loop->remarks() : "";
    options.units = context_.store().units();
    options.ticked = loop ? loop->targetUnitIds() : std::vector<std::string>();
    options.subtitles = false;
    options.checkName = false;
    dialog_ = std::make_unique<MasterDataDialog>(context_.window, std::move(options));
    // The handler keeps its own copy of the loop, since the caller's reference may be gone by the
    // time of saving. The dialog is hidden, not destroyed, because this code runs inside its own
    // signal; the next openLoopDialog replaces it.
    dialog_->signalSave().connect([this, loop](MasterDataDialog::Result r) {
        dialog_->hide();
        context_.store()
            .saveAlarmLoop(savedLoop(loop, r.name, r.remarks, std::move(r.ticked), newUuidV4()))
            .detach();
    });
}

void LoopsCard::redraw() {
    const std::vector<AlarmLoop> loops = byName(context_.store().alarmLoops());
    setSubtitle(std::to_string(loops.size()) + " konfigurierte Schleife(n)");
    deleteAllChildren(rows_);
    if (loops.empty()) {
        rows_.pack_start(*cardText("Keine Alarmschleifen angelegt.", "color: #9E9E9E;"), Gtk::PACK_SHRINK);
    }
    for (const AlarmLoop& loop : loops) {
        // The remarks are shortened first and escaped afterwards, so that a cut cannot fall inside
        // an entity such as "&amp;".
        const std::string remarks =
            loop.remarks().empty()
                ? ""
                : "\n<small>" + markupEscaped(shownText(loop.remarks(), kMaxRemarksChars)) + "</small>";
        // Copies the loop, because the list it comes from ends with redraw while the handler runs
        // on a later click.
        auto remove = [this, loop] {
            deleteAfterAsking(context_.window, alive_.watch(),
                              "Möchtest du die Alarmschleife \"" + loop.name() +
                                  "\" wirklich unwiderruflich entfernen?",
                              [this, id = loop.id()] { return context_.store().deleteAlarmLoop(id); })
                .detach();
        };
        rows_.pack_start(*recordRow(
                             "loop-row", loop.name(), markupEscaped(loop.name()) + remarks,
                             [this, loop] { openLoopDialog(loop); }, remove),
                         Gtk::PACK_SHRINK);
    }
    // Rows added after the card was first shown are hidden until this call.
    rows_.show_all();
}

} // namespace feldora
