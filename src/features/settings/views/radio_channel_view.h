// The stand-alone page of the radio channels.
#pragma once

#include "ui/widgets/master_data_dialog.h"
#include "ui/widgets/record_list_page.h"

#include <memory>
#include <optional>

namespace feldora {

// A record list page for radio channels that owns its edit dialog and lends it out as a raw
// pointer, which is null while no dialog exists.
class RadioChannelView : public RecordListPage {
public:
    explicit RadioChannelView(ScreenContext context);
    MasterDataDialog* dialog() const { return dialog_.get(); }

    void _showEditChannelDialog(const std::optional<RadioChannel>& channel);
    // The channel comes by value, so the coroutine holds its own copy while it waits.
    Task<void> _showDeleteConfirmationDialog(RadioChannel channel);

private:
    void redraw();
    Task<void> save(std::optional<RadioChannel> existing, MasterDataDialog::Result result);

    std::unique_ptr<MasterDataDialog> dialog_;
};

} // namespace feldora
