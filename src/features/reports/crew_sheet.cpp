/*
 * Turns units and their stored codes into page records and draws each record as one centred column
 * of text around a QR code. crewPages and missingCrewCodes look codes up under the same settings
 * key and agree that an empty value counts as none, so storing what the second returns lets the
 * first include every unit. CrewSheet then draws from its own copies of the pages and never reads
 * the settings. Within a page a running y is handed from block to block, each adding its measured
 * height and a gap.
 */
#include "features/reports/crew_sheet.h"

#include "core/remote/screen_access.h"
#include "features/reports/report_document.h"
#include "platform/util/text.h"
#include "ui/widgets/qr_code.h"

#include <pangomm/fontdescription.h>
#include <pangomm/layout.h>

#include <algorithm>

namespace feldora {

namespace {

constexpr const char* kFont = "DejaVu Sans";
constexpr const char* kMonoFont = "DejaVu Sans Mono";
constexpr double kQrSide = 340;

// Draws `text` centred in the writing width at `y`; returns the height it took.
double centred(const Cairo::RefPtr<Cairo::Context>& cr, const std::string& text, double y, double size,
               bool bold, const char* family = kFont) {
    const double width = ReportDocument::kPageWidth - 2 * ReportDocument::kMargin;
    auto layout = Pango::Layout::create(cr);
    Pango::FontDescription font(family);
    // An absolute size is in Pango units of the drawing surface, not in points scaled by a screen
    // resolution, so a size of 12 becomes 12 * 1024 = 12288 and matches the page's own
    // coordinates.
    font.set_absolute_size(size * PANGO_SCALE);
    font.set_weight(bold ? Pango::WEIGHT_BOLD : Pango::WEIGHT_NORMAL);
    layout->set_font_description(font);
    layout->set_width(int(width * PANGO_SCALE));
    // An address has no spaces: it breaks where it must.
    layout->set_wrap(Pango::WRAP_WORD_CHAR);
    layout->set_alignment(Pango::ALIGN_CENTER);
    layout->set_text(text);
    int w = 0, h = 0;
    // The height is measured after wrapping, so a text that needs two lines pushes everything
    // below it down.
    layout->get_pixel_size(w, h);
    cr->move_to(ReportDocument::kMargin, y);
    layout->show_in_cairo_context(cr);
    return h;
}

} // namespace

std::vector<CrewPage> crewPages(std::vector<Unit> units, const std::map<std::string, std::string>& settings,
                                const std::string& host, int port) {
    // The vector is the function's own copy, so the caller's order stays as it was. Comparing in
    // lower case puts "b2" after "A1", and call signs that differ only in case keep their given
    // order.
    std::stable_sort(units.begin(), units.end(), [](const Unit& a, const Unit& b) {
        return lowerCase(a.callsign()) < lowerCase(b.callsign());
    });
    std::vector<CrewPage> pages;
    for (const Unit& unit : units) {
        auto code = settings.find(remote::crewCodeKey(unit.id()));
        if (code == settings.end() || code->second.empty()) {
            continue;
        }
        pages.push_back({unit.callsign(), unit.vehicleType(),
                         remote::pageAddress(host, port, remote::kCrewPagePath, code->second), code->second});
    }
    return pages;
}

std::map<std::string, std::string> missingCrewCodes(const std::vector<Unit>& units,
                                                    const std::map<std::string, std::string>& settings) {
    std::map<std::string, std::string> made;
    for (const Unit& unit : units) {
        const std::string key = remote::crewCodeKey(unit.id());
        auto it = settings.find(key);
        if (it == settings.end() || it->second.empty()) {
            made[key] = remote::newAccessCode();
        }
    }
    return made;
}

CrewSheet::CrewSheet(std::vector<CrewPage> pages, std::string fingerprint)
    : pages_(std::move(pages)), fingerprint_(std::move(fingerprint)) {}

void CrewSheet::drawPage(const Cairo::RefPtr<Cairo::Context>& cr, int index) const {
    if (index < 0 || index >= pageCount()) {
        return;
    }
    const CrewPage& page = pages_[size_t(index)];
    cr->save();
    cr->set_source_rgb(1, 1, 1);
    cr->paint();
    cr->set_source_rgb(0, 0, 0);
    double y = ReportDocument::kMargin;
    y += centred(cr, "Feldora – Funkstatus vom Handy", y, 12, false) + 18;
    y += centred(cr, page.callsign, y, 34, true) + 4;
    if (!page.vehicleType.empty()) {
        y += centred(cr, page.vehicleType, y, 14, false);
    }
    y += 24;
    // An address that cannot be encoded leaves the square blank; y still moves on by kQrSide, so
    // the address and the code stay at their places.
    if (auto code = encodeQr(page.address)) {
        drawQr(cr, *code, (ReportDocument::kPageWidth - kQrSide) / 2, y, kQrSide);
    }
    // Black is set again so that the text below does not depend on the colour drawQr leaves
    // behind.
    cr->set_source_rgb(0, 0, 0);
    y += kQrSide + 18;
    y += centred(cr, page.address, y, 11, false, kMonoFont) + 10;
    y += centred(cr, "Code: " + page.code, y, 16, true, kMonoFont) + 22;
    y += centred(cr,
                 "Mit der Kamera des Handys scannen und die Seite öffnen: sie zeigt den Status dieses "
                 "Fahrzeugs, und die Tasten 1 bis 6 melden ihn an die Leitstelle.",
                 y, 10.5, false) +
         8;
    if (!fingerprint_.empty()) {
        y += centred(cr,
                     "Beim ersten Öffnen warnt der Browser vor dem Zertifikat der Leitstelle. Nur "
                     "weiter, wenn sein SHA-256-Fingerabdruck dieser ist:",
                     y, 9.5, false) +
             4;
        centred(cr, fingerprint_, y, 8, false, kMonoFont);
    }
    cr->restore();
}

void CrewSheet::writePdf(const std::string& path) const {
    // The page count needs no measuring here, because every record fills exactly one page.
    writeA4Pdf(
        path, kTitle, [this](const Cairo::RefPtr<Cairo::Context>&) { return pageCount(); },
        [this](const Cairo::RefPtr<Cairo::Context>& cr, int page) { drawPage(cr, page); });
}

} // namespace feldora
