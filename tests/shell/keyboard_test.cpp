// The keyboard: a whole alarm without the mouse, the shortcuts of each screen and the
// "Tastenkürzel" window that lists them.
#include "core/protocol/messages.h"
#include "core/store/incident_provider.h"
#include "features/incidents/views/dashboard_view.h"
#include "features/incidents/views/incident_overview_view.h"
#include "features/incidents/views/operation_workspace_view.h"
#include "features/units/views/unit_management_view.h"
#include "fixtures.h"
#include "gui_support.h"
#include "ui/widgets/master_data_dialog.h"
#include "ui/widgets/shortcuts.h"
#include "ui/widgets/widgets.h"
#include "window_opening.h"

#include <gtkmm/checkbutton.h>
#include <gtkmm/dialog.h>
#include <gtkmm/entry.h>
#include <gtkmm/listboxrow.h>

#include <cstdlib>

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
    // The overview in window `w` once the window shows (null when there is none).
    IncidentOverviewView* shownOverview(Gtk::Window& w) {
        auto* overview = find<IncidentOverviewView>(w, "incident-overview");
        if (!overview || !runLoopUntil([&] { return w.get_visible(); })) {
            return nullptr;
        }
        settle();
        return overview;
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
    Gtk::Window& w = window(openFromLauncher("Einsatzübersicht"));
    auto* overview = shownOverview(w);
    ASSERT_NE(overview, nullptr);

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

namespace {

// Types `text` into the window as key presses, one character at a time.
void typeText(Gtk::Window& w, const std::string& text) {
    for (gunichar c : Glib::ustring(text)) {
        pressKey(w, gdk_unicode_to_keyval(c));
    }
}

std::string focusName(Gtk::Window& w) {
    Gtk::Widget* f = w.get_focus();
    return f ? std::string(f->get_accessible()->get_name()) : std::string("(keiner)");
}

} // namespace

TEST_F(KeyboardTest, TheCreationFormOpensInItsFirstFieldAndTabGoesFieldByField) {
    seedDatabase({makeUnit("u1", "Florian 1")}, {});
    startMaster();
    const int id = openFromLauncher("Dashboard");
    Gtk::Window& w = window(id);
    ASSERT_TRUE(runLoopUntil([&] { return w.get_visible(); }));
    settle();
    pressKey(w, GDK_KEY_n, GDK_CONTROL_MASK);
    ASSERT_TRUE(runLoopUntil([&] { return findWidget(w, "create-incident") != nullptr; }));
    EXPECT_TRUE(runLoopUntil([&] { return focusName(w) == "Einsatzstichwort"; })) << focusName(w);
    typeText(w, "TH1 Ölspur");
    EXPECT_NE(findWidget(w, "create-incident"), nullptr) << "the form was left while typing";
    auto* keyword = dynamic_cast<Gtk::Entry*>(w.get_focus());
    ASSERT_NE(keyword, nullptr) << focusName(w);
    EXPECT_EQ(keyword->get_text(), "TH1 Ölspur");
    // Tab goes from field to field in the order they are shown (the priority's segments are
    // buttons of their own).
    std::vector<std::string> order;
    for (int i = 0; i < 6; ++i) {
        pressKey(w, GDK_KEY_Tab);
        order.push_back(focusName(w));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"Adresse", "Niedrig", "Mittel", "Hoch", "Melder",
                                               "Bemerkungen / Beschreibungen"}));
}

TEST_F(KeyboardTest, TheFocusFollowsItsUnitThroughAReSort) {
    seedDatabase({makeUnit("u1", "Florian 1", FmsStatus::status2ReadyStation, "a"),
                  makeUnit("u2", "Florian 2", FmsStatus::status3Assigned, "a"),
                  makeUnit("u3", "Florian 3", FmsStatus::status4OnScene, "a")},
                 {makeIncident("a", "2026-001", IncidentStatus::active,
                               {makeUnit("u1", "Florian 1"), makeUnit("u2", "Florian 2"),
                                makeUnit("u3", "Florian 3")})});
    startMaster();
    const int id = openWindowAndWait(*backend, msg::workspaceWindowArgument("a"));
    Gtk::Window& ws = window(id);
    auto* view = find<OperationWorkspaceView>(ws, "operation-workspace");
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(runLoopUntil([&] { return view->unitRows().size() == 3 && ws.get_visible(); }));
    ASSERT_TRUE(runLoopUntil([&] { return focusName(ws) == "Florian 1"; })) << focusName(ws);

    // 4 moves Florian 1 below Florian 2 (the list is sorted by status); the keyboard goes with it,
    // so Down reaches Florian 3 and 1 sets that one.
    pressKey(ws, GDK_KEY_4);
    ASSERT_TRUE(runLoopUntil([&] {
        return view->unitRows().size() == 3 &&
               view->unitRows()[1]->get_accessible()->get_name() == "Florian 1";
    }));
    EXPECT_EQ(focusName(ws), "Florian 1");
    pressKey(ws, GDK_KEY_Down);
    EXPECT_EQ(focusName(ws), "Florian 3");
    pressKey(ws, GDK_KEY_1);
    ASSERT_TRUE(runLoopUntil([&] { return unit("u3").currentStatus() == FmsStatus::status1ReadyRadio; }));
    EXPECT_EQ(unit("u1").currentStatus(), FmsStatus::status4OnScene);
    EXPECT_EQ(unit("u2").currentStatus(), FmsStatus::status3Assigned);
}

TEST_F(KeyboardTest, DialogsOfTheWorkspaceGoByKeyAndGiveTheKeyboardBack) {
    seedDatabase({makeUnit("u1", "Florian 1", FmsStatus::status2ReadyStation, "a"),
                  makeUnit("u2", "Florian 2", FmsStatus::status3Assigned, "a"),
                  makeUnit("u7", "Florian 7", FmsStatus::status2ReadyStation)},
                 {makeIncident("a", "2026-001", IncidentStatus::active,
                               {makeUnit("u1", "Florian 1"), makeUnit("u2", "Florian 2")})});
    startMaster();
    const int id = openWindowAndWait(*backend, msg::workspaceWindowArgument("a"));
    Gtk::Window& ws = window(id);
    auto* view = find<OperationWorkspaceView>(ws, "operation-workspace");
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(runLoopUntil([&] { return focusName(ws) == "Florian 1"; })) << focusName(ws);

    // Enter opens the status dialog; 4 there sets the status and closes it; the keyboard is back
    // on Florian 1, now below Florian 2, so Up reaches Florian 2.
    pressKey(ws, GDK_KEY_Return);
    ASSERT_TRUE(runLoopUntil([&] { return view->statusDialog() && view->statusDialog()->get_visible(); }));
    pressKey(*view->statusDialog(), GDK_KEY_4);
    ASSERT_TRUE(runLoopUntil([&] { return unit("u1").currentStatus() == FmsStatus::status4OnScene; }));
    ASSERT_TRUE(runLoopUntil([&] {
        return view->unitRows().size() == 2 &&
               view->unitRows()[1]->get_accessible()->get_name() == "Florian 1";
    }));
    EXPECT_EQ(focusName(ws), "Florian 1");
    pressKey(ws, GDK_KEY_Up);
    EXPECT_EQ(focusName(ws), "Florian 2");

    // "Nachfordern": Space ticks the offered unit, Ctrl+Enter confirms; Escape cancels another.
    view->_showRequestUnitDialog();
    RequestUnitsDialog* request = view->requestDialog();
    ASSERT_TRUE(runLoopUntil([&] { return request->get_visible(); }));
    auto* offered = find<Gtk::CheckButton>(*request, "Florian 7");
    ASSERT_NE(offered, nullptr);
    offered->grab_focus();
    pressKey(*request, GDK_KEY_space);
    EXPECT_TRUE(offered->get_active());
    pressKey(*request, GDK_KEY_Return, GDK_CONTROL_MASK);
    ASSERT_TRUE(
        runLoopUntil([&] { return unit("u7").assignedIncidentId() == std::optional<std::string>("a"); }));
    EXPECT_FALSE(request->get_visible());

    view->_showRequestUnitDialog();
    request = view->requestDialog();
    ASSERT_TRUE(runLoopUntil([&] { return request->get_visible(); }));
    pressKey(*request, GDK_KEY_Escape);
    EXPECT_TRUE(runLoopUntil([&] { return !request->get_visible(); }));
}

namespace {

// A click of the first pointer button at the middle of `widget`, made by the X server's test
// extension (xdotool) as a real pointer makes it.
void clickWithPointer(Gtk::Widget& widget) {
    Gtk::Window& top = *dynamic_cast<Gtk::Window*>(widget.get_toplevel());
    int x = 0, y = 0;
    widget.translate_coordinates(top, widget.get_allocated_width() / 2, widget.get_allocated_height() / 2, x,
                                 y);
    int originX = 0, originY = 0;
    top.get_window()->get_origin(originX, originY);
    top.present();
    drainLoop();
    const std::string command = "xdotool mousemove --sync " + std::to_string(originX + x) + " " +
                                std::to_string(originY + y) + " click 1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    (void)runLoopUntil([] { return false; }, 150); // the press and release come back through X
}

} // namespace

TEST_F(KeyboardTest, OneClickOpensOneWorkspaceAndAClickOnAPreparedCardStartsNothing) {
    seedDatabase({makeUnit("u1", "Florian 1", FmsStatus::status2ReadyStation),
                  makeUnit("u9", "Florian 9", FmsStatus::status3Assigned, "b")},
                 {makeIncident("a", "2026-001", IncidentStatus::dispatched),
                  makeIncident("b", "2026-002", IncidentStatus::active, {makeUnit("u9", "Florian 9")})});
    startMaster();
    Gtk::Window& w = window(openFromLauncher("Einsatzübersicht"));
    auto* overview = shownOverview(w);
    ASSERT_NE(overview, nullptr);
    auto workspaces = [&] {
        int n = 0;
        for (int id : backend->facility().subWindowIds()) {
            n += backend->window(id) && find<OperationWorkspaceView>(window(id), "operation-workspace") ? 1
                                                                                                        : 0;
        }
        return n;
    };

    // The running incident's button: one click, one workspace window.
    auto* open = find<Gtk::Button>(w, "EINSATZ LÄUFT (ÖFFNEN)");
    ASSERT_NE(open, nullptr);
    clickWithPointer(*open);
    ASSERT_TRUE(runLoopUntil([&] { return workspaces() >= 1; }));
    (void)runLoopUntil([] { return false; }, 500); // time for a second window or a dialog to come
    EXPECT_EQ(workspaces(), 1);

    // A click on the prepared incident's card (not its button) opens no dialog.
    Gtk::Widget* prepared = nullptr;
    for (auto* card : findAllNamed<Gtk::EventBox>(w, "overview-card")) {
        if (std::string(card->get_accessible()->get_name()).rfind("2026-001", 0) == 0) {
            prepared = card;
        }
    }
    ASSERT_NE(prepared, nullptr);
    Gtk::Widget* title = nullptr;
    for (Gtk::Widget* child : allWidgets(*prepared)) {
        if (auto* label = dynamic_cast<Gtk::Label*>(child);
            label && label->get_text().find("2026-001") != Glib::ustring::npos) {
            title = label;
        }
    }
    ASSERT_NE(title, nullptr);
    clickWithPointer(*title);
    (void)runLoopUntil([] { return false; }, 300); // time for a second window or a dialog to come
    EXPECT_TRUE(!overview->firstUnitDialog() || !overview->firstUnitDialog()->get_visible());
}

namespace {

Task<void> askAQuestion(Gtk::Window& parent, std::optional<bool>& answer) {
    ConfirmOptions options;
    options.title = "Wirklich?";
    options.text = "Frage";
    options.confirmLabel = "Ja";
    answer = co_await confirmDialog(parent, options);
}

} // namespace

TEST_F(KeyboardTest, EveryConfirmingDialogAnswersCtrlEnterAndEscape) {
    seedDatabase({makeUnit("u1", "Florian 1")}, {});
    startMaster();
    Gtk::Window& parent = *masterWindow;
    settle();
    // A question (as before a delete) and a master-data dialog with a vehicle's check box, each
    // answered by Ctrl+Enter with the keyboard on a check box or a field, and by Escape.
    struct Case {
        const char* what;
        guint key;
        GdkModifierType modifiers;
        bool confirmed;
    };
    for (const Case& c : std::vector<Case>{{"Strg+Eingabe", GDK_KEY_Return, GDK_CONTROL_MASK, true},
                                           {"Escape", GDK_KEY_Escape, GdkModifierType(0), false}}) {
        std::optional<bool> answer;
        askAQuestion(parent, answer).detach();
        Gtk::Window* question = nullptr;
        ASSERT_TRUE(runLoopUntil([&] { return (question = findToplevel("confirm-dialog")) != nullptr; }));
        pressKey(*question, c.key, c.modifiers);
        ASSERT_TRUE(runLoopUntil([&] { return answer.has_value(); })) << c.what;
        EXPECT_EQ(*answer, c.confirmed) << c.what;

        MasterDataDialog::Options options;
        options.title = "Alarmschleife";
        options.nameLabel = "Name";
        options.name = "Schleife 1";
        options.units = std::vector<Unit>{makeUnit("u1", "Florian 1")};
        MasterDataDialog dialog(parent, options);
        std::optional<MasterDataDialog::Result> saved;
        dialog.signalSave().connect([&](MasterDataDialog::Result r) { saved = r; });
        dialog.show();
        ASSERT_TRUE(runLoopUntil([&] { return dialog.get_visible(); }));
        auto* check = find<Gtk::CheckButton>(dialog, "Florian 1");
        ASSERT_NE(check, nullptr);
        check->grab_focus();
        pressKey(dialog, c.key, c.modifiers);
        drainLoop();
        EXPECT_EQ(saved.has_value(), c.confirmed) << c.what;
        EXPECT_FALSE(check->get_active()) << "the key must not tick the box (" << c.what << ")";
    }
}

namespace {

// A real pointer click near the bottom-left corner of `window`, beside a dialog centred on it.
void clickBesideTheDialog(Gtk::Window& window) {
    int originX = 0, originY = 0;
    window.get_window()->get_origin(originX, originY);
    const std::string command = "xdotool mousemove --sync " + std::to_string(originX + 12) + " " +
                                std::to_string(originY + window.get_allocated_height() - 12) + " click 1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    (void)runLoopUntil([] { return false; }, 200); // the press comes back through X
}

Task<void> askWhetherToDelete(Gtk::Window& parent, bool clickOutsideSaysNo, std::optional<bool>& answer) {
    ConfirmOptions options;
    options.title = "Löschen?";
    options.text = "Wirklich?";
    options.confirmLabel = "Löschen";
    options.clickOutsideSaysNo = clickOutsideSaysNo;
    answer = co_await confirmDialog(parent, options);
}

} // namespace

TEST_F(KeyboardTest, AClickBesideTheRecordAndVehicleDialogsClosesThemWithoutSaving) {
    seedDatabase({makeUnit("u1", "Florian 1")}, {});
    startMaster();
    Gtk::Window& parent = *masterWindow;
    parent.resize(1280, 720);
    ASSERT_TRUE(runLoopUntil([&] { return parent.get_allocated_width() == 1280; }));
    settle();

    // A record dialog (channel, loop) and the vehicle dialog: closed, nothing saved.
    {
        MasterDataDialog::Options options;
        options.title = "Funkkanal bearbeiten";
        options.nameLabel = "Name";
        options.name = "Kanal 1";
        MasterDataDialog dialog(parent, options);
        bool saved = false;
        dialog.signalSave().connect([&](MasterDataDialog::Result) { saved = true; });
        dialog.show();
        ASSERT_TRUE(runLoopUntil([&] { return dialog.get_mapped(); }));
        drainLoop();
        clickBesideTheDialog(parent);
        EXPECT_TRUE(runLoopUntil([&] { return !dialog.get_visible(); }));
        EXPECT_FALSE(saved);
    }
    {
        UnitDialog dialog(parent, std::nullopt);
        std::optional<int> response;
        dialog.signal_response().connect([&](int r) {
            response = r;
            dialog.hide();
        });
        dialog.show();
        ASSERT_TRUE(runLoopUntil([&] { return dialog.get_mapped(); }));
        drainLoop();
        clickBesideTheDialog(parent);
        ASSERT_TRUE(runLoopUntil([&] { return response.has_value(); }));
        EXPECT_EQ(*response, Gtk::RESPONSE_CANCEL);
    }
    // The vehicle's delete question counts a click beside it as no; the dashboard's does not close.
    for (const bool besideSaysNo : {true, false}) {
        std::optional<bool> answer;
        askWhetherToDelete(parent, besideSaysNo, answer).detach();
        Gtk::Window* question = nullptr;
        ASSERT_TRUE(runLoopUntil([&] { return (question = findToplevel("confirm-dialog")) != nullptr; }));
        ASSERT_TRUE(runLoopUntil([&] { return question->get_mapped(); }));
        drainLoop();
        clickBesideTheDialog(parent);
        if (besideSaysNo) {
            ASSERT_TRUE(runLoopUntil([&] { return answer.has_value(); }));
            EXPECT_FALSE(*answer);
        } else {
            EXPECT_FALSE(answer.has_value());
            EXPECT_TRUE(question->get_visible());
            pressKey(*question, GDK_KEY_Escape);
            ASSERT_TRUE(runLoopUntil([&] { return answer.has_value(); }));
        }
    }
}
