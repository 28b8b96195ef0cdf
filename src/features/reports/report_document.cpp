/*
 * Turns incidents into printable pages and writes them as a PDF. The report builders at the end
 * append items to a ReportDocument: headings, two-column lines, table rows and gaps. Layout then
 * measures each item, splits rows too tall for a page and hands the heights to report::paginate.
 * Drawing looks up items and heights by the index stored in each placed block, so pages can be
 * drawn only after layout has finished. Measuring and drawing share makeLayout and columnWidths,
 * which keeps the measured heights equal to what is drawn. writeA4Pdf runs these steps against a
 * file and turns failures into German messages.
 */
#include "features/reports/report_document.h"

#include "core/records/text_limits.h"
#include "core/rules/crew_times.h"
#include "core/rules/master_card_rules.h"

#include <cairo-pdf.h>
#include <cairomm/surface.h>
#include <glibmm/markup.h>
#include <pangomm/fontdescription.h>

#include <glib/gstdio.h>

#include <cerrno>
#include <cstdio>
#include <numeric>
#include <stdexcept>

namespace feldora {

namespace {

constexpr const char* kFont = "DejaVu Sans";
// Font sizes are in page units (points), as are the paddings and heights below, because makeLayout
// sets them as absolute sizes.
constexpr double kBodySize = 9.5;
constexpr double kHeadingSize = 12.5;
// Applied on all four sides of a cell, so a text gets its column's width less 6 and a row is 6
// higher than its tallest text.
constexpr double kCellPadding = 3;
constexpr double kHeaderHeight = 28; // program name and title above the writing area
constexpr double kFooterHeight = 22;
// Chronicle lines: the time column, then the text.
constexpr double kTimeColumn = 0.24;

// 595.28 - 2 * 56.69 = 481.90 points; the column shares are multiplied by this.
double writingWidth() {
    return ReportDocument::kPageWidth - 2 * ReportDocument::kMargin;
}
// 841.89 - 113.38 - 28 - 22 = 678.51 points for items on each page. Header and footer come off
// here, so paginate and the splitting need not know of them.
double writingHeight() {
    return ReportDocument::kPageHeight - 2 * ReportDocument::kMargin - kHeaderHeight - kFooterHeight;
}

} // namespace

// The print time is handed in rather than read while drawing, so every page's footer shows the
// same moment.
ReportDocument::ReportDocument(std::string title, std::vector<double> tableColumns, DateTime printedAt)
    : title_(std::move(title)), tableColumns_(std::move(tableColumns)), printedAt_(printedAt) {}

// The one place where font, size and wrapping are chosen. itemHeight, splitIfTallerThanAPage and
// drawItem must pass the same width, weight and size for the same cell, or lines would break
// differently when drawn than when measured.
Glib::RefPtr<Pango::Layout> ReportDocument::makeLayout(const Cairo::RefPtr<Cairo::Context>& cr,
                                                       const std::string& text, double width, bool bold,
                                                       double size) const {
    auto layout = Pango::Layout::create(cr);
    Pango::FontDescription font(kFont);
    // An absolute size is not scaled by the context's resolution, so a text keeps its size on the
    // page whether it goes to a PDF or a printer. Pango counts in units of 1/PANGO_SCALE.
    font.set_absolute_size(size * PANGO_SCALE);
    font.set_weight(bold ? Pango::WEIGHT_BOLD : Pango::WEIGHT_NORMAL);
    layout->set_font_description(font);
    layout->set_width(int(width * PANGO_SCALE));
    // Lines wrap between words; only a word longer than the whole line breaks inside.
    layout->set_wrap(Pango::WRAP_WORD);
    // Set as plain text, not as markup: a "<" or "&" in a stored remark is printed as it stands.
    layout->set_text(text);
    return layout;
}

// Widths in points for the cells of one item. Callers stop at the shorter of cells and widths, so
// a cell without a column is neither measured nor drawn.
std::vector<double> ReportDocument::columnWidths(const Item& item) const {
    const double w = writingWidth();
    switch (item.kind) {
    case report::BlockKind::tableHeader:
    case report::BlockKind::tableRow: {
        std::vector<double> widths;
        // The item's own shares win over the document's. With shares 0.35, 0.25 and 0.40 the
        // columns become about 168.7, 120.5 and 192.8 points wide.
        for (double share : item.columns.empty() ? tableColumns_ : item.columns) {
            widths.push_back(share * w);
        }
        return widths;
    }
    case report::BlockKind::line:
        // Two cells are split at 24 percent, about 115.7 and 366.2 points; a single cell, such as
        // a notice that there are no entries, takes the whole width.
        return item.cells.size() > 1 ? std::vector<double>{kTimeColumn * w, (1 - kTimeColumn) * w}
                                     : std::vector<double>{w};
    default:
        return {w};
    }
}

// A row is as high as its tallest cell plus padding. A heading gets 6 points more: with text 15
// high it takes 15 + 6 + 6 = 27. drawItem puts those 6 points above the text, so both places must
// change together.
double ReportDocument::itemHeight(const Cairo::RefPtr<Cairo::Context>& cr, const Item& item) const {
    if (item.kind == report::BlockKind::gap) {
        return 10;
    }
    const bool heading = item.kind == report::BlockKind::heading;
    const bool bold = item.bold || heading || item.kind == report::BlockKind::tableHeader;
    const std::vector<double> widths = columnWidths(item);
    double tallest = 0;
    for (size_t c = 0; c < item.cells.size() && c < widths.size(); ++c) {
        auto layout = makeLayout(cr, item.cells[c], widths[c] - 2 * kCellPadding, bold,
                                 heading ? kHeadingSize : kBodySize);
        int w = 0, h = 0;
        layout->get_pixel_size(w, h);
        tallest = std::max(tallest, double(h));
    }
    return tallest + 2 * kCellPadding + (heading ? 6 : 0);
}

// Works on one item at a time and must run before that item is measured. It cuts at most once: the
// remainder becomes the next item, and layoutStep brings it back here in its turn.
void ReportDocument::splitIfTallerThanAPage(const Cairo::RefPtr<Cairo::Context>& cr, size_t index) {
    Item& item = items_[index];
    if (item.kind != report::BlockKind::line && item.kind != report::BlockKind::tableRow) {
        return;
    }
    // The padding that itemHeight adds later is taken off first: 678.51 - 6 = 672.51 points remain
    // for text.
    const double room = writingHeight() - 2 * kCellPadding;
    const std::vector<double> widths = columnWidths(item);
    for (size_t c = 0; c < item.cells.size() && c < widths.size(); ++c) {
        // item.bold alone matches the weight used by itemHeight here, since headings and table
        // headers have already returned.
        auto layout = makeLayout(cr, item.cells[c], widths[c] - 2 * kCellPadding, item.bold, kBodySize);
        int w = 0, h = 0;
        layout->get_pixel_size(w, h);
        if (h <= room) {
            continue;
        }
        // The first line of the cell whose bottom lies below the page starts the rest.
        Pango::LayoutIter line = layout->get_iter();
        int splitAt = -1;
        do {
            Pango::Rectangle ink, logical;
            line.get_line_extents(ink, logical);
            if (double(logical.get_y() + logical.get_height()) / PANGO_SCALE > room) {
                // The line's start is a byte offset into the UTF-8 text, which is what substr and
                // resize expect, and it lies at the start of a character, so no umlaut is cut in
                // half.
                splitAt = line.get_index();
                break;
            }
        } while (line.next_line());
        // -1 means that no line crosses the limit, 0 that the very first one does. Cutting at 0
        // would leave an empty item and an unchanged rest, which would be split again without end.
        if (splitAt <= 0) {
            continue;
        }
        // The rest keeps kind, weight and columns, so its text goes on in the same column; its
        // other cells stay blank, so a continued chronicle line shows no time.
        Item rest{item.kind, std::vector<std::string>(item.cells.size()), item.bold, item.columns};
        rest.cells[c] = item.cells[c].substr(size_t(splitAt));
        item.cells[c].resize(size_t(splitAt));
        // Inserting may move the vector's storage, which leaves `item` dangling. It must therefore
        // come last, after both texts have been cut.
        items_.insert(items_.begin() + std::ptrdiff_t(index) + 1, std::move(rest));
        return; // the rest is measured next, and split again where it is still too tall
    }
}

// Measures afresh, whatever context was used before. Splitting adds items during a step, so one
// step may not reach the end and the loop goes on until the pages are known. Rows split by an
// earlier layout stay split.
void ReportDocument::layout(const Cairo::RefPtr<Cairo::Context>& cr) {
    heights_.clear();
    while (!layoutStep(cr, items_.size() + 1)) {
    }
}

// heights_ doubles as the progress mark: its size is the index of the next item to measure.
// `items` must be above 0 while any are left, or no call makes headway. Items added after a
// finished layout are measured by the next call, which then breaks the pages anew.
bool ReportDocument::layoutStep(const Cairo::RefPtr<Cairo::Context>& cr, size_t items) {
    if (heights_.size() == items_.size() && !pages_.empty()) {
        return true;
    }
    for (size_t n = 0; n < items && heights_.size() < items_.size(); ++n) {
        // Splitting comes before measuring, so the height belongs to the shortened item. The
        // inserted rest makes items_ longer, which the loop condition sees at once.
        splitIfTallerThanAPage(cr, heights_.size());
        heights_.push_back(itemHeight(cr, items_[heights_.size()]));
    }
    if (heights_.size() < items_.size()) {
        return false;
    }
    // Pages are broken only when every height is known. Block i stands for items_[i], which is
    // what lets drawPage use a placed block's index for both items_ and heights_.
    std::vector<report::Block> blocks;
    blocks.reserve(items_.size());
    for (size_t i = 0; i < items_.size(); ++i) {
        blocks.push_back({items_[i].kind, heights_[i]});
    }
    pages_ = report::paginate(blocks, writingHeight());
    return true;
}

void ReportDocument::drawItem(const Cairo::RefPtr<Cairo::Context>& cr, const Item& item, double y,
                              double height) const {
    const bool heading = item.kind == report::BlockKind::heading;
    const bool header = item.kind == report::BlockKind::tableHeader;
    const std::vector<double> widths = columnWidths(item);
    // The grey background is filled first, as cairo paints over what is already there and would
    // otherwise hide the header's text.
    if (header) {
        cr->set_source_rgb(0.88, 0.88, 0.88);
        cr->rectangle(kMargin, y, writingWidth(), height);
        cr->fill();
    }
    if (item.kind == report::BlockKind::tableRow || item.kind == report::BlockKind::line) {
        cr->set_source_rgb(0.8, 0.8, 0.8);
        cr->set_line_width(0.4);
        cr->move_to(kMargin, y + height);
        cr->line_to(kMargin + writingWidth(), y + height);
        cr->stroke();
    }
    // Back to black, or the text would take the grey of the fill or the rule.
    cr->set_source_rgb(0, 0, 0);
    double x = kMargin;
    for (size_t c = 0; c < item.cells.size() && c < widths.size(); ++c) {
        auto layout = makeLayout(cr, item.cells[c], widths[c] - 2 * kCellPadding,
                                 item.bold || heading || header, heading ? kHeadingSize : kBodySize);
        cr->move_to(x + kCellPadding, y + kCellPadding + (heading ? 6 : 0));
        layout->show_in_cairo_context(cr);
        x += widths[c];
    }
}

// Needs a finished layout: at() below throws std::out_of_range for a page that does not exist.
// save() and restore() give the caller's context back with its own colour and line width.
void ReportDocument::drawPage(const Cairo::RefPtr<Cairo::Context>& cr, int index) const {
    cr->save();
    // Header: the program's name and the report's title, a rule below.
    cr->set_source_rgb(0, 0, 0);
    auto name = makeLayout(cr, "Feldora", writingWidth() / 2, true, 10);
    cr->move_to(kMargin, kMargin);
    name->show_in_cairo_context(cr);
    // Name and title each get half the writing width. The title's layout starts at the middle and
    // is aligned to the right within its half, so it ends at the right margin.
    auto title = makeLayout(cr, title_, writingWidth() / 2, false, 10);
    title->set_alignment(Pango::ALIGN_RIGHT);
    cr->move_to(kMargin + writingWidth() / 2, kMargin);
    title->show_in_cairo_context(cr);
    cr->set_line_width(0.8);
    // The rule lies at 56.69 + 28 - 8 = 76.69, 8 points above the first item at 84.69.
    cr->move_to(kMargin, kMargin + kHeaderHeight - 8);
    cr->line_to(kMargin + writingWidth(), kMargin + kHeaderHeight - 8);
    cr->stroke();

    const double top = kMargin + kHeaderHeight;
    for (const report::PlacedBlock& placed : pages_.at(size_t(index))) {
        drawItem(cr, items_[placed.index], top + placed.y, heights_[placed.index]);
    }

    // Footer: print time on the left, the page on the right.
    const double footerY = kPageHeight - kMargin - kFooterHeight + 8;
    // footerY is 841.89 - 56.69 - 22 + 8 = 771.20 and the rule lies at 767.20. The writing area
    // ends at 84.69 + 678.51 = 763.20, so a full page stays 4 points clear of the rule.
    cr->set_source_rgb(0, 0, 0);
    cr->set_line_width(0.8);
    cr->move_to(kMargin, footerY - 4);
    cr->line_to(kMargin + writingWidth(), footerY - 4);
    cr->stroke();
    auto printed =
        makeLayout(cr, "Gedruckt am " + printedAt_.format("dd.MM.yyyy HH:mm"), writingWidth() / 2, false, 8);
    cr->move_to(kMargin, footerY);
    printed->show_in_cairo_context(cr);
    // `index` counts from 0, the printed number from 1. The total is right only because all pages
    // are broken before the first is drawn.
    auto page = makeLayout(cr, "Seite " + std::to_string(index + 1) + " von " + std::to_string(pageCount()),
                           writingWidth() / 2, false, 8);
    page->set_alignment(Pango::ALIGN_RIGHT);
    cr->move_to(kMargin + writingWidth() / 2, footerY);
    page->show_in_cairo_context(cr);
    cr->restore();
}

namespace {

// Why a file cannot be written, in words a user understands (cairo only knows "iostream error").
std::string writeProblem(int error) {
    // Errors that call for the same remedy share a sentence; any other carries the system's own
    // text, which g_strerror returns as UTF-8.
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return "Der Ordner existiert nicht.";
    case EACCES:
    case EPERM:
        return "Keine Schreibberechtigung für diese Datei oder diesen Ordner.";
    case EISDIR:
        return "An dieser Stelle liegt ein Ordner.";
    case EROFS:
        return "Der Datenträger ist schreibgeschützt.";
    case ENOSPC:
    case EDQUOT:
        return "Auf dem Datenträger ist kein Platz mehr.";
    case ENAMETOOLONG:
        return "Der Dateiname ist zu lang.";
    default:
        return std::string("Schreibfehler (") + g_strerror(error) + ").";
    }
}

// Gives every write failure the same wording. It always throws, so the code after a call may rely
// on the step before having worked.
[[noreturn]] void cannotWrite(const std::string& path, const std::string& why) {
    throw std::runtime_error("Die Datei " + path + " kann nicht geschrieben werden: " + why);
}

} // namespace

void writeA4Pdf(const std::string& path, const std::string& title,
                const std::function<int(const Cairo::RefPtr<Cairo::Context>&)>& layout,
                const std::function<void(const Cairo::RefPtr<Cairo::Context>&, int)>& drawPage) {
    // The file is opened first, so that a failure is told by its reason.
    if (FILE* probe = g_fopen(path.c_str(), "wb")) {
        std::fclose(probe);
    } else {
        cannotWrite(path, writeProblem(errno));
    }
    Cairo::RefPtr<Cairo::PdfSurface> surface;
    try {
        surface = Cairo::PdfSurface::create(path, ReportDocument::kPageWidth, ReportDocument::kPageHeight);
    } catch (const std::exception&) {
        g_unlink(path.c_str());
        cannotWrite(path, writeProblem(errno ? errno : EIO));
    }
    if (cairo_surface_status(surface->cobj()) != CAIRO_STATUS_SUCCESS) {
        g_unlink(path.c_str());
        cannotWrite(path, writeProblem(EIO));
    }
    cairo_pdf_surface_set_metadata(surface->cobj(), CAIRO_PDF_METADATA_TITLE, title.c_str());
    cairo_pdf_surface_set_metadata(surface->cobj(), CAIRO_PDF_METADATA_CREATOR, "Feldora");
    auto cr = Cairo::Context::create(surface);
    // Layout runs on the very context that is drawn on, so text is measured with the font settings
    // it is drawn with, and before the first page, because the footers need the page count.
    const int pages = layout(cr);
    for (int i = 0; i < pages; ++i) {
        drawPage(cr, i);
        // Emits the finished page and leaves an empty one for the next index.
        cr->show_page();
    }
    // Writes out what cairo still holds back and closes the file; nothing may be drawn on `cr`
    // after this.
    surface->finish();
    if (cairo_surface_status(surface->cobj()) != CAIRO_STATUS_SUCCESS) {
        // Most often the disk ran full while writing; what was written is no valid PDF.
        g_unlink(path.c_str());
        cannotWrite(path, "Schreibfehler (Datenträger voll?).");
    }
}

// Lays the document out again on the PDF's context, replacing heights measured for another
// surface. That changes heights_, pages_ and perhaps items_, which is why this method is not
// const.
void ReportDocument::writePdf(const std::string& path) {
    writeA4Pdf(
        path, title_,
        [this](const Cairo::RefPtr<Cairo::Context>& cr) {
            layout(cr);
            return pageCount();
        },
        [this](const Cairo::RefPtr<Cairo::Context>& cr, int page) { drawPage(cr, page); });
}

namespace {

using Kind = report::BlockKind;

// A report shows stored texts as the screens do: cut at what a form takes, so that no text longer
// than a real one (from an older file or another writer) is laid out in full.
std::string keywordOf(const Incident& i) {
    return shownText(i.keyword(), kMaxKeywordChars);
}
std::string addressOf(const Incident& i) {
    return shownText(i.address(), kMaxAddressChars);
}

void addChronicleLines(ReportDocument& doc, const std::vector<TimelineEntry>& lines) {
    if (lines.empty()) {
        doc.add({Kind::line, {"Keine Chronik-Einträge."}});
    }
    for (const TimelineEntry& e : lines) {
        doc.add({Kind::line,
                 {e.timestamp().format("dd.MM.yyyy HH:mm:ss"), shownText(e.message(), kMaxReportChars)}});
    }
}

// Takes the incident's whole chronicle; addRuns passes the lines of a single run to
// addChronicleLines instead.
void addChronicle(ReportDocument& doc, const Incident& incident) {
    addChronicleLines(doc, report::chronicleOldestFirst(incident));
}

// Joins callsigns with ", " and gives a dash when no unit took part, so that the table cell does
// not look forgotten.
std::string unitList(const std::vector<report::UnitTakingPart>& units) {
    std::string text;
    for (const report::UnitTakingPart& u : units) {
        text += (text.empty() ? "" : ", ") + u.callsign;
    }
    return text.empty() ? "—" : text;
}

std::string stepsText(const report::UnitTakingPart& unit) {
    std::string text;
    for (const std::string& step : unit.steps) {
        // Pango starts a new line at "\n", so the table row grows with the number of steps.
        text += (text.empty() ? "" : "\n") + step; // one step a line
    }
    return text;
}

// The units table spans the page's width in either report.
const std::vector<double> kUnitColumns = {0.35, 0.25, 0.40};

// The tables carry kUnitColumns themselves because the day report's own columns are six narrower
// shares: without them the three cells would get 12, 10 and 22 percent of the width.
void addUnits(ReportDocument& doc, const std::vector<report::UnitTakingPart>& units) {
    if (units.empty()) {
        doc.add({Kind::line, {"Keine Fahrzeuge beteiligt."}});
        return;
    }
    doc.add(
        {Kind::tableHeader, {"Funkrufname", "Fahrzeugtyp", "Alarmierung und Status"}, false, kUnitColumns});
    for (const report::UnitTakingPart& u : units) {
        doc.add({Kind::tableRow, {u.callsign, u.vehicleType, stepsText(u)}, false, kUnitColumns});
    }
}

// How the crews did: one row for each unit's part in the run, the times as "mm:ss".
const std::vector<double> kCrewTimeColumns = {0.26, 0.13, 0.16, 0.17, 0.13, 0.15};

void addCrewTimes(ReportDocument& doc, const Incident& incident,
                  const std::vector<ParticipationEvent>& history, const report::IncidentRun& run,
                  bool unitsTookPart) {
    const std::vector<report::CrewTimes> parts = report::crewTimesOfRun(incident, history, run);
    if (parts.empty()) {
        // Without units addUnits has already printed that none took part, so a second notice is
        // left out.
        if (unitsTookPart) {
            doc.add({Kind::line, {"Keine Zeiten der Fahrzeuge aufgezeichnet."}});
        }
        return;
    }
    doc.add({Kind::tableHeader,
             {"Funkrufname", "Alarmiert", "Ausrückzeit", "Anfahrtszeit", "Vor Ort", "Gesamt"},
             false,
             kCrewTimeColumns});
    for (const report::CrewTimes& part : parts) {
        doc.add({Kind::tableRow,
                 {part.callsign, report::clockTime(part.alarmed), report::minutesSeconds(part.turnout()),
                  report::minutesSeconds(part.approach()), report::minutesSeconds(part.onScene()),
                  report::minutesSeconds(part.whole())},
                 false,
                 kCrewTimeColumns});
    }
}

std::string reporterOf(const Incident& i) {
    return i.reporter().empty() ? "—" : shownText(i.reporter(), kMaxReporterChars);
}
std::string remarksOf(const Incident& i) {
    return i.remarks().empty() ? "—" : shownText(i.remarks(), kMaxRemarksChars);
}

std::string runHeading(size_t number, const report::IncidentRun& run) {
    return std::to_string(number) + ". Durchgang: " + report::runTimesText(run);
}

// An incident used more than once: each run with its times, units and chronicle lines.
void addRuns(ReportDocument& doc, const Incident& incident, const std::vector<report::IncidentRun>& runs,
             const std::vector<Unit>& units, const std::vector<ParticipationEvent>& history) {
    // The flag r + 1 == runs.size() marks the last run: with three runs it is false, false, true.
    for (size_t r = 0; r < runs.size(); ++r) {
        doc.add({Kind::gap, {}});
        doc.add({Kind::heading, {runHeading(r + 1, runs[r])}});
        const std::vector<report::UnitTakingPart> taking =
            report::unitsTakingPartInRun(incident, units, history, runs[r], r + 1 == runs.size());
        addUnits(doc, taking);
        addCrewTimes(doc, incident, history, runs[r], !taking.empty());
        addChronicleLines(doc, runs[r].lines);
    }
}

} // namespace

// Master data first, then one of two shapes: an incident with several runs gets a section for each
// run from addRuns, one with a single run gets units, times and chronicle under headings of their
// own.
ReportDocument incidentReport(const Incident& incident, const std::vector<Unit>& units,
                              const std::vector<RadioChannel>& channels,
                              const std::vector<ParticipationEvent>& history, DateTime printedAt) {
    ReportDocument doc("Einsatzbericht " + incident.incidentNumber(), kUnitColumns, printedAt);
    doc.add({Kind::heading, {"Einsatzbericht " + incident.incidentNumber() + " – " + keywordOf(incident)}});
    const std::pair<const char*, std::string> fields[] = {
        {"Einsatznummer", incident.incidentNumber()},
        {"Stichwort", keywordOf(incident)},
        {"Einsatzort", addressOf(incident)},
        {"Meldender", reporterOf(incident)},
        {"Priorität", std::string(priorityLabel(incident.priority()))},
        {"Status", statusChip(incident.status()).text},
        {"Funkkanal", report::channelsUsed(incident, channels, history)},
        {"Bemerkungen", remarksOf(incident)},
    };
    // Label and value make a two-cell line, so the labels stand in the same 24 percent column as
    // the chronicle's times.
    for (const auto& [label, value] : fields) {
        doc.add({Kind::line, {label, value}});
    }
    const std::vector<report::IncidentRun> runs = report::runsOf(incident);
    if (runs.size() > 1) {
        addRuns(doc, incident, runs, units, history);
        return doc;
    }
    // front() needs runsOf to return at least one run, as the branch above only catches more than
    // one.
    doc.add({Kind::line, {"Einsatzzeit", report::runTimesText(runs.front())}});
    doc.add({Kind::gap, {}});
    doc.add({Kind::heading, {"Eingesetzte Fahrzeuge"}});
    const std::vector<report::UnitTakingPart> taking = report::unitsTakingPart(incident, units, history);
    addUnits(doc, taking);
    // Heading and table are added together, so there is no empty section when no unit took part.
    if (!taking.empty()) {
        doc.add({Kind::gap, {}});
        doc.add({Kind::heading, {"Zeiten der Fahrzeuge"}});
        addCrewTimes(doc, incident, history, runs.front(), true);
    }
    doc.add({Kind::gap, {}});
    doc.add({Kind::heading, {"Chronik"}});
    addChronicle(doc, incident);
    return doc;
}

// Goes through the incidents twice, in the order given: first for the overview table, then for a
// section with the details of each. An incident with several runs has one table row for each run
// but a single section.
ReportDocument dayReport(const std::string& day, const std::vector<Incident>& dayIncidents,
                         const std::vector<Unit>& units, const std::vector<RadioChannel>& channels,
                         const std::vector<ParticipationEvent>& history, const std::string& homeAddress,
                         DateTime printedAt) {
    // The six shares add up to 1.00 and belong to the overview table, whose rows name no columns
    // of their own.
    ReportDocument doc("Tagesbericht " + report::germanDay(day), {0.12, 0.10, 0.22, 0.24, 0.10, 0.22},
                       printedAt);
    doc.add(
        {Kind::heading,
         {"Tagesbericht vom " + report::germanDay(day) + (homeAddress.empty() ? "" : " – " + homeAddress)}});
    doc.add({Kind::line, {report::incidentCountText(dayIncidents.size())}});
    doc.add({Kind::gap, {}});
    doc.add({Kind::tableHeader, {"Nummer", "Beginn", "Stichwort", "Einsatzort", "Dauer", "Fahrzeuge"}});
    for (const Incident& i : dayIncidents) {
        const std::vector<report::IncidentRun> runs = report::runsOf(i);
        if (runs.size() == 1) {
            auto first = report::firstLine(i);
            doc.add({Kind::tableRow,
                     {i.incidentNumber(), first ? first->format("HH:mm") : "—", keywordOf(i), addressOf(i),
                      report::durationText(i), unitList(report::unitsTakingPart(i, units, history))}});
            continue;
        }
        // One row a run: its start, its length, its units.
        for (size_t r = 0; r < runs.size(); ++r) {
            const report::IncidentRun& run = runs[r];
            // "läuft" stays when a run has a start but no end; a run without a start shows a dash.
            std::string duration = "läuft";
            if (run.start && run.end) {
                // Whole minutes, seconds dropped: 5,430,000,000 microseconds are 90.5 minutes,
                // which gives 90 and prints as "1:30 h". The minutes are padded to two digits, so
                // 65 prints as "1:05 h".
                const long long minutes = (run.end->micros() - run.start->micros()) / 60'000'000;
                char text[32];
                std::snprintf(text, sizeof text, "%lld:%02lld h", minutes / 60, minutes % 60);
                duration = text;
            } else if (!run.start) {
                duration = "—";
            }
            // The run's number follows the incident's, as in "2026-001 (2.)" for the second, so
            // that rows of the same incident can be told apart.
            doc.add({Kind::tableRow,
                     {i.incidentNumber() + " (" + std::to_string(r + 1) + ".)",
                      run.start ? run.start->format("HH:mm") : "—", keywordOf(i), addressOf(i), duration,
                      unitList(report::unitsTakingPartInRun(i, units, history, run, r + 1 == runs.size()))}});
        }
    }
    for (const Incident& i : dayIncidents) {
        doc.add({Kind::gap, {}});
        doc.add(
            {Kind::heading, {"Einsatz " + i.incidentNumber() + " – " + keywordOf(i) + ", " + addressOf(i)}});
        doc.add({Kind::line, {"Meldender", reporterOf(i)}});
        doc.add({Kind::line, {"Bemerkungen", remarksOf(i)}});
        doc.add({Kind::line, {"Funkkanal", report::channelsUsed(i, channels, history)}});
        const std::vector<report::IncidentRun> runs = report::runsOf(i);
        if (runs.size() > 1) {
            addRuns(doc, i, runs, units, history);
            continue;
        }
        doc.add({Kind::line, {"Einsatzzeit", report::runTimesText(runs.front())}});
        const std::vector<report::UnitTakingPart> taking = report::unitsTakingPart(i, units, history);
        addUnits(doc, taking);
        // Called even when no unit took part, unlike in incidentReport, so the flag has to say
        // whether missing times deserve a notice.
        addCrewTimes(doc, i, history, runs.front(), !taking.empty());
        addChronicle(doc, i);
    }
    return doc;
}

} // namespace feldora
