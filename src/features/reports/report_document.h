// The two printed reports, laid out with Pango and drawn with cairo on any surface: a PDF file
// (the command line) or a printer's page (GTK's print operation). A4, margins of 20 mm, a header
// with the program's name and the report's title, a footer with "Seite n von m" and the print time.
#pragma once

#include "core/records/incident.h"
#include "core/records/radio_channel.h"
#include "core/records/unit.h"
#include "core/rules/report_rules.h"

#include <cairomm/context.h>
#include <pangomm/layout.h>

#include <functional>
#include <string>
#include <vector>

namespace feldora {

class ReportDocument {
public:
    static constexpr double kPageWidth = 595.28;  // A4 in points
    static constexpr double kPageHeight = 841.89; //
    static constexpr double kMargin = 56.69;      // 20 mm

    // One row of the report: a heading, a paragraph, a table header or row (cells by column), a
    // chronicle line (time and text) or a gap.
    struct Item {
        report::BlockKind kind;
        std::vector<std::string> cells;
        bool bold = false;
        // A table's own shares of the writing width (a table of units in the day report); empty:
        // the document's.
        std::vector<double> columns = {};
    };

    ReportDocument(std::string title, std::vector<double> tableColumns, DateTime printedAt);

    void add(Item item) { items_.push_back(std::move(item)); }
    const std::string& title() const { return title_; }

    // Measures every item against a page of the standard size on `cr` and breaks the pages.
    void layout(const Cairo::RefPtr<Cairo::Context>& cr);
    // The same in steps of at most `items` (so that a window stays responsive while a long report
    // is laid out): true once the pages are known.
    bool layoutStep(const Cairo::RefPtr<Cairo::Context>& cr, size_t items);
    int pageCount() const { return int(pages_.size()); }
    // Draws page `index` (0-based) with the page's top-left corner at the origin.
    void drawPage(const Cairo::RefPtr<Cairo::Context>& cr, int index) const;

    // Writes the whole report as a PDF file; throws std::runtime_error when the file cannot be written.
    void writePdf(const std::string& path);

private:
    Glib::RefPtr<Pango::Layout> makeLayout(const Cairo::RefPtr<Cairo::Context>& cr, const std::string& text,
                                           double width, bool bold, double size) const;
    std::vector<double> columnWidths(const Item& item) const;
    double itemHeight(const Cairo::RefPtr<Cairo::Context>& cr, const Item& item) const;
    // A line or table row taller than a page (a long remark) goes on as a row of its own from the
    // first line of its text that would lie below the page: no block is taller than a page.
    void splitIfTallerThanAPage(const Cairo::RefPtr<Cairo::Context>& cr, size_t index);
    void drawItem(const Cairo::RefPtr<Cairo::Context>& cr, const Item& item, double y, double height) const;

    std::string title_;
    std::vector<double> tableColumns_; // shares of the writing width
    DateTime printedAt_;
    std::vector<Item> items_;
    std::vector<double> heights_;
    std::vector<report::Page> pages_;
};

// Writes an A4 PDF file titled `title`: `layout` is given the file's cairo context and returns the
// number of pages, each of which `drawPage` draws. Throws std::runtime_error with the reason in
// German when the file cannot be written (nothing is left of it then).
void writeA4Pdf(const std::string& path, const std::string& title,
                const std::function<int(const Cairo::RefPtr<Cairo::Context>&)>& layout,
                const std::function<void(const Cairo::RefPtr<Cairo::Context>&, int)>& drawPage);

// The report of one incident: master data with every channel it used, every unit that took part
// with its status changes, the crews' times (Ausrückzeit, Anfahrtszeit, on scene, whole) of each
// run, the whole chronicle. `history`: the incident's participation (events of
// other incidents are passed over).
ReportDocument incidentReport(const Incident& incident, const std::vector<Unit>& units,
                              const std::vector<RadioChannel>& channels,
                              const std::vector<ParticipationEvent>& history, DateTime printedAt);
// The report of one day: cover line, one table row per incident with the units that took part,
// then each incident's units, the crews' times of each run and its chronicle.
ReportDocument dayReport(const std::string& day, const std::vector<Incident>& dayIncidents,
                         const std::vector<Unit>& units, const std::vector<RadioChannel>& channels,
                         const std::vector<ParticipationEvent>& history, const std::string& homeAddress,
                         DateTime printedAt);

} // namespace feldora
