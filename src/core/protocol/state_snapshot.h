// The master's state as one immutable, numbered value: the lists every window shows, the focus,
// and the number of the change that made it. The master makes one after each change; the windows
// of this program take it by pointer (a message's payload) and read it without copying anything,
// so five windows hold one set of records. JSON is written from it only where text is needed: the
// database, the screens on other computers, a window argument across a process boundary.
#pragma once

#include "core/protocol/store_interfaces.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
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

class StateSnapshot final : public StateSource {
public:
    // `changedTables`: the database tables (DatabaseHelper::Table bits) the master read again
    // since the snapshot numbered one less.
    StateSnapshot(unsigned long long seq, StateVersion version, unsigned changedTables,
                  std::shared_ptr<const StateLists> lists)
        : seq_(seq), version_(version), changedTables_(changedTables), lists_(std::move(lists)) {}

    const std::vector<Incident>& incidents() const override { return lists_->incidents; }
    const std::vector<Unit>& units() const override { return lists_->units; }
    const std::vector<RadioChannel>& radioChannels() const override { return lists_->radioChannels; }
    const std::vector<AlarmLoop>& alarmLoops() const override { return lists_->alarmLoops; }
    const std::optional<std::string>& focusedIncidentId() const override { return lists_->focusedIncidentId; }
    StateVersion stateVersion() const override { return version_; }
    std::optional<unsigned long long> stateSeq() const override { return seq_; }

    unsigned long long seq() const { return seq_; }
    unsigned changedTables() const { return changedTables_; }
    const std::shared_ptr<const StateLists>& lists() const { return lists_; }

private:
    unsigned long long seq_;
    StateVersion version_;
    unsigned changedTables_;
    std::shared_ptr<const StateLists> lists_;
};

using SnapshotPtr = std::shared_ptr<const StateSnapshot>;

// The full state's JSON text of one snapshot, written once by whoever asks first (a worker thread:
// the snapshot is immutable) and shared by every screen that needs it while one still holds it.
class SnapshotText {
public:
    explicit SnapshotText(SnapshotPtr snapshot) : snapshot_(std::move(snapshot)) {}
    const SnapshotPtr& snapshot() const { return snapshot_; }
    // Throws what encoding throws (a text that is not UTF-8); the next call tries again.
    const std::string& text() const;

private:
    SnapshotPtr snapshot_;
    mutable std::once_flag written_;
    mutable std::string text_;
};

// A state as one map, the form of a snapshot's JSON text: {"focused_incident_id", "incidents" (with
// chronicle and units), "units", "radio_channels", "alarm_loops"}. Reads only the state, so it may
// run on a worker thread for a snapshot.
Value _collectFullState(const StateSource& state);

} // namespace feldora
