// Finding the position of an address with the Nominatim search API.
#pragma once

#include "core/services/service_urls.h"
#include "platform/http/web_client.h"
#include "platform/map/web_mercator.h"
#include "platform/util/value.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>

namespace feldora {

// The workspace's lookup: GET <geocoder>/search with q, format=json, limit=1, countrycodes=de and
// "User-Agent: Feldora/1.0". Found: the position of the first result. An empty list: not found
// (no log line). Failed, for a reason of the network or the service, worth trying again: no
// connection, time limit, a status other than 200, a body that is no list, a "lat" or "lon" that is
// missing or no number; logged as "[Workspace-Geocoding] Fehler beim Auflösen der Adresse: …"
// (with the detail; the screen shows none of it). A cancelled lookup: failed, without a log line.
struct AddressLookup {
    enum class Kind { found, notFound, failed };
    Kind kind = Kind::failed;
    std::optional<map::LatLng> position;
};
Task<AddressLookup> _geocodeIncidentAddress(WebClient& web, const ServiceUrls& urls, std::string address,
                                            CancelScope* scope);

// "lat" / "lon" of a search result as numbers; throws std::invalid_argument when either is missing
// or no decimal number in text.
map::LatLng resultPosition(const Value& result);

// The settings screen's lookup of the home address: GET <geocoder>/search (q, format=json, limit=1,
// countrycodes=de) with "User-Agent: Sirondel-Feldora-App/1.0 (<contact>)" and "Accept:
// application/json", given up after 10 s. Found: "lat" / "lon" of the first result exactly as
// received. Throws on any failure (no connection, time limit, a body that is no list, a result
// without text "lat" or "lon"), with the error's text.
struct HomeLookup {
    enum class Kind { found, notFound, otherStatus };
    Kind kind = Kind::otherStatus;
    std::string latitude;
    std::string longitude;
};
Task<HomeLookup> lookUpHomeAddress(WebClient& web, const ServiceUrls& urls, std::string address,
                                   CancelScope* scope);

// Spaces repeated lookups of an address that found nothing or failed: at most one in `pause`.
class LookupPacer {
public:
    explicit LookupPacer(std::chrono::seconds pause = std::chrono::seconds(30)) : pause_(pause) {}
    bool mayLookUp(const std::string& address, std::chrono::steady_clock::time_point now) const;
    void lookedUp(const std::string& address, std::chrono::steady_clock::time_point now);

private:
    std::chrono::seconds pause_;
    std::map<std::string, std::chrono::steady_clock::time_point> last_;
};

} // namespace feldora
