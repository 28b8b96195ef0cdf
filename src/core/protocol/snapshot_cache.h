// The state snapshot in its two kept forms: the JSON text every broadcast carries, and the map the
// answer to "getState" and a new window's argument carry. Both are rebuilt only where records
// changed, since records are shared between refreshes while their rows are unchanged.
#pragma once

#include "core/protocol/snapshot_decoder.h"
#include "core/protocol/store_interfaces.h"
#include "platform/util/value.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace feldora {

// The state snapshot: focus, incidents (with chronicle and units), units, channels, loops.
Value _collectFullState(const StateSource& store);

// Writes the snapshot's JSON text, exactly as _collectFullState(store).dump() would, keeping the
// text of every chronicle entry and unit for the next snapshot: records are shared between
// refreshes, so most of a snapshot is text already written once.
class SnapshotTextWriter {
public:
    std::string write(const StateSource& store);

private:
    // Per incident: the text of its fields and of its chronicle, reused while they are unchanged.
    struct IncidentText {
        std::optional<Incident> incident;
        std::string head;    // "{"id":…,…,"radioChannelId":…,
        std::string weather; // "weatherTemp":…}
        TimelineList timeline;
        std::string timelineText; // "[…]"
        unsigned long long generation = 0;
    };
    // Per unit body (units are shared between refreshes while their row is unchanged).
    struct UnitText {
        Unit unit;
        std::string text;
        unsigned long long generation = 0;
    };
    // The incident's kept texts, written anew where the incident changed.
    const IncidentText& incidentText(const Incident& incident);
    void appendIncident(std::string& out, const Incident& incident, const IncidentText& text);
    const std::string& unitText(const Unit& unit);

    std::unordered_map<std::string, IncidentText> incidents_;
    std::unordered_map<const void*, UnitText> units_;
    unsigned long long generation_ = 0;
};

// The snapshot as a map, kept from one state to the next so that only changed records are mapped
// again (a map of the archive's whole chronicle takes far longer to build than a display frame).
// The map is handed out shared and is never changed while anyone else holds it: then the next
// state is built anew. It is known to the windows of this program together with its records
// (knowSnapshotMap), so a window that starts from it or takes it as "getState" shares the records.
class SnapshotMapCache {
public:
    SnapshotMapCache() = default;
    ~SnapshotMapCache();
    SnapshotMapCache(const SnapshotMapCache&) = delete;
    SnapshotMapCache& operator=(const SnapshotMapCache&) = delete;

    // The snapshot itself, the answer to "getState".
    SharedValue state(const StateSource& store);
    // The argument of a new window that starts from this state: {"type": type, "init_state":
    // snapshot, "state_seq": its change set's number when known}. The kept map is lent to it, not
    // copied, and taken back once the window has applied it and let go of its argument.
    SharedValue windowArgument(const StateSource& store, const std::string& type);

private:
    // Brings the map to the store's state; with `toLend` it must be held by nobody else.
    void update(const StateSource& store, bool toLend = false);
    void takeBackLent();
    // The map as it is now, wherever it is (in map_ or lent), or null.
    const Value* stateMap() const;

    std::shared_ptr<Value> map_;
    // The window argument that holds the map of map_ ("init_state") while it is lent.
    std::shared_ptr<Value> lent_;
    // The records the map in map_ was made from, in the same order (also known with the map).
    std::shared_ptr<const StateLists> mapped_;
    std::optional<StateSource::StateVersion> version_;
};

} // namespace feldora
