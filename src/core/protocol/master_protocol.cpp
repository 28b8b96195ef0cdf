#include "core/protocol/master_protocol.h"

#include "core/constants/window_config.h"
#include "core/database/database_helper.h"
#include "core/protocol/messages.h"
#include "core/protocol/snapshot_text.h"
#include "core/store/incident_provider.h"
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

MasterProtocol::MasterProtocol(IncidentProvider& store, DatabaseHelper& database, WindowChannel channel,
                               MasterServices services)
    : store_(store), database_(database), channel_(channel),
      services_(std::move(services)), context_{store_, database_, channel_, services_, snapshotMaps_} {}

MasterProtocol::~MasterProtocol() {
    databaseSubscription_.disconnect();
}

void MasterProtocol::_setupMasterIPCHandlers() {
    databaseSubscription_ = database_.onDataChanged().connect([this] { _broadcastState().detach(); });
    // The first snapshot map is built while nothing else waits, so that the first launch of the day
    // does not wait for it; later states only map what changed.
    postWhenIdle([this, watch = alive_.watch()] {
        if (watch) {
            snapshotMaps_.state(store_);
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
    const IncidentProvider::StateVersion version = store_.stateVersion();
    try {
        std::vector<int> ids = channel_.getAllSubWindowIds();
        if (ids.empty()) {
            sentVersion_.clear();
            co_return;
        }
        for (int id : ids) {
            auto it = sentVersion_.find(id);
            if (it == sentVersion_.end() || !(it->second == version)) {
                targets.push_back(id);
            }
        }
        std::erase_if(sentVersion_, [&](const auto& entry) {
            return std::find(ids.begin(), ids.end(), entry.first) == ids.end();
        });
        if (!targets.empty()) {
            // One text, shared by every window's message.
            text = share(Value(snapshotWriter_.write(store_)));
        }
    } catch (...) {
        logLine("[Master Broadcast] Fehler bei der Synchronisation der Sub-Fenster: " + currentErrorText());
        co_return;
    }
    if (targets.empty()) {
        // Everyone has been sent this state; a caller that waits gets its answer once the sends
        // still on their way are done.
        if (sendsInFlight_ > 0) {
            Completer<void> done;
            idleWaiters_.push_back(done);
            co_await done.task();
        }
        co_return;
    }
    for (int id : targets) {
        sentVersion_[id] = version;
    }
    ++sendsInFlight_;
    // All messages of this broadcast are queued at once, so that every window receives the
    // broadcasts in the order they were made (sending one window after the other's answer would
    // let a later broadcast overtake an earlier one at the windows further down the list).
    std::vector<Task<SharedValue>> answers;
    answers.reserve(targets.size());
    for (int id : targets) {
        answers.push_back(channel_.invokeShared(id, msg::syncDbState, text));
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
    auto watch = alive_.watch();
    HandlerOutcome outcome;
    if (handler->onFailure == OnFailure::toSender) {
        // The argument stays alive in this frame while the handler reads it.
        outcome = co_await handler->run(context_, argument, senderId);
    } else {
        std::optional<std::string> error;
        try {
            outcome = co_await handler->run(context_, argument, senderId);
        } catch (...) {
            error = currentErrorText();
        }
        if (error) {
            logLine(handler->failureLog + *error);
            co_return failureAnswer(*handler, *error);
        }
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

bool applySyncState(IncidentProvider& store, SharedValue argument) {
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

MessageHandler makeSubWindowHandler(IncidentProvider& store) {
    return [&store](const std::string& method, SharedValue argument, int) -> Task<SharedValue> {
        if (method != msg::syncDbState) {
            return readyTask(share(false));
        }
        return readyTask(share(applySyncState(store, std::move(argument))));
    };
}

} // namespace feldora
