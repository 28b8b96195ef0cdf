// Texts of any length: a keyword or address far longer than a form takes (an older file, another
// writer) with every window open, and the forms' caps with their hints.
#include "core/database/database_helper.h"
#include "core/records/text_limits.h"
#include "features/incidents/views/create_incident_view.h"
#include "features/incidents/views/incident_detail_view.h"
#include "features/incidents/views/operation_workspace_view.h"
#include "features/reports/report_document.h"
#include "features/reports/report_printing.h"
#include "fixtures.h"
#include "gui_support.h"
#include "program.h"
#include "test_support.h"
#include "ui/widgets/master_data_dialog.h"
#include "window_opening.h"

#include <gtkmm/textview.h>

#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace feldora;
using namespace feldora::test;

namespace {

constexpr size_t kLong = 20'000;

// "Stichwort 0 1 2 …" cut at `chars`: words a line could wrap at, and a text whose cut shows.
std::string longText(const std::string& word, size_t chars) {
    std::string text;
    for (size_t i = 0; text.size() < chars; ++i) {
        text += word + std::to_string(i) + " ";
    }
    text.resize(chars);
    return text;
}

Incident withLongTexts(const Incident& incident, const std::string& keyword, const std::string& address) {
    Incident::Fields f = incident.fields();
    f.keyword = keyword;
    f.address = address;
    f.remarks = longText("Bemerkung", kLong);
    return Incident(std::move(f));
}

// The test display's screen.
GdkRectangle screenArea() {
    GdkRectangle area{};
    gdk_monitor_get_geometry(gdk_display_get_monitor(gdk_display_get_default(), 0), &area);
    return area;
}

// One column of one incident as the file holds it, read by a connection of the test's own.
std::string storedColumn(const std::string& databasePath, const std::string& column, const std::string& id) {
    sqlite3* db = nullptr;
    std::string value;
    if (sqlite3_open_v2(databasePath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt* statement = nullptr;
        const std::string sql = "SELECT " + column + " FROM incidents WHERE id = ?";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(statement, 1, id.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(statement) == SQLITE_ROW) {
                value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            }
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return value;
}

struct LongTextProgramTest : ::testing::Test {
    TempDir home;

    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "GUI tests run under scripts/test.sh";
    }
    std::string databasePath() const { return home.path() + "/Feldora/feldora.db"; }
    static std::vector<Accessible> frames(const Accessible& app) {
        return findAll(
            app, [](const Accessible& a) { return a.roleName() == "frame" && a.has(ATSPI_STATE_SHOWING); });
    }
};

} // namespace

// The program in its own process, as a trainer meets it: an incident with a 20,000-character
// keyword and address in the file; dashboard (with the tactical monitor beside it), alarm monitor
// and overview open; the incident launched from the overview (its workspace window opens, the
// alarm card shows it). No window closes, none grows beyond the screen, and the file keeps every
// character.
TEST_F(LongTextProgramTest, ATwentyThousandCharacterKeywordAndAddressWithEveryWindowOpen) {
    const std::string keyword = longText("Stichwort", kLong);
    const std::string address = longText("Straße", kLong);
    {
        DatabaseHelper db(home.path());
        await(db.initializeDatabase());
        for (const Unit& u : {makeUnit("u1", "Florian 1/46"), makeUnit("u2", "Florian 2/11")}) {
            await(db.saveUnit(u));
        }
        await(db.saveIncident(withLongTexts(makeIncident("a", "2026-001"), keyword, address)));
    }
    ProgramProcess program(home.path());
    Accessible app = applicationOf(program.pid());
    ASSERT_TRUE(app) << program.log();
    for (const char* tile : {"Dashboard", "Alarm-Monitor", "Einsatzübersicht"}) {
        ASSERT_TRUE(waitFor(app, "push button", tile, 15000).click()) << tile << "\n" << program.log();
    }
    // Launcher, dashboard (and the tactical monitor it opens beside it), alarm monitor, overview.
    ASSERT_TRUE(runLoopUntil([&] { return frames(app).size() >= 4; }, 20000)) << program.log();
    ASSERT_TRUE(launchFromOverview(app, program));
    // The alarm card names the incident with its texts cut.
    const std::string card =
        "EINSATZALARM: " + shownText(keyword, kMaxKeywordChars) + ", " + shownText(address, kMaxAddressChars);
    EXPECT_TRUE(waitFor(app, "", card, 15000)) << program.log();
    EXPECT_TRUE(waitFor(app, "text", "Lagemeldung...", 15000)) << "no workspace window\n" << program.log();
    ASSERT_TRUE(runLoopUntil([&] { return storedColumn(databasePath(), "status", "a") == "active"; }))
        << program.log();

    // A form caps what it takes and says so, read from outside.
    Accessible create = waitFor(app, "push button", "Neuen Einsatz anlegen");
    ASSERT_TRUE(create.click()) << program.log();
    Accessible field = waitFor(app, "text", "Einsatzstichwort");
    ASSERT_TRUE(field) << program.log();
    gchar* description = atspi_accessible_get_description(field.get(), nullptr);
    EXPECT_STREQ(description, "höchstens 200 Zeichen");
    g_free(description);
    AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(field.get());
    ASSERT_NE(editable, nullptr);
    EXPECT_TRUE(atspi_editable_text_insert_text(editable, 0, keyword.c_str(), gint(keyword.size()), nullptr));
    g_object_unref(editable);
    AtspiText* text = atspi_accessible_get_text_iface(field.get());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(atspi_text_get_character_count(text, nullptr), gint(kMaxKeywordChars));
    g_object_unref(text);

    ASSERT_TRUE(program.running()) << program.log();
    EXPECT_EQ(program.log().find("32767"), std::string::npos) << program.log();
    const GdkRectangle screen = screenArea();
    for (const Accessible& frame : frames(app)) {
        SCOPED_TRACE(frame.name());
        const std::optional<AtspiRect> extents = frame.extents();
        ASSERT_TRUE(extents.has_value());
        EXPECT_LE(extents->width, screen.width);
        EXPECT_LE(extents->height, screen.height);
    }
    EXPECT_EQ(storedColumn(databasePath(), "keyword", "a"), keyword);
    EXPECT_EQ(storedColumn(databasePath(), "address", "a"), address);
}

// A running incident whose chronicle has 100,000 lines (written straight into the file), opened
// from the overview in the real program: its workspace window shows the newest line, and the
// button at the old end brings the page before.
TEST_F(LongTextProgramTest, AHundredThousandLineChronicleOpensWithItsNewestLineReachable) {
    {
        DatabaseHelper db(home.path());
        await(db.initializeDatabase());
        const Unit bound = makeUnit("u1", "Florian 1/46", FmsStatus::status3Assigned, "a");
        await(db.saveUnit(bound));
        await(db.saveIncident(makeIncident("a", "2026-001", IncidentStatus::active, {bound})));
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(databasePath().c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(
        db, "INSERT INTO timeline_entries (id, incidentId, timestamp, message) VALUES (?, 'a', ?, ?)", -1,
        &insert, nullptr);
    const std::int64_t start = DateTime::fromParts(2026, 6, 13, 8, 0, 0).micros();
    for (int i = 0; i < 100'000; ++i) {
        const std::string id = std::to_string(1781337600000LL + i);
        const std::string at = DateTime::fromMicros(start + std::int64_t(i) * 1'000'000).toIsoString();
        const std::string message = "Lagemeldung " + std::to_string(i);
        sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, at.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, message.c_str(), -1, SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    ASSERT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    ProgramProcess program(home.path());
    Accessible app = applicationOf(program.pid());
    ASSERT_TRUE(app) << program.log();
    ASSERT_TRUE(waitFor(app, "push button", "Einsatzübersicht", 15000).click()) << program.log();
    Accessible open = waitFor(app, "push button", "EINSATZ LÄUFT (ÖFFNEN)", 30000);
    ASSERT_TRUE(open) << program.log();
    ASSERT_TRUE(open.click());
    EXPECT_TRUE(waitFor(app, "label", "Lagemeldung 99999", 30000)) << program.log();
    Accessible older = waitFor(app, "push button", "Ältere Einträge anzeigen (99900)");
    ASSERT_TRUE(older) << program.log();
    EXPECT_FALSE(waitFor(app, "label", "Lagemeldung 99899", 200)) << "more than the newest page laid out";
    ASSERT_TRUE(older.click());
    EXPECT_TRUE(waitFor(app, "label", "Lagemeldung 99899")) << program.log();
    EXPECT_TRUE(waitFor(app, "push button", "Ältere Einträge anzeigen (99800)")) << program.log();
    EXPECT_TRUE(program.running()) << program.log();
}

namespace {

struct LongTextWindowsTest : GuiFixture {
    PageStack& pagesOf(Gtk::Window& w) {
        return *dynamic_cast<PageStack*>(find<Gtk::Widget>(w, "page-stack"));
    }
    template <typename View, typename... Args> View* push(Gtk::Window& w, Args&&... args) {
        ScreenContext context{master(), pagesOf(w), w};
        auto page = std::make_unique<View>(context, std::forward<Args>(args)...);
        View* raw = page.get();
        pagesOf(w).push(std::move(page));
        settle();
        return raw;
    }
    void expectWithinScreen(Gtk::Window& w) {
        const GdkRectangle screen = screenArea();
        EXPECT_LE(w.get_allocated_width(), screen.width);
        EXPECT_LE(w.get_allocated_height(), screen.height);
    }
};

// Typing into a field as the keyboard does: into its focus, one key at a time after a paste.
void pasteThenType(Gtk::Window& window, Gtk::Widget& field, const std::string& pasted) {
    field.grab_focus();
    if (auto* entry = dynamic_cast<Gtk::Entry*>(&field)) {
        int at = entry->get_position();
        entry->insert_text(pasted, int(pasted.size()), at);
    } else if (auto* view = dynamic_cast<Gtk::TextView*>(&field)) {
        view->get_buffer()->insert_interactive_at_cursor(pasted);
    }
    pressKey(window, GDK_KEY_z);
    pressKey(window, GDK_KEY_z);
    drainLoop();
}

std::string fieldText(Gtk::Widget& field) {
    if (auto* entry = dynamic_cast<Gtk::Entry*>(&field)) {
        return entry->get_text();
    }
    return dynamic_cast<Gtk::TextView&>(field).get_buffer()->get_text();
}

// The hint line under a field: the first "length-hint" label after it in the form.
bool hintShownWith(Gtk::Widget& form, Gtk::Widget& field, const std::string& hint) {
    bool after = false;
    for (Gtk::Widget* w : allWidgets(form)) {
        after = after || w == &field;
        if (auto* label = dynamic_cast<Gtk::Label*>(w); after && label && w->get_name() == "length-hint") {
            return label->get_text() == hint && label->is_visible();
        }
    }
    return false;
}

} // namespace

// Every capped field of the forms: a paste longer than the cap and two more keys keep the cap
// (the first characters), the hint stands under the field and is its accessible description.
TEST_F(LongTextWindowsTest, EveryFieldKeepsItsCapAndSaysIt) {
    seedDatabase({makeUnit("u1", "Florian 1/46", FmsStatus::status3Assigned, "a")},
                 {makeIncident("a", "2026-001", IncidentStatus::active, {makeUnit("u1", "Florian 1/46")})});
    startMaster();
    auto* create = push<CreateIncidentView>(*masterWindow);
    const int workspaceId = openWindowAndWait(*backend, msg::workspaceWindowArgument("a"));
    ASSERT_GT(workspaceId, 0);
    auto* workspace = find<OperationWorkspaceView>(window(workspaceId), "operation-workspace");
    ASSERT_NE(workspace, nullptr);
    ASSERT_TRUE(runLoopUntil([&] { return workspace->logInput().get_mapped(); }));

    struct Case {
        const char* name;
        Gtk::Window& window;
        Gtk::Widget& form;
        Gtk::Widget& field;
        size_t maxChars;
    };
    const std::vector<Case> cases = {
        {"Stichwort (Anlegen)", *masterWindow, *create, create->keywordField(), kMaxKeywordChars},
        {"Adresse (Anlegen)", *masterWindow, *create, create->addressField(), kMaxAddressChars},
        {"Melder (Anlegen)", *masterWindow, *create, create->reporterField(), kMaxReporterChars},
        {"Bemerkungen (Anlegen)", *masterWindow, *create, create->remarksField(), kMaxRemarksChars},
        {"Lagemeldung", window(workspaceId), *workspace, workspace->logInput(), kMaxReportChars},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string pasted = longText("Text", c.maxChars + 500);
        pasteThenType(c.window, c.field, pasted);
        EXPECT_EQ(fieldText(c.field), pasted.substr(0, c.maxChars));
        const std::string hint = lengthHint(c.maxChars);
        EXPECT_EQ(c.field.get_accessible()->get_description(), hint);
        EXPECT_TRUE(hintShownWith(c.form, c.field, hint));
    }

    // The master card's form, the same for every field.
    pagesOf(*masterWindow).pop();
    auto* card = push<IncidentDetailView>(*masterWindow, std::string("a"));
    card->_startEditing();
    settle();
    Gtk::TextView* remarks = find<Gtk::TextView>(*card, "field-remarks");
    ASSERT_NE(remarks, nullptr);
    const std::vector<Case> cardCases = {
        {"Stichwort (Stammkarte)", *masterWindow, *card, card->keywordField(), kMaxKeywordChars},
        {"Adresse (Stammkarte)", *masterWindow, *card, card->addressField(), kMaxAddressChars},
        {"Melder (Stammkarte)", *masterWindow, *card, card->reporterField(), kMaxReporterChars},
        {"Bemerkungen (Stammkarte)", *masterWindow, *card, *remarks, kMaxRemarksChars},
    };
    for (const Case& c : cardCases) {
        SCOPED_TRACE(c.name);
        if (auto* entry = dynamic_cast<Gtk::Entry*>(&c.field)) {
            entry->set_text("");
        } else {
            remarks->get_buffer()->set_text("");
        }
        const std::string pasted = longText("Text", c.maxChars + 500);
        pasteThenType(c.window, c.field, pasted);
        EXPECT_EQ(fieldText(c.field), pasted.substr(0, c.maxChars));
        EXPECT_EQ(c.field.get_accessible()->get_description(), lengthHint(c.maxChars));
        EXPECT_TRUE(hintShownWith(c.form, c.field, lengthHint(c.maxChars)));
    }
}

// The master card of an incident whose texts are longer than its form takes: shown cut, the window
// within the screen; saved untouched, the file keeps them whole; a field the user changed saves
// what it holds.
TEST_F(LongTextWindowsTest, TheMasterCardShowsLongTextsCutAndSavesThemWholeWhileUntouched) {
    const std::string keyword = longText("Stichwort", kLong);
    const std::string address = longText("Straße", kLong);
    const Incident incident = withLongTexts(makeIncident("a", "2026-001"), keyword, address);
    seedDatabase({}, {incident});
    startMaster();
    auto* card = push<IncidentDetailView>(*masterWindow, std::string("a"));
    EXPECT_EQ(find<Gtk::Label>(*card, "detail-title")->get_text(), shownText(keyword, kMaxKeywordChars));
    EXPECT_NE(allText(*card).find(shownText(address, kMaxAddressChars)), std::string::npos);
    expectWithinScreen(*masterWindow);
    saveScreenshot(*masterWindow, "long-texts-master-card");

    card->_startEditing();
    settle();
    EXPECT_EQ(std::string(card->keywordField().get_text()), shownText(keyword, kMaxKeywordChars));
    expectWithinScreen(*masterWindow);
    saveScreenshot(*masterWindow, "long-texts-master-card-form");
    await(card->_saveChanges());
    settle();
    const std::string path = docs.path() + "/Feldora/feldora.db";
    EXPECT_EQ(storedColumn(path, "keyword", "a"), keyword);
    EXPECT_EQ(storedColumn(path, "address", "a"), address);
    EXPECT_EQ(storedColumn(path, "remarks", "a"), incident.remarks());

    // Changed: the field's text is what is saved.
    card->_startEditing();
    settle();
    card->addressField().set_text("Hauptstraße 2");
    await(card->_saveChanges());
    settle();
    EXPECT_EQ(storedColumn(path, "address", "a"), "Hauptstraße 2");
    EXPECT_EQ(storedColumn(path, "keyword", "a"), keyword);
    expectWithinScreen(*masterWindow);
}

// A report of such an incident prints (as the master card's print button does, to a file): its
// texts cut as on the screens, every line of them on a page.
TEST_F(LongTextWindowsTest, AReportOfLongTextsPrintsThemCut) {
    const std::string keyword = longText("Stichwort", kLong);
    const std::string address = longText("Straße", kLong);
    seedDatabase({}, {withLongTexts(makeIncident("a", "2026-001"), keyword, address)});
    startMaster();
    const Incident& incident = *master().provider()->findIncident("a");
    auto report = std::make_shared<ReportDocument>(incidentReport(incident, {}, {}, {}, DateTime::now()));
    const std::string pdf = docs.path() + "/einsatz.pdf";
    ASSERT_TRUE(await(printReport(*masterWindow, report, pdf)));
    // pdftotext joins the wrapped lines of a cell with line breaks: compare without them.
    std::string text;
    for (char c : runCommand("pdftotext -raw '" + pdf + "' -")) {
        text += c == '\n' ? ' ' : c;
    }
    for (const auto& [name, whole, maxChars] :
         {std::tuple{"Stichwort", keyword, kMaxKeywordChars},
          std::tuple{"Einsatzort", address, kMaxAddressChars},
          std::tuple{"Bemerkungen", incident.remarks(), kMaxRemarksChars}}) {
        SCOPED_TRACE(name);
        const std::string cut = shownText(whole, maxChars);
        // The cut's last words and its "…" are on a page; what lies beyond the cut is not.
        EXPECT_NE(text.find(cut.substr(cut.size() - 40)), std::string::npos);
        EXPECT_EQ(text.find(whole.substr(maxChars, 40)), std::string::npos);
    }
}

// An alarm loop's remarks: capped with their hint like an incident's; remarks longer than the cap
// (from a file) show cut and are saved whole while untouched.
TEST_F(LongTextWindowsTest, AnAlarmLoopsRemarksAreCappedAndSavedWholeWhileUntouched) {
    startMaster();
    const std::string stored = longText("Bemerkung", kLong);
    struct Case {
        const char* name;
        bool change;
        std::string saved;
    };
    for (const Case& c : {Case{"untouched", false, stored}, Case{"changed", true, "Nur nachts"}}) {
        SCOPED_TRACE(c.name);
        MasterDataDialog::Options options;
        options.title = "Alarmschleife bearbeiten";
        options.nameLabel = "Name";
        options.name = "Löschzug";
        options.remarksLabel = "Bemerkungen (optional)";
        options.remarks = stored;
        MasterDataDialog dialog(*masterWindow, options);
        settle();
        Gtk::Entry& remarks = dialog.remarksField();
        EXPECT_EQ(std::string(remarks.get_text()), shownText(stored, kMaxRemarksChars));
        EXPECT_EQ(remarks.get_accessible()->get_description(), lengthHint(kMaxRemarksChars));
        EXPECT_TRUE(hintShownWith(*dialog.get_content_area(), remarks, lengthHint(kMaxRemarksChars)));
        if (c.change) {
            remarks.set_text("");
            pasteThenType(dialog, remarks, longText("Text", kMaxRemarksChars + 10));
            EXPECT_EQ(charCount(remarks.get_text()), kMaxRemarksChars);
            remarks.set_text(c.saved);
        }
        std::optional<std::string> saved;
        dialog.signalSave().connect([&](MasterDataDialog::Result r) { saved = r.remarks; });
        dialog.response(Gtk::RESPONSE_OK);
        ASSERT_TRUE(saved.has_value());
        EXPECT_EQ(*saved, c.saved);
    }
}
