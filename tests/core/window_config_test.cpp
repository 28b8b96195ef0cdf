// Window titles and the role an instance takes from its start arguments.
#include "core/constants/window_config.h"
#include "instances/headless_window_backend.h"
#include "instances/window_argument.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace feldora;

// Checks the fixed texts of window types and modes, then starts whole instances on a headless
// backend to see which role they take. Each start test fills an InstanceServices, builds the
// backend from it and calls startFirstWindow. The start goes on in the event loop, so results are
// read after the loop has run. Captured log lines show which start steps were reached.
TEST(WindowConfig, TitleTable) {
    // Keys match exactly, case included: "dashboard" gives "Dashboard", while "Dashboard" is
    // unknown and falls back to "Feldora", as do an empty and an absent type.
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {"dashboard", "Dashboard"},
        {"incident_workspace", "Leitstelle"},
        {"alarm_monitor", "Alarm-Monitor"},
        {"incident_overview", "Einsatzübersicht"},
        {"settings", "Einstellungen"},
        {"tactic_monitor", "Taktischer Monitor"},
        {"create_incident", "Einsatz anlegen"},
        {"Dashboard", "Feldora"},
        {"", "Feldora"},
        {std::nullopt, "Feldora"},
    };
    for (const auto& [type, title] : cases) {
        EXPECT_EQ(WindowConfig::getTitleForType(type), title) << type.value_or("(none)");
    }
}

TEST(WindowConfig, WindowModeTextForms) {
    EXPECT_EQ(appWindowModeText(AppWindowMode::singleWindow), "AppWindowMode.singleWindow");
    EXPECT_EQ(appWindowModeText(AppWindowMode::multiWindow), "AppWindowMode.multiWindow");
    EXPECT_EQ(appWindowModeFromText("AppWindowMode.multiWindow"), AppWindowMode::multiWindow);
    // Only the full text with its "AppWindowMode." prefix is recognised; the bare "multiWindow"
    // falls back to singleWindow.
    EXPECT_EQ(appWindowModeFromText("multiWindow"), AppWindowMode::singleWindow);
    EXPECT_EQ(appWindowModeFromText(""), AppWindowMode::singleWindow);
}

namespace {
// subWindow and earlyMasterSteps are not opposites: with "{kein json}" both are false, because the
// braces mark it as sub-window arguments but parsing fails.
struct RoleCase {
    const char* name;
    std::vector<std::string> args;
    bool subWindow;
    Value windowArguments; // for sub-windows
    bool parseErrorLogged; // "[Main] Fehler beim Parsen …"
    bool earlyMasterSteps; // speech and icon attempted (a master started normally)
};
} // namespace

TEST(StartUp, RoleFromStartArguments) {
    // An argument qualifies when, with outer whitespace ignored, it starts with { and ends with }.
    // So "x" is skipped and the settings object wins over the later dashboard one, while a missing
    // closing brace leaves a normal master start.
    const std::vector<RoleCase> cases = {
        {"no arguments", {}, false, Value::object(), false, true},
        {"plain arguments", {"--verbose", "abc"}, false, Value::object(), false, true},
        {"empty object", {"{}"}, true, Value::object(), false, false},
        {"spaces around", {"  {\"type\":\"dashboard\"}\n"}, true, Value{{"type", "dashboard"}}, false, false},
        {"first qualifying wins",
         {"x", "{\"type\":\"settings\"}", "{\"type\":\"dashboard\"}"},
         true,
         Value{{"type", "settings"}},
         false,
         false},
        {"open brace only", {"{\"type\":\"dashboard\""}, false, Value::object(), false, true},
        {"not JSON", {"{kein json}"}, false, Value::object(), true, false},
    };
    for (const RoleCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir docs;
        // Made afresh for each case and before the start, so it catches the start's lines and none
        // from an earlier case.
        test::LogCapture log;
        InstanceServices services;
        services.documentsDir = docs.path();
        services.assetDir = FELDORA_SOURCE_ASSETS;
        HeadlessWindowBackend backend(services);
        ApplicationInstance& instance = backend.startFirstWindow(c.args);
        ASSERT_TRUE(test::runLoopUntil([&] { return instance.isStarted(); }));
        EXPECT_EQ(instance.isSubWindow(), c.subWindow);
        if (c.subWindow) {
            EXPECT_EQ(instance.windowArguments(), c.windowArguments);
        }
        EXPECT_EQ(log.contains("[Main] Fehler beim Parsen der Sub-Fenster-Argumente: "), c.parseErrorLogged);
        // The logged speech failure is the sign that the early master steps ran; comparing with ==
        // also demands its absence in the other cases.
        EXPECT_EQ(log.contains("[Main Master] Kritischer Fehler bei der TTS-Pipeline-Initialisierung: "),
                  c.earlyMasterSteps);
        EXPECT_NE(instance.provider(), nullptr);
        EXPECT_EQ(instance.provider()->isSubWindow(), c.subWindow);
    }
}

TEST(StartUp, EarlyHandlerAnswersNullBeforeTheDatabaseIsOpen) {
    test::TempDir docs;
    test::LogCapture log;
    InstanceServices services;
    services.documentsDir = docs.path();
    services.assetDir = FELDORA_SOURCE_ASSETS;
    // The speech pipeline's start never finishes here, so the master stays on its early handler.
    struct StuckSpeech : SpeechPipeline {
        // Nothing completes this, so the task from initialize() stays pending.
        Completer<void> never;
        Task<void> initialize() override { return never.task(); }
        void speak(const std::string&) override {}
    };
    services.speech = std::make_shared<StuckSpeech>();
    HeadlessWindowBackend backend(services);
    // There is no wait for isStarted() here, since the start hangs on the speech pipeline.
    backend.startFirstWindow({});
    WindowChannel other(backend.facility(), 0);
    Value answer = test::await(other.invokeMethod(0, "getState", nullptr));
    EXPECT_TRUE(answer.is_null());
    // A null answer alone would not tell who gave it; this line names the early handler and the
    // method received.
    EXPECT_TRUE(log.contains(
        "[Master IPC Früh-Handler] Nachricht vor vollständiger DB-Initialisierung empfangen: getState"));
}

TEST(StartUp, MissingIconIsLoggedAndStartGoesOn) {
    test::TempDir docs;
    test::LogCapture log;
    InstanceServices services;
    services.documentsDir = docs.path();
    // A folder that does not exist inside the fresh temporary directory, so no icon can be found
    // there.
    services.assetDir = docs.path() + "/nirgends";
    HeadlessWindowBackend backend(services);
    ApplicationInstance& instance = backend.startFirstWindow({});
    ASSERT_TRUE(test::runLoopUntil([&] { return instance.isStarted(); }));
    EXPECT_TRUE(log.contains("[WindowIcon] Konnte Anwendungs-Icon nicht erfolgreich setzen: "));
}
