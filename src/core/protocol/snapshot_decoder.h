// Reading a full snapshot as text or map (what a screen on another computer is sent: its window
// argument, "sync_db_state", "getState", a full catch-up) into the lists of a window's store. The
// text form reuses what the previous snapshot decoded: records whose text is unchanged are shared,
// not decoded again. Windows of the master's own program never decode: they take its snapshots.
#pragma once

#include "core/protocol/state_snapshot.h"
#include "platform/util/value.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace feldora {

// A snapshot map: incidents without a unit list of their own get the units bound to them.
// Throws RecordError on a malformed snapshot or record.
StateLists decodeSnapshot(const Value& snapshot);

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

// Decodes `text`, sharing the records of `previous` (may be null) whose text did not change. Null
// when the text is not a plain snapshot object (decode it whole with decodeSnapshot for the
// precise error). Throws RecordError on a malformed record.
std::shared_ptr<const DecodedSnapshot> decodeSnapshotText(std::shared_ptr<const std::string> text,
                                                          const DecodedSnapshot* previous);

} // namespace feldora
