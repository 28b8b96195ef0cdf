#include "core/store/state_follower.h"

#include "core/protocol/change_set.h"
#include "core/protocol/messages.h"
#include "platform/util/log.h"

#include <algorithm>

namespace feldora {

StateFollower::StateFollower(DatabaseHelper& database, WindowChannel channel, std::function<bool()> dropping,
                             std::function<void()> applied)
    : database_(database), channel_(channel), dropping_(std::move(dropping)), applied_(std::move(applied)) {}

StateFollower::~StateFollower() = default;

void StateFollower::setLocalFocus(const std::optional<std::string>& id) {
    if (id == lists_->focusedIncidentId) {
        return;
    }
    auto lists = std::make_shared<StateLists>(*lists_);
    lists->focusedIncidentId = id;
    lists_ = std::move(lists);
    ++version_;
}

void StateFollower::updateRemoteData(const Value& snapshot) {
    if (dropping_()) {
        return;
    }
    ++version_;
    StateLists lists = decodeSnapshot(snapshot);
    adoptLists(std::make_shared<const StateLists>(std::move(lists)));
}

void StateFollower::adoptLists(std::shared_ptr<const StateLists> lists, unsigned changedTables) {
    lists_ = std::move(lists);
    // What the snapshot does not carry (the settings, vehicle management's units) this window reads
    // from the file: the master may have written it since (a change set names what it wrote).
    database_.refreshIfChangedElsewhere(changedTables);
    logLine("[Provider] Remote-Sync erfolgreich: " + std::to_string(lists_->incidents.size()) +
            " Einsätze geladen. Fokus-ID: " + lists_->focusedIncidentId.value_or("null"));
    applied_();
}

bool StateFollower::updateRemoteDataFromText(std::shared_ptr<const std::string> text) {
    std::shared_ptr<const DecodedSnapshot> decoded = decodeSnapshotText(text, lastDecoded_.get());
    if (!decoded) {
        // Not a plain snapshot object: a whole decode gives the precise error (or applies it).
        Value map = Value::parse(*text);
        if (!map.is_object()) {
            return false;
        }
        updateRemoteData(map);
        return true;
    }
    if (dropping_()) {
        return true; // dropped while a screen edits
    }
    ++version_;
    lastDecoded_ = decoded;
    // The lists are copied: their records are shared with the decoded snapshot.
    adoptLists(std::make_shared<const StateLists>(decoded->lists));
    return true;
}

void StateFollower::receiveSnapshot(SnapshotPtr snapshot) {
    if (disposed_ || !snapshot) {
        return;
    }
    const unsigned long long seq = snapshot->seq();
    lastSeenSeq_ = std::max(lastSeenSeq_.value_or(0), seq);
    if (dropping_() || (syncedSeq_ && seq <= *syncedSeq_)) {
        return; // dropped while a form is being edited, as change sets are; or older than ours
    }
    // What the snapshot's number says was read again, if this window holds the one before it;
    // otherwise everything it holds of the file.
    const unsigned tables =
        syncedSeq_ && seq == *syncedSeq_ + 1 ? snapshot->changedTables() : DatabaseHelper::kAllTables;
    lastDecoded_.reset();
    ++version_;
    syncedSeq_ = seq;
    adoptLists(snapshot->lists(), tables);
}

void StateFollower::followChangesFrom(unsigned long long seq) {
    syncedSeq_ = seq;
    lastSeenSeq_ = seq;
}

void StateFollower::receiveChangeSet(SharedValue changes) {
    if (disposed_) {
        return;
    }
    const Value& c = *changes;
    auto seqIt = c.is_object() ? c.find("seq") : c.end();
    if (seqIt == c.end() || !seqIt->is_number_unsigned()) {
        logLine("[IPC-SubWindow] Änderung ohne Nummer verworfen; hole den vollständigen Zustand.");
        catchUp(CatchUp::full);
        return;
    }
    const auto seq = seqIt->get<unsigned long long>();
    lastSeenSeq_ = std::max(lastSeenSeq_.value_or(0), seq);
    if (catchingUp_) {
        waitingChangeSets_.push_back(std::move(changes));
        return;
    }
    if (dropping_()) {
        // Dropped while a form is being edited, as full states are; the window catches up with the
        // next change set after it.
        return;
    }
    if (syncedSeq_ && seq <= *syncedSeq_) {
        return; // applied already
    }
    if (!syncedSeq_ || seq != *syncedSeq_ + 1) {
        logLine("[IPC-SubWindow] Änderung " + std::to_string(seq) + " folgt nicht auf " +
                (syncedSeq_ ? std::to_string(*syncedSeq_) + "; hole die fehlenden Änderungen."
                            : std::string("keinen bekannten Stand; hole den vollständigen Zustand.")));
        waitingChangeSets_.push_back(std::move(changes));
        catchUp(syncedSeq_ ? CatchUp::missed : CatchUp::full);
        return;
    }
    applyChangeSetNow(c, seq);
}

bool StateFollower::applyChangeSetNow(const Value& changes, unsigned long long seq) {
    // The change makes new lists from a copy (the records themselves are shared).
    StateLists lists = *lists_;
    const bool applied = applyChangeSet(lists, changes);
    if (!applied) {
        logLine("[IPC-SubWindow] Änderung " + std::to_string(seq) +
                " passt nicht zum Stand dieses Fensters; hole den vollständigen Zustand.");
        syncedSeq_.reset();
        catchUp(CatchUp::full);
        return false;
    }
    ++version_;
    syncedSeq_ = seq;
    adoptLists(std::make_shared<const StateLists>(std::move(lists)), changedTablesOf(changes));
    return true;
}

void StateFollower::startFollowingChanges() {
    catchUp(syncedSeq_ ? CatchUp::missed : CatchUp::numberOnly);
}

void StateFollower::resyncFully() {
    syncedSeq_.reset();
    lastSeenSeq_.reset();
    waitingChangeSets_.clear();
    catchUp(CatchUp::full);
}

void StateFollower::catchUp(CatchUp what) {
    if (catchingUp_ || disposed_) {
        return;
    }
    catchingUp_ = true;
    Value argument = Value::object();
    if (what == CatchUp::full || (what == CatchUp::missed && !syncedSeq_)) {
        argument["full"] = true;
    } else if (what == CatchUp::missed) {
        argument["after"] = *syncedSeq_;
    }
    [](StateFollower* self, WindowChannel channel, SharedValue question,
       LifetimeWatch watch) -> Task<void> {
        SharedValue answer;
        try {
            answer = co_await channel.invokeShared(0, msg::catchUp, question);
        } catch (...) {
            if (watch) {
                logLine("[IPC-SubWindow] Stand des Hauptfensters nicht erhalten: " + currentErrorText());
                self->catchingUp_ = false;
                self->waitingChangeSets_.clear();
            }
            co_return;
        }
        if (watch) {
            self->takeCatchUp(answer);
        }
    }(this, channel_, share(std::move(argument)), alive_.watch())
                                   .detach();
}

void StateFollower::takeCatchUp(const SharedValue& answer) {
    catchingUp_ = false;
    std::vector<SharedValue> waiting = std::exchange(waitingChangeSets_, {});
    try {
        const Value& a = fields::requireMap(*answer, "Stand");
        auto seq = a.find("seq");
        if (seq == a.end() || !seq->is_number_unsigned()) {
            throw RecordError("Antwort ohne Nummer");
        }
        const auto now = seq->get<unsigned long long>();
        lastSeenSeq_ = std::max(lastSeenSeq_.value_or(0), now);
        if (auto state = a.find("state"); state != a.end()) {
            if (!state->is_string()) {
                throw RecordError("Zustand ist kein Text");
            }
            if (dropping_()) {
                syncedSeq_.reset(); // dropped while a form is being edited
                return;
            }
            std::shared_ptr<const std::string> text(answer, &state->get_ref<const std::string&>());
            if (!updateRemoteDataFromText(std::move(text))) {
                throw RecordError("Zustand ist keine Map");
            }
            syncedSeq_ = now;
        } else if (auto changes = a.find("changes"); changes != a.end() && changes->is_array()) {
            // The change sets this window missed, in order.
            for (const Value& text : *changes) {
                receiveChangeSet(share(Value::parse(text.get<std::string>())));
                if (catchingUp_) {
                    break; // one did not fit: the full state comes
                }
            }
        }
    } catch (...) {
        logLine("[IPC-SubWindow] Stand des Hauptfensters nicht anwendbar: " + currentErrorText());
        syncedSeq_.reset();
        return;
    }
    // What came meanwhile follows (what the answer held already is skipped).
    for (SharedValue& changes : waiting) {
        receiveChangeSet(std::move(changes));
    }
}

Task<void> StateFollower::rehydrate() {
    if (catchingUp_) {
        co_return; // a catch-up under way brings the full state already
    }
    auto watch = alive_.watch();
    // A window of the master's program is sent the master's snapshot before the answer; one on
    // another computer gets the state as text in the answer.
    catchingUp_ = true;
    try {
        Value full = Value::object();
        full["full"] = true;
        SharedValue question = share(std::move(full));
        SharedValue answer = co_await channel_.invokeShared(0, msg::catchUp, question);
        if (watch) {
            takeCatchUp(answer);
        }
    } catch (...) {
        if (watch) {
            catchingUp_ = false;
            waitingChangeSets_.clear();
        }
        logLine("Fehler bei Rehydration des States: " + currentErrorText());
    }
}

} // namespace feldora
