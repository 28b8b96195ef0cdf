// The master and sub-window instances in one process, talking through the real facility.
#pragma once

#include "core/protocol/messages.h"
#include "core/remote/screen_access.h"
#include "fixtures.h"
#include "instances/application_instance.h"
#include "instances/headless_window_backend.h"
#include "recording_speech.h"
#include "test_support.h"
#include "window_opening.h"

#include <gtest/gtest.h>

namespace feldora::test {

class ProtocolFixture : public ::testing::Test {
protected:
    TempDir docs;
    std::shared_ptr<RecordingSpeech> speech = std::make_shared<RecordingSpeech>();
    std::unique_ptr<HeadlessWindowBackend> backend;
    ApplicationInstance* master = nullptr;
    // Set before SetUp: the master offers its windows on the network at this port (0: any free).
    std::optional<int> servePort;
    // Set before SetUp: the wall clock of the timed alarms (null: the system's).
    std::shared_ptr<WallClock> clock;

    void SetUp() override {
        InstanceServices services;
        services.documentsDir = docs.path();
        services.servePort = servePort;
        services.configDir = docs.path() + "/config";
        services.assetDir = FELDORA_SOURCE_ASSETS;
        services.speech = speech;
        services.clock = clock;
        backend = std::make_unique<HeadlessWindowBackend>(services);
        master = &backend->startFirstWindow({});
        ASSERT_TRUE(runLoopUntil([&] { return master->isStarted(); }));
    }
    void TearDown() override {
        drainLoop();
        backend.reset();
    }

    IncidentProvider& store() { return *master->provider(); }
    DatabaseHelper& db() { return master->database(); }
    WindowChannel channelOf(int id) { return WindowChannel(backend->facility(), id); }

    // Sends a message to the master as window `from` and waits for the answer.
    Value send(const std::string& method, const Value& argument, int from = 0) {
        return await(channelOf(from).invokeMethod(0, method, argument));
    }

    // With servePort set: stores the screens' two codes, waits until the master offers its
    // screens and gives the port it listens at (0 when it does not within 10 s).
    int offeredScreens(const std::string& displayCode, const std::string& operatorCode) {
        await(db().saveSetting(remote::kDisplayCodeKey, displayCode));
        await(db().saveSetting(remote::kOperatorCodeKey, operatorCode));
        if (!runLoopUntil([&] { return send("ipc_screen_status", Value::object()).value("enabled", false); },
                          10000)) {
            return 0;
        }
        return send("ipc_screen_status", Value::object())["port"].get<int>();
    }

    // Opens a sub-window the way the launcher does and waits until it runs.
    ApplicationInstance& openSubWindow(const std::string& type, bool seeded = true) {
        if (seeded) {
            return *backend->instance(openWindowAndWait(*backend, store().windowArgument(type)));
        }
        return *backend->instance(openWindowAndWait(*backend, Value{{"type", type}}));
    }

    // The sub-window handler of `window` as a handler of message values alone.
    static MessageHandler textHandler(ApplicationInstance& window) {
        PayloadMessageHandler follow = makeSubWindowHandler(*window.provider()->follower());
        return [follow](const std::string& m, SharedValue argument, int from) {
            return follow(m, std::move(argument), from, Payload());
        };
    }

    // From now on `window` follows the master as a screen on another computer does: the facility
    // counts it as a window of another process, so the master sends it its change sets as text,
    // which `handler` (by default the window's own sub-window handler) applies.
    void followByText(ApplicationInstance& window, MessageHandler handler = {}) {
        backend->facility().attachWindowAs(window.channel().windowId(),
                                           handler ? std::move(handler) : textHandler(window), [] {});
        master->masterProtocol()->snapshotForScreen();
    }

    // Writes fixture rows through the master's database and reloads the master store.
    void seed(const std::vector<Unit>& units, const std::vector<Incident>& incidents,
              const std::vector<RadioChannel>& channels = {}) {
        for (const Unit& u : units) {
            await(db().saveUnit(u));
        }
        for (const RadioChannel& c : channels) {
            await(db().saveRadioChannel(c));
        }
        for (const Incident& i : incidents) {
            await(db().saveIncident(i));
        }
        store().loadInitialData();
        drainLoop();
    }

    const Unit& unitIn(IncidentProvider& p, const std::string& id) {
        const Unit* u = p.findUnit(id);
        if (!u) {
            throw std::runtime_error("unit missing: " + id);
        }
        return *u;
    }
    const Incident& incidentIn(IncidentProvider& p, const std::string& id) {
        const Incident* i = p.findIncident(id);
        if (!i) {
            throw std::runtime_error("incident missing: " + id);
        }
        return *i;
    }
};

} // namespace feldora::test
