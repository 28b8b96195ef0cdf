/*
 * Shows the alarm loops as a list of rows, sorted by name without regard to case, and lets the
 * user add, edit or delete one. The add action and a row's edit action open the same dialog, told
 * apart by whether a loop is passed along. Its save signal leads to save(), which writes to the
 * store and then hides the dialog. Deleting asks for confirmation first.
 */
#include "features/units/views/alarm_loop_view.h"

#include "core/records/text_limits.h"
#include "core/rules/master_data_rules.h"
#include "platform/util/uuid.h"
#include "ui/widgets/widgets.h"

#include <glibmm/markup.h>

namespace feldora {

AlarmLoopView::AlarmLoopView(ScreenContext context)
    : RecordListPage(context, "alarm-loop-view", "Keine Alarmschleifen konfiguriert.", "Neue Alarmschleife",
                     [this] { _showEditAlarmLoopDialog(std::nullopt); }) {
    follow([this] { redraw(); });
}

void AlarmLoopView::redraw() {
    body_.clear();
    for (const AlarmLoop& loop : byNameIgnoringCase(context_.store().alarmLoops())) {
        // Only the row gets the remarks through shownText() with its limit; the edit dialog is
        // filled from the stored text, so saving does not write the row's form back.
        const std::string remarks =
            loop.remarks().empty() ? "Keine Bemerkungen" : shownText(loop.remarks(), kMaxRemarksChars);
        // Both callbacks hold their own copy of the loop, because the loop variable is gone by the
        // time a button is clicked.
        body_.append(recordRow(
            loop.name(), Glib::Markup::escape_text(remarks), [this, loop] { _showEditAlarmLoopDialog(loop); },
            [this, loop] { _showDeleteConfirmationDialog(loop).detach(); }));
    }
    body_.finish();
}

void AlarmLoopView::_showEditAlarmLoopDialog(const std::optional<AlarmLoop>& loop) {
    MasterDataDialog::Options options;
    options.title = loop ? "Alarmschleife bearbeiten" : "Neue Alarmschleife";
    options.nameLabel = "Name der Schleife";
    options.name = loop ? loop->name() : "";
    options.remarksLabel = "Bemerkungen (optional)";
    options.remarks = loop ? loop->remarks() : "";
    options.units = unitsByCallsign(context_.store().units());
    options.ticked = loop ? loop->targetUnitIds() : std::vector<std::string>();
    dialog_ = std::make_unique<MasterDataDialog>(context_.window, std::move(options));
    dialog_->signalSave().connect(
        [this, loop](MasterDataDialog::Result result) { save(loop, std::move(result)).detach(); });
}

Task<void> AlarmLoopView::save(std::optional<AlarmLoop> existing, MasterDataDialog::Result result) {
    // The watch is taken before the wait, since the page may be destroyed while the store is
    // writing. It is tested before dialog_, which is itself a member of the page.
    auto watch = alive_.watch();
    AlarmLoop loop = savedLoop(existing, result.name, result.remarks, std::move(result.ticked), newUuidV4());
    co_await context_.store().saveAlarmLoop(loop);
    if (watch && dialog_) {
        dialog_->hide();
    }
}

Task<void> AlarmLoopView::_showDeleteConfirmationDialog(AlarmLoop loop) {
    auto watch = alive_.watch();
    ConfirmOptions options;
    options.title = "Alarmschleife löschen?";
    options.text = "Möchten Sie die Alarmschleife \"" + loop.name() + "\" wirklich löschen?";
    options.confirmLabel = "Löschen";
    // Captures just the id by value, so the deletion does not depend on the row that started it.
    std::function<Task<void>()> remove = [this, id = loop.id()] {
        return context_.store().deleteAlarmLoop(id);
    };
    co_await confirmThenDelete(context_.window, options, watch, remove);
}

} // namespace feldora
