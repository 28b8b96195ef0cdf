// The command screen of one running incident: its units with their radio status, its chronicle
// with the situation-report input, and a map of the incident location. It comes as a workspace
// window (window type "incident_workspace", the incident named in the window argument) or
// embedded as a page showing the store's active incident.
#pragma once

#include "core/rules/workspace_rules.h"
#include "core/services/geocoder.h"
#include "core/store/workspace_commands.h"
#include "features/incidents/views/workspace_dialogs.h"
#include "features/incidents/views/workspace_unit_row.h"
#include "platform/async/retry.h"
#include "ui/screen_context.h"
#include "ui/widgets/chronicle_list.h"
#include "ui/widgets/map_view.h"
#include "ui/widgets/share_split.h"

#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/gesturelongpress.h>
#include <gtkmm/gesturemultipress.h>
#include <gtkmm/grid.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stack.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace feldora {

class OperationWorkspaceView : public Gtk::EventBox {
public:
    enum class Form { window, embedded };
    // `retryTimer`: the pauses before a failed address lookup is tried again (tests run them).
    OperationWorkspaceView(ScreenContext context, Form form, OneShotTimer retryTimer = mainLoopTimer());

    static constexpr const char* kLookupFailedNotice =
        "Adresse konnte nicht gesucht werden – neuer Versuch läuft";
    static constexpr const char* kNotFoundNotice = "Adresse nicht gefunden";
    ~OperationWorkspaceView() override;

    // The incident shown now: the window's incident, or the store's active one; null while unknown.
    const Incident* shownIncident() const;
    const std::optional<map::LatLng>& position() const { return position_; }
    bool lookupUnderWay() const { return lookupUnderWay_; }
    const PanelWeights& weights() const { return weights_; }
    MapView* mapView() const { return map_; }
    Gtk::Entry& logInput() { return logInput_; }
    FmsStatusDialog* statusDialog() const { return statusDialog_.get(); }
    RequestUnitsDialog* requestDialog() const { return requestDialog_.get(); }
    // The unit rows, in the order shown.
    std::vector<Gtk::Button*> unitRows() const;
    // The long-press gesture of a unit row (null for another widget).
    Glib::RefPtr<Gtk::GestureLongPress> longPressOf(const Gtk::Widget& row) const;
    // What the handle does for a horizontal drag of dx pixels.
    void dragHandle(double dx);

    void _setupIPCListener();
    void _triggerWindowFocus() { commands_._triggerWindowFocus(); }
    Task<void> _submitLog(std::string text);
    void _scrollToBottom();
    void _showFmsStatusDialog(const Unit& unit);
    void _showUnassignUnitDialog(const Unit& unit);
    void _showRequestUnitDialog();
    Task<void> _showCloseIncidentDialog();

private:
    void redraw();
    void buildContent();
    void _buildUnitPanel(const std::vector<Unit>& units);
    void _buildTimelinePanel(const Incident& incident);
    void _buildLogInput();
    void _buildMapPanel();
    void placePanels();
    Gtk::Button* makeUnitRow(const Unit& unit);
    Task<void> _geocodeIncidentAddress(Incident incident);
    // Stores a found position with the incident, for every window.
    Task<void> _keepPosition(std::string incidentId, IncidentPosition position);
    Task<void> request(std::vector<std::string> unitIds, std::string logText);
    // The unit row that has the window's keyboard focus, and giving it to a unit's row.
    std::optional<std::string> focusedUnitId() const;
    void focusUnit(const std::string& unitId);
    void focusFirstUnitOnce();
    void firstFrame();

    ScreenContext context_;
    Form form_;
    WorkspaceCommands commands_;
    CancelScope requests_;
    LookupPacer pacer_;
    // A lookup that failed for a network reason is tried again by itself: 5 s, growing to 60 s.
    OneShotTimer retryTimer_;
    Backoff lookupBackoff_{std::chrono::seconds(5), std::chrono::seconds(60)};
    PendingRetry lookupRetry_;
    std::optional<map::LatLng> position_;
    std::string positionAddress_; // the address position_ was found for
    bool lookupUnderWay_ = false;
    PanelWeights weights_;

    Gtk::Stack stack_;
    Gtk::Spinner spinner_;
    Gtk::Box content_{Gtk::ORIENTATION_VERTICAL, 0};
    Gtk::Box titleBar_{Gtk::ORIENTATION_HORIZONTAL, 8};
    Gtk::Label title_;
    Gtk::Box unitPanel_{Gtk::ORIENTATION_VERTICAL, 0};
    Gtk::Label unitHeader_;
    Gtk::Box unitList_{Gtk::ORIENTATION_VERTICAL, 2};
    // Chronicle with the log input, then the handle, then the map.
    ShareSplit panels_{"Breite der Chronik ändern"};
    Gtk::Box chroniclePanel_{Gtk::ORIENTATION_VERTICAL, 0};
    Gtk::ScrolledWindow chronicleScroller_;
    ChronicleList chronicleList_{{.timeFormat = "dd.MM.yyyy - HH:mm:ss", .sideMargin = 14}};
    Gtk::Entry logInput_;
    MapView* map_ = nullptr;
    Gtk::Button* closeButton_ = nullptr;

    Glib::RefPtr<Gtk::GestureMultiPress> anyPress_;
    PanelWeights dragStartWeights_;
    std::vector<Unit> shownUnits_;
    bool unitsBuilt_ = false;
    bool unitFocusGiven_ = false;
    // The unit whose row had the keyboard last.
    std::optional<std::string> keyboardUnit_;
    std::unique_ptr<FmsStatusDialog> statusDialog_;
    std::unique_ptr<RequestUnitsDialog> requestDialog_;
    bool mnemonicAdded_ = false;
    sigc::connection storeConnection_;
    sigc::connection activeConnection_;
    // The window's first activation comes with its showing, before the first frame; only becoming
    // active again counts as a resume (the first frame sends the focus signal itself).
    bool firstFrameSeen_ = false;
    sigc::connection scrollTick_;
    guint scrollTickId_ = 0;
    LifetimeToken alive_;
};

} // namespace feldora
