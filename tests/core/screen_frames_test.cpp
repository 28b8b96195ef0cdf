// The frames between the master and a screen on another computer, and the command line of both.
#include "core/remote/screen_arguments.h"
#include "core/remote/screen_frames.h"

#include <gtest/gtest.h>

using namespace feldora;
using namespace feldora::remote;

// Checks the text frames exchanged by master and screen, and the parsing of the options that start
// either. Frames made by the writer functions go back through readFrame, which yields a variant
// holding one kind of frame, or throws std::invalid_argument for text that is none. The command
// line tests are tables run through parseScreenArguments, which reports a bad line in its error
// field.
TEST(ScreenFrames, WrittenFramesReadBack) {
    const Frame hello = readFrame(helloFrame({"WAND2345", "alarm_monitor", true}));
    // The kind is asserted first because std::get throws when the variant holds another
    // alternative.
    ASSERT_TRUE(std::holds_alternative<Hello>(hello));
    EXPECT_EQ(std::get<Hello>(hello).code, "WAND2345");
    EXPECT_EQ(std::get<Hello>(hello).window, "alarm_monitor");
    EXPECT_TRUE(std::get<Hello>(hello).resume);

    // The welcome argument is handed over as JSON text that is already written, and is compared
    // below as a parsed value rather than as text.
    const std::string argument = R"({"type":"alarm_monitor","init_state":{"units":[]}})";
    const Frame welcome = readFrame(welcomeFrame(7, &argument));
    ASSERT_TRUE(std::holds_alternative<Welcome>(welcome));
    EXPECT_EQ(std::get<Welcome>(welcome).screen, 7);
    ASSERT_TRUE(std::get<Welcome>(welcome).argument);
    EXPECT_EQ(*std::get<Welcome>(welcome).argument, Value::parse(argument));
    // A null pointer writes a welcome without an argument, and the reader leaves the field empty
    // instead of inventing a value.
    EXPECT_FALSE(std::get<Welcome>(readFrame(welcomeFrame(8, nullptr))).argument);

    const Frame call = readFrame(callFrame(42, "update_unit_status", Value{{"unitId", "u1"}}));
    ASSERT_TRUE(std::holds_alternative<Call>(call));
    EXPECT_EQ(std::get<Call>(call).id, 42u);
    EXPECT_EQ(std::get<Call>(call).method, "update_unit_status");
    EXPECT_EQ(*std::get<Call>(call).argument, (Value{{"unitId", "u1"}}));

    const Frame answer = readFrame(answerFrame(42, Value(true)));
    ASSERT_TRUE(std::holds_alternative<Answer>(answer));
    EXPECT_FALSE(std::get<Answer>(answer).failed);
    EXPECT_EQ(*std::get<Answer>(answer).value, Value(true));
    // A failure has no frame kind of its own: it reads back as an Answer with failed set and the
    // text in error, so a caller must look at failed before using value.
    const Frame failed = readFrame(errorFrame(43, "Nur Anzeige"));
    EXPECT_TRUE(std::get<Answer>(failed).failed);
    EXPECT_EQ(std::get<Answer>(failed).error, "Nur Anzeige");

    EXPECT_EQ(std::get<Refused>(readFrame(refusedFrame("falscher Zugangscode"))).reason,
              "falscher Zugangscode");
}

TEST(ScreenFrames, WhatIsNoFrameIsRefusedWithAReason) {
    // A hundred arrays inside each other, all closed again. Used as the argument of an otherwise
    // valid call, the text is well-formed JSON, so the nesting depth is what gets it refused.
    const std::string deep = std::string(100, '[') + std::string(100, ']');
    // The cases go from text that is no JSON, through JSON that is no object, to objects with a
    // known key but a wrong type beneath it, such as a call id given as the string "7" or as -1.
    for (const std::string& text : std::vector<std::string>{
             "", "kein JSON", "[1,2]", "42", "{}", R"({"hello":5})", R"({"hello":{"code":1,"window":"a"}})",
             R"({"call":"7","method":"getState"})", R"({"call":7,"method":3})", R"({"call":-1,"method":"x"})",
             R"({"answer":"x","value":1})", R"({"welcome":5})", R"({"unbekannt":1})",
             R"({"call":7,"method":"x","argument":)" + deep + "}"}) {
        SCOPED_TRACE(text);
        try {
            // Returning normally is the failure here. An exception of another type is not caught
            // below and fails the test as well.
            readFrame(text);
            ADD_FAILURE() << "read as a frame";
        } catch (const std::invalid_argument& e) {
            EXPECT_STRNE(e.what(), "");
        }
    }
}

TEST(ScreenArgumentsTest, ListenNamesTheAddressOfTheMaster) {
    struct Case {
        std::vector<std::string> arguments;
        std::string address;
        std::string error; // empty: none
    };
    // The listen address has to be numeric, IPv4 or IPv6: the host name leitstelle.local is
    // refused, while --connect in the next test takes a name such as wand-pc. In the rows with an
    // error the address stays empty.
    const std::vector<Case> cases = {
        {{"--serve"}, "", ""},
        {{"--serve", "--listen", "192.168.1.20"}, "192.168.1.20", ""},
        {{"--serve", "--port", "5000", "--listen", "::1"}, "::1", ""},
        {{"--serve", "--listen", "leitstelle.local"}, "", "Ungültige Adresse: leitstelle.local"},
        {{"--serve", "--listen"}, "", "--listen braucht einen Wert."},
        {{"--listen", "127.0.0.1"}, "", "--listen gehört zu --serve."},
        {{"--connect", "127.0.0.1", "--window", "alarm", "--listen", "127.0.0.1"},
         "",
         "--listen gehört zu --serve."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const ScreenArguments parsed = parseScreenArguments(c.arguments);
        EXPECT_EQ(parsed.listenAddress, c.address);
        EXPECT_EQ(parsed.error, c.error);
    }
}

TEST(ScreenArgumentsTest, TheCommandLineOfMasterAndScreen) {
    struct Case {
        std::vector<std::string> arguments;
        // Empty when the program does not serve. A bare --serve gives kDefaultPort.
        std::optional<int> servePort;
        std::optional<std::string> host;
        // The port to connect to. It comes from the host:port text, so --serve --port 5000 sets
        // servePort and leaves this one at the default.
        int port;
        // The window type after alternative names are resolved: "Lagemonitor" becomes
        // tactic_monitor and "workspace" becomes incident_workspace.
        std::string window;
        bool fullscreen;
        std::string error; // the start of the message; empty: none
    };
    // An IPv6 address needs brackets to carry a port: "[fe80::1]:4711" splits into fe80::1 and
    // 4711, while the bare "::1" is taken whole as the host with the default port. Ports 0 and
    // 70000 are both refused.
    const std::vector<Case> cases = {
        {{}, std::nullopt, std::nullopt, kDefaultPort, "", false, ""},
        {{"--serve"}, kDefaultPort, std::nullopt, kDefaultPort, "", false, ""},
        {{"--serve", "--port", "5000"}, 5000, std::nullopt, kDefaultPort, "", false, ""},
        {{"--serve", "--port", "70000"},
         std::nullopt,
         std::nullopt,
         kDefaultPort,
         "",
         false,
         "Ungültiger Port: 70000"},
        {{"--serve", "--port"},
         std::nullopt,
         std::nullopt,
         kDefaultPort,
         "",
         false,
         "--port braucht einen Wert."},
        {{"--connect", "wand-pc", "--window", "alarm_monitor"},
         std::nullopt,
         "wand-pc",
         kDefaultPort,
         "alarm_monitor",
         false,
         ""},
        {{"--connect", "192.168.1.20:4711", "--window", "Lagemonitor", "--fullscreen"},
         std::nullopt,
         "192.168.1.20",
         4711,
         "tactic_monitor",
         true,
         ""},
        {{"--connect", "[fe80::1]:4711", "--window", "workspace"},
         std::nullopt,
         "fe80::1",
         4711,
         "incident_workspace",
         false,
         ""},
        {{"--connect", "::1", "--window", "settings"},
         std::nullopt,
         "::1",
         kDefaultPort,
         "settings",
         false,
         ""},
        {{"--connect", "wand-pc"},
         std::nullopt,
         "wand-pc",
         kDefaultPort,
         "",
         false,
         "--connect braucht --window"},
        {{"--connect", "wand-pc", "--window", "nix"},
         std::nullopt,
         "wand-pc",
         kDefaultPort,
         "",
         false,
         "Unbekannter Fenstertyp: nix"},
        {{"--connect", "a/b", "--window", "alarm"},
         std::nullopt,
         "a/b",
         kDefaultPort,
         "",
         false,
         "Ungültige Adresse: a/b"},
        {{"--connect", "[fe80::1", "--window", "alarm"},
         std::nullopt,
         "[fe80::1",
         kDefaultPort,
         "",
         false,
         "Ungültige Adresse"},
        {{"--connect", "host:0", "--window", "alarm"},
         std::nullopt,
         "host:0",
         kDefaultPort,
         "",
         false,
         "Ungültiger Port: 0"},
        {{"--serve", "--connect", "host"},
         std::nullopt,
         "host",
         kDefaultPort,
         "",
         false,
         "--serve und --connect schließen sich aus."},
        {{"--window", "alarm"}, std::nullopt, std::nullopt, kDefaultPort, "", false, "--port, --window"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.arguments) {
            line += a + " ";
        }
        SCOPED_TRACE(line);
        const ScreenArguments parsed = parseScreenArguments(c.arguments);
        // rfind from position 0 gives 0 just when the message starts with the expected text. An
        // empty expectation matches any message, so the next check is needed to catch an error
        // where none is expected.
        EXPECT_EQ(parsed.error.rfind(c.error, 0), 0u) << parsed.error;
        EXPECT_EQ(parsed.error.empty(), c.error.empty()) << parsed.error;
        // The parsed fields are compared for accepted lines alone. In a row with an error, the
        // other columns are not checked.
        if (c.error.empty()) {
            EXPECT_EQ(parsed.servePort, c.servePort);
            EXPECT_EQ(parsed.connectHost, c.host);
            EXPECT_EQ(parsed.connectPort, c.port);
            EXPECT_EQ(parsed.window, c.window);
            EXPECT_EQ(parsed.fullscreen, c.fullscreen);
        }
        // any() tells whether arguments were given at all, and is true for refused lines too. The
        // empty list in the first row is the one case where it is false.
        EXPECT_EQ(parsed.any(), !c.arguments.empty());
    }
}
