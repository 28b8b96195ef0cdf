// The alarm monitor of the real program in a process of its own, read from this one as a screen
// reader reads it (AT-SPI): twelve units with long call signs on the board, on one alarm card and
// on the first of four cards in a grid, each in windows of 960 × 540 and 1920 × 1080. Every call
// sign and status line is read whole, drawn within its card and the window, and no drawn text
// reaches into another (a text laid out wider or higher than its place would).
#include "core/database/database_helper.h"
#include "fake_web_server.h"
#include "fixtures.h"
#include "program.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace feldora;
using namespace feldora::test;

namespace {

std::string longCallsign(int n) {
    return "Florian Quedlinburg 1/46-" + std::to_string(n);
}

bool inside(const AtspiRect& inner, const AtspiRect& outer) {
    return inner.width > 0 && inner.height > 0 && inner.x >= outer.x - 1 && inner.y >= outer.y - 1 &&
           inner.x + inner.width <= outer.x + outer.width + 1 &&
           inner.y + inner.height <= outer.y + outer.height + 1;
}

// Whether two rectangles share more than a pixel's seam.
bool overlap(const AtspiRect& a, const AtspiRect& b) {
    const int w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const int h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    return w > 1 && h > 1;
}

std::string show(const AtspiRect& r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}

struct WallScreensProgramTest : ::testing::Test {
    TempDir home;

    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "GUI tests run under scripts/test.sh";
    }

    // Twelve units bound to incident "a" (running or prepared), and `others` more running ones.
    static void seed(const std::string& homePath, IncidentStatus status, int others) {
        DatabaseHelper db(homePath);
        await(db.initializeDatabase());
        std::vector<Unit> units;
        for (int i = 1; i <= 12; ++i) {
            char id[8];
            std::snprintf(id, sizeof id, "u%02d", i);
            units.push_back(makeUnit(id, longCallsign(i), FmsStatus::status3Assigned, "a"));
        }
        for (const Unit& u : units) {
            await(db.saveUnit(u));
        }
        await(db.saveRadioChannel(RadioChannel("c1", "TMO 301", std::string("a"))));
        Incident::Fields f = makeIncident("a", "2026-001", status, units, "c1").fields();
        f.remarks = "Zufahrt über den Hof, Hydrant vor dem Haus";
        await(db.saveIncident(Incident(f)));
        for (int i = 0; i < others; ++i) {
            const std::string n = std::to_string(i);
            Incident::Fields o = makeIncident(std::string("o").append(n), std::string("2026-01").append(n),
                                              IncidentStatus::active)
                                     .fields();
            o.keyword = std::string("TH ").append(n).append(" Ölspur");
            await(db.saveIncident(Incident(o)));
        }
    }

    // The alarm monitor opened from the launcher, its frame once it shows.
    Accessible openAlarmMonitor(ProgramProcess& program, Accessible& app) {
        app = applicationOf(program.pid());
        EXPECT_TRUE(app) << program.log();
        EXPECT_TRUE(waitFor(app, "push button", "Alarm-Monitor", 15000).click()) << program.log();
        return waitFor(app, "frame", "Alarm-Monitor", 15000);
    }

    // The window put at the screen's corner and sized as a wall screen would be; true once the
    // program's frame has that size.
    static bool sizeWindow(GPid pid, const Accessible& frame, int width, int height,
                           const std::string& title = "Alarm-Monitor") {
        const std::string ids =
            runCommand("xdotool search --all --pid " + std::to_string(pid) + " --name '^" + title + "$'");
        bool any = false;
        for (size_t at = 0; at < ids.size();) {
            const size_t end = ids.find('\n', at);
            const std::string id = ids.substr(at, end == std::string::npos ? std::string::npos : end - at);
            at = end == std::string::npos ? ids.size() : end + 1;
            if (id.empty()) {
                continue;
            }
            runCommand("xdotool windowmove " + id + " 0 0 windowsize " + id + " " + std::to_string(width) +
                       " " + std::to_string(height));
            any = true;
        }
        return any && runLoopUntil(
                          [&] {
                              const std::optional<AtspiRect> r = frame.extents();
                              return r && r->width == width && r->height == height;
                          },
                          10000);
    }

    // A picture of the window as the display shows it, where the test run asks for pictures.
    static void screenshot(GPid pid, const std::string& name, const std::string& title = "Alarm-Monitor") {
        const char* dir = std::getenv("FELDORA_SCREENSHOT_DIR");
        if (!dir) {
            return;
        }
        const std::string ids =
            runCommand("xdotool search --all --pid " + std::to_string(pid) + " --name '^" + title + "$'");
        const std::string id = ids.substr(0, ids.find('\n'));
        if (id.empty()) {
            return;
        }
        runCommand("sh -c 'xwd -silent -id " + id + " | xwdtopnm 2>/dev/null | pnmtopng > \"" +
                   std::string(dir) + "/" + name + ".png\"'");
    }
};

// What the drawn items below a card or a board say and where they are.
struct Part {
    std::string name;
    bool showing = false;
    std::optional<AtspiRect> where;
};

std::vector<Part> partsOf(const Accessible& item) {
    std::vector<Part> parts;
    for (const Accessible& child : item.children()) {
        parts.push_back({child.name(), child.has(ATSPI_STATE_SHOWING), child.extents()});
    }
    return parts;
}

// The showing texts of a card: each within the card and the window, none reaching into another.
void expectLaidOutApart(const std::vector<Part>& parts, const AtspiRect& card, const AtspiRect& window) {
    std::vector<const Part*> shown;
    for (const Part& p : parts) {
        if (!p.showing) {
            continue;
        }
        ASSERT_TRUE(p.where.has_value()) << p.name;
        EXPECT_TRUE(inside(*p.where, card)) << p.name << " " << show(*p.where) << " in " << show(card);
        EXPECT_TRUE(inside(*p.where, window)) << p.name << " " << show(*p.where) << " in " << show(window);
        for (const Part* other : shown) {
            EXPECT_FALSE(overlap(*p.where, *other->where))
                << p.name << " " << show(*p.where) << " / " << other->name << " " << show(*other->where);
        }
        shown.push_back(&p);
    }
}

constexpr std::pair<int, int> kSizes[] = {{960, 540}, {1920, 1080}};

} // namespace

// The board without an alarm: twelve cards, all on the screen at once at both sizes, each with its
// call sign and status line whole and apart within it.
TEST_F(WallScreensProgramTest, TheBoardShowsEveryLongCallSignWholeAtBothSizes) {
    seed(home.path(), IncidentStatus::dispatched, 0);
    ProgramProcess program(home.path());
    Accessible app;
    Accessible frame = openAlarmMonitor(program, app);
    ASSERT_TRUE(frame) << program.log();
    for (const auto& [width, height] : kSizes) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        ASSERT_TRUE(sizeWindow(program.pid(), frame, width, height)) << program.log();
        std::vector<Accessible> cards;
        // Laid out anew for the size: every card showing within the window.
        const bool allShown = runLoopUntil(
            [&] {
                cards = findAll(app, [](const Accessible& a) {
                    return a.roleName() == "panel" && a.name().rfind("Florian Quedlinburg 1/46-", 0) == 0;
                });
                const AtspiRect window = *frame.extents();
                return cards.size() == 12 &&
                       std::all_of(cards.begin(), cards.end(), [&](const Accessible& c) {
                           const std::optional<AtspiRect> r = c.extents();
                           return c.has(ATSPI_STATE_SHOWING) && r && inside(*r, window);
                       });
            },
            10000);
        screenshot(program.pid(), "program-board-12-" + std::to_string(width));
        ASSERT_EQ(cards.size(), 12u) << program.log();
        EXPECT_TRUE(allShown) << "a card off the window or not shown";
        const AtspiRect window = *frame.extents();
        std::vector<std::string> seen;
        for (const Accessible& card : cards) {
            const std::vector<Part> parts = partsOf(card);
            ASSERT_EQ(parts.size(), 2u) << card.name();
            SCOPED_TRACE(parts[0].name);
            seen.push_back(parts[0].name);
            EXPECT_EQ(card.name(), parts[0].name + ", STATUS 3 - EINSATZ ÜBERNOMMEN");
            EXPECT_EQ(parts[1].name, "STATUS 3 - EINSATZ ÜBERNOMMEN");
            const AtspiRect where = *card.extents();
            EXPECT_GT(where.height, 40);
            EXPECT_TRUE(parts[0].showing && parts[1].showing);
            expectLaidOutApart(parts, where, window);
        }
        for (int i = 1; i <= 12; ++i) {
            EXPECT_NE(std::find(seen.begin(), seen.end(), longCallsign(i)), seen.end()) << i;
        }
        // No cards beyond those, and no "+ N weitere" while all are shown.
        EXPECT_TRUE(findAll(app, [](const Accessible& a) { return a.name().ends_with(" weitere"); }).empty());
    }
    EXPECT_TRUE(program.running()) << program.log();
}

// The alarm card of the incident with twelve units, alone and as the first of four in a grid: its
// lines there, every call sign read whole, those shown within the card and apart, the others
// counted in "+ N weitere" until a later page shows them.
TEST_F(WallScreensProgramTest, TheAlarmCardShowsEveryUnitAloneAndInAGridOfFour) {
    struct Case {
        const char* name;
        int others;
        size_t cards;
    };
    for (const Case& c : {Case{"one card", 0, 1}, Case{"four cards", 3, 4}}) {
        SCOPED_TRACE(c.name);
        TempDir caseHome;
        seed(caseHome.path(), IncidentStatus::active, c.others);
        ProgramProcess program(caseHome.path());
        Accessible app;
        Accessible frame = openAlarmMonitor(program, app);
        ASSERT_TRUE(frame) << program.log();
        const std::string cardName = "EINSATZALARM: B3 Wohnungsbrand, Hauptstraße 1, Musterstadt";
        for (const auto& [width, height] : kSizes) {
            SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
            ASSERT_TRUE(sizeWindow(program.pid(), frame, width, height)) << program.log();
            Accessible card;
            std::vector<Part> parts;
            // The cards up and laid out for the size (the glow starts at once; the layout follows the
            // size within a frame or two).
            const bool laidOut = runLoopUntil(
                [&] {
                    const std::vector<Accessible> cards = findAll(app, [](const Accessible& a) {
                        return a.roleName() == "panel" && a.name().rfind("EINSATZALARM: ", 0) == 0 &&
                               a.has(ATSPI_STATE_SHOWING);
                    });
                    card = Accessible();
                    for (const Accessible& a : cards) {
                        card = a.name() == cardName ? a : card;
                    }
                    if (cards.size() != c.cards || !card) {
                        return false;
                    }
                    parts = partsOf(card);
                    const AtspiRect window = *frame.extents();
                    const std::optional<AtspiRect> where = card.extents();
                    return where && inside(*where, window) &&
                           std::all_of(parts.begin(), parts.end(), [&](const Part& p) {
                               return !p.showing || (p.where && inside(*p.where, *where));
                           });
                },
                15000);
            screenshot(program.pid(),
                       "program-card-" + std::to_string(c.cards) + "-" + std::to_string(width));
            ASSERT_TRUE(card) << program.log();
            EXPECT_TRUE(laidOut);
            const AtspiRect window = *frame.extents();
            const AtspiRect where = *card.extents();
            EXPECT_TRUE(inside(where, window)) << show(where);
            expectLaidOutApart(parts, where, window);

            auto has = [&](const std::string& text) {
                return std::any_of(parts.begin(), parts.end(), [&](const Part& p) {
                    return p.showing && p.name.find(text) != std::string::npos;
                });
            };
            for (const char* line :
                 {"EINSATZALARM", "STICHWORT: [B3 Wohnungsbrand]", "ADRESSE: Hauptstraße 1, Musterstadt",
                  "PRIORITÄT: HOCH", "FUNK: TMO 301", "MELDER: Nachbar",
                  "BEMERKUNGEN: Zufahrt über den Hof, Hydrant vor dem Haus", " · seit ",
                  "ALARMIERTE EINHEITEN (12):"}) {
                EXPECT_TRUE(has(line)) << line;
            }
            size_t shown = 0, notShown = 0;
            std::optional<std::string> more;
            for (int i = 1; i <= 12; ++i) {
                const auto it = std::find_if(parts.begin(), parts.end(),
                                             [&](const Part& p) { return p.name == longCallsign(i); });
                ASSERT_NE(it, parts.end()) << longCallsign(i);
                (it->showing ? shown : notShown) += 1;
            }
            for (const Part& p : parts) {
                if (p.showing && p.name.ends_with(" weitere")) {
                    more = p.name;
                }
            }
            EXPECT_GE(shown, 2u) << "a page shows a few units at least";
            if (notShown == 0) {
                EXPECT_FALSE(more.has_value()) << *more;
            } else {
                ASSERT_TRUE(more.has_value()) << notShown << " not shown, and not said";
                EXPECT_EQ(*more, "+ " + std::to_string(notShown) + " weitere");
            }
            if (c.cards == 1) {
                EXPECT_EQ(notShown, 0u) << "one card shows all twelve units at once";
            }
            if (notShown > 0) {
                // The next page comes by itself and shows units the first did not.
                auto showingNow = [&] {
                    std::vector<std::string> names;
                    for (const Part& p : partsOf(card)) {
                        if (p.showing && p.name.rfind("Florian Quedlinburg 1/46-", 0) == 0) {
                            names.push_back(p.name);
                        }
                    }
                    return names;
                };
                const std::vector<std::string> first = showingNow();
                EXPECT_TRUE(runLoopUntil(
                    [&] {
                        const std::vector<std::string> now = showingNow();
                        return std::any_of(now.begin(), now.end(), [&](const std::string& n) {
                            return std::find(first.begin(), first.end(), n) == first.end();
                        });
                    },
                    8000))
                    << "no other page";
            }
        }
        EXPECT_TRUE(program.running()) << program.log();
    }
}

namespace {

// The words of an accessible text that its lines break inside: a word whose first and last
// characters stand on different lines.
std::vector<std::string> wordsBrokenInside(const Accessible& label) {
    std::vector<std::string> broken;
    AtspiText* text = atspi_accessible_get_text_iface(label.get());
    if (!text) {
        return broken;
    }
    gchar* all = atspi_text_get_text(text, 0, -1, nullptr);
    const std::string content = all ? all : "";
    g_free(all);
    auto lineOf = [&](int offset) {
        AtspiRect* r = atspi_text_get_character_extents(text, offset, ATSPI_COORD_TYPE_SCREEN, nullptr);
        const int y = r ? r->y + r->height / 2 : -1;
        if (r) {
            g_boxed_free(ATSPI_TYPE_RECT, r);
        }
        return y;
    };
    int offset = 0, wordStart = -1;
    std::string word;
    auto endWord = [&](int end) {
        if (wordStart >= 0 && end - wordStart > 1) {
            const int first = lineOf(wordStart), last = lineOf(end - 1);
            if (std::abs(first - last) > 2) {
                broken.push_back(word);
            }
        }
        wordStart = -1;
        word.clear();
    };
    for (const char* p = content.c_str(); *p; p = g_utf8_next_char(p), ++offset) {
        const gunichar c = g_utf8_get_char(p);
        if (g_unichar_isspace(c)) {
            endWord(offset);
        } else {
            wordStart = wordStart < 0 ? offset : wordStart;
            word.append(p, size_t(g_utf8_next_char(p) - p));
        }
    }
    endWord(offset);
    g_object_unref(text);
    return broken;
}

// Whether every character of an accessible text is drawn within the object, and the object within
// those that hold it (a label wider than its column reaches beyond that column).
bool drawnWithinItsPlace(const Accessible& label, std::string& why) {
    const std::optional<AtspiRect> where = label.extents();
    if (!where) {
        why = "no extents";
        return false;
    }
    // Within every object that holds it, up to the window.
    for (Accessible holder(atspi_accessible_get_parent(label.get(), nullptr)); holder;
         holder = Accessible(atspi_accessible_get_parent(holder.get(), nullptr))) {
        const std::optional<AtspiRect> column = holder.extents();
        if (column && column->width > 0 && column->height > 0 && !inside(*where, *column)) {
            why = show(*where) + " beyond " + holder.roleName() + " " + show(*column);
            return false;
        }
        if (holder.roleName() == "frame") {
            break;
        }
    }
    AtspiText* text = atspi_accessible_get_text_iface(label.get());
    if (!text) {
        return true;
    }
    const int count = atspi_text_get_character_count(text, nullptr);
    bool within = true;
    for (int i = 0; i < count && within; ++i) {
        AtspiRect* r = atspi_text_get_character_extents(text, i, ATSPI_COORD_TYPE_SCREEN, nullptr);
        if (r && r->width > 0 && (r->x < where->x - 1 || r->x + r->width > where->x + where->width + 1)) {
            why = "character " + std::to_string(i) + " at " + show(*r) + " beyond " + show(*where);
            within = false;
        }
        if (r) {
            g_boxed_free(ATSPI_TYPE_RECT, r);
        }
    }
    g_object_unref(text);
    return within;
}

} // namespace

// The tactical monitor of a running incident, in windows of 960 × 540 and
// 1920 × 1080: every text on it (weather captions and values, call signs, the chronicle) within the
// window and no word broken across lines - "Windgeschwindigkeit" stays one word in the narrow
// weather column.
TEST_F(WallScreensProgramTest, TheTacticalMonitorNeverBreaksAWordInside) {
    FakeWebServer server;
    server.route("/v1/forecast", [](const FakeWebServer::Request&) {
        return FakeWebServer::Reply{
            200, R"({"current":{"temperature_2m":12.5,"wind_speed_10m":7,"weather_code":2}})",
            "application/json", false};
    });
    {
        DatabaseHelper db(home.path());
        await(db.initializeDatabase());
        std::vector<Unit> units;
        for (int i = 1; i <= 4; ++i) {
            units.push_back(
                makeUnit("u" + std::to_string(i), longCallsign(i), FmsStatus::status3Assigned, "a"));
        }
        for (const Unit& u : units) {
            await(db.saveUnit(u));
        }
        Incident::Fields f = makeIncident("a", "2026-001", IncidentStatus::active, units).fields();
        f.keyword = "B3 Wohnungsbrand mit Menschenleben in Gefahr";
        await(db.saveIncident(Incident(f)));
        await(db.addTimelineEntry("a", "Einsatz übernommen / gestartet."));
        await(db.addTimelineEntry("a", "Lage: Brandbekämpfungsmaßnahmen im Dachgeschoss laufen weiter"));
        await(db.saveSetting("home_lat", "52.0"));
        await(db.saveSetting("home_lon", "13.0"));
    }
    ProgramProcess program(home.path(), {}, FELDORA_EXE, {{"FELDORA_WEATHER_URL", server.url()}});
    Accessible app = applicationOf(program.pid());
    ASSERT_TRUE(app) << program.log();
    // The running incident's workspace opened from the overview (it takes the focus), then the
    // tactical monitor.
    ASSERT_TRUE(waitFor(app, "push button", "Einsatzübersicht", 15000).click()) << program.log();
    ASSERT_TRUE(waitFor(app, "push button", "EINSATZ LÄUFT (ÖFFNEN)", 15000).click()) << program.log();
    ASSERT_TRUE(waitFor(app, "text", "Lagemeldung...", 15000)) << program.log();
    ASSERT_TRUE(waitFor(app, "push button", "Taktischen Monitor öffnen", 15000).click()) << program.log();
    Accessible frame = waitFor(app, "frame", "Taktischer Monitor", 20000);
    ASSERT_TRUE(frame) << program.log();
    for (const auto& [width, height] : kSizes) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        ASSERT_TRUE(sizeWindow(program.pid(), frame, width, height, "Taktischer Monitor")) << program.log();
        // The weather from the local server (this loop answers it).
        auto labelShown = [&](const std::string& text) {
            return !findAll(frame, [&](const Accessible& a) {
                        return a.roleName() == "label" && a.name() == text;
                    }).empty();
        };
        ASSERT_TRUE(runLoopUntil([&] { return labelShown("Leicht bewölkt"); }, 15000)) << [&] {
            std::string names;
            for (const Accessible& a :
                 findAll(frame, [](const Accessible& a) { return a.roleName() == "label"; })) {
                names += a.name() + " | ";
            }
            return names + "\n" + program.log();
        }();
        ASSERT_TRUE(labelShown("Windgeschwindigkeit"));
        std::vector<Accessible> labels;
        // Laid out for the size: every text within the window, no word broken inside.
        auto check = [&](bool report) {
            labels = findAll(frame, [](const Accessible& a) {
                return a.roleName() == "label" && a.has(ATSPI_STATE_SHOWING) && !a.name().empty();
            });
            const AtspiRect window = *frame.extents();
            bool fine = labels.size() >= 8;
            for (const Accessible& label : labels) {
                const std::optional<AtspiRect> where = label.extents();
                const bool within = where && inside(*where, window);
                const std::vector<std::string> broken = wordsBrokenInside(label);
                std::string why;
                const bool placed = drawnWithinItsPlace(label, why);
                fine = fine && within && broken.empty() && placed;
                if (report) {
                    EXPECT_TRUE(placed) << label.name() << ": " << why;
                    EXPECT_TRUE(within) << label.name() << " " << (where ? show(*where) : "-");
                    EXPECT_TRUE(broken.empty()) << label.name() << ": \"" << broken.front() << "\" broken";
                }
            }
            return fine;
        };
        runLoopUntil([&] { return check(false); }, 5000);
        screenshot(program.pid(), "program-tactic-" + std::to_string(width), "Taktischer Monitor");
        EXPECT_GE(labels.size(), 8u);
        check(true);
        for (const char* text : {"Windgeschwindigkeit", "Leicht bewölkt", "7 km/h"}) {
            EXPECT_NE(std::find_if(labels.begin(), labels.end(),
                                   [&](const Accessible& l) { return l.name() == text; }),
                      labels.end())
                << text;
        }
    }
    EXPECT_TRUE(program.running()) << program.log();
}

// The position the workspace found (from the local geocoder) is kept with the incident: the
// tactical monitor opened afterwards in a window of its own shows the incident's pin beside the
// station, both drawn within its map, read from outside.
TEST_F(WallScreensProgramTest, TheTacticalMonitorShowsThePinTheWorkspaceFound) {
    FakeWebServer server;
    server.route("/search", [](const FakeWebServer::Request&) {
        return FakeWebServer::Reply{200, R"([{"lat":"52.5163","lon":"13.3777"}])", "application/json", false};
    });
    {
        DatabaseHelper db(home.path());
        await(db.initializeDatabase());
        const Unit unit = makeUnit("u1", longCallsign(1), FmsStatus::status3Assigned, "a");
        await(db.saveUnit(unit));
        await(db.saveIncident(makeIncident("a", "2026-001", IncidentStatus::active, {unit})));
        await(db.addTimelineEntry("a", "Einsatz übernommen / gestartet."));
        await(db.saveSetting("home_lat", "52.0"));
        await(db.saveSetting("home_lon", "13.0"));
    }
    ProgramProcess program(home.path(), {}, FELDORA_EXE, {{"FELDORA_GEOCODER_URL", server.url()}});
    Accessible app = applicationOf(program.pid());
    ASSERT_TRUE(app) << program.log();
    ASSERT_TRUE(waitFor(app, "push button", "Einsatzübersicht", 15000).click()) << program.log();
    ASSERT_TRUE(waitFor(app, "push button", "EINSATZ LÄUFT (ÖFFNEN)", 15000).click()) << program.log();
    // The workspace asks the geocoder (this loop answers) and keeps the position with the incident.
    ASSERT_TRUE(runLoopUntil([&] { return server.count("/search") > 0; }, 15000)) << program.log();
    const std::string pinName = "Einsatzort: Hauptstraße 1, Musterstadt";
    ASSERT_TRUE(runLoopUntil(
        [&] { return !findAll(app, [&](const Accessible& a) { return a.name() == pinName; }).empty(); },
        15000))
        << "no pin in the workspace\n"
        << program.log();
    ASSERT_TRUE(waitFor(app, "push button", "Taktischen Monitor öffnen", 15000).click()) << program.log();
    Accessible frame = waitFor(app, "frame", "Taktischer Monitor", 15000);
    ASSERT_TRUE(frame) << program.log();
    ASSERT_TRUE(sizeWindow(program.pid(), frame, 960, 540, "Taktischer Monitor")) << program.log();
    Accessible pin, house;
    const bool shown = runLoopUntil(
        [&] {
            const AtspiRect window = *frame.extents();
            pin = Accessible();
            house = Accessible();
            for (const Accessible& a : findAll(frame, [&](const Accessible& a) {
                     return (a.name() == pinName || a.name() == "Wache") && a.has(ATSPI_STATE_SHOWING);
                 })) {
                const std::optional<AtspiRect> where = a.extents();
                if (where && inside(*where, window)) {
                    (a.name() == pinName ? pin : house) = a;
                }
            }
            return pin && house;
        },
        15000);
    screenshot(program.pid(), "program-tactic-pin-960", "Taktischer Monitor");
    EXPECT_TRUE(shown) << "pin " << bool(pin) << ", station " << bool(house) << "\n" << program.log();
    EXPECT_EQ(server.count("/search"), 1) << "the monitor uses the kept position";
    EXPECT_TRUE(program.running()) << program.log();
}
