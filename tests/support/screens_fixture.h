// The screens' fixture: the master with its launcher, a dashboard window opened from it, and the
// incidents the dashboard tests start from.
#pragma once

#include "features/incidents/views/dashboard_view.h"
#include "fixtures.h"
#include "gui_support.h"

namespace feldora::test {

inline std::vector<Incident> dashboardFixture() {
    return {makeIncident("a", "2025-010", IncidentStatus::closed),
            makeIncident("b", "2025-002", IncidentStatus::active, {makeUnit("u1", "Florian Harz 1/46-1")}),
            makeIncident("c", "2025-011", IncidentStatus::dispatched),
            makeIncident("d", "2025-009", IncidentStatus::dispatched)};
}

struct ScreensTest : GuiFixture {
    DashboardView* dashboard = nullptr;
    int dashboardId = -1;

    void openDashboard() {
        startMaster();
        dashboardId = openFromLauncher("Dashboard");
        ASSERT_GT(dashboardId, 0);
        dashboard = find<DashboardView>(window(dashboardId), "dashboard");
        ASSERT_NE(dashboard, nullptr);
    }
    PageStack& pages(int id) { return backend->app(id)->pages(); }
    const Incident* masterIncident(const std::string& id) { return master().provider()->findIncident(id); }
};

} // namespace feldora::test
