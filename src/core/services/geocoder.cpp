/*
 * Looks up the position of an address in two ways that differ in how they fail. The workspace's
 * lookup catches errors and returns them as a kind, with the position as numbers; the settings
 * lookup lets them through to the caller and keeps the coordinates as text. Both ask for a single
 * result and accept only a list as the answer. A small pacer remembers by address when a lookup
 * last ran.
 */
#include "core/services/geocoder.h"

#include "platform/util/log.h"

#include <glib.h>

#include <cstdlib>
#include <stdexcept>

namespace feldora {

namespace {
double decimalText(const Value& result, const char* key) {
    auto it = result.find(key);
    if (it == result.end() || !it->is_string()) {
        throw std::invalid_argument(std::string("\"") + key + "\" fehlt oder ist kein Text");
    }
    const std::string text = it->get<std::string>();
    // Not strtod: the desktop's locale may write decimals with a comma.
    char* end = nullptr;
    const double value = g_ascii_strtod(text.c_str(), &end);
    // The end must reach the last character, so "52.5 N" is refused instead of being read as 52.5.
    if (text.empty() || end != text.c_str() + text.size()) {
        throw std::invalid_argument(std::string("\"") + key + "\" ist keine Zahl: " + text);
    }
    return value;
}
} // namespace

map::LatLng resultPosition(const Value& result) {
    if (!result.is_object()) {
        throw std::invalid_argument("Treffer ist keine Map");
    }
    return {decimalText(result, "lat"), decimalText(result, "lon")};
}

Task<AddressLookup> _geocodeIncidentAddress(WebClient& web, const ServiceUrls& urls, std::string address,
                                            CancelScope* scope) {
    // Starts as failed, so a path that throws leaves the right kind without setting it.
    AddressLookup result;
    try {
        WebRequest request;
        request.url = urls.geocoder + "/search";
        request.query = {{"q", address}, {"format", "json"}, {"limit", "1"}, {"countrycodes", "de"}};
        request.headers = {{"User-Agent", "Feldora/1.0"}};
        WebResponse response = co_await web.get(std::move(request), scope);
        if (response.status != 200) {
            throw std::runtime_error("Status " + std::to_string(response.status));
        }
        Value list = Value::parse(response.body);
        if (!list.is_array()) {
            throw std::invalid_argument("Antwort ist keine Liste");
        }
        if (list.empty()) {
            result.kind = AddressLookup::Kind::notFound;
            co_return result;
        }
        // Assigned before kind: when the conversion throws, the result still says failed and has
        // no position.
        result.position = resultPosition(list[0]);
        result.kind = AddressLookup::Kind::found;
    } catch (const WebError& e) {
        if (e.kind() != WebError::Kind::cancelled) {
            logLine(std::string("[Workspace-Geocoding] Fehler beim Auflösen der Adresse: ") + e.what());
        }
    } catch (...) {
        logLine("[Workspace-Geocoding] Fehler beim Auflösen der Adresse: " + currentErrorText());
    }
    co_return result;
}

Task<HomeLookup> lookUpHomeAddress(WebClient& web, const ServiceUrls& urls, std::string address,
                                   CancelScope* scope) {
    WebRequest request;
    request.url = urls.geocoder + "/search";
    request.query = {{"q", address}, {"format", "json"}, {"limit", "1"}, {"countrycodes", "de"}};
    request.headers = {{"User-Agent", "Sirondel-Feldora-App/1.0 (" + urls.geocoderContact + ")"},
                       {"Accept", "application/json"}};
    request.timeLimit = std::chrono::seconds(10);
    // No catch here: errors of the request, and of the parsing below, go to whoever awaits the
    // task.
    WebResponse response = co_await web.get(std::move(request), scope);
    HomeLookup result;
    if (response.status != 200) {
        // The kind is still otherStatus, its default.
        co_return result;
    }
    Value list = Value::parse(response.body);
    if (!list.is_array()) {
        throw std::invalid_argument("Antwort ist keine Liste");
    }
    if (list.empty()) {
        result.kind = HomeLookup::Kind::notFound;
        co_return result;
    }
    const Value& first = list[0];
    // Presence is tested before the type, so a missing key isn't read. Whether the text is a
    // number isn't checked.
    if (!first.is_object() || !first.contains("lat") || !first["lat"].is_string() || !first.contains("lon") ||
        !first["lon"].is_string()) {
        throw std::invalid_argument("Treffer ohne \"lat\" oder \"lon\"");
    }
    result.kind = HomeLookup::Kind::found;
    result.latitude = first["lat"].get<std::string>();
    result.longitude = first["lon"].get<std::string>();
    co_return result;
}

// An address not seen yet may go at once. With a 30 s pause, one looked up at second 0 is refused
// at second 29 and allowed again at second 30.
bool LookupPacer::mayLookUp(const std::string& address, std::chrono::steady_clock::time_point now) const {
    auto it = last_.find(address);
    return it == last_.end() || now - it->second >= pause_;
}

// Replaces the earlier time, so the pause runs from the latest lookup. The address must be spelled
// exactly as for mayLookUp, since the text is the key.
void LookupPacer::lookedUp(const std::string& address, std::chrono::steady_clock::time_point now) {
    last_[address] = now;
}

} // namespace feldora
