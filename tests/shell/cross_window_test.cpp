// Paths of a trainer's day that cross windows: a take-over in a dashboard window, the tactical
// monitor following what runs, the fleet changed in one window and seen in every other, and the
// dashboard's row buttons under a real pointer.
#include "core/protocol/messages.h"
#include "features/incidents/views/dashboard_view.h"
#include "features/incidents/views/incident_detail_view.h"
#include "features/incidents/views/incident_overview_view.h"
#include "features/incidents/views/operation_workspace_view.h"
#include "features/tactic_monitor/views/tactic_monitor_view.h"
#include "features/units/views/unit_management_view.h"
#include "fixtures.h"
#include "gui_support.h"
#include "window_opening.h"

#include <gtkmm/checkbutton.h>
#include <gtkmm/stack.h>

using namespace feldora;
using namespace feldora::test;

namespace {

// Each window is addressed by its id, and the helpers fetch its parts anew, since pages and
// monitors come and go during a test. The seed holds one incident in each of three states, so a
// test can pick the one it needs.
struct CrossWindowTest : GuiFixture {
    // Builds the bound units once and uses them both for the fleet and for their incident, so the
    // two copies agree. The result is u1 on the prepared a, u3 on the running x, a free u2, and a
    // closed z without units.
    void seed() {
        const std::vector<Unit> prepared = {
            makeUnit("u1", "Florian 1/46", FmsStatus::status2ReadyStation, "a")};
        const std::vector<Unit> running = {makeUnit("u3", "Florian 3/10", FmsStatus::status4OnScene, "x")};
        std::vector<Unit> all = prepared;
        all.push_back(makeUnit("u2", "Florian 2/10", FmsStatus::status2ReadyStation));
        all.push_back(running[0]);
        seedDatabase(all, {makeIncident("a", "2026-001", IncidentStatus::dispatched, prepared),
                           makeIncident("x", "2026-002", IncidentStatus::active, running),
                           makeIncident("z", "2026-003", IncidentStatus::closed)});
    }
    PageStack& pagesOf(int id) { return backend->app(id)->pages(); }
    // Puts the master card on the window's page stack without going through a click on the list.
    // The stack owns the card after the move, so the returned pointer is borrowed and must not be
    // used once the page has been taken off.
    IncidentDetailView* openCard(int id, const std::string& incidentId) {
        ScreenContext context{*backend->instance(id), pagesOf(id), window(id)};
        auto card = std::make_unique<IncidentDetailView>(context, incidentId);
        IncidentDetailView* raw = card.get();
        pagesOf(id).push(std::move(card));
        settle();
        return raw;
    }
    // Sets the focus by the message that windows send to the master, not by a direct call, so the
    // usual path is exercised. The reply is awaited and the loop settled before the caller goes
    // on.
    void focus(const std::string& id) {
        await(WindowChannel(backend->facility(), 0)
                  .invokeMethod(0, msg::setFocusedIncident, msg::incidentIdArgument(id)));
        settle();
    }
    // Relies on new windows being added at the end of the list, and on at least one being open:
    // back() on an empty list is undefined.
    int newestWindow() { return backend->facility().subWindowIds().back(); }
    TacticMonitorView* monitorIn(int id) { return find<TacticMonitorView>(window(id), "tactic-monitor"); }
    // Gives the title only if an incident is shown and the label is mapped, and otherwise an empty
    // text. A wait on this value therefore cannot be met by text sitting in a hidden label, and it
    // is harmless while the page is still loading.
    static std::string shownTitle(TacticMonitorView& view) {
        const Incident* shown = view.shownIncident();
        auto* title = find<Gtk::Label>(view, "chronicle-title");
        return shown && title && title->get_mapped() ? title->get_text() : "";
    }
    // Opens the tactical monitor from an overview window, as its header button does.
    int openMonitorFromOverview(int overview) {
        // The count is taken before the press, so that the wait below can tell the new window from
        // those already open.
        const size_t before = backend->facility().subWindowIds().size();
        find<Gtk::Button>(window(overview), "Taktischen Monitor öffnen")->clicked();
        EXPECT_TRUE(runLoopUntil([&] { return backend->facility().subWindowIds().size() > before; }));
        const int id = newestWindow();
        // A window has its id before it has its content, so visibility and the monitor view are
        // waited for separately. Callers use the monitor without a further wait.
        EXPECT_TRUE(runLoopUntil([&] { return window(id).get_visible() && monitorIn(id); }));
        return id;
    }
};

// The centre of a widget on the screen (root window coordinates).
std::pair<int, int> screenCentre(Gtk::Widget& widget) {
    int ox = 0, oy = 0;
    widget.get_window()->get_origin(ox, oy);
    const Gtk::Allocation a = widget.get_allocation();
    // Widgets without a window of their own are placed within their parent's window.
    if (!widget.get_has_window()) {
        ox += a.get_x();
        oy += a.get_y();
    }
    return {ox + a.get_width() / 2, oy + a.get_height() / 2};
}

// Moves the real pointer and presses it through the window system, whereas clicked() just emits
// the button's signal. Only this way does the row beneath get a chance to react too. The widget
// must be visible on the screen, and the effect arrives later through the loop, so callers wait
// for it.
void pointerClick(Gtk::Widget& widget) {
    const auto [x, y] = screenCentre(widget);
    runCommand("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
}

} // namespace

TEST_F(CrossWindowTest, ATakeOverInADashboardWindowShowsTheIncidentInItsWorkspace) {
    seed();
    startMaster();
    const int dashboard = openFromLauncher("Dashboard");
    // The rest depends on this mode: the workspace is expected as a page in the same window and
    // not in a window of its own.
    ASSERT_EQ(backend->instance(dashboard)->provider()->windowMode(), AppWindowMode::singleWindow);
    IncidentDetailView* card = openCard(dashboard, "a");
    find<Gtk::Button>(*card, "take-over")->clicked();
    OperationWorkspaceView* workspace = nullptr;
    // Looks at the top page again on each pass. The cast gives null as long as another page is on
    // top, and the workspace counts only once it has its incident, so the title below is not read
    // too early.
    ASSERT_TRUE(runLoopUntil([&] {
        workspace = dynamic_cast<OperationWorkspaceView*>(pagesOf(dashboard).top());
        return workspace && workspace->shownIncident();
    }));
    auto* title = find<Gtk::Label>(*workspace, "workspace-title");
    ASSERT_NE(title, nullptr);
    // The label exists before the page is ready; being mapped shows that the content has taken the
    // place of the spinner.
    EXPECT_TRUE(runLoopUntil([&] { return title->get_mapped(); })) << "the spinner is still shown";
    EXPECT_EQ(title->get_text(), "Leitstelle: 2026-001 - B3 Wohnungsbrand");
    EXPECT_EQ(master().provider()->findIncident("a")->status(), IncidentStatus::active);
    // The embedded workspace commands that incident: its unit row is there.
    EXPECT_TRUE(runLoopUntil([&] { return allText(*workspace).find("Florian 1/46") != std::string::npos; }));
}

TEST_F(CrossWindowTest, ATacticalMonitorShowsTheFocusAtOnceAndFollowsEveryTakeOver) {
    seed();
    startMaster();
    // The focus is set before the monitor exists, so no later change can bring it there: the
    // monitor has to get the current state when it opens.
    focus("x");
    const int overview = openFromLauncher("Einsatzübersicht");
    const int monitor = openMonitorFromOverview(overview);
    TacticMonitorView& view = *monitorIn(monitor);
    // Shown from the start, not after some later change.
    EXPECT_TRUE(runLoopUntil([&] {
        return shownTitle(view) == "EINSATZTAGEBUCH - 2026-002 (B3 Wohnungsbrand)";
    })) << allText(view);

    // A take-over from a master card in another window moves the monitor to that incident.
    const int dashboard = openFromLauncher("Dashboard");
    // The monitor shows x, number 2026-002, up to here. Taking over a in the dashboard must switch
    // it to 2026-001 although nothing is touched in the monitor or the overview.
    find<Gtk::Button>(*openCard(dashboard, "a"), "take-over")->clicked();
    EXPECT_TRUE(runLoopUntil([&] {
        return shownTitle(view) == "EINSATZTAGEBUCH - 2026-001 (B3 Wohnungsbrand)";
    })) << allText(view);
}

TEST_F(CrossWindowTest, AMonitorOpenedWithoutFocusInItsArgumentAsksForIt) {
    seed();
    startMaster();
    focus("x");
    // As the dashboard opens it beside itself in multi-window mode: no state at all.
    Value argument = Value::object();
    argument["type"] = std::string(WindowType::tacticMonitor);
    argument["data"] = Value::object();
    const int monitor = openWindowAndWait(*backend, argument);
    ASSERT_TRUE(runLoopUntil([&] { return window(monitor).get_visible() && monitorIn(monitor); }));
    EXPECT_TRUE(runLoopUntil(
        [&] { return shownTitle(*monitorIn(monitor)) == "EINSATZTAGEBUCH - 2026-002 (B3 Wohnungsbrand)"; }));
}

TEST_F(CrossWindowTest, AHomeLocationSavedInTheSettingsMovesOpenMonitors) {
    seed();
    startMaster();
    focus("x");
    const int overview = openFromLauncher("Einsatzübersicht");
    TacticMonitorView& view = *monitorIn(openMonitorFromOverview(overview));
    ASSERT_NE(view.feed(), nullptr);
    // No home location was seeded, so this is the default. Checking it first proves that the value
    // seen later came from the change.
    EXPECT_DOUBLE_EQ(view.feed()->home().latitude, 51.16);

    // Saved in a settings window: a write of a sub-window through the master.
    const int settings = openFromLauncher("Einstellungen");
    // Uses the provider of the settings window, not the master's, so the value has to travel to
    // the master and from there to the monitor.
    IncidentProvider& store = *backend->instance(settings)->provider();
    await(store.saveSetting("home_lat", "52.5"));
    await(store.saveSetting("home_lon", "13.4"));
    // An exact comparison is fine here because 52.5 has an exact binary form; 13.4 has none, which
    // is why the longitude is compared with EXPECT_DOUBLE_EQ.
    ASSERT_TRUE(runLoopUntil([&] { return view.feed()->home().latitude == 52.5; }));
    EXPECT_DOUBLE_EQ(view.feed()->home().longitude, 13.4);
    ASSERT_NE(view.mapView(), nullptr);
    // The map holds one marker and it stands on the home position, so it shows whether the map
    // itself was redrawn and not just the value behind it.
    ASSERT_EQ(view.mapView()->markers().size(), 1u);
    EXPECT_DOUBLE_EQ(view.mapView()->markers()[0].position.latitude, 52.5);
    EXPECT_DOUBLE_EQ(view.mapView()->markers()[0].position.longitude, 13.4);
}

TEST_F(CrossWindowTest, FleetChangesInOneWindowReachEveryOtherAtOnce) {
    seed();
    startMaster();
    const int dashboard = openFromLauncher("Dashboard");
    // The overview is opened before the fleet changes, so it cannot simply load the new state at
    // its start; it has to be told.
    const int overview = openFromLauncher("Einsatzübersicht");
    find<Gtk::Button>(window(dashboard), "Fahrzeuge verwalten")->clicked();
    settle();
    auto* fleet = find<UnitManagementView>(window(dashboard), "unit-management");
    ASSERT_NE(fleet, nullptr);

    // Delete one vehicle (asked first) and add another, in the dashboard's window.
    auto* row = find<Gtk::Widget>(*fleet, "Florian 2/10");
    ASSERT_NE(row, nullptr);
    find<Gtk::Button>(*row, "Fahrzeug löschen")->clicked();
    // The question is up as soon as the press returns, so it is looked up without a wait, and the
    // null check covers the case that it is not.
    Gtk::Window* confirm = findToplevel("Fahrzeug löschen?");
    ASSERT_NE(confirm, nullptr);
    find<Gtk::Button>(*confirm, "Löschen")->clicked();
    find<Gtk::Button>(*fleet, "Neues Fahrzeug anlegen")->clicked();
    ASSERT_NE(fleet->openDialog(), nullptr);
    fleet->openDialog()->field("Funkrufname").set_text("Florian 4/11");
    find<Gtk::Button>(*fleet->openDialog(), "Speichern")->clicked();

    // The overview's first-unit dialog offers the fleet as it is now, without any other write.
    IncidentProvider& overviewStore = *backend->instance(overview)->provider();
    // Deleting and adding are two separate changes that may arrive one after the other, so both
    // are awaited in one condition. Counting exactly 1 for the new vehicle also rules out that it
    // is listed twice.
    ASSERT_TRUE(runLoopUntil([&] {
        std::vector<std::string> names;
        for (const Unit& u : overviewStore.units()) {
            names.push_back(u.callsign());
        }
        return std::count(names.begin(), names.end(), "Florian 2/10") == 0 &&
               std::count(names.begin(), names.end(), "Florian 4/11") == 1;
    }));
    auto* view = find<IncidentOverviewView>(window(overview), "incident-overview");
    ASSERT_NE(view, nullptr);
    // Opens the dialog directly for z, which no step of this test removes, so the lookup can be
    // dereferenced.
    view->_showFirstUnitAlarmDialog(*overviewStore.findIncident("z"));
    Gtk::Dialog* dialog = view->firstUnitDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(find<Gtk::CheckButton>(*dialog, "Florian 2/10"), nullptr);
    EXPECT_NE(find<Gtk::CheckButton>(*dialog, "Florian 4/11"), nullptr);
    // Cancelling closes the dialog without alarming the chosen units, so the checks below still
    // see the fleet as it was changed above.
    dialog->response(Gtk::RESPONSE_CANCEL);

    // The master's own lists know it too: its next write does not bring the vehicle back.
    EXPECT_EQ(master().provider()->findUnit("u2"), nullptr);
    // A write about an unrelated unit would carry a stale u2 back out if the master's lists still
    // held it. Afterwards it must be missing in the master as well as in the overview.
    await(master().provider()->updateUnitFmsStatus("u3", FmsStatus::status3Assigned));
    settle();
    EXPECT_EQ(master().provider()->findUnit("u2"), nullptr);
    EXPECT_EQ(overviewStore.findUnit("u2"), nullptr);
}

TEST_F(CrossWindowTest, ARowButtonUnderARealPointerDoesOnlyItsOwnJob) {
    seed();
    startMaster();
    const int dashboard = openFromLauncher("Dashboard");
    // The pointer needs a window that lies on the screen and on top of the others; otherwise the
    // press could land in a different one.
    window(dashboard).move(0, 0);
    window(dashboard).present();
    settle();
    // The number of pages before the presses. If a press also reached the row, a master card would
    // be added and the depth would grow.
    const size_t depth = pagesOf(dashboard).depth();

    // Finds a card by its accessible name, made of keyword and number. The return type is written
    // out because the two returns, a pointer and nullptr, would not give one common type.
    auto cardOf = [&](const std::string& title) -> Gtk::Widget* {
        for (auto* card : findAllNamed<Gtk::Widget>(window(dashboard), "incident-card")) {
            if (card->get_accessible()->get_name() == title) {
                return card;
            }
        }
        return nullptr;
    };
    Gtk::Widget* closed = cardOf("B3 Wohnungsbrand - 2026-003");
    ASSERT_NE(closed, nullptr);
    auto* reuse = find<Gtk::Button>(*closed, "Einsatz wiederverwenden (Zurück in Vorbereitung)");
    ASSERT_NE(reuse, nullptr);
    ASSERT_TRUE(runLoopUntil([&] { return reuse->get_mapped(); }));
    pointerClick(*reuse);
    ASSERT_TRUE(runLoopUntil(
        [&] { return master().provider()->findIncident("z")->status() == IncidentStatus::dispatched; }));
    settle();
    EXPECT_EQ(pagesOf(dashboard).depth(), depth) << "the row opened its master card as well";

    // The change of status may have rebuilt the card, so it is searched for again and the earlier
    // pointers are left alone.
    Gtk::Widget* prepared = cardOf("B3 Wohnungsbrand - 2026-003");
    ASSERT_NE(prepared, nullptr);
    auto* del = find<Gtk::Button>(*prepared, "Einsatz vollständig aus DB löschen");
    ASSERT_NE(del, nullptr);
    ASSERT_TRUE(runLoopUntil([&] { return del->get_mapped(); }));
    pointerClick(*del);
    Gtk::Window* confirm = nullptr;
    ASSERT_TRUE(
        runLoopUntil([&] { return (confirm = findToplevel("Einsatz unwiderruflich löschen?")) != nullptr; }));
    auto* yes = find<Gtk::Button>(*confirm, "Ja, endgültig löschen");
    ASSERT_NE(yes, nullptr);
    // The real pointer matters for buttons that lie on a row; the dialog has no row beneath, so
    // the plain signal is enough.
    yes->clicked();
    ASSERT_TRUE(runLoopUntil([&] { return master().provider()->findIncident("z") == nullptr; }));
    settle();
    EXPECT_EQ(pagesOf(dashboard).depth(), depth);
    // A master card left open on the deleted incident would show this text, so its absence
    // confirms that the press on delete did not open the row either.
    EXPECT_EQ(allText(window(dashboard)).find("Einsatz nicht mehr verfügbar."), std::string::npos);
}
