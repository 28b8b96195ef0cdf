/*
 * Builds the loop and channel records to store from dialog input, and keeps the list of ticked
 * units while a loop is edited. An existing record passes on its id, so saving replaces it under
 * the same identity.
 */
#include "core/rules/master_data_rules.h"

#include "platform/util/text.h"

namespace feldora {

std::string caseFolded(const std::string& text) {
    return lowerCase(text);
}

AlarmLoop savedLoop(const std::optional<AlarmLoop>& existing, const std::string& name,
                    const std::string& remarks, std::vector<std::string> tickedUnitIds,
                    const std::string& newId) {
    return AlarmLoop(existing ? existing->id() : newId, trimmed(name), trimmed(remarks),
                     std::move(tickedUnitIds));
}

RadioChannel savedChannel(const std::optional<RadioChannel>& existing, const std::string& name,
                          const std::string& newId) {
    return RadioChannel(existing ? existing->id() : newId, trimmed(name),
                        existing ? existing->assignedIncidentId() : std::nullopt);
}

// Repeating a tick changes nothing, so a list without duplicates stays that way. Unticking and
// ticking again moves the unit to the end.
void tickUnit(std::vector<std::string>& ticked, const std::string& unitId, bool on) {
    auto it = std::find(ticked.begin(), ticked.end(), unitId);
    if (on && it == ticked.end()) {
        ticked.push_back(unitId);
    } else if (!on && it != ticked.end()) {
        ticked.erase(it);
    }
}

} // namespace feldora
