// The crews' sheet: one A4 page per vehicle with its call sign, the QR code of its crew page's
// address, the address and the crew code as text, for the crew to scan with a phone. Drawn with
// cairo on any surface: a PDF file (the command line) or a printer's page (GTK's print operation).
#pragma once

#include "core/records/unit.h"

#include <cairomm/context.h>

#include <map>
#include <string>
#include <vector>

namespace feldora {

struct CrewPage {
    std::string callsign;
    std::string vehicleType;
    std::string address; // the crew page's address with the code
    std::string code;
};

// The pages of `units` (sorted by call sign) with their crew codes from `settings`, at `host` and
// `port`; a vehicle without a code is left out (missingCrewCodes makes them first).
std::vector<CrewPage> crewPages(std::vector<Unit> units, const std::map<std::string, std::string>& settings,
                                const std::string& host, int port);

// New codes, by settings key, for the vehicles of `units` that have none in `settings`.
std::map<std::string, std::string> missingCrewCodes(const std::vector<Unit>& units,
                                                    const std::map<std::string, std::string>& settings);

class CrewSheet {
public:
    // `fingerprint`: the certificate's, printed for the crews to compare (empty: not printed).
    CrewSheet(std::vector<CrewPage> pages, std::string fingerprint);

    static constexpr const char* kTitle = "QR-Codes für Fahrzeuge";
    int pageCount() const { return int(pages_.size()); }
    // Draws page `index` (0-based) on an A4 page with its top-left corner at the origin.
    void drawPage(const Cairo::RefPtr<Cairo::Context>& cr, int index) const;
    // Writes every page as a PDF file; throws std::runtime_error when the file cannot be written.
    void writePdf(const std::string& path) const;

private:
    std::vector<CrewPage> pages_;
    std::string fingerprint_;
};

} // namespace feldora
