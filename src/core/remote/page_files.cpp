/*
 * Serves a fixed table of browser pages out of the resources linked into the program. A request
 * path is compared with the table, and on a match the resource is copied once into a shared
 * string, which a process-wide map keeps for later requests. One mutex covers registration, the
 * map and the loading, so callers may come from several threads. The response headers are a
 * separate constant list that depends on no path.
 */
#include "core/remote/page_files.h"

#include <gio/gio.h>

#include <map>
#include <mutex>

extern "C" GResource* feldora_pages_get_resource(void);
extern "C" void feldora_pages_register_resource(void);

namespace feldora::remote {

namespace {

struct Entry {
    const char* path;
    const char* resource;
    const char* contentType;
};

// Paths are compared exactly, so a query string or a trailing slash finds nothing. A new row also
// needs a resource of that name under kPrefix.
constexpr Entry kEntries[] = {
    {"/alarm", "alarm.html", "text/html; charset=utf-8"},
    {"/lage", "lage.html", "text/html; charset=utf-8"},
    {"/fahrzeug", "fahrzeug.html", "text/html; charset=utf-8"},
    {"/seiten/seite.css", "seite.css", "text/css; charset=utf-8"},
    {"/seiten/verbindung.js", "verbindung.js", "text/javascript; charset=utf-8"},
    {"/seiten/ton.js", "ton.js", "text/javascript; charset=utf-8"},
    {"/seiten/tafel.js", "tafel.js", "text/javascript; charset=utf-8"},
    {"/seiten/alarm.js", "alarm.js", "text/javascript; charset=utf-8"},
    {"/seiten/lage.js", "lage.js", "text/javascript; charset=utf-8"},
    {"/seiten/fahrzeug.js", "fahrzeug.js", "text/javascript; charset=utf-8"},
    {"/seiten/gong.wav", "gong.wav", "audio/wav"},
    {"/seiten/logo.png", "logo.png", "image/png"},
};

// Ends in a slash because the resource name is appended directly.
constexpr char kPrefix[] = "/de/lagoria/feldora/pages/";

} // namespace

std::optional<PageFile> pageFile(std::string_view path) {
    static std::mutex lock;
    // The transparent comparator lets find() take the string_view without building a string.
    static std::map<std::string, PageFile, std::less<>> loaded;
    std::lock_guard<std::mutex> guard(lock);
    // The static initialiser runs the registration once, on the first call and before any lookup.
    static const bool registered = (feldora_pages_register_resource(), true);
    (void)registered;
    if (auto it = loaded.find(path); it != loaded.end()) {
        return it->second;
    }
    for (const Entry& e : kEntries) {
        if (path != e.path) {
            continue;
        }
        GBytes* bytes =
            g_resource_lookup_data(feldora_pages_get_resource(), (std::string(kPrefix) + e.resource).c_str(),
                                   G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
        // A failed lookup is not remembered, so the next request tries again.
        if (!bytes) {
            return std::nullopt;
        }
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        // The copy must come before the unref, as the data belongs to the GBytes; the explicit
        // size keeps zero bytes in images and audio.
        PageFile file{std::make_shared<const std::string>(data, size), e.contentType};
        g_bytes_unref(bytes);
        loaded.emplace(std::string(path), file);
        return file;
    }
    return std::nullopt;
}

std::vector<std::string> pagePaths() {
    std::vector<std::string> paths;
    for (const Entry& e : kEntries) {
        paths.emplace_back(e.path);
    }
    return paths;
}

// Besides the server's own files, the policy admits data: images and blob: media.
std::vector<std::pair<std::string, std::string>> pageHeaders() {
    return {{"Content-Security-Policy",
             "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
             "media-src 'self' blob:; connect-src 'self'; object-src 'none'; base-uri 'none'; "
             "form-action 'none'; frame-ancestors 'none'"},
            {"X-Content-Type-Options", "nosniff"},
            {"Referrer-Policy", "no-referrer"},
            {"X-Frame-Options", "DENY"},
            {"Cross-Origin-Opener-Policy", "same-origin"},
            {"Cross-Origin-Resource-Policy", "same-origin"},
            {"Permissions-Policy", "camera=(), microphone=(), geolocation=()"}};
}

} // namespace feldora::remote
