// The sub-window form of every write: one named message to window 0. A message that cannot be
// delivered, a handler that fails, or an answer that says the write was not made (false, or a map
// with "success" false) fails the write with MessageError carrying the master's reason.
#pragma once

#include "core/protocol/store_interfaces.h"
#include "platform/async/task.h"
#include "platform/messaging/window_facility.h"

#include <memory>

namespace feldora {

std::unique_ptr<StoreWrites> makeSubWindowWrites(WindowChannel channel);

// This window has just written through its own connection (closing from an embedded workspace,
// vehicle management): the master re-reads the file so that every window hears of it.
Task<void> askMasterToReread(WindowChannel channel);

} // namespace feldora
