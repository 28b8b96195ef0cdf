// The stand-alone page of the pager alarm loops.
#pragma once

#include "ui/widgets/master_data_dialog.h"
#include "ui/widgets/record_list_page.h"

#include <memory>
#include <optional>

namespace feldora {

// The page owns at most one edit dialog. dialog() is null until the first one is opened; after a
// save the dialog is only hidden, and it stays until the next opening replaces it.
class AlarmLoopView : public RecordListPage {
public:
    explicit AlarmLoopView(ScreenContext context);
    MasterDataDialog* dialog() const { return dialog_.get(); }

    void _showEditAlarmLoopDialog(const std::optional<AlarmLoop>& loop);
    Task<void> _showDeleteConfirmationDialog(AlarmLoop loop);

private:
    void redraw();
    Task<void> save(std::optional<AlarmLoop> existing, MasterDataDialog::Result result);

    std::unique_ptr<MasterDataDialog> dialog_;
};

} // namespace feldora
