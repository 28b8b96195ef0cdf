// The master's state as a sequence of numbered change sets. A window starts from one full state
// (its window argument, or the full state it asks for) and then follows the change sets in order:
// each names, per list, the records added or replaced, the ids removed and the records that moved
// to the end, and carries the focus. Applying a change set gives exactly the lists a full snapshot
// of the same moment would give (same records, same order).
//
// Text form: {"seq": n, "version": {"refresh": r, "focus": f}, "focused_incident_id": id|null,
//   "incidents": {"put": [...], "remove": [ids], "tail": [ids]}, "units": {…},
//   "radio_channels": {…}, "alarm_loops": {…}, "tables": [names]}
// A list without changes is left out. "tables" names the database tables the master read again
// since the last change set ("units", "timeline", "incidents", "radio_channels", "alarm_loops",
// "settings"); a window re-reads from the file only those of them it holds (none named: nothing;
// the key left out: all). "put" holds whole records, except an incident whose
// chronicle only grew: its map then has no "timeline" but "timeline_base" (the number of lines
// before) and "timeline_added" (the new lines). "tail" lists, in order, the records that now stand
// at the end (new ones, and ones moved there); every other record keeps its place.
// A window that sees a gap, or starts, catches up through "ipc_catch_up" (messages.h).
#pragma once

#include "core/protocol/state_snapshot.h"
#include "platform/util/value.h"

#include <string>

namespace feldora {

// Master side: the change from `before` (none: from empty lists) to `now`, as JSON text numbered
// with now's number. The tables named are those `now` says were read again when `before` is the
// snapshot right before it, else all of them.
std::string writeChangeSet(const StateSnapshot* before, const StateSnapshot& now);

// Window side: applies `changes` to the lists; false, with the lists unchanged, when the change
// set does not fit them (a chronicle that is not the one the change set grew, a moved record that
// is not there, a malformed record); then the window takes a full state instead. Unchanged records
// are kept (shared); records replaced in place leave the rest of the list as it is.
bool applyChangeSet(StateLists& lists, const Value& changes);

// The tables a change set names as read again (DatabaseHelper::Table bits); all of them when it
// names none or names them in a form this window does not know.
unsigned changedTablesOf(const Value& changes);

} // namespace feldora
