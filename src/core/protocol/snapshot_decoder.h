// Reading a full snapshot (the form of "sync_db_state", a window's argument and "getState") into
// the lists of a window's store. The text form reuses what the previous snapshot decoded: records
// whose text is unchanged are shared, not decoded again, and a text that several windows of this
// program receive (one broadcast) is decoded once for all of them.
#pragma once

#include "core/records/alarm_loop.h"
#include "core/records/incident.h"
#include "core/records/radio_channel.h"
#include "core/records/unit.h"
#include "platform/util/value.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace feldora {

// The lists of a window's state that the master sends.
struct StateLists {
    std::optional<std::string> focusedIncidentId;
    std::vector<Incident> incidents;
    std::vector<Unit> units;
    std::vector<RadioChannel> radioChannels;
    std::vector<AlarmLoop> alarmLoops;
};

// The radio channels as every list shows them: by name, equal names in stored order.
std::vector<RadioChannel> channelsByName(std::vector<RadioChannel> channels);

// A snapshot map: incidents without a unit list of their own get the units bound to them.
// Throws RecordError on a malformed snapshot or record. The map the master keeps (see below) is not
// decoded: its records are taken.
StateLists decodeSnapshot(const Value& snapshot);

// Inside one program the master's kept snapshot map reaches new windows (their argument) and
// "getState" answers together with the records it was made from: decodeSnapshot of that very map
// takes those records, so windows of one program share them instead of each decoding its own.
// The map is known by the address of its contents, which stays while the map is moved into a
// window argument and back. The master names it again after every change of the map and forgets it
// before the map goes.
void knowSnapshotMap(const Value& snapshot, std::shared_ptr<const StateLists> lists);
void forgetSnapshotMap(const Value& snapshot);

// A snapshot text, decoded, with what lets the next text reuse its records.
struct DecodedSnapshot {
    struct DecodedIncident {
        Incident incident;
        bool ownUnits; // the text carried the incident's units itself
    };
    std::shared_ptr<const std::string> text;
    StateLists lists;
    std::unordered_map<std::string_view, Unit> unitsByText;
    std::vector<std::string_view> incidentParts; // views into `text`
    std::vector<DecodedIncident> incidentRecords;
};

// Decodes `text`, sharing the records of `previous` (may be null) whose text did not change, or
// takes the decoding another window of this program made of the very same text. Null when the
// text is not a plain snapshot object (decode it whole with decodeSnapshot for the precise error).
// Throws RecordError on a malformed record.
std::shared_ptr<const DecodedSnapshot> decodeSnapshotText(std::shared_ptr<const std::string> text,
                                                          const DecodedSnapshot* previous);

} // namespace feldora
