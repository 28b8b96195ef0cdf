// The real program on a full disk: its documents folder is a small tmpfs of its own (a mount
// namespace of the program's process), filled once the program runs. Every write made in a
// sub-window is refused, and the window says why in German, keeps what was typed, and the file
// keeps what it had. Read and driven from this process as a screen reader does (AT-SPI).
#include "core/database/database_helper.h"
#include "core/database/sqlite.h"
#include "fixtures.h"
#include "program.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>

using namespace feldora;
using namespace feldora::test;

namespace {

// Each test seeds a database in a temporary home, starts the program through a wrapper script,
// opens its windows and then uses up the free space before it tries to store anything. What the
// user sees is read from the accessibility tree: alert bars, labels and field contents. What was
// stored is read with separate SQLite connections to the file inside the program's own mount
// namespace. The order matters: the seed must exist before the wrapper copies the home, and the
// windows are opened while there is still room. The lookup helpers poll, and hand back an empty
// result when nothing turns up in time.
constexpr const char* kDiskFull = "Der Speicherplatz ist voll";

// The wrapper lies in a folder apart from the home, so it is not among the files copied onto the
// small disk.
struct FullDiskTest : ::testing::Test {
    TempDir home;
    TempDir tools;
    std::string wrapper;

    // A failed assertion or a skip in here keeps the test body from running, so the bodies can
    // rely on a usable wrapper.
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "GUI tests run under scripts/test.sh";
        // The program starts in a mount namespace of its own whose home folder is a 4 MB tmpfs
        // holding what the home folder held (the seeded file); the process stays the program's.
        wrapper = tools.path() + "/on-small-disk";
        // Mounting over the home hides what is in it, so the files go to a stage folder first and
        // come back after the mount. The inner shell gets the stage as $0 and the program with its
        // arguments as $@. Each exec replaces the process and unshare does not fork here, so the
        // pid that was spawned ends up being the program's. Private propagation keeps the mount
        // out of the test's own view, and the && chain starts nothing if a step fails.
        const char* script = "#!/bin/sh\n"
                             "set -e\n"
                             "stage=$(mktemp -d)\n"
                             "cp -a \"$HOME\"/. \"$stage\"/\n"
                             "exec unshare -m --propagation private sh -c '"
                             "mount -t tmpfs -o size=4m tmpfs \"$HOME\" && cp -a \"$0\"/. \"$HOME\"/ && "
                             "rm -rf \"$0\" && exec \"$@\"' \"$stage\" \"$@\"\n";
        // The length -1 makes GLib measure the null-terminated script itself.
        ASSERT_TRUE(g_file_set_contents(wrapper.c_str(), script, -1, nullptr));
        // A file written by g_file_set_contents is not executable, so the mode is set by hand.
        ASSERT_EQ(g_chmod(wrapper.c_str(), 0755), 0);
        // The trial mount covers the tools folder only inside a namespace that ends with its
        // shell; the wrapper just written there stays visible to the test.
        const std::string probe =
            "unshare -m --propagation private sh -c 'mount -t tmpfs -o size=64k tmpfs " + tools.path() +
            "' 2>/dev/null";
        // Any non-zero result counts, be it a missing unshare command or a refused mount, and the
        // test is skipped instead of failed.
        if (std::system(probe.c_str()) != 0) {
            GTEST_SKIP() << "a tmpfs of its own needs mount namespaces (root)";
        }
    }

    // The file as the program sees it, through its mount namespace.
    static std::string fileOf(GPid pid, const std::string& home) {
        // The plain home path would show this process the seeded file under the mount, which the
        // program never changes. With pid 412 and home /tmp/x the result is
        // /proc/412/root/tmp/x/Feldora/feldora.db. The home must be an absolute path, as it is
        // appended without a slash.
        return "/proc/" + std::to_string(pid) + "/root" + home + "/Feldora/feldora.db";
    }
    // Fills the program's tmpfs until not one more block is free.
    static bool fillDisk(GPid pid, const std::string& home) {
        const std::string filler = "/proc/" + std::to_string(pid) + "/root" + home + "/filler";
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) {
            return false;
        }
        const std::string block(4096, 'x');
        // A short write still returns a positive number and the loop goes on; it ends when nothing
        // more can be written.
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        // Read before close, which may overwrite errno. Another error than a full disk gives
        // false. The filler file is left in place, so the space stays taken after the descriptor
        // is closed.
        const bool full = errno == ENOSPC;
        ::close(fd);
        return full;
    }
    // Opens a fresh connection for each call, so it reads what is in the file and not what the
    // program holds in memory. Without a row it gives -1, which no COUNT(*) can return.
    static long long count(const std::string& file, const std::string& query) {
        sql::Connection c(file);
        auto s = c.prepare(query.c_str());
        return s.step() ? s.integer(0) : -1;
    }
    // Packs the units table into one comparable string, sorted by id, such as
    // "u1:status2ReadyStation:-". The ifnull is needed: joining with NULL gives NULL, and
    // group_concat leaves NULL out, so an unassigned unit would vanish from the string.
    static std::string units(const std::string& file) {
        sql::Connection c(file);
        auto s = c.prepare("SELECT group_concat(id || ':' || currentStatus || ':' || "
                           "ifnull(assignedIncidentId, '-'), ',') FROM (SELECT * FROM units ORDER BY id)");
        return s.step() ? s.text(0) : "";
    }
    // An empty string can mean an empty field or an element without a text interface.
    static std::string textOf(const Accessible& field) {
        AtspiText* text = atspi_accessible_get_text_iface(field.get());
        if (!text) {
            return "";
        }
        // The end offset -1 reads up to the last character. The string and the interface reference
        // both belong to the caller and are released below.
        gchar* contents = atspi_text_get_text(text, 0, -1, nullptr);
        std::string result = contents ? contents : "";
        g_free(contents);
        g_object_unref(text);
        return result;
    }
    // Replaces the whole content in one call and sends no key presses. False means that the
    // element is not editable or refused the text.
    static bool type(const Accessible& field, const std::string& text) {
        AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(field.get());
        if (!editable) {
            return false;
        }
        const bool typed = atspi_editable_text_set_text_contents(editable, text.c_str(), nullptr);
        g_object_unref(editable);
        return typed;
    }
    // The title must match exactly and the window must be showing. The result is empty if that
    // does not happen before the wait runs out, so callers test it.
    static Accessible frameNamed(const Accessible& app, const std::string& title) {
        Accessible found;
        runLoopUntil([&] {
            auto frames = findAll(app, [&](const Accessible& a) {
                return a.roleName() == "frame" && a.name() == title && a.has(ATSPI_STATE_SHOWING);
            });
            if (!frames.empty()) {
                found = frames.front();
            }
            return static_cast<bool>(found);
        });
        return found;
    }
    // Counts at once, without waiting; a caller that expects no new window has to give one time to
    // appear first.
    static size_t framesOf(const Accessible& app) {
        return findAll(
                   app,
                   [](const Accessible& a) { return a.roleName() == "frame" && a.has(ATSPI_STATE_SHOWING); })
            .size();
    }
    // The red bar of `window` (an alert to a screen reader) once it holds `fragment`.
    static std::string redBar(const Accessible& window, const std::string& fragment) {
        // Serves as result and as stop signal: it stays empty until a matching bar shows, and an
        // empty return means the wait ran out.
        std::string text;
        runLoopUntil(
            [&] {
                auto alerts = findAll(window, [&](const Accessible& a) {
                    return a.roleName() == "alert" && a.has(ATSPI_STATE_SHOWING) &&
                           a.name().find(fragment) != std::string::npos;
                });
                if (!alerts.empty()) {
                    text = alerts.front().name();
                }
                return !text.empty();
            },
            10000);
        return text;
    }
    // The input field whose accessible name starts with `prefix` (not its label of the same name).
    static Accessible fieldStartingWith(const Accessible& root, const std::string& prefix) {
        Accessible found;
        runLoopUntil([&] {
            auto fields = findAll(root, [&](const Accessible& a) {
                // Searching backwards from position 0 can match only at the start, which makes
                // this a prefix test.
                if (a.name().rfind(prefix, 0) != 0) {
                    return false;
                }
                // The editable interface is what tells the field from its label. The reference is
                // dropped right away, and the pointer is afterwards compared with null but not
                // used.
                AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(a.get());
                if (editable) {
                    g_object_unref(editable);
                }
                return editable != nullptr;
            });
            if (!fields.empty()) {
                found = fields.front();
            }
            return static_cast<bool>(found);
        });
        return found;
    }
    // Matches the start of the name, so a button whose label carries more text is found too.
    // Unlike the window lookup it does not ask whether the button is showing.
    static Accessible buttonStartingWith(const Accessible& root, const std::string& prefix) {
        Accessible found;
        runLoopUntil([&] {
            auto buttons = findAll(root, [&](const Accessible& a) {
                return a.roleName() == "push button" && a.name().rfind(prefix, 0) == 0;
            });
            if (!buttons.empty()) {
                found = buttons.front();
            }
            return static_cast<bool>(found);
        });
        return found;
    }
};

} // namespace

// All cases run against one program and one full disk, so each must leave the file exactly as the
// baseline taken after filling.
TEST_F(FullDiskTest, EveryWriteFromASubWindowIsRefusedWithTheReasonAndKeepsWhatWasTyped) {
    {
        // The inner block destroys this helper before the program starts and the wrapper copies
        // the folder.
        DatabaseHelper db(home.path());
        await(db.initializeDatabase());
        await(db.saveUnit(makeUnit("u1", "Florian 1/46")));
        // u2 is bound to the running incident b, while u1 stays free and incident a is not yet
        // started; the closing and launch cases below build on this.
        await(db.saveUnit(makeUnit("u2", "Florian 2/11", FmsStatus::status2ReadyStation, "b")));
        await(db.saveIncident(makeIncident("a", "2026-001")));
        await(db.saveIncident(
            makeIncident("b", "2026-002", IncidentStatus::active, {makeUnit("u2", "Florian 2/11")})));
    }
    ProgramProcess program(home.path(), {FELDORA_EXE}, wrapper);
    Accessible app = applicationOf(program.pid());
    ASSERT_TRUE(app) << program.log();
    ASSERT_TRUE(waitFor(app, "push button", "Dashboard")) << program.log();
    for (const char* tile : {"Dashboard", "Einsatzübersicht", "Einstellungen"}) {
        ASSERT_TRUE(waitFor(app, "push button", tile).click()) << tile;
    }
    Accessible dashboard = frameNamed(app, "Dashboard");
    Accessible overview = frameNamed(app, "Einsatzübersicht");
    Accessible settings = frameNamed(app, "Einstellungen");
    ASSERT_TRUE(dashboard && overview && settings) << program.log();
    // The running incident's workspace window, opened from the overview.
    ASSERT_TRUE(waitFor(overview, "push button", "EINSATZ LÄUFT (ÖFFNEN)", 15000).click()) << program.log();
    Accessible workspace = frameNamed(app, "Leitstelle");
    ASSERT_TRUE(workspace) << program.log();
    ASSERT_TRUE(fieldStartingWith(workspace, "Lagemeldung")) << program.log();

    const std::string file = fileOf(program.pid(), home.path());
    ASSERT_TRUE(g_file_test(file.c_str(), G_FILE_TEST_IS_REGULAR)) << file;
    // Filled only now, so start-up and the opening of all windows had free space.
    ASSERT_TRUE(fillDisk(program.pid(), home.path()));
    // The baseline is read after start-up, so rows the program may have added by itself do not
    // count as a change.
    const long long incidents = count(file, "SELECT COUNT(*) FROM incidents");
    const long long lines = count(file, "SELECT COUNT(*) FROM timeline_entries");
    const std::string unitsBefore = units(file);
    // Pinned to literal values, so a later comparison cannot pass on two equally empty readings.
    ASSERT_EQ(unitsBefore, "u1:status2ReadyStation:-,u2:status2ReadyStation:b");

    // The window pointers and the lambdas refer to local variables of the test, so a case must not
    // outlive it. An ASSERT inside a lambda leaves just that lambda; the loop then goes on with
    // its own checks.
    struct Case {
        const char* name;
        Accessible* window;
        std::function<void()> write;
        std::string bar;
        std::function<void()> kept; // what the screen still holds
    };
    const std::vector<Case> cases = {
        {"new incident from the dashboard", &dashboard,
         [&] {
             ASSERT_TRUE(buttonStartingWith(dashboard, "Neuen Einsatz anlegen").click());
             ASSERT_TRUE(type(fieldStartingWith(dashboard, "Einsatzstichwort"), "TH Ölspur"));
             ASSERT_TRUE(type(fieldStartingWith(dashboard, "Adresse"), "Bahnhofstraße 2"));
             ASSERT_TRUE(type(fieldStartingWith(dashboard, "Melder"), "Polizei"));
             ASSERT_TRUE(waitFor(dashboard, "push button", "Einsatz speichern").click());
         },
         std::string("Die Änderung wurde nicht gespeichert: ") + kDiskFull,
         [&] {
             // The form is still open with what was typed.
             EXPECT_EQ(textOf(fieldStartingWith(dashboard, "Einsatzstichwort")), "TH Ölspur");
             EXPECT_EQ(textOf(fieldStartingWith(dashboard, "Melder")), "Polizei");
         }},
        {"situation report in the workspace", &workspace,
         [&] {
             ASSERT_TRUE(type(fieldStartingWith(workspace, "Lagemeldung"), "Wasser marsch"));
             ASSERT_TRUE(buttonStartingWith(workspace, "Lagemeldung senden").click());
         },
         std::string("Die Änderung wurde nicht gespeichert: ") + kDiskFull,
         [&] {
             EXPECT_EQ(textOf(fieldStartingWith(workspace, "Lagemeldung")), "Wasser marsch");
         }},
        {"radio status in the workspace", &workspace,
         [&] {
             // Nothing is typed here, so the case has no screen check of its own; a stored status
             // would show up in the units string compared in the loop.
             ASSERT_TRUE(waitFor(workspace, "push button", "Florian 2/11").click());
             // Searched from the whole application, so it is found whichever window holds the
             // status buttons.
             ASSERT_TRUE(
                 waitFor(app, "push button", std::string(fmsLabel(FmsStatus::status3Assigned))).click());
         },
         std::string("Die Änderung wurde nicht gespeichert: ") + kDiskFull,
         [] {
         }},
        {"closing in the workspace", &workspace,
         [&] {
             ASSERT_TRUE(buttonStartingWith(workspace, "Einsatz beenden").click());
             ASSERT_TRUE(waitFor(app, "push button", "EINSATZ BEENDEN").click());
         },
         std::string("Der Einsatz wurde nicht beendet: ") + kDiskFull,
         [&] {
             // Not the message of bound units, and the window stays.
             EXPECT_TRUE(findAll(workspace, [](const Accessible& a) {
                             // Looked for once, without a wait, because the loop calls this after
                             // the expected bar has been waited for.
                             return a.name().find("solange noch Einheiten") != std::string::npos;
                         }).empty());
             EXPECT_TRUE(frameNamed(app, "Leitstelle"));
         }},
        {"setting in the settings window", &settings,
         [&] {
             Accessible port = fieldStartingWith(settings, "COM-Port");
             ASSERT_TRUE(type(port, "COM7"));
             ASSERT_TRUE(port.click()); // Enter stores it
         },
         std::string("Die Änderung wurde nicht gespeichert: ") + kDiskFull,
         [&] {
             EXPECT_EQ(textOf(fieldStartingWith(settings, "COM-Port")), "COM7");
         }},
        {"launch from the overview", &overview,
         [&] {
             ASSERT_TRUE(waitFor(overview, "push button", "EINSATZ STARTEN").click());
             ASSERT_TRUE(waitFor(app, "push button", "EINSATZ SCHARF SCHALTEN").click());
         },
         std::string("Der Einsatz wurde nicht gestartet: ") + kDiskFull,
         [&] {
             // No workspace for the launch that was not stored: still the same windows.
             g_usleep(500'000);
             // Five is the main window plus dashboard, overview, settings and workspace. The pause
             // before gives a sixth window half a second to appear.
             EXPECT_EQ(framesOf(app), 5u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bar of an earlier case in the same window has gone: the one read below is this case's.
        ASSERT_TRUE(runLoopUntil(
            [&] {
                // The report and the radio status expect the same text in the same workspace, so a
                // bar left from the first would satisfy the second without any refusal.
                return findAll(*c.window,
                               [](const Accessible& a) {
                                   return a.roleName() == "alert" && a.has(ATSPI_STATE_SHOWING);
                               })
                    .empty();
            },
            15000));
        c.write();
        // This wait is also the point of synchronisation: the screen and file checks below run
        // once the refusal has been reported.
        const std::string bar = redBar(*c.window, c.bar);
        EXPECT_FALSE(bar.empty()) << program.log();
        c.kept();
        // Nothing of it reached the file.
        EXPECT_EQ(count(file, "SELECT COUNT(*) FROM incidents"), incidents);
        EXPECT_EQ(count(file, "SELECT COUNT(*) FROM timeline_entries"), lines);
        EXPECT_EQ(units(file), unitsBefore);
        // The seed stores no such key, so any row would come from the settings case.
        EXPECT_EQ(count(file, "SELECT COUNT(*) FROM settings WHERE key = 'com_port'"), 0);
        // Row counts alone would miss a changed status: a launch would alter incident a and a
        // closing incident b, with the number of incidents still the same.
        EXPECT_EQ(count(file, "SELECT COUNT(*) FROM incidents WHERE id = 'a' AND status = 'dispatched'"), 1);
        EXPECT_EQ(count(file, "SELECT COUNT(*) FROM incidents WHERE id = 'b' AND status = 'active'"), 1);
    }
    // SQLite's own words went to the log, not to the screen.
    EXPECT_NE(program.log().find("database or disk is full"), std::string::npos) << program.log();
}

// A timed alarm set in the master card of a dashboard window on a full disk: refused with the
// reason on that window, the card keeps the time typed and says why, and the file has no plan.
TEST_F(FullDiskTest, ATimedAlarmFromASubWindowIsRefusedAndTheCardKeepsTheTime) {
    {
        // One free unit and one incident are enough: the card to open and the unit to tick. No
        // alarm plan is seeded.
        DatabaseHelper db(home.path());
        await(db.initializeDatabase());
        await(db.saveUnit(makeUnit("u1", "Florian 1/46")));
        await(db.saveIncident(makeIncident("a", "2026-001")));
    }
    ProgramProcess program(home.path(), {FELDORA_EXE}, wrapper);
    Accessible app = applicationOf(program.pid());
    ASSERT_TRUE(app) << program.log();
    ASSERT_TRUE(waitFor(app, "push button", "Dashboard").click()) << program.log();
    Accessible dashboard = frameNamed(app, "Dashboard");
    ASSERT_TRUE(dashboard) << program.log();
    Accessible card = waitFor(dashboard, "", "B3 Wohnungsbrand - 2026-001", 15000);
    ASSERT_TRUE(card) << program.log();
    // The card can be in the tree before it is showing, and a pointer click needs it on screen.
    ASSERT_TRUE(runLoopUntil([&] { return card.has(ATSPI_STATE_SHOWING); }, 10000));
    ASSERT_TRUE(card.pointerClick());
    // Looked up after the click on the card and before the disk is filled, so a missing field is
    // not mistaken for an effect of the full disk.
    Accessible time = fieldStartingWith(dashboard, "Alarmzeit");
    ASSERT_TRUE(time) << program.log();
    const std::string file = fileOf(program.pid(), home.path());
    ASSERT_TRUE(fillDisk(program.pid(), home.path()));
    ASSERT_TRUE(type(time, "23:59"));
    ASSERT_TRUE(waitFor(dashboard, "check box", "Florian 1/46").click());
    ASSERT_TRUE(waitFor(dashboard, "push button", "Zeitalarm setzen").click());
    // The refusal is expected twice with the same reason: here in the window's bar, and below in a
    // label with its own opening words.
    EXPECT_FALSE(redBar(dashboard, std::string("Die Änderung wurde nicht gespeichert: ") + kDiskFull).empty())
        << program.log();
    const std::string said = std::string("Der Zeitalarm wurde nicht gespeichert: ") + kDiskFull;
    // The label is matched by its start, so text after the reason is allowed.
    EXPECT_TRUE(runLoopUntil([&] {
        return !findAll(dashboard, [&](const Accessible& a) {
                    return a.roleName() == "label" && a.name().rfind(said, 0) == 0 &&
                           a.has(ATSPI_STATE_SHOWING);
                }).empty();
    })) << "the card does not say why";
    EXPECT_EQ(textOf(fieldStartingWith(dashboard, "Alarmzeit")), "23:59");
    // Zero also shows that the query gave a row, since a missing one would read as -1.
    EXPECT_EQ(count(file, "SELECT COUNT(*) FROM planned_alarms"), 0);
}
