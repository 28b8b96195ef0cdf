#include "core/protocol/master_protocol.h"

#include "core/constants/window_config.h"
#include "core/database/database_helper.h"
#include "core/protocol/messages.h"
#include "core/protocol/state_snapshot.h"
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
      playback_(store_, database_, channel_, played), context_{
                                                          store_,
                                                          database_,
                                                          channel_,
                                                          services_,
                                                          announcements_,
                                                          [this](const Value& argument, int senderId) {
                                                                   return catchUp(argument, senderId); },
                                                          playback_} {}

MasterProtocol::~MasterProtocol() {
    databaseSubscription_.disconnect();
}

void MasterProtocol::_setupMasterIPCHandlers() {
    databaseSubscription_ = database_.onDataChanged().connect([this] { _broadcastState().detach(); });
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
    SnapshotPtr now;
    SharedValue number;
    SharedValue text;
    try {
        // Made with or without windows to send it to: a window made later starts from the
        // snapshot of its making and follows the ones after it.
        now = store_.snapshot();
        if (now != sent_) {
            sent_ = now;
            targets = channel_.getAllSubWindowIds();
            Value seq = Value::object();
            seq["seq"] = now->seq();
            number = share(std::move(seq));
            const bool screensElsewhere = std::any_of(targets.begin(), targets.end(),
                                                      [this](int id) { return channel_.isAttached(id); });
            if (!screensElsewhere) {
                // Nobody needs the text: no change set is written, and the next screen that comes
                // starts from a full state.
                textBase_.reset();
                recent_.clear();
            } else if (!textBase_ || textBase_ != now) {
                if (!textBase_ || textBase_->seq() + 1 != now->seq()) {
                    recent_.clear(); // the kept change sets follow one another
                }
                text = share(Value(writeChangeSet(textBase_.get(), *now)));
                textBase_ = now;
                recent_.emplace_back(now->seq(), text);
                if (recent_.size() > kKeptChangeSets) {
                    recent_.pop_front();
                }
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
    const Payload payload = Payload::of(now);
    for (int id : targets) {
        if (!channel_.isAttached(id)) {
            answers.push_back(channel_.invokeShared(id, msg::syncChanges, number, payload));
        } else if (text) {
            answers.push_back(channel_.invokeShared(id, msg::syncChanges, text));
        }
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

std::shared_ptr<const SnapshotText> MasterProtocol::snapshotForScreen() {
    // The change of this moment is sent first, so that the screen starts where the others are.
    _broadcastState().detach();
    SnapshotPtr now = store_.snapshot();
    if (!textBase_) {
        textBase_ = now; // the first screen elsewhere: the change sets start from its state
    }
    std::shared_ptr<const SnapshotText> text = text_.lock();
    if (!text || text->snapshot() != now) {
        text = std::make_shared<const SnapshotText>(now);
        text_ = text;
    }
    return text;
}

Task<SharedValue> MasterProtocol::catchUp(const Value& argument, int senderId) {
    // The change set of this moment first, so that the answer ends with the state as it is now.
    _broadcastState().detach();
    const unsigned long long now = changeSeq();
    const bool full = argument.is_object() && argument.contains("full") && argument["full"] == Value(true);
    const bool hasAfter =
        argument.is_object() && argument.contains("after") && argument["after"].is_number_unsigned();
    // Named values only: g++ 12 mishandles brace-initialised temporaries in coroutines.
    Value number = Value::object();
    number["seq"] = now;
    SharedValue justTheNumber = share(std::move(number));
    if (senderId != 0 && !channel_.isAttached(senderId)) {
        // A window of this program takes the snapshot itself, sent before this answer.
        if (full || !hasAfter || argument["after"].get<unsigned long long>() != now) {
            [](WindowChannel channel, int window, SharedValue number, Payload snapshot) -> Task<void> {
                try {
                    Task<SharedValue> sent = channel.invokeShared(window, msg::syncChanges, number, snapshot);
                    co_await sent;
                } catch (...) {
                    // closed meanwhile: nobody to follow
                }
            }(channel_, senderId, justTheNumber, Payload::of(sent_))
                                                                                               .detach();
        }
        co_return justTheNumber;
    }
    if (hasAfter) {
        const auto after = argument["after"].get<unsigned long long>();
        // The change sets after `after`, if all of them are still kept.
        if (after == now || (after < now && !recent_.empty() && recent_.front().first <= after + 1 &&
                             recent_.back().first == now)) {
            Value answer = mapWithRoom(2);
            answer["seq"] = now;
            Value changes = Value::array();
            for (const auto& [seq, text] : recent_) {
                if (seq > after) {
                    changes.push_back(*text);
                }
            }
            answer["changes"] = std::move(changes);
            co_return share(std::move(answer));
        }
    }
    if (hasAfter || full) {
        Task<SharedValue> answer = fullStateAnswer();
        co_return co_await std::move(answer);
    }
    co_return justTheNumber;
}

Task<SharedValue> MasterProtocol::fullStateAnswer() {
    // The snapshot is immutable: its text is written off the main loop while the windows go on,
    // once for all screens that ask for the same state meanwhile (welcomes too).
    std::shared_ptr<const SnapshotText> text = snapshotForScreen();
    Task<SharedValue> writing = onWorkerThread<SharedValue>([text] {
        Value answer = mapWithRoom(2);
        answer["seq"] = text->snapshot()->seq();
        answer["state"] = text->text();
        return share(std::move(answer));
    });
    co_return co_await std::move(writing);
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
        // The argument stays alive in this frame while the handler reads it. The handlers
        // write the master's store directly: their failure is the sender's error answer alone.
        Task<HandlerOutcome> running = handler->run(context_, argument, senderId);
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

bool applyChangeSetMessage(ChangeFollower& store, SharedValue argument, const Payload& payload) {
    if (SnapshotPtr snapshot = payload.as<StateSnapshot>()) {
        store.receiveSnapshot(std::move(snapshot));
        return true;
    }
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

PayloadMessageHandler makeSubWindowHandler(ChangeFollower& store, std::function<void()> afterApplied,
                                           PlayedState* played) {
    return [&store, afterApplied, played](const std::string& method, SharedValue argument, int,
                                          const Payload& payload) -> Task<SharedValue> {
        if (method == msg::playbackState) {
            return readyTask(share(played && argument && played->take(*argument)));
        }
        bool applied = false;
        if (method == msg::syncChanges) {
            applied = applyChangeSetMessage(store, std::move(argument), payload);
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
