// Rules for the master data of alarm loops and radio channels, apart from their screens.
#pragma once

#include "core/records/alarm_loop.h"
#include "core/records/radio_channel.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace feldora {

// By name without regard to letter case (the stand-alone pages), stable.
template <typename Record> std::vector<Record> byNameIgnoringCase(std::vector<Record> records);
// By name, character code by character code (the settings cards), stable.
template <typename Record> std::vector<Record> byName(std::vector<Record> records) {
    std::stable_sort(records.begin(), records.end(),
                     [](const Record& a, const Record& b) { return a.name() < b.name(); });
    return records;
}

// The loop to store: its id (or `newId` for a new loop), the trimmed texts, and the ticked unit ids
// in their order — ids of units that no longer exist stay.
AlarmLoop savedLoop(const std::optional<AlarmLoop>& existing, const std::string& name,
                    const std::string& remarks, std::vector<std::string> tickedUnitIds,
                    const std::string& newId);
// The channel to store: its id (or `newId`), the trimmed name, and the incident that occupies it
// as before, so a new name never frees or takes a channel.
RadioChannel savedChannel(const std::optional<RadioChannel>& existing, const std::string& name,
                          const std::string& newId);

// Ticking in a loop dialog: appended when ticked, removed when unticked.
void tickUnit(std::vector<std::string>& ticked, const std::string& unitId, bool on);

std::string caseFolded(const std::string& text);

template <typename Record> std::vector<Record> byNameIgnoringCase(std::vector<Record> records) {
    std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
        return caseFolded(a.name()) < caseFolded(b.name());
    });
    return records;
}

} // namespace feldora
