/*
 * Brings map tiles from disk or web to a callback, a bounded number at a time. `want` replaces the
 * list of tiles, cancels loads that fell off it and calls `pump`, which starts loads in list
 * order. `load` tries the disk cache where the layer allows it, then the web, and pumps again when
 * done; a failed tile waits in `failures_` for the retry timer. `running_` is the shared record: a
 * load whose entry is gone or carries another generation has been dropped.
 */
#include "platform/map/tile_store.h"

#include "platform/util/log.h"

#include <gio/gio.h>
#include <glib.h>

#include <algorithm>
#include <filesystem>
#include <tuple>

namespace feldora::map {

namespace fs = std::filesystem;

// ---- disk cache --------------------------------------------------------------------------------

TileDiskCache::TileDiskCache(std::string root, std::uintmax_t maxBytes)
    : root_(std::move(root)), maxBytes_(maxBytes) {}

std::string TileDiskCache::defaultRoot() {
    return std::string(g_get_user_cache_dir()) + "/feldora/tiles";
}

// Layer "a", z 3, x 4, y 5 under root "r" gives "r/a/3/4/5.png". Reading, writing and removing all
// go through here, so a changed scheme no longer finds tiles stored before.
std::string TileDiskCache::pathOf(const std::string& layerId, const TileId& tile) const {
    return root_ + "/" + layerId + "/" + std::to_string(tile.z) + "/" + std::to_string(tile.x) + "/" +
           std::to_string(tile.y) + ".png";
}

Task<std::optional<std::string>> TileDiskCache::read(const std::string& layerId, const TileId& tile) const {
    Completer<std::optional<std::string>> done;
    GFile* file = g_file_new_for_path(pathOf(layerId, tile).c_str());
    // This heap copy travels through the C callback's data pointer, and the callback frees it.
    auto* waiting = new Completer<std::optional<std::string>>(done);
    g_file_load_contents_async(
        file, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Completer<std::optional<std::string>>> waiting(
                static_cast<Completer<std::optional<std::string>>*>(data));
            char* contents = nullptr;
            gsize length = 0;
            // A missing file, a read error and an empty file all end as "no tile", not as a failed
            // task.
            if (g_file_load_contents_finish(G_FILE(source), result, &contents, &length, nullptr, nullptr) &&
                length > 0) {
                std::string bytes(contents, length);
                g_free(contents);
                waiting->complete(std::optional<std::string>(std::move(bytes)));
            } else {
                g_free(contents);
                waiting->complete(std::optional<std::string>());
            }
        },
        waiting);
    g_object_unref(file);
    return done.task();
}

void TileDiskCache::write(const std::string& layerId, const TileId& tile, std::string bytes) {
    const std::string path = pathOf(layerId, tile);
    g_mkdir_with_parents(fs::path(path).parent_path().c_str(), 0755);
    GFile* file = g_file_new_for_path(path.c_str());
    // Copies the bytes, as the write goes on after `bytes` is gone.
    GBytes* data = g_bytes_new(bytes.data(), bytes.size());
    // Written to a temporary file and renamed, so a reader never sees half a tile.
    g_file_replace_contents_bytes_async(
        file, data, nullptr, FALSE, G_FILE_CREATE_REPLACE_DESTINATION, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
            g_file_replace_contents_finish(G_FILE(source), result, nullptr, nullptr);
        },
        nullptr);
    g_bytes_unref(data);
    g_object_unref(file);
    // Checking the bound means walking the folder: not after every tile.
    if (++writesSinceTrim_ >= 64) {
        writesSinceTrim_ = 0;
        trim();
    }
}

void TileDiskCache::remove(const std::string& layerId, const TileId& tile) {
    GFile* file = g_file_new_for_path(pathOf(layerId, tile).c_str());
    g_file_delete_async(
        file, G_PRIORITY_DEFAULT, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
            g_file_delete_finish(G_FILE(source), result, nullptr);
        },
        nullptr);
    g_object_unref(file);
}

namespace {

struct TrimJob {
    std::string root;
    std::uintmax_t maxBytes;
};

// Deletes by time of last write, oldest first, until the total fits; reading a tile does not renew
// it. With a bound of 100 and files of 50, 40 and 30 from oldest to newest, removing the first
// takes the total from 120 to 70, and the others stay.
void trimFolder(const TrimJob& job) {
    struct Entry {
        fs::file_time_type time;
        std::uintmax_t size;
        fs::path path;
    };
    std::vector<Entry> entries;
    std::uintmax_t total = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(job.root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec)) {
            Entry e{it->last_write_time(ec), it->file_size(ec), it->path()};
            total += e.size;
            entries.push_back(std::move(e));
        }
    }
    if (total <= job.maxBytes) {
        return;
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.time < b.time; });
    for (const Entry& e : entries) {
        if (total <= job.maxBytes) {
            break;
        }
        if (fs::remove(e.path, ec)) {
            total -= e.size;
        }
    }
}

} // namespace

void TileDiskCache::trim() {
    // The job holds copies only: it may outlive this cache.
    runOnWorkerThread([job = TrimJob{root_, maxBytes_}] { trimFolder(job); });
}

// ---- loader ------------------------------------------------------------------------------------

bool TileLoader::Key::operator<(const Key& o) const {
    // Must cover the same fields as the comparisons of layer id and tile elsewhere, or two tiles
    // would share one entry in the maps.
    return std::tie(layer, tile.z, tile.x, tile.y) < std::tie(o.layer, o.tile.z, o.tile.x, o.tile.y);
}

// `web` and `disk` are not owned and must outlive the loader; a null `disk` turns the cache off.
// At least one load is allowed, since with 0 `pump` would never start any.
TileLoader::TileLoader(WebClient& web, TileDiskCache* disk, Delivered onTile, int maxInFlight,
                       NetworkState onNetwork)
    : web_(web), disk_(disk), onTile_(std::move(onTile)), onNetwork_(std::move(onNetwork)),
      maxInFlight_(std::max(1, maxInFlight)) {}

TileLoader::~TileLoader() {
    if (retryTimer_) {
        g_source_remove(retryTimer_);
    }
    // The scopes cancel their requests as they go; the loads then end without touching this.
    running_.clear();
}

void TileLoader::want(std::vector<Wanted> tiles) {
    wanted_ = std::move(tiles);
    // Cancel what is no longer wanted.
    for (auto it = running_.begin(); it != running_.end();) {
        const Key& key = it->first;
        bool stillWanted = std::any_of(wanted_.begin(), wanted_.end(), [&](const Wanted& w) {
            return w.layer->id == key.layer && w.tile == key.tile;
        });
        if (stillWanted) {
            ++it;
        } else {
            // The entry goes before the cancel, so a load that resumes finds no scope for itself
            // and ends without counting a failure. The scope is moved out to live through its own
            // `cancel`.
            auto scope = std::move(it->second.scope);
            it = running_.erase(it);
            scope->cancel();
        }
    }
    pump();
}

void TileLoader::pump() {
    const auto now = std::chrono::steady_clock::now();
    for (const Wanted& w : wanted_) {
        if (int(running_.size()) >= maxInFlight_) {
            break;
        }
        Key key{w.layer->id, w.tile};
        if (running_.count(key)) {
            continue;
        }
        if (auto f = failures_.find(key); f != failures_.end() && f->second.nextAttempt > now) {
            continue;
        }
        // A tile can be dropped and wanted again while its old load still waits on the disk. Say
        // the old load has number 5 and the new one 7: `scopeOf(key, 5)` then returns null, and
        // the old load leaves the new entry alone.
        const unsigned long long generation = ++nextGeneration_;
        running_.emplace(key, Running{std::make_unique<CancelScope>(), generation});
        load(key, w.layer, generation).detach();
    }
    scheduleRetry();
}

CancelScope* TileLoader::scopeOf(const Key& key, unsigned long long generation) {
    auto it = running_.find(key);
    return it != running_.end() && it->second.generation == generation ? it->second.scope.get() : nullptr;
}

// Runs detached, so `key` is taken by value and `watch` is tested after each wait before a member
// is touched. It ends with the tile shown, with a failure and its pause noted, or silently when
// dropped.
Task<void> TileLoader::load(Key key, const TileLayer* layer, unsigned long long generation) {
    auto watch = alive_.watch();
    // What the load needs after a wait is copied here: the layer may be gone by then.
    const bool keepOnDisk = layer->keepOnDisk && disk_;
    const std::string url = tileUrl(layer->urlTemplate, key.tile);
    bool shown = false;
    if (keepOnDisk) {
        std::optional<std::string> stored = co_await disk_->read(key.layer, key.tile);
        if (!watch) {
            co_return;
        }
        if (stored) {
            shown = co_await onTile_(key.layer, key.tile, *stored);
            if (!watch) {
                co_return;
            }
            if (!shown) {
                // Kept by an older version, or damaged: not a tile. It goes, and the tile is fetched.
                logLine("[Karte] Gespeicherte Kachel ist kein Bild und wird neu geladen: " +
                        disk_->pathOf(key.layer, key.tile));
                disk_->remove(key.layer, key.tile);
            }
        }
    }
    // Null when the tile came from disk or the load was dropped during the waits above; both skip
    // the web.
    CancelScope* scope = shown ? nullptr : scopeOf(key, generation);
    if (scope) {
        ++requestsMade_;
        try {
            WebRequest request;
            request.url = url;
            request.maxBodyBytes = WebRequest::kTileLimit;
            WebResponse response = co_await web_.get(std::move(request), scope);
            if (!watch) {
                co_return;
            }
            // Another status, an empty body or bytes that `onTile_` turns down leave `shown` false
            // and count as a failure below.
            if (response.status == 200 && !response.body.empty()) {
                // Kept in the coroutine across the wait, since the same bytes go to disk
                // afterwards, and only once `onTile_` accepted them.
                const std::string bytes = std::move(response.body);
                shown = co_await onTile_(key.layer, key.tile, bytes);
                if (!watch) {
                    co_return;
                }
                if (shown && keepOnDisk) {
                    disk_->write(key.layer, key.tile, bytes);
                }
            }
        } catch (const WebError& e) {
            if (!watch || e.kind() == WebError::Kind::cancelled) {
                co_return; // no longer wanted: not a failure
            }
        }
        // Reached only after a web attempt that was not cancelled; true means the tile was not
        // shown. The callback may destroy the loader, hence the test after it.
        if (onNetwork_) {
            onNetwork_(!shown);
            if (!watch) {
                co_return;
            }
        }
    }
    if (!scopeOf(key, generation)) {
        co_return; // cancelled meanwhile
    }
    running_.erase(key);
    if (shown) {
        failures_.erase(key);
        // Loaded: no longer wanted, whatever the caller asks next.
        std::erase_if(wanted_,
                      [&](const Wanted& w) { return w.layer->id == key.layer && w.tile == key.tile; });
    } else {
        failed(key);
    }
    pump();
}

// The first failure sets a pause of kFirstRetry, each further one doubles it up to kLastRetry: p,
// 2p, 4p and so on. A tile shown later loses its entry, so the pauses start over.
void TileLoader::failed(const Key& key) {
    auto [it, added] = failures_.try_emplace(key, Failure{{}, kFirstRetry});
    if (!added) {
        it->second.pause = std::min(kLastRetry, it->second.pause * 2);
    }
    it->second.nextAttempt = std::chrono::steady_clock::now() + it->second.pause;
}

void TileLoader::scheduleRetry() {
    // One timer at a time; when it fires, `pump` comes back here and sets the next.
    if (retryTimer_) {
        return;
    }
    // The earliest retry of a tile that is still wanted.
    std::optional<std::chrono::steady_clock::time_point> earliest;
    for (const Wanted& w : wanted_) {
        auto f = failures_.find(Key{w.layer->id, w.tile});
        if (f != failures_.end() && (!earliest || f->second.nextAttempt < *earliest)) {
            earliest = f->second.nextAttempt;
        }
    }
    if (!earliest) {
        return;
    }
    auto wait =
        std::chrono::duration_cast<std::chrono::milliseconds>(*earliest - std::chrono::steady_clock::now());
    // The wait is cut to whole milliseconds, so the timer can fire just before the retry is due;
    // the floor of 10 ms keeps that, or a time already past, from firing again at once.
    retryTimer_ = g_timeout_add(
        guint(std::max<long long>(10, wait.count())),
        [](gpointer data) -> gboolean {
            auto* self = static_cast<TileLoader*>(data);
            // Cleared first, or `scheduleRetry` would take this timer for one still pending.
            self->retryTimer_ = 0;
            self->pump();
            return G_SOURCE_REMOVE;
        },
        this);
}

} // namespace feldora::map
