// Access of screens on other computers: codes, what each role opens and sends, wrong codes.
#include "core/remote/screen_access.h"
#include "instances/screen_offer.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace feldora::remote;

TEST(ScreenAccess, CodesAreEightCharactersWithoutLookAlikesAndDiffer) {
    std::set<std::string> seen;
    std::set<char> used;
    // 200 codes of eight characters are 1600 random draws. The checks after the loop rest on that
    // number: a much longer alphabet would need more codes before each character can be expected
    // to turn up.
    for (int i = 0; i < 200; ++i) {
        const std::string code = newAccessCode();
        ASSERT_EQ(code.size(), kCodeLength);
        for (char c : code) {
            EXPECT_NE(kCodeAlphabet.find(c), std::string_view::npos) << code;
            used.insert(c);
        }
        seen.insert(code);
    }
    EXPECT_EQ(seen.size(), 200u) << "random codes do not repeat";
    // The set counts distinct characters, and each was found in the alphabet above. Equal sizes
    // therefore also show that the alphabet holds no character twice.
    EXPECT_EQ(used.size(), kCodeAlphabet.size()) << "every character of the alphabet comes up";
    // Checking the alphabet is enough for the codes too, since they were shown to use nothing
    // outside it.
    for (char lookAlike : {'0', 'O', '1', 'I', 'L'}) {
        EXPECT_EQ(kCodeAlphabet.find(lookAlike), std::string_view::npos) << lookAlike;
    }
}

TEST(ScreenAccess, CodesOpenTheirRoleOnly) {
    struct Case {
        const char* given;
        std::optional<ScreenRole> role;
    };
    // The near misses show that the whole code is compared, upper and lower case included: one
    // character short, one too many, and the right letters in lower case all open nothing.
    for (const Case& c : {Case{"DISPLAY2", ScreenRole::display}, Case{"OPERATE3", ScreenRole::operating},
                          Case{"DISPLAY", std::nullopt}, Case{"DISPLAY22", std::nullopt},
                          Case{"display2", std::nullopt}, Case{"", std::nullopt}}) {
        EXPECT_EQ(roleOfCode(c.given, "DISPLAY2", "OPERATE3"), c.role) << c.given;
    }
    // No code set: nothing opens, not even an empty code.
    EXPECT_EQ(roleOfCode("", "", ""), std::nullopt);
    EXPECT_FALSE(codesMatch("", ""));
}

TEST(ScreenAccess, DisplayScreensOpenWallScreensAndOnlyRead) {
    for (const char* type : {"alarm_monitor", "tactic_monitor"}) {
        EXPECT_TRUE(mayOpen(ScreenRole::display, type)) << type;
    }
    // Each type is asked for both roles, so a refusal is shown to come from the role. mayOpen
    // judges only that: operating gets a yes even with no type given, so a yes does not prove that
    // such a window exists.
    for (const char* type : {"incident_overview", "dashboard", "incident_workspace", "settings", ""}) {
        EXPECT_FALSE(mayOpen(ScreenRole::display, type)) << type;
        EXPECT_TRUE(mayOpen(ScreenRole::operating, type)) << type;
    }
    EXPECT_TRUE(maySend(ScreenRole::display, "getState"));
    // Shares its ipc_ prefix with several of the writes below, so the prefix cannot decide what a
    // display screen may send.
    EXPECT_TRUE(maySend(ScreenRole::display, "ipc_catch_up"));
    // Not only changes to stored data count as writes: opening a window, moving the focus and
    // sounding the alarm are kept from display screens as well.
    for (const char* write :
         {"update_unit_status", "ipc_save_incident", "ipc_activate_incident", "create_window",
          "set_focused_incident", "trigger_alarm_audio", "ipc_delete_incident"}) {
        EXPECT_FALSE(maySend(ScreenRole::display, write)) << write;
        EXPECT_TRUE(maySend(ScreenRole::operating, write)) << write;
    }
}

TEST(ScreenAccess, FiveWrongCodesPauseThatAddressForAMinute) {
    RefusalGate gate;
    // The gate is handed the time with each call, so the test steps through the pause without
    // waiting.
    const auto t0 = RefusalGate::Clock::now();
    for (int i = 0; i < RefusalGate::kAllowedFailures; ++i) {
        // Asked ahead of each failure, so the address must still be open after four wrong codes;
        // only the fifth closes it.
        EXPECT_FALSE(gate.refused("192.168.1.20", t0)) << i;
        gate.failed("192.168.1.20", t0 + std::chrono::seconds(i));
    }
    // The pause runs from the last wrong code, four seconds after t0, not from the first. 59
    // seconds later the address is still refused, at exactly 60 it is open.
    const auto last = t0 + std::chrono::seconds(RefusalGate::kAllowedFailures - 1);
    EXPECT_TRUE(gate.refused("192.168.1.20", last + std::chrono::seconds(59)));
    EXPECT_FALSE(gate.refused("192.168.1.21", last)) << "another address is not paused";
    EXPECT_FALSE(gate.refused("192.168.1.20", last + std::chrono::seconds(60))) << "the pause ends";
    // After the pause it counts again from nothing; a right code clears the count.
    gate.failed("192.168.1.20", last + std::chrono::seconds(61));
    // Had the five old failures been kept, this sixth one would have closed the address again.
    EXPECT_FALSE(gate.refused("192.168.1.20", last + std::chrono::seconds(62)));
    // Four is one below the limit and has to follow kAllowedFailures. The wrong code after the
    // success would be the fifth, so the address stays open only if succeeded() cleared the count.
    for (int i = 0; i < 4; ++i) {
        gate.failed("10.0.0.5", t0);
    }
    gate.succeeded("10.0.0.5");
    gate.failed("10.0.0.5", t0);
    EXPECT_FALSE(gate.refused("10.0.0.5", t0));
}

// Wrong codes from ever new addresses do not pile up: an address is forgotten once its last wrong
// code is a pause ago.
TEST(ScreenAccess, ThePauseTableForgetsAddressesAfterThePause) {
    RefusalGate gate;
    const auto t0 = RefusalGate::Clock::now();
    for (int i = 0; i < 1000; ++i) {
        // Division and remainder give 1000 different addresses: 999 becomes 3 and 249, and both
        // parts stay within what an address allows.
        gate.failed("10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250), t0);
    }
    EXPECT_EQ(gate.remembered(), 1000u);
    gate.failed("10.2.0.1", t0 + RefusalGate::kPause - std::chrono::seconds(1));
    EXPECT_EQ(gate.remembered(), 1001u) << "not yet a pause ago";
    // Forgetting happens inside failed(), which is given the time. Now the first 1000 are exactly
    // one pause old and go; the one added a second before that stays, and with the new one that
    // makes 2.
    gate.failed("10.2.0.2", t0 + RefusalGate::kPause);
    EXPECT_EQ(gate.remembered(), 2u);
}

TEST(ScreenAccess, CrewCodesAreSettingsOfTheirVehicleAndCountAsCodes) {
    EXPECT_EQ(crewCodeKey("a1b2-c3"), "crew_code_a1b2-c3");
    struct Case {
        std::string key;
        bool code;
    };
    // A crew key needs something after its prefix: "crew_code_" alone is no code, and "crew_codes"
    // only starts alike.
    for (const Case& c :
         {Case{kDisplayCodeKey, true}, Case{kOperatorCodeKey, true}, Case{crewCodeKey("7f3e"), true},
          Case{"crew_code_", false}, Case{"crew_codes", false}, Case{"screen_server_port", false},
          Case{"home_address", false}, Case{"", false}}) {
        EXPECT_EQ(isCodeKey(c.key), c.code) << c.key;
    }
}

TEST(ScreenAccess, PageAddressesCarryTheCodeInTheFragment) {
    struct Case {
        const char* host;
        const char* path;
        const char* address;
    };
    // An IPv6 host gets square brackets, because its own colons would otherwise run into the one
    // before the port. Browsers do not send the part after # with a request, so the code stays out
    // of the request line.
    for (const Case& c :
         {Case{"192.168.1.20", kAlarmPagePath, "https://192.168.1.20:47112/alarm#code=WAND2345"},
          Case{"leitstelle", kSituationPagePath, "https://leitstelle:47112/lage#code=WAND2345"},
          Case{"fd00::7", kCrewPagePath, "https://[fd00::7]:47112/fahrzeug#code=WAND2345"}}) {
        EXPECT_EQ(pageAddress(c.host, 47112, c.path, "WAND2345"), c.address);
    }
}

// What screens on other computers are sent of the settings: everything but the codes.
TEST(ScreenAccess, ScreensAreSentEverySettingButTheCodes) {
    // "crew_codes_printed" resembles a crew code key but has to stay visible.
    const std::map<std::string, std::string> all{{kDisplayCodeKey, "WAND2345"},
                                                 {kOperatorCodeKey, "TRUPP789"},
                                                 {crewCodeKey("u1"), "CREW2345"},
                                                 {"home_address", "Hauptstraße 1"},
                                                 {"crew_codes_printed", "ja"}};
    EXPECT_EQ(feldora::ScreenOffer::visibleSettings(all),
              (std::map<std::string, std::string>{{"home_address", "Hauptstraße 1"},
                                                  {"crew_codes_printed", "ja"}}));
    // The two functions split the map with no overlap and no rest: two visible settings and three
    // codes make up the five. A new kind of code has to move in both.
    EXPECT_EQ(feldora::ScreenOffer::codeSettings(all),
              (std::map<std::string, std::string>{{kDisplayCodeKey, "WAND2345"},
                                                  {kOperatorCodeKey, "TRUPP789"},
                                                  {crewCodeKey("u1"), "CREW2345"}}));
}
