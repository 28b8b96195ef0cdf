#include "core/protocol/master_protocol.h"

#include "core/constants/window_config.h"
#include "core/database/database_helper.h"
#include "core/protocol/messages.h"
#include "core/protocol/snapshot_text.h"
#include "platform/util/log.h"
#include "platform/util/memory.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace feldora {

namespace {
// Deeper than any message the windows send (a saved incident with its chronicle is four levels).
constexpr std::size_t kMaxMessageDepth = 64;
} // namespace

MasterProtocol::MasterProtocol(MasterWrites& store, DatabaseHelper& database, WindowChannel channel,
                               MasterServices services, PlayedState& played)
    : store_(store), database_(database), channel_(channel), services_(std::move(services)),
      playback_(store_, database_, channel_, played), context_{store_,
                                                               database_,
                                                               channel_,
                                                               services_,
                                                               store_.snapshotMaps(),
                                                               announcements_,
                                                               [this](const Value& argument) {
                                                                   return catchUp(argument);
                                                               },
                                                               playback_} {}

MasterProtocol::~MasterProtocol() {
    databaseSubscription_.disconnect();
}

void MasterProtocol::_setupMasterIPCHandlers() {
    databaseSubscription_ = database_.onDataChanged().connect([this] { _broadcastState().detach(); });
    // The first snapshot map is built while nothing else waits, so that the first launch of the day
    // does not wait for it; later states only map what changed.
    postWhenIdle([this, watch = alive_.watch()] {
        if (watch) {
            store_.snapshotMaps().state(store_);
        }
    });
    channel_.setMethodHandler([this, watch = alive_.watch()](const std::string& method, SharedValue argument,
                                                             int senderId) -> Task<SharedValue> {
        if (!watch) {
            return readyTask(share(Value()));
        }
        return handleMessage(method, std::move(argument), senderId);
    });
}

Task<void> MasterProtocol::_broadcastState() {
    auto watch = alive_.watch();
    std::vector<int> targets;
    SharedValue text;
    try {
        // Written with or without windows to send it to: a window made later starts from the state
        // of its making and follows the change sets after it.
        std::optional<std::string> changes =
            changeSets_.write(store_, [this] { return database_.takeChangedTables(); });
        store_.noteChangeSetWritten(changeSets_.seq());
        if (changes) {
            targets = channel_.getAllSubWindowIds();
            text = share(Value(std::move(*changes)));
            recent_.emplace_back(changeSets_.seq(), text);
            if (recent_.size() > kKeptChangeSets) {
                recent_.pop_front();
            }
        }
    } catch (...) {
        logLine("[Master Broadcast] Fehler bei der Synchronisation der Sub-Fenster: " + currentErrorText());
        co_return;
    }
    if (targets.empty()) {
        // Nothing new to send; a caller that waits gets its answer once the sends still on their
        // way are done.
        if (sendsInFlight_ > 0) {
            Completer<void> done;
            idleWaiters_.push_back(done);
            co_await done.task();
        }
        co_return;
    }
    ++sendsInFlight_;
    // All messages of this broadcast are queued at once, so that every window receives the
    // broadcasts in the order they were made (sending one window after the other's answer would
    // let a later broadcast overtake an earlier one at the windows further down the list).
    std::vector<Task<SharedValue>> answers;
    answers.reserve(targets.size());
    for (int id : targets) {
        answers.push_back(channel_.invokeShared(id, msg::syncChanges, text));
    }
    for (Task<SharedValue>& answer : answers) {
        try {
            co_await answer;
        } catch (...) {
            // closed meanwhile or a failing handler: the next window follows
        }
        if (!watch) {
            co_return;
        }
    }
    if (--sendsInFlight_ == 0) {
        for (Completer<void>& w : std::exchange(idleWaiters_, {})) {
            w.complete();
        }
    }
    // Every window has replaced its records; the ones they held before are free.
    releaseFreedMemorySoon();
}

SharedValue MasterProtocol::catchUp(const Value& argument) {
    // The change set of this moment first, so that the answer ends with the state as it is now.
    _broadcastState().detach();
    const unsigned long long now = changeSets_.seq();
    const bool full = argument.is_object() && argument.contains("full") && argument["full"] == Value(true);
    if (argument.is_object() && argument.contains("after") && argument["after"].is_number_unsigned()) {
        const auto after = argument["after"].get<unsigned long long>();
        // The change sets after `after`, if all of them are still kept.
        if (after == now || (after < now && !recent_.empty() && recent_.front().first <= after + 1)) {
            Value answer = mapWithRoom(2);
            answer["seq"] = now;
            Value changes = Value::array();
            for (const auto& [seq, text] : recent_) {
                if (seq > after) {
                    changes.push_back(*text);
                }
            }
            answer["changes"] = std::move(changes);
            return share(std::move(answer));
        }
        return fullStateAnswer();
    }
    if (full) {
        return fullStateAnswer();
    }
    return share(Value{{"seq", now}});
}

SharedValue MasterProtocol::fullStateAnswer() {
    // Windows that ask for the same state are given one text while a window still holds it: the
    // first of them to decode it shares its records with the others. The master keeps none.
    SharedValue kept = fullAnswer_.lock();
    if (!kept || fullAnswerSeq_ != changeSets_.seq()) {
        Value answer = mapWithRoom(2);
        answer["seq"] = changeSets_.seq();
        answer["state"] = snapshotWriter_.write(store_);
        kept = share(std::move(answer));
        fullAnswer_ = kept;
        fullAnswerSeq_ = changeSets_.seq();
    }
    return kept;
}

Task<SharedValue> MasterProtocol::handleMessage(const std::string& method, SharedValue argument,
                                                int senderId) {
    const MasterHandler* handler = findMasterHandler(method);
    if (!handler) {
        co_return share(Value());
    }
    // No message of ours nests deeper than a few levels; a deeper one is refused before anything
    // walks it recursively (copying, comparing or writing it would exhaust the stack).
    if (nestedDeeperThan(*argument, kMaxMessageDepth)) {
        logLine("[Master IPC] Nachricht " + method + " abgewiesen: zu tief verschachtelt");
        throw MessageError("Nachricht zu tief verschachtelt: " + method);
    }
    // While a day is played back nothing is written: the live state stays as it was.
    if (playback_.active() && !PlaybackSession::allowedWhilePlaying(method)) {
        logLine("[Nachbesprechung] Nachricht " + method + " von Fenster " + std::to_string(senderId) +
                " abgewiesen: Wiedergabe läuft");
        throw MessageError(PlayedState::kRefusal);
    }
    auto watch = alive_.watch();
    HandlerOutcome outcome;
    std::exception_ptr error;
    try {
        // The argument stays alive in this frame while the handler reads it. The writes it starts
        // are the sender's: their failure is its error answer, not a message on the master's screens.
        Task<HandlerOutcome> running;
        {
            MasterWrites::ForAnotherWindow forSender(store_);
            running = handler->run(context_, argument, senderId);
        }
        outcome = co_await std::move(running);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        throw handlerFailure(*handler, error);
    }
    if (!watch) {
        co_return outcome.answer;
    }
    if (outcome.changed && handler->broadcast == Broadcast::detached) {
        _broadcastState().detach();
    } else if (outcome.changed && handler->broadcast == Broadcast::awaited) {
        co_await _broadcastState();
    }
    if (outcome.closeSender && senderId != 0 && watch) {
        channel_.close(senderId);
        logLine("[Master IPC] Sub-Fenster " + std::to_string(senderId) + " erfolgreich geschlossen.");
    }
    co_return outcome.answer;
}

bool applySyncState(ChangeFollower& store, SharedValue argument) {
    try {
        if (!argument || !argument->is_string()) {
            throw std::invalid_argument("Argument ist kein JSON-Text");
        }
        // The store keeps the text it was handed (shared with the sender), not a copy.
        std::shared_ptr<const std::string> text(argument, &argument->get_ref<const std::string&>());
        return store.updateRemoteDataFromText(std::move(text)); // false: valid JSON, but no map
    } catch (...) {
        logLine("[IPC-SubWindow] Live-Sync Fehler beim Verarbeiten des geänderten Datenzustands: " +
                currentErrorText());
        return false;
    }
}

bool applyChangeSetMessage(ChangeFollower& store, SharedValue argument) {
    try {
        if (!argument || !argument->is_string()) {
            throw std::invalid_argument("Argument ist kein JSON-Text");
        }
        store.receiveChangeSet(share(Value::parse(argument->get_ref<const std::string&>())));
        return true;
    } catch (...) {
        logLine("[IPC-SubWindow] Live-Sync Fehler beim Verarbeiten einer Änderung: " + currentErrorText());
        return false;
    }
}

MessageHandler makeSubWindowHandler(ChangeFollower& store, std::function<void()> afterApplied,
                                    PlayedState* played) {
    return [&store, afterApplied, played](const std::string& method, SharedValue argument,
                                          int) -> Task<SharedValue> {
        if (method == msg::playbackState) {
            return readyTask(share(played && argument && played->take(*argument)));
        }
        bool applied = false;
        if (method == msg::syncChanges) {
            applied = applyChangeSetMessage(store, std::move(argument));
        } else if (method == msg::syncDbState) {
            applied = applySyncState(store, std::move(argument));
        } else if (method == msg::resync) {
            // A link that came back: the master sends the moment again if a day still plays.
            if (played) {
                played->end();
            }
            store.resyncFully();
            applied = true;
        }
        if (applied && afterApplied) {
            afterApplied();
        }
        return readyTask(share(applied));
    };
}

} // namespace feldora
