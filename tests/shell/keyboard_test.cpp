// The keyboard: a whole alarm without the mouse, the shortcuts of each screen and the
// "Tastenkürzel" window that lists them.
#include "core/store/incident_provider.h"
#include "features/incidents/views/dashboard_view.h"
#include "features/incidents/views/incident_overview_view.h"
#include "features/incidents/views/operation_workspace_view.h"
#include "fixtures.h"
#include "gui_support.h"
#include "ui/widgets/shortcuts.h"

#include <gtkmm/checkbutton.h>
#include <gtkmm/dialog.h>
#include <gtkmm/entry.h>
#include <gtkmm/listboxrow.h>

using namespace feldora;
using namespace feldora::test;

namespace {

struct KeyboardTest : GuiFixture {
    const Unit& unit(const std::string& id) { return *master().provider()->findUnit(id); }
    const Incident& incident(const std::string& id) { return *master().provider()->findIncident(id); }

    // The sub-window that shows a workspace, once one does (-1 before).
    int workspaceWindow() {
        for (int id : backend->facility().subWindowIds()) {
            if (backend->window(id) && find<OperationWorkspaceView>(window(id), "operation-workspace")) {
                return id;
            }
        }
        return -1;
    }
    // The accessible name of the card row that has the window's focus.
    static std::string focusedCard(Gtk::Window& w) {
        for (Gtk::Widget* f = w.get_focus(); f; f = f->get_parent()) {
            if (dynamic_cast<Gtk::ListBoxRow*>(f)) {
                if (auto* card = find<Gtk::EventBox>(*f, "overview-card")) {
                    return card->get_accessible()->get_name();
                }
            }
        }
        return "";
    }
};

} // namespace

TEST_F(KeyboardTest, AWholeAlarmByKeyPressesOnly) {
    seedDatabase({makeUnit("u1", "Florian 1", FmsStatus::status2ReadyStation),
                  makeUnit("u2", "Florian 2", FmsStatus::status1ReadyRadio),
                  makeUnit("u3", "Florian 3", FmsStatus::status2ReadyStation),
                  makeUnit("u9", "Florian 9", FmsStatus::status3Assigned, "b")},
                 {makeIncident("a", "2026-001", IncidentStatus::dispatched),
                  makeIncident("b", "2026-002", IncidentStatus::active, {makeUnit("u9", "Florian 9")})});
    startMaster();
    const int overviewId = openFromLauncher("Einsatzübersicht");
    Gtk::Window& w = window(overviewId);
    auto* overview = find<IncidentOverviewView>(w, "incident-overview");
    ASSERT_NE(overview, nullptr);
    ASSERT_TRUE(runLoopUntil([&] { return w.get_visible(); }));
    settle();

    // The running incident is listed first and has the keyboard; Down goes to the prepared one.
    EXPECT_EQ(overview->listedIncidentIds(), (std::vector<std::string>{"b", "a"}));
    // The keyboard is given to the list after its first frame: waited for.
    EXPECT_TRUE(runLoopUntil([&] { return focusedCard(w).rfind("2026-002", 0) == 0; })) << focusedCard(w);
    pressKey(w, GDK_KEY_Down);
    ASSERT_EQ(focusedCard(w).rfind("2026-001", 0), 0u) << focusedCard(w);
    saveScreenshot(w, "overview");
    // Up and Down again: the list stays at its ends.
    pressKey(w, GDK_KEY_Down);
    EXPECT_EQ(focusedCard(w).rfind("2026-001", 0), 0u) << focusedCard(w);

    // Enter starts it: the first-unit dialog, its first unit under the keyboard.
    pressKey(w, GDK_KEY_Return);
    ASSERT_TRUE(runLoopUntil(
        [&] { return overview->firstUnitDialog() && overview->firstUnitDialog()->get_visible(); }));
    Gtk::Dialog& dialog = *overview->firstUnitDialog();
    // Arrow keys move the focus by where the controls are: the dialog is laid out first.
    ASSERT_TRUE(runLoopUntil(
        [&] { return find<Gtk::CheckButton>(dialog, "Florian 3")->get_allocated_height() > 1; }));
    ASSERT_NE(dialog.get_focus(), nullptr);
    EXPECT_EQ(dialog.get_focus()->get_accessible()->get_name(), "Florian 1");
    // Space ticks, Down goes to the next unit, Space ticks that one too; Down, Space, Space leaves
    // the third unticked.
    pressKey(dialog, GDK_KEY_space);
    pressKey(dialog, GDK_KEY_Down);
    EXPECT_EQ(dialog.get_focus()->get_accessible()->get_name(), "Florian 2");
    pressKey(dialog, GDK_KEY_space);
    pressKey(dialog, GDK_KEY_Down);
    pressKey(dialog, GDK_KEY_space);
    pressKey(dialog, GDK_KEY_space);
    EXPECT_EQ(overview->firstUnitSelection(), (std::vector<std::string>{"u1", "u2"}));
    EXPECT_TRUE(find<Gtk::CheckButton>(dialog, "Florian 1")->get_active());
    EXPECT_FALSE(find<Gtk::CheckButton>(dialog, "Florian 3")->get_active());

    // Ctrl+Enter arms it: the units are bound, the incident runs and its workspace window opens.
    pressKey(dialog, GDK_KEY_Return, GDK_CONTROL_MASK);
    ASSERT_TRUE(runLoopUntil([&] { return incident("a").status() == IncidentStatus::active; }));
    EXPECT_FALSE(dialog.get_visible());
    EXPECT_EQ(unit("u1").assignedIncidentId(), std::optional<std::string>("a"));
    EXPECT_EQ(unit("u2").assignedIncidentId(), std::optional<std::string>("a"));
    EXPECT_EQ(unit("u3").assignedIncidentId(), std::nullopt);
    int workspaceId = -1;
    ASSERT_TRUE(runLoopUntil([&] { return (workspaceId = workspaceWindow()) >= 0; }));
    Gtk::Window& ws = window(workspaceId);
    OperationWorkspaceView* view = find<OperationWorkspaceView>(ws, "operation-workspace");
    ASSERT_TRUE(runLoopUntil([&] { return view->unitRows().size() == 2 && ws.get_visible(); }));

    // The workspace opens with the keyboard on its first unit; 3 sets its status.
    ASSERT_NE(ws.get_focus(), nullptr);
    const std::string first = ws.get_focus()->get_accessible()->get_name();
    ASSERT_TRUE(first == "Florian 1" || first == "Florian 2")
        << first << " " << G_OBJECT_TYPE_NAME(ws.get_focus()->gobj());
    const std::string firstId = first == "Florian 1" ? "u1" : "u2";
    pressKey(ws, GDK_KEY_3);
    ASSERT_TRUE(runLoopUntil([&] { return unit(firstId).currentStatus() == FmsStatus::status3Assigned; }));
    // Ctrl+L goes to the situation report.
    pressKey(ws, GDK_KEY_l, GDK_CONTROL_MASK);
    EXPECT_EQ(ws.get_focus(), &view->logInput());
    saveScreenshot(ws, "keyboard-workspace");
}

TEST_F(KeyboardTest, ScreenShortcutsActAndAreNamedInTheirTooltips) {
    seedDatabase({makeUnit("u1", "Florian 1")}, {makeIncident("a", "2026-001", IncidentStatus::dispatched)});
    startMaster();
    const int id = openFromLauncher("Dashboard");
    Gtk::Window& w = window(id);
    auto* dashboard = find<DashboardView>(w, "dashboard");
    ASSERT_NE(dashboard, nullptr);
    ASSERT_TRUE(runLoopUntil([&] { return w.get_visible(); }));
    settle();

    struct Case {
        const char* control; // accessible name
        const char* tooltip;
    };
    for (const Case& c : std::vector<Case>{{"Neuen Einsatz anlegen", "Neuen Einsatz anlegen (Strg+N)"},
                                           {"Einsatz durchsuchen", "Einsatz durchsuchen (Strg+F)"},
                                           {"Tagesbericht drucken", "Tagesbericht drucken (Strg+P)"}}) {
        Gtk::Widget* control = nullptr;
        for (Gtk::Widget* widget : allWidgets(*dashboard)) {
            if (widget->get_accessible()->get_name() == c.control) {
                control = widget;
            }
        }
        ASSERT_NE(control, nullptr) << c.control;
        EXPECT_EQ(control->get_tooltip_text(), c.tooltip);
    }

    // Ctrl+F puts the keyboard into the search field, Ctrl+N opens the form for a new incident.
    pressKey(w, GDK_KEY_f, GDK_CONTROL_MASK);
    ASSERT_NE(w.get_focus(), nullptr);
    EXPECT_EQ(w.get_focus()->get_accessible()->get_name(), "Einsatz durchsuchen");
    pressKey(w, GDK_KEY_n, GDK_CONTROL_MASK);
    ASSERT_TRUE(runLoopUntil([&] { return !dashboard->get_is_drawable(); }));
    EXPECT_NE(findWidget(w, "create-incident"), nullptr);
    // The dashboard's shortcuts rest while its page is covered: Ctrl+N again opens nothing more.
    const size_t pages = allWidgets(w).size();
    pressKey(w, GDK_KEY_n, GDK_CONTROL_MASK);
    EXPECT_EQ(allWidgets(w).size(), pages);

    // F1 opens the shortcuts window, which lists every screen's keys.
    EXPECT_EQ(shortcutsWindowOf(w), nullptr);
    pressKey(w, GDK_KEY_F1);
    Gtk::Window* help = shortcutsWindowOf(w);
    ASSERT_NE(help, nullptr);
    ASSERT_TRUE(runLoopUntil([&] { return help->get_visible(); }));
    EXPECT_EQ(help->get_title(), "Tastenkürzel");
    const std::string listed = allText(*help);
    for (const char* title :
         {"Neuen Einsatz anlegen", "Einsatz durchsuchen", "Tagesbericht drucken", "Einsatzbericht drucken",
          "Einsatz scharf schalten", "Einsatz beenden", "Zur Lagemeldung", "Vollbild ein oder aus",
          "Gewählten Einsatz starten oder öffnen", "Einheit an- oder abwählen",
          "Status der gewählten Einheit setzen"}) {
        EXPECT_NE(listed.find(title), std::string::npos) << title;
    }
    EXPECT_EQ(listed.find("Shortcuts"), std::string::npos);
    saveScreenshot(*help, "shortcuts-window");
    help->hide();
    // Ctrl+? opens it again (the same window).
    pressKey(w, GDK_KEY_question, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
    EXPECT_TRUE(help->get_visible());
    EXPECT_EQ(shortcutsWindowOf(w), help);
    help->hide();
}

TEST(ShortcutLabels, AreWrittenTheGermanWay) {
    struct Case {
        const char* accelerator;
        const char* label;
    };
    for (const Case& c : std::vector<Case>{{"<Control>n", "Strg+N"},
                                           {"<Alt>b", "Alt+B"},
                                           {"F11", "F11"},
                                           {"<Control>Return", "Strg+Eingabe"},
                                           {"space", "Leertaste"},
                                           {"<Control>question", "Strg+?"},
                                           {"<Control><Shift>p", "Strg+Umschalt+P"}}) {
        EXPECT_EQ(shortcutLabel(c.accelerator), c.label) << c.accelerator;
    }
    EXPECT_EQ(withShortcut("Einsatz beenden", Shortcut::closeIncident), "Einsatz beenden (Alt+B)");
}
