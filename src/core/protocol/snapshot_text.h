// Finds the parts of a snapshot's JSON text without decoding them: the text of the focus value and
// of every list element. A window then decodes only the records whose text differs from its last
// snapshot (every broadcast carries the complete state, and most of it is unchanged). All decoding
// is still done by the JSON library; this only finds boundaries.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace feldora {

struct SnapshotParts {
    std::optional<std::string_view> focusedIncidentId; // the raw JSON value
    std::vector<std::string_view> incidents;
    // Per incident: its text is byte for byte the one at the same place in the previous snapshot.
    std::vector<bool> incidentUnchanged;
    std::vector<std::string_view> units;
    std::vector<std::string_view> radioChannels;
    std::vector<std::string_view> alarmLoops;
};

// False when the text is not a plain snapshot object (then decode it whole to get its error).
//
// With the previous snapshot's incident texts given, an incident whose text stands unchanged at
// its place is recognised by one comparison instead of a scan: a JSON object's extent follows
// from its bytes, so equal bytes from the same starting point end at the same place. Only changed
// incidents are scanned.
bool splitSnapshotText(std::string_view text, SnapshotParts& parts,
                       const std::vector<std::string_view>* previousIncidents = nullptr);

} // namespace feldora
