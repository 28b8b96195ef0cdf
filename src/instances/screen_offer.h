// The master's offer of its windows to screens on other computers: on while the setting
// "screen_server" is "on" or the program was started with --serve. It keeps the two access codes
// (made when first needed, stored as settings) and watches every crew's code (a changed or removed
// code of any kind ends the links that used it), the master's self-signed certificate (made on
// first use, mode 0600 in the user's configuration folder), the server, and the settings the
// screens see. The settings card reads its state through the master's messages.
#pragma once

#include "core/database/database_helper.h"
#include "core/protocol/state_snapshot.h"
#include "core/remote/screen_server.h"
#include "core/store/incident_provider.h"
#include "platform/async/task.h"
#include "platform/map/tile_store.h"
#include "platform/messaging/window_facility.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace feldora {

// The settings keys of the offer.
inline constexpr char kScreenServerKey[] = "screen_server"; // "on" / "off"
inline constexpr char kScreenPortKey[] = "screen_server_port";

class ScreenOffer {
public:
    // The master's snapshot a new screen starts from, with its text (MasterProtocol::snapshotForScreen).
    using FullState = std::function<std::shared_ptr<const SnapshotText>()>;
    // `servePort`: on for this run at that port (--serve), whatever the setting says, at
    // `listenAddress` (empty: every address of this computer).
    ScreenOffer(WindowChannel channel, IncidentProvider& store, DatabaseHelper& database,
                std::optional<int> servePort, std::string configDir, FullState fullState,
                std::string listenAddress = {});
    ~ScreenOffer();

    // Reads the settings and switches the offer on or off; called at start and at every change.
    void update();
    // For the settings card (messages.h, "ipc_screen_status").
    Value status() const;
    bool disconnect(int window);
    // The server while the offer is on; null otherwise.
    const remote::ScreenServer* server() const { return server_.get(); }

    // The settings a screen sees: everything but the codes.
    static std::map<std::string, std::string> visibleSettings(const std::map<std::string, std::string>& all);
    // The codes among the settings: the screens' two and every crew's.
    static std::map<std::string, std::string> codeSettings(const std::map<std::string, std::string>& all);

private:
    Task<void> switchOn(int port);
    // The window argument a screen of `type` starts from, as JSON text: the state's kept text
    // spliced in (a map of a state of many years would stall the master for a long moment). What
    // is given makes the text; it may run on a worker thread.
    std::optional<std::function<std::string()>> windowArgument(const std::string& type) const;
    void sendSettings();
    // The pages' faces of the master (remote/page_feed.h): the unit of a crew code, the state
    // the pages show, the announcement in the master's voice, a tile of the master's map cache.
    std::optional<std::string> crewUnitOfCode(const std::string& code) const;
    std::map<std::string, std::string> crewCodes() const;
    remote::PageState pageState() const;
    void speech(const std::string& text, std::function<void(std::shared_ptr<const std::string>)> done);
    void tile(int z, int x, int y, std::function<void(std::optional<std::string>)> done);
    static constexpr unsigned kRetrySeconds = 5;

    WindowChannel channel_;
    IncidentProvider& store_;
    DatabaseHelper& database_;
    std::optional<int> servePort_;
    std::string listenAddress_;
    std::string configDir_;
    FullState fullState_;
    std::unique_ptr<remote::ScreenServer> server_;
    bool switching_ = false;
    // A port that was taken is tried again by this timer.
    unsigned retry_ = 0;
    std::string error_;
    std::string fingerprint_;
    std::string publicKeyPin_;
    std::map<std::string, std::string> codes_;
    std::unique_ptr<map::TileDiskCache> tiles_;
    unsigned speechCounter_ = 0;
    std::map<std::string, std::string> sentSettings_;
    sigc::connection changes_;
    LifetimeToken alive_;
};

} // namespace feldora
