/*
 * Builds the map form of a state and, on first request, its JSON text. The text is the dump of
 * that map, so both forms hold the same five entries.
 */
#include "core/protocol/state_snapshot.h"

#include <algorithm>

namespace feldora {

namespace {

template <typename Record> Value mapAll(const std::vector<Record>& records) {
    Value list = Value::array();
    list.get_ref<Value::array_t&>().reserve(records.size());
    for (const Record& r : records) {
        list.push_back(r.toMap());
    }
    return list;
}

} // namespace

std::vector<RadioChannel> channelsByName(std::vector<RadioChannel> channels) {
    // The sort must be stable: B, A1, A2, where both A's share a name, becomes A1, A2, B on every
    // run.
    std::stable_sort(channels.begin(), channels.end(),
                     [](const RadioChannel& a, const RadioChannel& b) { return a.name() < b.name(); });
    return channels;
}

const std::string& SnapshotText::text() const {
    // Concurrent callers wait here for the first one; afterwards text_ no longer changes, so the
    // returned reference stays valid as long as this object.
    std::call_once(written_, [this] { text_ = _collectFullState(*snapshot_).dump(); });
    return text_;
}

Value _collectFullState(const StateSource& state) {
    // Room for all five entries up front: a map's entries are copied, not moved, when it grows.
    Value snapshot = mapWithRoom(5);
    snapshot["focused_incident_id"] = fields::orNull(state.focusedIncidentId());
    snapshot["incidents"] = mapAll(state.incidents());
    snapshot["units"] = mapAll(state.units());
    snapshot["radio_channels"] = mapAll(state.radioChannels());
    snapshot["alarm_loops"] = mapAll(state.alarmLoops());
    return snapshot;
}

} // namespace feldora
