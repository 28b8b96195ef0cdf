// Where map tiles come from: the disk cache first (so that a wall screen keeps its map through a
// network outage), then the tile server through the web client. A few requests are in flight at
// a time, the tiles wanted first go first, a tile that is no longer wanted is cancelled, and a
// tile that failed is tried again later with a growing pause, never in a tight loop.
#pragma once

#include "platform/async/task.h"
#include "platform/http/web_client.h"
#include "platform/map/web_mercator.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace feldora::map {

struct TileLayer {
    std::string id;          // the disk cache's folder name for this layer
    std::string urlTemplate; // see tileUrl()
    double opacity = 1.0;
    int minZoom = 0;
    int maxZoom = 19;
    bool keepOnDisk = true;  // false for tiles that change every few minutes (rain radar)
    std::string attribution; // the line the tile source requires, or empty

    bool coversZoom(int zoom) const { return zoom >= minZoom && zoom <= maxZoom; }
};

// Tiles on disk under `root`/<layer>/<z>/<x>/<y>.png, at most `maxBytes` together: when a write
// passes the bound, the oldest files go first. Reads and writes run in GIO's worker threads.
class TileDiskCache {
public:
    static constexpr std::uintmax_t kDefaultMaxBytes = 256ull * 1024 * 1024;

    explicit TileDiskCache(std::string root, std::uintmax_t maxBytes = kDefaultMaxBytes);
    // The user's cache folder: $XDG_CACHE_HOME/feldora/tiles.
    static std::string defaultRoot();

    const std::string& root() const { return root_; }
    std::string pathOf(const std::string& layerId, const TileId& tile) const;
    // The stored bytes, or nullopt when the tile is not on disk.
    Task<std::optional<std::string>> read(const std::string& layerId, const TileId& tile) const;
    void write(const std::string& layerId, const TileId& tile, std::string bytes);
    // Deletes the tile's file (a file that does not decode is no tile).
    void remove(const std::string& layerId, const TileId& tile);
    // Removes the oldest files until the folder is within its bound (in a worker thread).
    void trim();

private:
    std::string root_;
    std::uintmax_t maxBytes_;
    unsigned writesSinceTrim_ = 0;
};

class TileLoader {
public:
    // Gets the bytes of a tile and answers whether they decoded as an image (and are shown). Only a
    // tile that decoded is kept on disk; one that did not counts as a failure (a captive portal's
    // page, an error text with status 200), and a file on disk that does not decode is deleted
    // and the tile fetched again.
    using Delivered =
        std::function<Task<bool>(const std::string& layerId, const TileId& tile, const std::string& bytes)>;
    static constexpr int kMaxInFlight = 6;
    static constexpr std::chrono::seconds kFirstRetry{2};
    static constexpr std::chrono::seconds kLastRetry{300};

    // Hears after every answer of the tile server whether the tiles can be fetched: true after a
    // failure (no connection, time limit, a status other than 200, a body that is no image), false
    // after a tile came.
    using NetworkState = std::function<void(bool failing)>;

    // `disk` may be null (no disk cache). `onTile` gets every tile loaded, from the main loop.
    TileLoader(WebClient& web, TileDiskCache* disk, Delivered onTile, int maxInFlight = kMaxInFlight,
               NetworkState onNetwork = {});
    ~TileLoader();
    TileLoader(const TileLoader&) = delete;
    TileLoader& operator=(const TileLoader&) = delete;

    struct Wanted {
        const TileLayer* layer;
        TileId tile;
    };
    // The tiles wanted now, the most important first. It replaces the last wish: requests for tiles
    // no longer wanted are cancelled. The layers must outlive the loader's use of them.
    void want(std::vector<Wanted> tiles);

    int inFlight() const { return int(running_.size()); }
    unsigned long long requestsMade() const { return requestsMade_; }

private:
    struct Key {
        std::string layer;
        TileId tile;
        bool operator<(const Key& o) const;
    };
    struct Failure {
        std::chrono::steady_clock::time_point nextAttempt;
        std::chrono::seconds pause;
    };
    void pump();
    struct Running {
        std::unique_ptr<CancelScope> scope;
        unsigned long long generation;
    };
    Task<void> load(Key key, const TileLayer* layer, unsigned long long generation);
    // The scope of the load `generation` of `key`, or null when that load was cancelled.
    CancelScope* scopeOf(const Key& key, unsigned long long generation);
    void failed(const Key& key);
    void scheduleRetry();

    WebClient& web_;
    TileDiskCache* disk_;
    Delivered onTile_;
    NetworkState onNetwork_;
    int maxInFlight_;
    std::vector<Wanted> wanted_;
    std::map<Key, Running> running_;
    unsigned long long nextGeneration_ = 0;
    std::map<Key, Failure> failures_;
    unsigned retryTimer_ = 0; // GLib source id
    unsigned long long requestsMade_ = 0;
    LifetimeToken alive_;
};

} // namespace feldora::map
