/*
 * Turns a full snapshot, given as a map or as JSON text, into the lists of a window's store. Both
 * routes decode the units first, because an incident without its own unit list is given the units
 * bound to it, and sort the channels by name last. The text route splits the text into one view
 * per record and takes over records of the previous result whose text is the same. Its result
 * holds the text those views point into and serves as `previous` for the next call.
 */
#include "core/protocol/snapshot_decoder.h"

#include "core/protocol/snapshot_text.h"

#include <algorithm>

namespace feldora {

namespace {

// A missing key and a null both count as an empty list; any other value that is no list throws.
// The reference may point into `snapshot`, which must outlive its use.
const Value& listOrEmpty(const Value& snapshot, const char* key) {
    static const Value kEmpty = Value::array();
    auto it = snapshot.find(key);
    if (it == snapshot.end() || it->is_null()) {
        return kEmpty;
    }
    if (!it->is_array()) {
        throw RecordError(std::string("\"") + key + "\" ist keine Liste");
    }
    return *it;
}

// The units bound to an incident, for a map that carries none of its own.
UnitList boundUnitsOf(const Value& map, const std::unordered_map<std::string, std::vector<Unit>>& bound) {
    // A null result means no units are supplied: the element is no map, has no text id, or no unit
    // is bound to that id.
    if (!map.is_object()) {
        return nullptr;
    }
    if (auto id = map.find("id"); id != map.end() && id->is_string()) {
        if (auto it = bound.find(id->get<std::string>()); it != bound.end()) {
            return std::make_shared<const std::vector<Unit>>(it->second);
        }
    }
    return nullptr;
}

} // namespace

StateLists decodeSnapshot(const Value& snapshot) {
    // Values of the codec are plain maps, lists, texts, numbers, booleans and nulls already; no
    // second encoding round is needed to normalise them.
    fields::requireMap(snapshot, "Snapshot");
    StateLists lists;
    lists.focusedIncidentId = fields::optionalString(snapshot, "focused_incident_id");
    for (const Value& u : listOrEmpty(snapshot, "units")) {
        lists.units.push_back(Unit::fromMap(u));
    }
    // Needs the complete unit list, so it stands after the unit loop and before the first
    // incident.
    const auto bound = unitsByIncident(lists.units);
    for (const Value& i : listOrEmpty(snapshot, "incidents")) {
        lists.incidents.push_back(Incident::fromMap(i, nullptr, boundUnitsOf(i, bound)));
    }
    std::vector<RadioChannel> channels;
    for (const Value& c : listOrEmpty(snapshot, "radio_channels")) {
        channels.push_back(RadioChannel::fromMap(c));
    }
    lists.radioChannels = channelsByName(std::move(channels));
    for (const Value& l : listOrEmpty(snapshot, "alarm_loops")) {
        lists.alarmLoops.push_back(AlarmLoop::fromMap(l));
    }
    return lists;
}

std::shared_ptr<const DecodedSnapshot> decodeSnapshotText(std::shared_ptr<const std::string> text,
                                                          const DecodedSnapshot* previous) {
    const std::vector<std::string_view> noParts;
    const std::vector<std::string_view>& previousParts = previous ? previous->incidentParts : noParts;
    SnapshotParts parts;
    if (!splitSnapshotText(*text, parts, &previousParts)) {
        return nullptr;
    }
    auto next = std::make_shared<DecodedSnapshot>();
    // Keeps the buffer alive: the keys of unitsByText and the incident parts are views into it.
    next->text = text;
    StateLists& lists = next->lists;
    if (parts.focusedIncidentId) {
        Value focus = Value::parse(*parts.focusedIncidentId);
        if (focus.is_string()) {
            lists.focusedIncidentId = focus.get<std::string>();
        } else if (!focus.is_null()) {
            throw RecordError("Feld \"focused_incident_id\" ist kein Text");
        }
    }

    lists.units.reserve(parts.units.size());
    for (std::string_view element : parts.units) {
        // Units are looked up by text wherever they stand, so a reordered list still shares its
        // records.
        Unit unit = [&] {
            if (previous) {
                if (auto it = previous->unitsByText.find(element); it != previous->unitsByText.end()) {
                    return it->second;
                }
            }
            return Unit::fromMap(Value::parse(element));
        }();
        lists.units.push_back(unit);
        // Of two units with identical text the map keeps the first, while the list above receives
        // both.
        next->unitsByText.emplace(element, std::move(unit));
    }

    const auto bound = unitsByIncident(lists.units);
    next->incidentRecords.reserve(parts.incidents.size());
    lists.incidents.reserve(parts.incidents.size());
    std::optional<std::unordered_map<std::string_view, const DecodedSnapshot::DecodedIncident*>>
        previousByText;
    for (size_t index = 0; index < parts.incidents.size(); ++index) {
        std::string_view element = parts.incidents[index];
        // Most incidents stand where they stood, unchanged: the split has found them already.
        const DecodedSnapshot::DecodedIncident* same = nullptr;
        if (parts.incidentUnchanged[index]) {
            // Index `index` is valid in the old records because each pass of this loop adds
            // exactly one record per part. Without a previous snapshot the old parts are empty, so
            // no place can be marked unchanged.
            same = &previous->incidentRecords[index];
        } else if (parts.incidents.size() != previousParts.size()) {
            // Incidents came or went, so others may have moved: look it up among all of the last
            // snapshot's incidents.
            if (!previousByText) {
                // Built at most once per call, and only when the count differs. Old texts A, B, C
                // and new texts N, A, B, C: no place matches, N is decoded, and A, B and C are
                // found here. With equal counts a moved incident is simply decoded again.
                previousByText.emplace();
                for (size_t i = 0; i < previousParts.size(); ++i) {
                    previousByText->emplace(previousParts[i], &previous->incidentRecords[i]);
                }
            }
            if (auto it = previousByText->find(element); it != previousByText->end()) {
                same = it->second;
            }
        }
        // Equal text is enough only if it carried the units itself. Otherwise a unit may have been
        // bound elsewhere while the incident's text stayed the same, so the incident is decoded
        // again with the current bindings.
        if (same && same->ownUnits) {
            lists.incidents.push_back(same->incident);
            next->incidentRecords.push_back(*same);
            continue;
        }
        Value map = Value::parse(element);
        // A null "assignedUnits" counts as absent, so the bound units are used.
        const bool ownUnits =
            map.is_object() && map.contains("assignedUnits") && !map["assignedUnits"].is_null();
        Incident incident = Incident::fromMap(map, nullptr, ownUnits ? nullptr : boundUnitsOf(map, bound));
        lists.incidents.push_back(incident);
        next->incidentRecords.push_back(DecodedSnapshot::DecodedIncident{std::move(incident), ownUnits});
    }

    std::vector<RadioChannel> channels;
    for (std::string_view element : parts.radioChannels) {
        channels.push_back(RadioChannel::fromMap(Value::parse(element)));
    }
    lists.radioChannels = channelsByName(std::move(channels));
    for (std::string_view element : parts.alarmLoops) {
        lists.alarmLoops.push_back(AlarmLoop::fromMap(Value::parse(element)));
    }

    // The views point into the text, which the decoded snapshot keeps as long as they are.
    next->incidentParts = std::move(parts.incidents);
    return next;
}

} // namespace feldora
